/*
 * Reads and writes the settings of a Photix light sensor over DALI, and runs such work as ordered
 * steps under the process lock. PhotixController keeps one PhotixRecord for the address given to
 * bind(). Its fetch and store coroutines fill or change that record, and each public read or write
 * runs one of them to its end through a BlockingDriver. Names of settings that could not be
 * written gather in unwritten_ until takeUnwritten(). The methods ending in Steps pair the same
 * coroutines with a progress weight, and PhotixSequence runs such a list one step after another
 * under the lock, adds up the weights, checks for a cancel before each step and releases the lock
 * in finish().
 */
#include "core/sensors/PhotixModel.h"

#include "core/dali/DaliChannel.h"
#include "core/dali/DaliFrames.h"
#include "core/procedure/BlockingDriver.h"
#include "core/link/RegisterAccess.h"
#include "core/sensors/QuadrisCodes.h"
#include "core/shell/OperationLock.h"

#include <algorithm>
#include <utility>

namespace brisa::sensors {

namespace {

QString u(const char* text) { return QString::fromUtf8(text); }

std::optional<int> answered(const DaliReply& reply) { return reply.value(); }
bool sent(const DaliReply& reply) { return reply.kind() == DaliReply::Kind::Sent; }

// The exchange itself failed in a way that asking again may mend (not a silent device, not a
// cancel, nothing that stays the same: no connection, a faulty bus).
bool retryable(const DaliReply& reply)
{
    return reply.kind() == DaliReply::Kind::LinkFailure || reply.kind() == DaliReply::Kind::GatewayBusy;
}

// Bit 7 of an answered byte: 0x80 or 255 give true, 0x7F or 0 give false, and no answer stays
// empty.
std::optional<bool> bit7(std::optional<int> value)
{
    return value ? std::optional<bool>((*value & 0x80) != 0) : std::nullopt;
}

} // namespace

// Codes 1 to 9 pick their own text; 0 and any code outside that range, negative ones included,
// show the first text.
QString photixStateText(int code)
{
    static const char* const texts[] = {"Ожидание",          "Включение света",   "Выключение света",
                                        "Constant Light",    "Пользов. яркость",  "Калибровка",
                                        "Запрос состояния",  "Проверка состояния", "Высокая яркость",
                                        "Низкая яркость"};
    return code >= 1 && code <= 9 ? u(texts[code]) : u(texts[0]);
}

PhotixController::PhotixController(DaliChannel& channel) : channel_(channel), runner_(channel) {}

// Each Step runs on the runner it was made with and blocks until its procedure ends.
void PhotixController::Step::run() const { procedure::BlockingDriver(*runner).run(procedure()); }

// Editor mode is read from the channel's connection mode on each call, not kept.
bool PhotixController::editor() const { return channel_.registers().mode() == ConnectionMode::Editor; }

void PhotixController::blocking(procedure::Procedure p) { procedure::BlockingDriver(runner_).run(std::move(p)); }

// Asks at most LinkAttempts times, and asks again only after a link failure or a busy gateway. A
// silent device or any other reply ends the loop at once, and reply holds the last answer.
procedure::Procedure PhotixController::askQuery(procedure::Exchange exchange, DaliReply& reply)
{
    for (int attempt = 0; attempt < LinkAttempts; ++attempt) {
        reply = co_await procedure::ask(exchange);
        if (!retryable(reply))
            break;
    }
}

procedure::Procedure PhotixController::fetchSingle(int command, std::optional<int>& into)
{
    DaliReply reply;
    // An unanswered query leaves into empty; the only repeats are askQuery's for link trouble.
    co_await askQuery(procedure::Exchange::queryOnce(record_.address, command), reply);
    into = answered(reply);
}

procedure::Procedure PhotixController::fetchWord(int highCommand, int lowCommand, std::optional<int>& into)
{
    std::optional<int> high;
    std::optional<int> low;
    co_await fetchSingle(highCommand, high);
    co_await fetchSingle(lowCommand, low);
    // Both bytes must answer: high 0x01 and low 0x2C give 300, and either missing leaves the value
    // empty rather than half made.
    into = high && low ? std::optional<int>((*high << 8) | *low) : std::nullopt;
}

procedure::Procedure PhotixController::fetchBit7(int command, std::optional<bool>& into)
{
    std::optional<int> value;
    co_await fetchSingle(command, value);
    into = bit7(value);
}

procedure::Procedure PhotixController::fetchWithRetry(int command, std::optional<int>& into)
{
    DaliReply reply;
    // Differs from fetchSingle only in using Exchange::query instead of queryOnce; readoutSteps
    // uses it for the low and high levels.
    co_await askQuery(procedure::Exchange::query(record_.address, command), reply);
    into = answered(reply);
}

procedure::Procedure PhotixController::fetchSetpoint()
{
    co_await fetchWord(photix_cmd::QuerySetpointHigh, photix_cmd::QuerySetpointLow, record_.setpoint);
}

procedure::Procedure PhotixController::fetchSceneEnable()
{
    co_await fetchWord(photix_cmd::QuerySceneEnableHigh, photix_cmd::QuerySceneEnableLow, record_.sceneEnable);
}

procedure::Procedure PhotixController::fetchIlluminance()
{
    co_await fetchWord(photix_cmd::QueryMeasuredHigh, photix_cmd::QueryMeasuredLow, record_.measuredLux);
    co_await fetchWord(photix_cmd::QueryCorrectedHigh, photix_cmd::QueryCorrectedLow, record_.correctedLux);
}

procedure::Procedure PhotixController::fetchStateCode() { co_await fetchSingle(photix_cmd::QueryState, record_.stateCode); }

void PhotixController::bind(int address)
{
    // Clearing the record first keeps values read from the previous address from showing for the
    // new one.
    record_ = PhotixRecord{};
    record_.address = address;
}

std::optional<int> PhotixController::single(int command)
{
    std::optional<int> value;
    blocking(fetchSingle(command, value));
    return value;
}

std::optional<int> PhotixController::readDeviceType() { return single(dali::cmd::QueryDeviceType); }

procedure::Procedure PhotixController::fetchDeviceType(DaliReply& reply)
{
    co_await askQuery(procedure::Exchange::queryOnce(record_.address, dali::cmd::QueryDeviceType), reply);
}

std::optional<int> PhotixController::readGroup()
{
    blocking(fetchGroup());
    return record_.group;
}

procedure::Procedure PhotixController::fetchGroup()
{
    std::optional<int> low;
    std::optional<int> high;
    co_await fetchSingle(dali::cmd::QueryGroups0To7, low);
    co_await fetchSingle(dali::cmd::QueryGroups8To15, high);
    if (!low || !high) {
        record_.group.reset();
        co_return;
    }
    // The lowest set bit names the group: low 0x00 and high 0x04 give mask 0x0400 and group 10,
    // while a mask of 0 leaves PhotixNoGroup.
    const int mask = *low | (*high << 8);
    int group = PhotixNoGroup;
    for (int g = 0; g < 16; ++g)
        if (mask & (1 << g)) {
            group = g;
            break;
        }
    record_.group = group;
}

bool PhotixController::writeGroup(int group)
{
    // Success is judged by the unwritten list not growing during the store, not by reading the
    // groups back.
    const std::size_t before = unwritten_.size();
    blocking(storeGroup(group));
    return unwritten_.size() == before;
}

procedure::Procedure PhotixController::storeGroup(int group)
{
    using procedure::Exchange;
    const int a = record_.address;
    bool ok = true;
    for (int half = 0; half < 2; ++half) {
        // A half whose membership cannot be read is cleared group by group, so that the device
        // ends in the chosen group only.
        std::optional<int> mask;
        co_await fetchSingle(half == 0 ? dali::cmd::QueryGroups0To7 : dali::cmd::QueryGroups8To15, mask);
        for (int i = 0; i < 8; ++i) {
            // With a readable mask, removes go only to groups the device is in: mask 0x05 sends
            // them for bits 0 and 2 of that half.
            if (mask && !(*mask & (1 << i)))
                continue;
            const DaliReply removed = co_await procedure::ask(Exchange::sendTwice(a, dali::cmd::RemoveFromGroup0 + 8 * half + i));
            // Each remove is sent even after one has failed; ok only records that some frame did
            // not go out.
            ok = sent(removed) && ok;
        }
    }
    // A group outside 0 to 15 leaves the device in no group, and the record is given
    // PhotixNoGroup.
    if (group >= 0 && group <= 15) {
        const DaliReply added = co_await procedure::ask(Exchange::sendTwice(a, dali::cmd::AddToGroup0 + group));
        ok = sent(added) && ok;
    }
    wrote(ok, record_.group, group >= 0 && group <= 15 ? group : PhotixNoGroup, QStringLiteral("группа"));
}

bool PhotixController::readFadeAndRate()
{
    blocking(fetchFadeAndRate());
    // Both values come from one byte, so the fade time alone tells whether the read was answered.
    return record_.fadeTime.has_value();
}

procedure::Procedure PhotixController::fetchFadeAndRate()
{
    std::optional<int> v;
    co_await fetchSingle(dali::cmd::QueryFadeTimeRate, v);
    if (!v) {
        record_.fadeTime.reset();
        record_.correctionRate.reset();
        co_return;
    }
    // The high nibble is the fade time and the low nibble the rate: 0x47 gives fade time 4 and
    // rate 7.
    record_.fadeTime = (*v >> 4) & 0x0F;
    record_.correctionRate = *v & 0x0F;
}

procedure::Procedure PhotixController::storeByte(int command, int value, bool& ok)
{
    const DaliReply reply = co_await procedure::ask(procedure::Exchange::storeValue(record_.address, command, value));
    // ok says only whether the store's exchange went out; nothing is read back.
    ok = sent(reply);
}

bool PhotixController::writeFadeTime(int code)
{
    blocking(storeFadeTime(code));
    // Success is judged by comparing the record with the requested code after the store.
    return record_.fadeTime == code;
}

procedure::Procedure PhotixController::storeFadeTime(int code)
{
    bool ok = false;
    co_await storeByte(dali::cmd::StoreDtrAsFadeTime, code, ok);
    wrote(ok, record_.fadeTime, code, QStringLiteral("время"));
}

bool PhotixController::writeCorrectionRate(int index)
{
    blocking(storeCorrectionRate(index));
    // The rate is stored doubled: index 3 writes 6 and succeeds when the record then holds 6.
    return record_.correctionRate == 2 * index;
}

procedure::Procedure PhotixController::storeCorrectionRate(int index)
{
    bool ok = false;
    co_await storeByte(dali::cmd::StoreDtrAsFadeRate, 2 * index, ok);
    wrote(ok, record_.correctionRate, 2 * index, QStringLiteral("скорость"));
}

std::optional<bool> PhotixController::readWorking()
{
    blocking(fetchWorking());
    return record_.working;
}

bool PhotixController::writeWorking(bool on)
{
    blocking(storeWorking(on));
    return record_.working == on;
}

procedure::Procedure PhotixController::storeWorking(bool on)
{
    bool ok = false;
    // Working is kept in the max level byte as 255 or 0, which readoutSteps reads back by its bit
    // 7.
    co_await storeByte(dali::cmd::StoreDtrAsMaxLevel, on ? 255 : 0, ok);
    wrote(ok, record_.working, on, QStringLiteral("работа"));
}

std::optional<bool> PhotixController::readMode()
{
    blocking(fetchMode());
    return record_.constantLight;
}

bool PhotixController::writeMode(bool constantLight)
{
    blocking(storeMode(constantLight));
    return record_.constantLight == constantLight;
}

procedure::Procedure PhotixController::storeMode(bool constantLight)
{
    bool ok = false;
    // The mode is kept in the min level byte as 255 or 0, read back by its bit 7.
    co_await storeByte(dali::cmd::StoreDtrAsMinLevel, constantLight ? 255 : 0, ok);
    wrote(ok, record_.constantLight, constantLight, QStringLiteral("режим"));
}

std::optional<bool> PhotixController::readSound()
{
    blocking(fetchSound());
    return record_.sound;
}

bool PhotixController::writeSound(bool on)
{
    blocking(storeSound(on));
    return record_.sound == on;
}

procedure::Procedure PhotixController::storeSound(bool on)
{
    bool ok = false;
    // Sound is kept in the system failure level byte as 255 or 0, read back by its bit 7.
    co_await storeByte(dali::cmd::StoreDtrAsSystemFailureLevel, on ? 255 : 0, ok);
    wrote(ok, record_.sound, on, QStringLiteral("звук"));
}

std::optional<int> PhotixController::readSetpoint()
{
    blocking(fetchSetpoint());
    return record_.setpoint;
}

bool PhotixController::writeSetpoint(int lux)
{
    blocking(storeSetpoint(lux));
    return record_.setpoint == lux;
}

procedure::Procedure PhotixController::storeSetpoint(int lux)
{
    using procedure::Exchange;
    // The low byte only after the high byte is in DTR1: a setpoint is never half written. In
    // editor mode a DTR goes nowhere and the store takes the value of the command after it.
    const DaliReply high = co_await procedure::ask(Exchange::setDtr(1, (lux >> 8) & 0xFF));
    // Example: 500 lux sends 0x01 to DTR1, then 0xF4 with SetSetpoint.
    bool ok = sent(high) || editor();
    if (ok)
        co_await storeByte(photix_cmd::SetSetpoint, lux & 0xFF, ok);
    wrote(ok, record_.setpoint, lux, QStringLiteral("уставка"));
}

bool PhotixController::setpointFromMeasured()
{
    const std::size_t before = unwritten_.size();
    blocking(storeSetpointFromMeasured());
    // Success means no name was added to the unwritten list; the record's setpoint is not read
    // again here.
    return unwritten_.size() == before;
}

procedure::Procedure PhotixController::storeSetpointFromMeasured()
{
    const DaliReply reply =
        co_await procedure::ask(procedure::Exchange::sendTwice(record_.address, photix_cmd::SetpointFromMeasured));
    if (!sent(reply))
        unwritten_ << QStringLiteral("уставка");
}

std::optional<int> PhotixController::readSceneEnable()
{
    blocking(fetchSceneEnable());
    return record_.sceneEnable;
}

bool PhotixController::writeSceneEnable(int bits)
{
    bool ok = false;
    blocking(storeSceneEnable(bits, &ok));
    // The result comes through a pointer because sceneSaveSteps calls the same store without one.
    return ok;
}

procedure::Procedure PhotixController::storeSceneEnable(int bits, bool* result)
{
    // The high byte goes only after the low byte went out: never half a setting.
    bool ok = false;
    co_await storeByte(photix_cmd::SetSceneEnableLow, bits & 0xFF, ok);
    if (ok)
        co_await storeByte(photix_cmd::SetSceneEnableHigh, (bits >> 8) & 0xFF, ok);
    // Example: bits 0x1234 send 0x34 first and then 0x12; only the low 16 bits are kept in the
    // record.
    wrote(ok, record_.sceneEnable, bits & 0xFFFF, QStringLiteral("сцены вкл."));
    if (result)
        *result = ok;
}

std::optional<int> PhotixController::readScene(int scene)
{
    blocking(fetchScene(scene));
    return record_.scenes.at(static_cast<std::size_t>(scene));
}

procedure::Procedure PhotixController::fetchScene(int scene)
{
    // QUERY SCENE LEVEL answers the high byte and leaves the low byte in DTR0.
    co_await fetchWord(dali::cmd::QuerySceneLevel0 + scene, dali::cmd::QueryContentDtr0,
                       record_.scenes.at(static_cast<std::size_t>(scene)));
}

bool PhotixController::writeScene(int scene, int value)
{
    bool ok = false;
    blocking(storeScene(scene, value, &ok));
    return ok;
}

procedure::Procedure PhotixController::storeScene(int scene, int value, bool* result)
{
    using procedure::Exchange;
    // The low byte goes only after the high byte (DTR1) went out. In editor mode a DTR goes
    // nowhere and the store takes the value of the command after it.
    const DaliReply high = co_await procedure::ask(Exchange::setDtr(1, (value >> 8) & 0xFF));
    bool ok = sent(high) || editor();
    if (ok)
        co_await storeByte(dali::cmd::StoreDtrAsScene0 + scene, value & 0xFF, ok);
    // Example: 0x1F4 sends 0x01 to DTR1 and 0xF4 with the scene's store, and the record is set
    // from the low 16 bits.
    wrote(ok, record_.scenes.at(static_cast<std::size_t>(scene)), value & 0xFFFF, QStringLiteral("Scene %1").arg(scene));
    if (result)
        *result = ok;
}

std::optional<int> PhotixController::readLowLevel()
{
    blocking(fetchLowLevel());
    return record_.lowLevel;
}

bool PhotixController::writeLowLevel(int level)
{
    blocking(storeLowLevel(level));
    // Levels are one byte: 300 is stored and compared as 44 (300 & 0xFF).
    return record_.lowLevel == (level & 0xFF);
}

procedure::Procedure PhotixController::storeLowLevel(int level)
{
    bool ok = false;
    co_await storeByte(photix_cmd::SetLowLevel, level & 0xFF, ok);
    wrote(ok, record_.lowLevel, level & 0xFF, QStringLiteral("мин. уровень"));
}

std::optional<int> PhotixController::readHighLevel()
{
    blocking(fetchHighLevel());
    return record_.highLevel;
}

bool PhotixController::writeHighLevel(int level)
{
    blocking(storeHighLevel(level));
    return record_.highLevel == (level & 0xFF);
}

procedure::Procedure PhotixController::storeHighLevel(int level)
{
    bool ok = false;
    co_await storeByte(photix_cmd::SetHighLevel, level & 0xFF, ok);
    wrote(ok, record_.highLevel, level & 0xFF, QStringLiteral("макс. уровень"));
}

// Hands over the collected names and leaves the list empty, so each call reports only failures
// since the one before.
QStringList PhotixController::takeUnwritten() { return std::exchange(unwritten_, {}); }

std::optional<int> PhotixController::readStatus()
{
    std::optional<int> status;
    blocking(fetchStatus(&status));
    return status;
}

procedure::Procedure PhotixController::fetchStatus(std::optional<int>* into)
{
    std::optional<int> status;
    co_await fetchSingle(dali::cmd::QueryStatus, status);
    if (into)
        *into = status;
    // One status byte sets three flags together; with no answer the locate and calibrated flags
    // are cleared.
    if (status) {
        record_.working = (*status & photix_status::Working) != 0;
        record_.locate = (*status & photix_status::Locating) != 0;
        record_.calibrated = (*status & photix_status::Calibrated) != 0;
    } else {
        record_.locate.reset();
        record_.calibrated.reset();
    }
}

std::optional<int> PhotixController::readMeasured()
{
    blocking(fetchWord(photix_cmd::QueryMeasuredHigh, photix_cmd::QueryMeasuredLow, record_.measuredLux));
    return record_.measuredLux;
}

std::optional<int> PhotixController::readCorrected()
{
    blocking(fetchWord(photix_cmd::QueryCorrectedHigh, photix_cmd::QueryCorrectedLow, record_.correctedLux));
    return record_.correctedLux;
}

std::optional<int> PhotixController::readStateCode()
{
    blocking(fetchStateCode());
    return record_.stateCode;
}

void PhotixController::locate() { blocking(locateAndRead()); }

procedure::Procedure PhotixController::locateAndRead()
{
    // Locate is sent once, and the status is read whether or not it went out, so the record shows
    // what the device reports.
    const DaliReply reply = co_await procedure::ask(procedure::Exchange::send(record_.address, photix_cmd::Locate));
    if (!sent(reply))
        unwritten_ << QStringLiteral("обнаружение");
    co_await fetchStatus();
}

bool PhotixController::calibrate(int lux)
{
    bool started = false;
    blocking(beginCalibration(started));
    bool completed = false;
    // The finishing frames go only after the start went out; a failed start is not repeated, and
    // calibrate() returns false.
    if (started)
        blocking(completeCalibration(lux, completed));
    return started && completed;
}

procedure::Procedure PhotixController::beginCalibration(bool& ok)
{
    // Sent once: a start that may not have arrived is never repeated blind.
    const DaliReply reply =
        co_await procedure::ask(procedure::Exchange::send(record_.address, photix_cmd::StartCalibration));
    ok = sent(reply);
}

procedure::Procedure PhotixController::completeCalibration(int lux, bool& ok)
{
    using procedure::Exchange;
    // Each frame only after the one before went out: a finish without its reference is no
    // calibration. The status is read whatever happened, so the label says what the device holds.
    record_.calibrated.reset();
    // Example: 1000 lux puts 0xE8 in DTR0 and 0x03 in DTR1 before the reference is sent.
    const DaliReply low = co_await procedure::ask(Exchange::setDtr(0, lux & 0xFF));
    ok = sent(low);
    if (ok) {
        const DaliReply high = co_await procedure::ask(Exchange::setDtr(1, (lux >> 8) & 0xFF));
        ok = sent(high);
    }
    if (ok) {
        const DaliReply reference =
            co_await procedure::ask(Exchange::sendTwice(record_.address, photix_cmd::CalibrationReference));
        ok = sent(reference);
    }
    if (ok) {
        const DaliReply finish = co_await procedure::ask(Exchange::send(record_.address, photix_cmd::FinishCalibration));
        ok = sent(finish);
    }
    if (!ok)
        unwritten_ << QStringLiteral("калибровка");
    co_await fetchStatus();
}

procedure::Procedure PhotixController::fetchNextMemory(int location, std::optional<int>& into)
{
    using procedure::Exchange;
    DaliReply reply = co_await procedure::ask(Exchange::readNextMemory(record_.address));
    // A READ NEXT that failed may have moved DTR0 on: the location is read again as a whole.
    if (retryable(reply))
        co_await askQuery(Exchange::readMemory(record_.address, 0, location), reply);
    into = answered(reply);
}

void PhotixController::readIdentification() { blocking(fetchIdentification()); }

procedure::Procedure PhotixController::fetchVersion(int location, QString& into)
{
    DaliReply first;
    // The first location is read in full and the next with READ NEXT, so the firmware pair comes
    // from locations 9 and 10.
    co_await askQuery(procedure::Exchange::readMemory(record_.address, 0, location), first);
    const std::optional<int> major = answered(first);
    std::optional<int> minor;
    co_await fetchNextMemory(location + 1, minor);
    into = versionText(major, minor);
}

procedure::Procedure PhotixController::fetchSerial()
{
    std::optional<int> serial[8];
    DaliReply first;
    // Eight bytes from location 11 on: the first read in full, locations 12 to 18 by READ NEXT.
    co_await askQuery(procedure::Exchange::readMemory(record_.address, 0, 11), first);
    serial[0] = answered(first);
    for (int i = 1; i < 8; ++i)
        co_await fetchNextMemory(11 + i, serial[i]);
    record_.serialNumber = serialText(serial);
}

procedure::Procedure PhotixController::fetchIdentification()
{
    for (const Step& step : identificationSteps())
        co_await step.procedure();
}

std::vector<PhotixController::Step> PhotixController::identificationSteps()
{
    // The model name is set as the list is built, before any step runs.
    record_.model = QStringLiteral("PHOTIX");
    // Four steps of 25 each add up to 100 for the progress.
    return {stepOf([this] { return fetchVersion(131, record_.bootLoaderVersion); }, 25),
            stepOf([this] { return fetchVersion(9, record_.firmwareVersion); }, 25),
            stepOf([this] { return fetchVersion(133, record_.imVersion); }, 25),
            stepOf([this] { return fetchSerial(); }, 25)};
}

std::vector<PhotixController::Step> PhotixController::readoutSteps()
{
    namespace cmd = dali::cmd;
    std::vector<Step> steps{
        stepOf([this] { return fetchGroup(); }, 5),
        stepOf([this] { return fetchFadeAndRate(); }, 5),
        stepOf([this] { return fetchBit7(cmd::QueryMaxLevel, record_.working); }, 5),
        stepOf([this] { return fetchBit7(cmd::QueryMinLevel, record_.constantLight); }, 5),
        stepOf([this] { return fetchWord(photix_cmd::QuerySetpointHigh, photix_cmd::QuerySetpointLow, record_.setpoint); }, 5),
        stepOf([this] {
            return fetchWord(photix_cmd::QuerySceneEnableHigh, photix_cmd::QuerySceneEnableLow, record_.sceneEnable);
        }, 5),
    };
    // Each scene is a step of its own, so cancellation and progress fall between scenes.
    for (int i = 0; i < PhotixSceneCount; ++i)
        steps.push_back(stepOf([this, i] { return fetchScene(i); }, 3));
    steps.push_back(stepOf([this] { return fetchWithRetry(photix_cmd::QueryLowLevel, record_.lowLevel); }, 5));
    steps.push_back(stepOf([this] { return fetchWithRetry(photix_cmd::QueryHighLevel, record_.highLevel); }, 5));
    steps.push_back(stepOf([this] { return fetchStatus(); }, 5));
    steps.push_back(stepOf([this] { return fetchBit7(cmd::QuerySystemFailureLevel, record_.sound); }, 5));
    steps.push_back(stepOf(
        [this] { return fetchWord(photix_cmd::QueryMeasuredHigh, photix_cmd::QueryMeasuredLow, record_.measuredLux); }, 5));
    steps.push_back(stepOf(
        [this] { return fetchWord(photix_cmd::QueryCorrectedHigh, photix_cmd::QueryCorrectedLow, record_.correctedLux); },
        5));
    return steps;
}

std::vector<PhotixController::Step> PhotixController::sceneLoadSteps()
{
    std::vector<Step> steps{stepOf(
        [this] {
            return fetchWord(photix_cmd::QuerySceneEnableHigh, photix_cmd::QuerySceneEnableLow, record_.sceneEnable);
        },
        20)};
    for (int i = 0; i < PhotixSceneCount; ++i)
        steps.push_back(stepOf([this, i] { return fetchScene(i); }, 5));
    return steps;
}

std::vector<PhotixController::Step> PhotixController::sceneSaveSteps(int enableBits,
                                                                     const std::array<int, PhotixSceneCount>& values)
{
    // The enable bits go first; each scene store follows as its own step, its value copied in when
    // the list is built.
    std::vector<Step> steps{stepOf([this, enableBits] { return storeSceneEnable(enableBits); }, 20)};
    for (int i = 0; i < PhotixSceneCount; ++i)
        steps.push_back(stepOf([this, i, v = values[static_cast<std::size_t>(i)]] { return storeScene(i, v); }, 5));
    return steps;
}

PhotixSequence::PhotixSequence(ProcessRecord& process, procedure::ExchangeRunner& runner, QString lockText,
                               std::vector<PhotixController::Step> steps, bool showProgress)
    : process_(process), lockText_(std::move(lockText)), steps_(std::move(steps)), showProgress_(showProgress), run_(runner)
{
    // The forwarded value is progress_, the sum of the finished steps' weights, not the run's own
    // count.
    connect(&run_, &procedure::ProcedureRun::progressChanged, this, [this] { emit progressChanged(progress_); });
}

bool PhotixSequence::start()
{
    // Refuses while it runs or while another operation holds the process record, and then changes
    // nothing.
    if (running_ || process_.busy())
        return false;
    process_.setProcess(true, lockText_, showProgress_);
    process_.setProgress(0);
    running_ = true;
    cancelled_ = false;
    next_ = 0;
    progress_ = 0;
    // Resetting next_, progress_ and cancelled_ first lets a finished sequence be started again
    // from step 0.
    run_.begin(all());
    return true;
}

procedure::Procedure PhotixSequence::all()
{
    while (next_ < steps_.size()) {
        // A cancel is seen only between steps; a step that has begun runs to its end.
        if (process_.cancelRequested()) {
            cancelled_ = true;
            break;
        }
        const auto& s = steps_[next_++];
        co_await s.procedure();
        progress_ += s.progress;
        process_.setProgress(progress_);
        // After each step the run reports steps done over all steps, e.g. 3 of 22 after the third
        // of 22.
        co_await procedure::report({static_cast<int>(next_), static_cast<int>(steps_.size()), QString()});
    }
    // finish() runs when the loop ends either way; cancelled_ tells a cancel from a full run.
    finish();
}

bool PhotixSequence::step()
{
    if (!running_)
        return false;
    // In blocking use a cancel is taken before any further exchange: the pending procedure is
    // dropped and the lock is released at once.
    if (!run_.inBackground() && process_.cancelRequested()) {
        cancelled_ = true;
        run_.drop();
        finish();
        return false;
    }
    // One step: its exchanges up to its progress report (or the end).
    if (run_.inBackground()) {
        run_.step();
        return running_;
    }
    // A step has ended when the procedure has moved on to the next one, or the sequence has ended.
    const std::size_t before = next_;
    // next_ is raised as a step begins inside all(), so the loop stops once all() takes up another
    // step, finish() clears running_, or the run has nothing more to do.
    while (running_ && next_ == before && run_.step()) {
    }
    return running_;
}

void PhotixSequence::runToEnd()
{
    while (step()) {
    }
}

void PhotixSequence::runInBackground()
{
    if (running_)
        run_.runInBackground();
}

void PhotixSequence::finish()
{
    // Guarded so the lock is released and finished is emitted once, whether the end comes from
    // all() or from a cancel in step().
    if (!running_)
        return;
    running_ = false;
    process_.setProcess(false, lockText_, false);
    emit finished();
}

} // namespace brisa::sensors
