/*
 * Simulates a DALI light sensor. photixFromJson turns a scenario object into PhotixSettings.
 * PhotixDevice answers forward frames from those settings, its DTR registers, memory bank 0 and a
 * random-address helper. onForwardFrame applies the send-twice rule and passes special commands to
 * special() and addressed commands to command(), which changes settings or returns one byte.
 * state() and setState() let the control interface read and change the same settings.
 */
#include "simulator/PhotixDevice.h"

#include "simulator/Scenario.h"
#include "simulator/ScenarioFields.h"

#include <QJsonArray>

#include <algorithm>
#include <cmath>

namespace brisa::sim {

namespace {

// The repeat of a configuration command starts within 100 ms of the end of the first frame
// (15.8 ms at 1200 bit/s); `at` is when a frame starts.
constexpr Milliseconds sendTwiceWindow{100 + 15};

using fields::fail;
using fields::integer;

// The context handed to the shared field helpers; versionField extends it with the key, as
// "photix.firmware".
const QString Where = QStringLiteral("photix");

int intField(const QJsonObject& o, const char* key, int lo, int hi, int fallback)
{
    return fields::intField(o, key, lo, hi, fallback, Where);
}

bool boolField(const QJsonObject& o, const char* key, bool fallback)
{
    return fields::boolField(o, key, fallback, Where);
}

int versionField(const QJsonObject& o, const char* key, int fallback)
{
    const QJsonValue v = o.value(QLatin1String(key));
    // An absent key keeps the fallback; any present value, even null, goes to fields::version.
    return v.isUndefined() ? fallback : fields::version(v, Where + QLatin1Char('.') + QLatin1String(key));
}

} // namespace

PhotixSettings photixFromJson(const QJsonObject& e, std::uint32_t seed)
{
    PhotixSettings s;
    // The scenario's own seed wins; otherwise the given seed is cut to 31 bits so it fits the
    // range the reader checks.
    s.seed = static_cast<std::uint32_t>(intField(e, "seed", 0, 0x7FFFFFFF, static_cast<int>(seed & 0x7FFFFFFF)));
    const QJsonValue address = e.value(QStringLiteral("shortAddress"));
    // An absent or null value, or "none", leaves the sensor without a short address.
    if (!address.isUndefined() && !address.isNull() && address.toString() != QStringLiteral("none"))
        s.shortAddress = intField(e, "shortAddress", 0, 63, 0);
    if (e.contains(QStringLiteral("randomAddress")))
        s.randomAddress = static_cast<std::uint32_t>(intField(e, "randomAddress", 0, 0xFFFFFF, 0));
    // Each listed group sets one bit, so [0, 3] gives 0x0009; a value that is not an array reads
    // as empty and adds none.
    for (const QJsonValue& g : e.value(QStringLiteral("groups")).toArray()) {
        const auto n = integer(g);
        if (!n || *n < 0 || *n > 15)
            fail(QStringLiteral("photix: \"groups\" must list groups 0..15"));
        s.groups = static_cast<std::uint16_t>(s.groups | (1u << *n));
    }
    s.working = boolField(e, "working", s.working);
    const QJsonValue mode = e.value(QStringLiteral("mode"));
    if (!mode.isUndefined()) {
        if (mode.toString() != QStringLiteral("constant") && mode.toString() != QStringLiteral("threshold"))
            fail(QStringLiteral("photix: \"mode\" must be \"constant\" or \"threshold\""));
        s.constantLight = mode.toString() == QStringLiteral("constant");
    }
    s.sound = boolField(e, "sound", s.sound);
    s.fadeTime = intField(e, "fadeTime", 0, 15, s.fadeTime);
    s.correctionRate = intField(e, "correctionRate", 0, 15, s.correctionRate);
    s.setpoint = intField(e, "setpoint", 0, 65535, s.setpoint);
    s.sceneEnable = static_cast<std::uint16_t>(intField(e, "sceneEnable", 0, 0xFFFF, s.sceneEnable));
    const QJsonValue scenes = e.value(QStringLiteral("scenes"));
    if (scenes.isArray()) {
        const QJsonArray a = scenes.toArray();
        if (a.size() > 16)
            fail(QStringLiteral("photix: \"scenes\" holds at most 16 values"));
        // Fewer than 16 values fill only the first slots; the rest keep their defaults.
        for (int i = 0; i < a.size(); ++i) {
            const auto n = integer(a[i]);
            if (!n || *n < 0 || *n > 65535)
                fail(QStringLiteral("photix: scene values must be 0..65535 (65535 = not set)"));
            s.scenes[static_cast<std::size_t>(i)] = static_cast<int>(*n);
        }
    } else if (!scenes.isUndefined()) {
        fail(QStringLiteral("photix: \"scenes\" must be an array"));
    }
    s.lowLevel = intField(e, "lowLevel", 0, 255, s.lowLevel);
    s.highLevel = intField(e, "highLevel", 0, 255, s.highLevel);
    s.lux = intField(e, "lux", 0, 65535, s.lux);
    s.calibrated = boolField(e, "calibrated", s.calibrated);
    if (e.contains(QStringLiteral("correction"))) {
        // A non-numeric value reads as -1 and is rejected.
        const double c = e.value(QStringLiteral("correction")).toDouble(-1);
        if (!(c > 0 && c <= 100))
            fail(QStringLiteral("photix: \"correction\" must be a factor above 0 and at most 100"));
        s.correction = c;
    }
    s.stateCode = intField(e, "state", 0, 255, s.stateCode);
    s.firmware = versionField(e, "firmware", s.firmware);
    s.bootLoader = versionField(e, "bootLoader", s.bootLoader);
    s.im = versionField(e, "im", s.im);
    if (e.contains(QStringLiteral("serial"))) {
        QString hex = e.value(QStringLiteral("serial")).toString();
        hex.remove(QLatin1Char('-'));
        // Dashes are dropped first, so any grouping of the 16 digits is accepted, and the loop
        // stops at the first pair that does not parse. "00-11-22-33-44-55-66-77" gives bytes 0x00,
        // 0x11 … 0x77.
        bool ok = hex.size() == 16;
        for (int i = 0; ok && i < 8; ++i)
            s.serial[static_cast<std::size_t>(i)] = hex.mid(2 * i, 2).toInt(&ok, 16);
        if (!ok)
            fail(QStringLiteral("photix: \"serial\" must be 16 hexadecimal digits (dashes allowed)"));
    }
    return s;
}

PhotixDevice::PhotixDevice(PhotixSettings settings)
    : s_(std::move(settings)), addressing_(s_.seed, s_.randomAddress)
{
    // The three flags are held as byte levels, 0xFF when on and 0 when off. Commands 42..44 set
    // them from DTR0, and 161, 162 and 164 report them.
    maxLevel_ = s_.working ? 0xFF : 0;
    minLevel_ = s_.constantLight ? 0xFF : 0;
    failureLevel_ = s_.sound ? 0xFF : 0;
    // Bank 0 holds only these locations: firmware at 9..10, serial at 11..18, boot loader at
    // 131..132 and im at 133..134, versions high byte first. Reads of any other location get no
    // answer.
    bank0_[0] = 134; // last accessible location
    bank0_[1] = 0xFF;
    bank0_[2] = 0;   // last memory bank
    bank0_[9] = s_.firmware >> 8;
    bank0_[10] = s_.firmware & 0xFF;
    for (int i = 0; i < 8; ++i)
        bank0_[11 + i] = s_.serial[static_cast<std::size_t>(i)];
    bank0_[131] = s_.bootLoader >> 8;
    bank0_[132] = s_.bootLoader & 0xFF;
    bank0_[133] = s_.im >> 8;
    bank0_[134] = s_.im & 0xFF;
}

std::vector<int> PhotixDevice::shortAddresses() const
{
    return s_.shortAddress ? std::vector<int>{*s_.shortAddress} : std::vector<int>{};
}

int PhotixDevice::correctedLux() const
{
    if (!s_.calibrated)
        return s_.lux;
    // lux 500 with correction 1.2 gives 600; the result is rounded and clamped, so correction 100
    // on lux 1000 reports 65535.
    return static_cast<int>(std::clamp<long>(std::lround(s_.lux * s_.correction), 0, 65535));
}

std::uint8_t PhotixDevice::status() const
{
    // Bits: 0x01 working, 0x02 locate, 0x04 calibrated, 0x40 no short address. A working sensor
    // without an address reports 0x41.
    std::uint8_t st = 0;
    if (working())
        st |= 0x01;
    if (locate_)
        st |= 0x02;
    if (s_.calibrated)
        st |= 0x04;
    if (!s_.shortAddress)
        st |= 0x40;
    return st;
}

bool PhotixDevice::addressedBy(const ForwardFrame& f) const
{
    // Address bytes 0xFC and 0xFD reach the sensor only while it has no short address. Special
    // frames never get here; onForwardFrame handles them first.
    switch (f.addressing()) {
    case Addressing::Short: return s_.shortAddress && *s_.shortAddress == f.target();
    case Addressing::Group: return (s_.groups >> f.target()) & 1;
    case Addressing::Broadcast: return true;
    case Addressing::Reserved: return (f.addressByte() == 0xFC || f.addressByte() == 0xFD) && !s_.shortAddress;
    case Addressing::Special: break;
    }
    return false;
}

// Configuration commands and the manufacturer commands that change a setting take effect only
// when the same frame comes twice within 100 ms.
bool PhotixDevice::needsRepeat(int cmd)
{
    // The whole block 32..129 needs the repeat, including SET SCENE, the group commands and SET
    // SHORT ADDRESS. The higher numbers listed are the ones that store a value.
    if (cmd >= 32 && cmd <= 129)
        return true;
    switch (cmd) {
    case 198: case 202: case 204: case 205: case 206: case 216: case 217: return true;
    default: return false;
    }
}

std::optional<std::uint8_t> PhotixDevice::onForwardFrame(const ForwardFrame& frame, Milliseconds at)
{
    addressing_.expire(at);
    // A repeat is the same 16-bit frame starting within sendTwiceWindow of the first: a copy at 80
    // ms counts, one at 120 ms becomes the new first. pending_ is cleared on every frame, so any
    // frame in between, even a DAPC or one for another device, cancels the pair, and a third copy
    // starts a new pair.
    const bool repeat = pending_ && *pending_ == frame.value && at - pendingAt_ <= sendTwiceWindow;
    pending_.reset();

    if (const auto number = frame.specialNumber()) {
        // Only INITIALISE and RANDOMISE wait for their copy; other special commands run at once
        // and skip the address check.
        if ((*number == special::Initialise || *number == special::Randomise) && !repeat) {
            pending_ = frame.value;
            pendingAt_ = at;
            return std::nullopt;
        }
        return special(*number, frame.dataByte(), at);
    }
    if (!addressedBy(frame) || !frame.isCommand())
        return std::nullopt; // direct arc power means nothing to a sensor
    const int cmd = frame.dataByte();
    // The first copy is only remembered; the command runs on the second.
    if (needsRepeat(cmd) && !repeat) {
        pending_ = frame.value;
        pendingAt_ = at;
        return std::nullopt;
    }
    return command(cmd);
}

std::optional<std::uint8_t> PhotixDevice::special(int number, std::uint8_t data, Milliseconds at)
{
    std::optional<std::uint8_t> answer;
    // The addressing helper goes first; when it reports the number as handled, its answer or lack
    // of one is final and the DTRs stay unchanged.
    if (addressing_.handle(number, data, at, s_.shortAddress, answer))
        return answer;
    switch (number) {
    case special::Dtr0: dtr0_ = data; break;
    case special::Dtr1: dtr1_ = data; break;
    default: break;
    }
    return std::nullopt;
}

std::optional<std::uint8_t> PhotixDevice::readMemory()
{
    // Only bank 0 exists, so any other DTR1 gets no answer.
    if (dtr1_ != 0)
        return std::nullopt;
    const auto cell = bank0_.find(dtr0_);
    if (cell == bank0_.end())
        return std::nullopt;
    const auto value = static_cast<std::uint8_t>(cell->second);
    // DTR0 advances after each successful read and stops at 255, so repeated reads walk the bank:
    // DTR0 9 answers the firmware high byte and leaves 10. A location with no cell gives no answer
    // and leaves DTR0 unchanged.
    if (dtr0_ < 255)
        ++dtr0_;
    return value;
}

std::optional<std::uint8_t> PhotixDevice::command(int cmd)
{
    const auto byte = [](int v) { return std::optional<std::uint8_t>(static_cast<std::uint8_t>(v & 0xFF)); };
    if (cmd >= 64 && cmd <= 79) { // SET SCENE i: a 16-bit scene value from DTR1:DTR0
        s_.scenes[static_cast<std::size_t>(cmd - 64)] = dtr16();
        return std::nullopt;
    }
    if (cmd >= 96 && cmd <= 111) {
        s_.groups = static_cast<std::uint16_t>(s_.groups | (1u << (cmd - 96)));
        return std::nullopt;
    }
    if (cmd >= 112 && cmd <= 127) {
        s_.groups = static_cast<std::uint16_t>(s_.groups & ~(1u << (cmd - 112)));
        return std::nullopt;
    }
    if (cmd >= 176 && cmd <= 191) { // QUERY SCENE LEVEL i: the high byte; the low byte waits in DTR0
        // Scene 0x1234 answers 0x12 and leaves 0x34 in DTR0, where command 152 reports it.
        const int value = s_.scenes[static_cast<std::size_t>(cmd - 176)];
        dtr0_ = static_cast<std::uint8_t>(value & 0xFF);
        return byte(value >> 8);
    }
    switch (cmd) {
    case 42: maxLevel_ = dtr0_; break;     // working
    case 43: minLevel_ = dtr0_; break;     // mode
    case 44: failureLevel_ = dtr0_; break; // sound
    // Values above 15 are stored as 15.
    case 46: s_.fadeTime = std::min<int>(dtr0_, 15); break;
    case 47: s_.correctionRate = std::min<int>(dtr0_, 15); break;
    case 128: // SET SHORT ADDRESS
        // 0xFF removes the address; otherwise only bytes of the form 0AAAAAA1 are taken, so DTR0
        // 0x0B gives address 5, and any other value is ignored.
        if (dtr0_ == 0xFF)
            s_.shortAddress.reset();
        else if ((dtr0_ & 0x81) == 0x01)
            s_.shortAddress = dtr0_ >> 1;
        break;
    case 144: return byte(status());
    case 145: return byte(0xFF); // control gear present
    case 152: return byte(dtr0_);
    case 153: return byte(DeviceType);
    case 156: return byte(dtr1_);
    case 161: return byte(maxLevel_);
    case 162: return byte(minLevel_);
    case 164: return byte(failureLevel_);
    // Fade time in the high nibble, correction rate in the low: 3 and 2 answer 0x32.
    case 165: return byte((s_.fadeTime << 4) | s_.correctionRate);
    case 192: return byte(s_.groups);
    case 193: return byte(s_.groups >> 8);
    // The 24-bit random address, high, middle and low byte.
    case 194: return byte(addressing_.randomAddress() >> 16);
    case 195: return byte(addressing_.randomAddress() >> 8);
    case 196: return byte(addressing_.randomAddress());
    case 197: return readMemory();
    case 198: s_.setpoint = s_.lux; break;
    case 200: locate_ = !locate_; break;
    case 201:
        // Calibration takes three steps. 201 starts it and drops any earlier reference. 202, sent
        // twice, stores DTR1:DTR0 as the reference and the raw lux at that moment. 203 finishes.
        calibrating_ = true;
        reference_.reset();
        break;
    case 202:
        if (calibrating_) {
            reference_ = dtr16();
            luxAtReference_ = s_.lux;
        }
        break;
    case 203:
        // 203 calibrates only when this run stored a reference, and ends the run either way.
        // Reference 600 against raw 500 gives 1.2; a raw reading of 0 gives 1.0.
        if (calibrating_ && reference_) {
            s_.calibrated = true;
            s_.correction = luxAtReference_ > 0 ? static_cast<double>(*reference_) / luxAtReference_ : 1.0;
        }
        calibrating_ = false;
        break;
    case 204: s_.setpoint = dtr16(); break;
    // 205 and 206 each replace one byte of sceneEnable from DTR0, the low and the high byte.
    case 205: s_.sceneEnable = static_cast<std::uint16_t>((s_.sceneEnable & 0xFF00) | dtr0_); break;
    case 206: s_.sceneEnable = static_cast<std::uint16_t>((s_.sceneEnable & 0x00FF) | (dtr0_ << 8)); break;
    // While calibrating, the state query reports 5 instead of the stored code.
    case 207: return byte(calibrating_ ? 5 : s_.stateCode);
    case 208: return byte(s_.lux >> 8);
    case 209: return byte(s_.lux);
    case 210: return byte(correctedLux() >> 8);
    case 211: return byte(correctedLux());
    case 212: return byte(s_.setpoint >> 8);
    case 213: return byte(s_.setpoint);
    case 214: return byte(s_.sceneEnable);
    case 215: return byte(s_.sceneEnable >> 8);
    case 216: s_.highLevel = dtr0_; break;
    case 217: s_.lowLevel = dtr0_; break;
    case 218: return byte(s_.highLevel);
    case 219: return byte(s_.lowLevel);
    default: break;
    }
    return std::nullopt;
}

QJsonObject PhotixDevice::state() const
{
    // Groups are listed as numbers and all 16 scenes as stored; shortAddress is null when none is
    // set.
    QJsonArray groups;
    for (int g = 0; g < 16; ++g)
        if ((s_.groups >> g) & 1)
            groups.append(g);
    QJsonArray scenes;
    for (int v : s_.scenes)
        scenes.append(v);
    return QJsonObject{
        {QStringLiteral("kind"), kind()},
        {QStringLiteral("shortAddress"), s_.shortAddress ? QJsonValue(*s_.shortAddress) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("randomAddress"), static_cast<qint64>(addressing_.randomAddress())},
        {QStringLiteral("deviceType"), DeviceType},
        {QStringLiteral("groups"), groups},
        {QStringLiteral("working"), working()},
        {QStringLiteral("mode"), constantLight() ? QStringLiteral("constant") : QStringLiteral("threshold")},
        {QStringLiteral("sound"), sound()},
        {QStringLiteral("fadeTime"), s_.fadeTime},
        {QStringLiteral("correctionRate"), s_.correctionRate},
        {QStringLiteral("setpoint"), s_.setpoint},
        {QStringLiteral("sceneEnable"), s_.sceneEnable},
        {QStringLiteral("scenes"), scenes},
        {QStringLiteral("lowLevel"), s_.lowLevel},
        {QStringLiteral("highLevel"), s_.highLevel},
        {QStringLiteral("lux"), s_.lux},
        {QStringLiteral("correctedLux"), correctedLux()},
        {QStringLiteral("calibrated"), s_.calibrated},
        {QStringLiteral("locate"), locate_},
        {QStringLiteral("state"), s_.stateCode},
    };
}

QString PhotixDevice::setState(const QString& key, const QString& value)
{
    bool ok = false;
    // Parsed once for every key; keys other than the three below go to the base class with the raw
    // text.
    const int n = value.toInt(&ok);
    if (key == QStringLiteral("lux")) {
        if (!ok || n < 0 || n > 65535)
            return QStringLiteral("lux must be 0..65535");
        s_.lux = n;
        return {};
    }
    if (key == QStringLiteral("state")) {
        if (!ok || n < 0 || n > 255)
            return QStringLiteral("state must be 0..255");
        s_.stateCode = n;
        return {};
    }
    if (key == QStringLiteral("shortAddress")) {
        if (value == QStringLiteral("none")) {
            s_.shortAddress.reset();
            return {};
        }
        // Sets the address directly, without the DTR0 encoding that SET SHORT ADDRESS needs.
        if (!ok || n < 0 || n > 63)
            return QStringLiteral("shortAddress must be 0..63 or none");
        s_.shortAddress = n;
        return {};
    }
    return DaliDevice::setState(key, value);
}

} // namespace brisa::sim
