/*
 * Simulates a sensor with two DALI units on one bus address space: a motion unit (device type 126)
 * and a light unit (device type 127), each a ControlGear. Every frame goes first to both units,
 * which answer as standard gear; onForwardFrame then lets own replace those answers for the
 * manufacturer commands. Configuration commands take effect only when the same frame is repeated
 * within the send-twice window. Status bytes, the light level and the state code are built from
 * the shared settings s_, the locate, sound and test flags, and the time of the last motion.
 * quadrisFromJson turns a scenario entry into those settings, storing sensor settings in the
 * units' standard variables and filling memory bank 0 for both units.
 */
#include "simulator/QuadrisSensor.h"

#include "simulator/Scenario.h"
#include "simulator/ScenarioFields.h"

#include <QJsonArray>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace brisa::sim {

namespace {

// The repeat of a configuration command starts within 100 ms of the end of the first frame
// (15.8 ms at 1200 bit/s); `at` is when a frame starts.
constexpr Milliseconds sendTwiceWindow{100 + 15};
// Device types written into the two units' settings by quadrisFromJson.
constexpr int MotionType = 126;
constexpr int LightType = 127;
// Memory bank 0 of a Quadris unit reaches up to the IM version.
constexpr int LastBank0Location = 134;

namespace cmd {
// Command numbers that own intercepts; 204 and 205 are also handled there, without a name.
constexpr int LiveMotion = 15;
constexpr int SetMaxLevel = 42;
constexpr int SetMinLevel = 43;
constexpr int QueryStatus = 144;
constexpr int QueryActualLevel = 160;
constexpr int Locate = 200;
constexpr int SoundOrCalibration = 201;
constexpr int TestMode = 202;
constexpr int Noise = 203;
constexpr int PairAddress = 206;
constexpr int StateCode = 207;
constexpr int SetOrientingHours = 208;
constexpr int SetOrientingMinutes = 209;
constexpr int OrientingHours = 210;
constexpr int OrientingMinutes = 211;
} // namespace cmd

// These commands, the standard configuration range 32..129 plus the two orienting setters, must
// arrive twice before own applies them.
bool isSetting(int c)
{
    return (c >= 32 && c <= 129) || c == cmd::SetOrientingHours || c == cmd::SetOrientingMinutes;
}

// Clamps to a byte and wraps it so it can be assigned straight to an answer, e.g. 300 gives 255
// and -5 gives 0.
std::optional<std::uint8_t> byte(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

// Accepts decimal or 0x-prefixed hex, so "0x1F" gives 31; text that fails to parse gives nullopt,
// which makes every inRange check in setState false.
std::optional<int> parsedInt(const QString& text)
{
    bool ok = false;
    const int n = text.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive) ? text.mid(2).toInt(&ok, 16) : text.toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

} // namespace

// The unit initializers read s_, so s_ must be declared before motion_ and light_.
QuadrisSensor::QuadrisSensor(QuadrisSettings settings)
    : s_(std::move(settings)), motion_(s_.motion), light_(s_.light)
{
}

// Keeps a copy for busTime as well as handing it to both units.
void QuadrisSensor::setTiming(const BusTiming& timing)
{
    timing_ = timing;
    motion_.setTiming(timing);
    light_.setTiming(timing);
}

// now_ never moves backwards; while motion is detected, lastMotion_ is restamped, so stateCode's
// hold time counts from the last moment motion was seen.
void QuadrisSensor::advanceTo(Milliseconds at)
{
    now_ = std::max(now_, at);
    motion_.advanceTo(at);
    light_.advanceTo(at);
    if (motionDetected())
        lastMotion_ = now_;
}

// Only units with a short address contribute, motion first, giving zero, one or two entries.
std::vector<int> QuadrisSensor::shortAddresses() const
{
    std::vector<int> addresses;
    for (const ControlGear* unit : {&motion_, &light_})
        if (const auto a = unit->shortAddress())
            addresses.push_back(*a);
    return addresses;
}

// Group frames test the unit's group bitmask; reserved address bytes 0xFC and 0xFD reach only
// units without a short address.
bool QuadrisSensor::addressed(const ControlGear& unit, const ForwardFrame& f) const
{
    switch (f.addressing()) {
    case Addressing::Short: return unit.shortAddress() == f.target();
    case Addressing::Group: return (unit.settings().groups >> f.target()) & 1;
    case Addressing::Broadcast: return true;
    case Addressing::Reserved: return (f.addressByte() == 0xFC || f.addressByte() == 0xFD) && !unit.shortAddress();
    case Addressing::Special: break;
    }
    return false;
}

std::optional<std::uint8_t> QuadrisSensor::onForwardFrame(const ForwardFrame& frame, Milliseconds at)
{
    advanceTo(at);
    // Reset on every frame, so it reflects only the latest answer.
    collided_ = false;
    // The units keep the standard variables, the search and the memory; each sees every frame.
    const auto motionAnswer = motion_.onForwardFrame(frame, at);
    const auto lightAnswer = light_.onForwardFrame(frame, at);

    // True only when the immediately preceding frame had the same value and started within the
    // window.
    const bool confirmed = pending_ && *pending_ == frame.value && at - pendingAt_ <= sendTwiceWindow;
    // Clearing here means any frame in between breaks a pair.
    pending_.reset();
    std::optional<std::uint8_t> answers[2] = {motionAnswer, lightAnswer};
    if (!frame.specialNumber()) {
        const int data = frame.dataByte();
        // Only the first copy of a setting is remembered; the confirming copy is not, so a third
        // copy starts a new pair.
        if (frame.isCommand() && isSetting(data) && !confirmed) {
            pending_ = frame.value;
            pendingAt_ = at;
        }
        int index = 0;
        for (Unit unit : {Unit::Motion, Unit::Light}) {
            const ControlGear& gear = unit == Unit::Motion ? motion_ : light_;
            if (addressed(gear, frame)) {
                // A direct arc power level other than 255 sent to the light unit feeds the
                // calibration references.
                if (!frame.isCommand()) {
                    if (unit == Unit::Light && data != 255)
                        reference(data);
                } else if (std::optional<std::uint8_t> mine; own(unit, data, confirmed, at, mine)) {
                    answers[index] = mine;
                }
            }
            ++index;
        }
    }
    // Both units answered: the motion answer is returned and collided_ records whether the bytes
    // differed, e.g. 0x01 and 0x09 collide, two equal bytes do not.
    if (answers[0] && answers[1]) {
        collided_ = *answers[0] != *answers[1];
        return answers[0];
    }
    return answers[0] ? answers[0] : answers[1];
}

// Returns true for each command it takes over, with answer holding the reply or nothing; DTR0 is
// read from the unit the frame reached.
bool QuadrisSensor::own(Unit unit, int c, bool confirmed, Milliseconds at, std::optional<std::uint8_t>& answer)
{
    const bool motion = unit == Unit::Motion;
    const ControlGear& gear = motion ? motion_ : light_;
    const ControlGear& other = motion ? light_ : motion_;
    const int dtr0 = gear.dtr0();
    answer.reset();
    switch (c) {
    // The unit itself has already handled the frame; here only the working flag follows DTR0,
    // nonzero meaning working.
    case cmd::SetMaxLevel:
        if (confirmed)
            (motion ? s_.motionWorking : s_.lightWorking) = dtr0 != 0;
        return true;
    case cmd::SetMinLevel:
        if (confirmed && !motion)
            s_.constantLight = dtr0 != 0;
        return true;
    case cmd::QueryStatus: answer = byte(motion ? motionStatus() : lightStatus()); return true;
    case cmd::QueryActualLevel: answer = byte(motion ? s_.motionLevel : lightLevel()); return true;
    case cmd::LiveMotion:
        if (motion)
            answer = byte(s_.motionLevel);
        return true;
    // Each unit keeps its own locate flag, toggled on every 201.
    case cmd::Locate:
        (motion ? motionLocate_ : lightLocate_) = !(motion ? motionLocate_ : lightLocate_);
        return true;
    // On the motion unit 201 toggles sound indication; on the light unit it restarts calibration
    // so the next two direct levels become its references.
    case cmd::SoundOrCalibration:
        if (motion) {
            soundIndication_ = !soundIndication_;
        } else {
            calibration_ = {0, -1, -1};
            s_.calibrated = false;
        }
        return true;
    case cmd::TestMode:
        if (motion)
            testMode_ = !testMode_;
        return true;
    case cmd::Noise:
        if (motion)
            answer = byte(s_.noise);
        return true;
    // Either unit answers with the other unit's short address, 255 when it has none.
    case cmd::PairAddress: answer = byte(other.shortAddress().value_or(255)); return true;
    case cmd::StateCode:
        if (motion)
            answer = byte(stateCode(at));
        return true;
    // Hours other than 0..23 or 255 are ignored without an error.
    case cmd::SetOrientingHours:
        if (confirmed && motion && (dtr0 <= 23 || dtr0 == 255))
            s_.orientingHours = dtr0;
        return true;
    case cmd::SetOrientingMinutes:
        if (confirmed && motion && dtr0 <= 59)
            s_.orientingMinutes = dtr0;
        return true;
    case cmd::OrientingHours:
        if (motion)
            answer = byte(s_.orientingHours);
        return true;
    case cmd::OrientingMinutes:
        if (motion)
            answer = byte(s_.orientingMinutes);
        return true;
    // Taken over with no answer, so the unit's own reply is suppressed.
    case 204:
    case 205: return true;
    default: return false; // the unit's standard answer stands
    }
}

// A small state machine: with a count of 0 the level becomes the maximum, with 1 it becomes the
// minimum and the count goes negative, after which levels are ignored until 201 restarts it.
// Calibration holds only if maximum exceeds minimum, e.g. 200 then 40 calibrates, 40 then 200 does
// not.
void QuadrisSensor::reference(int level)
{
    if (calibration_.references < 0)
        return;
    if (calibration_.references == 0) {
        calibration_.maximum = level;
        calibration_.references = 1;
        return;
    }
    calibration_.minimum = level;
    calibration_.references = -1;
    s_.calibrated = calibration_.maximum > calibration_.minimum;
}

// The threshold is the motion unit's power-on level plus noise, so with the defaults 40 and 20 the
// motion level must exceed 60.
bool QuadrisSensor::motionDetected() const
{
    const int threshold = motion_.settings().powerOnLevel;
    return s_.motionWorking && s_.motionLevel > threshold + s_.noise;
}

// E.g. 300 lux gives 37 uncalibrated and 75 calibrated; the cap of 255 is reached at 2040 and 1020
// lux respectively.
int QuadrisSensor::lightLevel() const
{
    return s_.calibrated ? std::min(255, s_.lux / 4) : std::min(255, s_.lux / 8);
}

std::uint8_t QuadrisSensor::motionStatus() const
{
    return static_cast<std::uint8_t>((s_.motionWorking ? 0x01 : 0) | (motionLocate_ ? 0x02 : 0)
                                     | (soundIndication_ ? 0x04 : 0) | (testMode_ ? 0x08 : 0));
}

// Bit 5 is set only when working, constant light and calibrated all hold.
std::uint8_t QuadrisSensor::lightStatus() const
{
    const bool correcting = s_.lightWorking && s_.constantLight && s_.calibrated;
    return static_cast<std::uint8_t>((s_.lightWorking ? 0x01 : 0) | (lightLocate_ ? 0x02 : 0) | (s_.calibrated ? 0x04 : 0)
                                     | (s_.constantLight ? 0x08 : 0) | (correcting ? 0x20 : 0));
}

// Scales sensor time by the simulation speed, e.g. 30 s at speed 10 is 3000 ms; instant timing
// makes every period zero, and a speed of zero or less counts as 1.
Milliseconds QuadrisSensor::busTime(double seconds) const
{
    if (timing_.instant())
        return Milliseconds{0};
    const double speed = timing_.speed > 0 ? timing_.speed : 1.0;
    return Milliseconds{std::llround(seconds * 1000.0 / speed)};
}

// E.g. rate value 8 gives 10 minutes, 600 s; values outside 0..15 are clamped.
double QuadrisSensor::holdSeconds(int rateValue)
{
    // The hold-time table by rate value: pairs of values share an entry, 15 holds 5 minutes.
    constexpr double minutes[16] = {0.5, 0.5, 1, 1, 2, 2, 5, 5, 10, 10, 15, 15, 30, 30, 60, 5};
    return minutes[std::clamp(rateValue, 0, 15)] * 60.0;
}

// A fixed code from the scenario or setState wins. Otherwise the low nibble is the mode (3 motion
// off, 2 constant light, 0 threshold) and the high nibble the activity: 2 during motion or hold, 3
// during the fade, 4 while orienting. E.g. a working threshold sensor still within its hold time
// gives 0x20.
int QuadrisSensor::stateCode(Milliseconds at) const
{
    if (s_.stateCode)
        return *s_.stateCode;
    const int mode = !s_.motionWorking ? 3 : (s_.constantLight ? 2 : 0);
    int activity = 0;
    if (s_.motionWorking) {
        if (motionDetected()) {
            activity = 2;
        } else if (lastMotion_) {
            const auto& m = motion_.settings();
            const Milliseconds hold = busTime(holdSeconds(m.fadeRate));
            const Milliseconds fade = busTime(ControlGear::fadeTimeSeconds(m.fadeTime));
            const bool never = s_.orientingHours == 255;
            // Hours of 255 mean the orienting phase never ends; half of the maximum leaves room
            // for adding hold and fade without overflow.
            const Milliseconds orienting =
                never ? Milliseconds::max() / 2
                      : busTime(static_cast<double>(s_.orientingHours * 3600 + s_.orientingMinutes * 60));
            const Milliseconds since = at - *lastMotion_;
            if (since < hold)
                activity = 2;
            else if (since < hold + fade)
                activity = 3;
            else if ((never || orienting.count() > 0) && since < hold + fade + orienting)
                activity = 4;
        }
    }
    return (activity << 4) | mode;
}

// A failure only clears calibration; removing the failure does not restore it.
void QuadrisSensor::setLampFailure(bool failed)
{
    if (failed)
        s_.calibrated = false;
}

// Returns an empty string on success; a key that is unknown or a value out of range yields the
// usage text and changes nothing.
QString QuadrisSensor::setState(const QString& key, const QString& value)
{
    const auto n = parsedInt(value);
    auto inRange = [&](int lo, int hi) { return n && *n >= lo && *n <= hi; };
    static const QRegularExpression memoryKey(QStringLiteral("^(motion|light)Memory\\.(\\d{1,3})$"));
    if (key == QStringLiteral("motion") && inRange(0, 255)) {
        s_.motionLevel = *n;
        // Raising the motion level above the threshold stamps the current time as the last motion.
        if (motionDetected())
            lastMotion_ = now_;
    } else if (key == QStringLiteral("lux") && inRange(0, 65535)) {
        s_.lux = *n;
    } else if (key == QStringLiteral("noise") && inRange(0, 255)) {
        s_.noise = *n;
    } else if (key == QStringLiteral("stateCode") && value == QStringLiteral("auto")) {
        s_.stateCode.reset();
    } else if (key == QStringLiteral("stateCode") && inRange(0, 255)) {
        s_.stateCode = *n;
    } else if (key == QStringLiteral("calibrated") && (value == QStringLiteral("true") || value == QStringLiteral("false"))) {
        s_.calibrated = value == QStringLiteral("true");
    } else if (key == QStringLiteral("motionAddress") || key == QStringLiteral("lightAddress")) {
        // Addresses are set by the unit itself.
        return (key == QStringLiteral("motionAddress") ? motion_ : light_).setState(QStringLiteral("shortAddress"), value);
    } else if (const auto m = memoryKey.match(key); m.hasMatch() && m.captured(2).toInt() <= 255 && inRange(0, 255)) {
        (m.captured(1) == QStringLiteral("motion") ? motion_ : light_).setMemory(0, m.captured(2).toInt(), static_cast<std::uint8_t>(*n));
    } else {
        return QStringLiteral("quadris state: motion=0..255, lux=0..65535, noise=0..255, stateCode=0..255|auto, "
                              "calibrated=true|false, motionAddress|lightAddress=0..63|none, "
                              "motionMemory.N|lightMemory.N=0..255");
    }
    return {};
}

// Each unit's own state is nested under "motion" or "light" without its kind, with the sensor's
// values added over it; the state code is evaluated at now_.
QJsonObject QuadrisSensor::state() const
{
    QJsonObject motion = motion_.state();
    motion.remove(QStringLiteral("kind"));
    motion[QStringLiteral("status")] = motionStatus();
    motion[QStringLiteral("actualLevel")] = s_.motionLevel;
    motion[QStringLiteral("working")] = s_.motionWorking;
    motion[QStringLiteral("locate")] = motionLocate_;
    motion[QStringLiteral("soundIndication")] = soundIndication_;
    motion[QStringLiteral("testMode")] = testMode_;
    motion[QStringLiteral("noise")] = s_.noise;
    motion[QStringLiteral("orientingHours")] = s_.orientingHours;
    motion[QStringLiteral("orientingMinutes")] = s_.orientingMinutes;
    motion[QStringLiteral("stateCode")] = stateCode(now_);

    QJsonObject light = light_.state();
    light.remove(QStringLiteral("kind"));
    light[QStringLiteral("status")] = lightStatus();
    light[QStringLiteral("actualLevel")] = lightLevel();
    light[QStringLiteral("working")] = s_.lightWorking;
    light[QStringLiteral("locate")] = lightLocate_;
    light[QStringLiteral("constantLight")] = s_.constantLight;
    light[QStringLiteral("calibrated")] = s_.calibrated;
    light[QStringLiteral("lux")] = s_.lux;
    light[QStringLiteral("calibrationMaximum")] = calibration_.maximum;
    light[QStringLiteral("calibrationMinimum")] = calibration_.minimum;

    QJsonObject o;
    o[QStringLiteral("kind")] = kind();
    o[QStringLiteral("motion")] = motion;
    o[QStringLiteral("light")] = light;
    return o;
}

// ---- scenario entry ---------------------------------------------------------------------------

namespace {

using namespace fields;

// A missing key, null or the string "none" means no short address; anything else goes through
// intField with the range 0..63.
std::optional<int> addressField(const QJsonObject& e, const char* key)
{
    const QJsonValue v = e.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull() || v.toString() == QStringLiteral("none"))
        return std::nullopt;
    return intField(e, key, 0, 63, 0, QStringLiteral("quadris"));
}

// Only an absent key means none; any other value must be an integer of 24 bits or the entry fails.
std::optional<std::uint32_t> randomField(const QJsonObject& e, const char* key)
{
    const QJsonValue v = e.value(QLatin1String(key));
    if (v.isUndefined())
        return std::nullopt;
    const auto n = integer(v);
    if (!n || *n < 0 || *n > 0xFFFFFF)
        fail(QStringLiteral("quadris: \"%1\" must be 0..0xFFFFFF").arg(QLatin1String(key)));
    return static_cast<std::uint32_t>(*n);
}

// Turns a list of group numbers into a bitmask, e.g. [0, 3] gives 0x0009; a missing or non-array
// value gives 0.
std::uint16_t groupsField(const QJsonObject& e, const char* key)
{
    std::uint16_t mask = 0;
    for (const QJsonValue& g : e.value(QLatin1String(key)).toArray()) {
        const auto n = integer(g);
        if (!n || *n < 0 || *n > 15)
            fail(QStringLiteral("quadris: \"%1\" must list groups 0..15").arg(QLatin1String(key)));
        mask |= static_cast<std::uint16_t>(1u << *n);
    }
    return mask;
}

// The fallback string is parsed when the key is absent; the high byte goes to location and the low
// byte to location + 1.
void versionField(const QJsonObject& e, const char* key, const QString& fallback, int location,
                  std::map<int, int>& bank)
{
    const QJsonValue v = e.value(QLatin1String(key));
    const int n = version(v.isUndefined() ? QJsonValue(fallback) : v, QStringLiteral("quadris.%1").arg(QLatin1String(key)));
    bank[location] = n >> 8;
    bank[location + 1] = n & 0xFF;
}

// {"location": byte} and a list of diagnostic bytes from location 16 on.
void bytesField(const QJsonObject& e, const char* memoryKey, const char* diagnosticsKey, std::map<int, int>& bank)
{
    // Explicit cells override the identification bytes; location 0 is rejected, so the bank's
    // last-location byte stays.
    const QJsonObject cells = e.value(QLatin1String(memoryKey)).toObject();
    for (auto cell = cells.begin(); cell != cells.end(); ++cell) {
        bool ok = false;
        const int loc = cell.key().toInt(&ok);
        const auto v = integer(cell.value());
        if (!ok || loc < 1 || loc > 255 || !v || *v < 0 || *v > 255)
            fail(QStringLiteral("quadris: \"%1\" maps locations 1..255 to bytes 0..255").arg(QLatin1String(memoryKey)));
        bank[loc] = static_cast<int>(*v);
    }
    // Up to four diagnostic bytes go to locations 16..19.
    const QJsonArray diagnostics = e.value(QLatin1String(diagnosticsKey)).toArray();
    if (diagnostics.size() > 4)
        fail(QStringLiteral("quadris: \"%1\" holds at most 4 bytes (locations 16..19)").arg(QLatin1String(diagnosticsKey)));
    for (int i = 0; i < diagnostics.size(); ++i) {
        const auto v = integer(diagnostics[i]);
        if (!v || *v < 0 || *v > 255)
            fail(QStringLiteral("quadris: \"%1\" holds bytes 0..255").arg(QLatin1String(diagnosticsKey)));
        bank[16 + i] = static_cast<int>(*v);
    }
}

} // namespace

QuadrisSettings quadrisFromJson(const QJsonObject& e, std::uint32_t seed)
{
    const QString where = QStringLiteral("quadris");
    QuadrisSettings q;
    // Defaults to the scenario seed reduced to 31 bits.
    const auto deviceSeed = static_cast<std::uint32_t>(intField(e, "seed", 0, 0x7FFFFFFF, static_cast<int>(seed & 0x7FFFFFFF), where));
    ControlGearSettings& m = q.motion;
    ControlGearSettings& l = q.light;
    m.deviceType = MotionType;
    l.deviceType = LightType;
    m.seed = deviceSeed;
    // Gives the light unit a different seed from the motion unit, e.g. seed 1 gives 48.
    l.seed = deviceSeed * 31u + 17u;
    m.shortAddress = addressField(e, "motionAddress");
    l.shortAddress = addressField(e, "lightAddress");
    // Fails only when both addresses are given and equal; two absent addresses pass.
    if (m.shortAddress && m.shortAddress == l.shortAddress)
        fail(QStringLiteral("quadris: the motion and light channels need different short addresses"));
    m.randomAddress = randomField(e, "motionRandomAddress");
    l.randomAddress = randomField(e, "lightRandomAddress");
    m.groups = groupsField(e, "groups");
    l.groups = groupsField(e, "lightGroups");

    // Motion channel settings in the standard variables.
    m.powerOnLevel = intField(e, "threshold", 0, 255, 40, where);
    // The hold rate lives in the motion unit's fade rate, where holdSeconds reads it.
    m.fadeRate = intField(e, "hold", 0, 15, 8, where);
    m.fadeTime = intField(e, "fadeTime", 0, 15, 4, where);
    // Scenes 15 and 14 of the motion unit hold the brightness and the orienting level.
    m.scenes[15] = intField(e, "brightness", 1, 254, 254, where);
    m.scenes[14] = intField(e, "orientingLevel", 1, 254, 50, where);
    q.orientingHours = intField(e, "orientingHours", 0, 255, 0, where);
    if (q.orientingHours > 23 && q.orientingHours != 255)
        fail(QStringLiteral("quadris: \"orientingHours\" must be 0..23 or 255 (never switches off)"));
    q.orientingMinutes = intField(e, "orientingMinutes", 0, 59, 0, where);
    const bool sound = boolField(e, "sound", true, where);
    // Sound is kept in both units' system failure levels, 255 for on and 0 for off.
    m.systemFailureLevel = l.systemFailureLevel = sound ? 255 : 0;
    // Light channel settings.
    l.powerOnLevel = intField(e, "setpoint", 0, 1020, 400, where) / 4;
    // The correction rate lives in the light unit's fade rate.
    l.fadeRate = intField(e, "correctionRate", 0, 15, 8, where);
    const QString mode = e.value(QStringLiteral("mode")).toString(QStringLiteral("threshold"));
    if (mode != QStringLiteral("threshold") && mode != QStringLiteral("constant-light"))
        fail(QStringLiteral("quadris: \"mode\" must be \"threshold\" or \"constant-light\""));
    q.constantLight = mode == QStringLiteral("constant-light");
    q.calibrated = boolField(e, "calibrated", true, where);
    q.motionWorking = boolField(e, "motionWorking", true, where);
    q.lightWorking = boolField(e, "lightWorking", true, where);
    // What it senses.
    q.lux = intField(e, "lux", 0, 65535, 300, where);
    q.motionLevel = intField(e, "motion", 0, 255, 0, where);
    q.noise = intField(e, "noise", 0, 255, 20, where);
    // Without this key the state code is computed by stateCode.
    if (e.contains(QStringLiteral("stateCode")))
        q.stateCode = intField(e, "stateCode", 0, 255, 0, where);

    // Memory bank 0: identification on both units, then the scenario's own bytes.
    std::map<int, int> bank;
    // Location 0 holds the last location of the bank.
    bank[0] = LastBank0Location;
    versionField(e, "firmware", QStringLiteral("1.2"), 9, bank);
    const QJsonValue serial = e.value(QStringLiteral("serial"));
    // Dashes are dropped and the 16 hex digits become 8 bytes at locations 11..18, e.g. "0123-..."
    // puts 0x01 at 11 and 0x23 at 12.
    if (!serial.isUndefined()) {
        QString hex = serial.toString();
        hex.remove(QLatin1Char('-'));
        bool ok = hex.size() == 16;
        for (int i = 0; ok && i < 8; ++i)
            bank[11 + i] = hex.mid(2 * i, 2).toInt(&ok, 16);
        if (!ok)
            fail(QStringLiteral("quadris: \"serial\" must be 16 hexadecimal digits (0123-4567-89AB-CDEF)"));
    }
    // The model is kept as two bytes at locations 128 and 129.
    const QString model = e.value(QStringLiteral("model")).toString(QStringLiteral("QDS2"));
    if (model == QStringLiteral("QDS2")) {
        bank[128] = 2;
        bank[129] = 2;
    } else if (model == QStringLiteral("QDS1")) {
        bank[128] = 2;
        bank[129] = 1;
    } else if (model == QStringLiteral("none")) {
        bank[128] = 0;
        bank[129] = 0;
    } else {
        fail(QStringLiteral("quadris: \"model\" must be \"QDS1\", \"QDS2\" or \"none\""));
    }
    const QString lens = e.value(QStringLiteral("lens")).toString(QStringLiteral("round"));
    if (lens != QStringLiteral("round") && lens != QStringLiteral("elliptic"))
        fail(QStringLiteral("quadris: \"lens\" must be \"round\" or \"elliptic\""));
    bank[130] = lens == QStringLiteral("round") ? 1 : 0;
    versionField(e, "bootloader", QStringLiteral("1.0"), 131, bank);
    versionField(e, "im", QStringLiteral("1.1"), 133, bank);
    // Both units start from copies of the same bank, so the per-unit overrides below stay
    // separate.
    m.memory[0] = bank;
    l.memory[0] = bank;
    // The diagnostic values share locations 16..18 with the serial number; given ones win.
    bytesField(e, "motionMemory", "motionDiagnostics", m.memory[0]);
    bytesField(e, "lightMemory", "lightDiagnostics", l.memory[0]);
    return q;
}

} // namespace brisa::sim
