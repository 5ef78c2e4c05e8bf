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

std::optional<bool> bit7(std::optional<int> value)
{
    return value ? std::optional<bool>((*value & 0x80) != 0) : std::nullopt;
}

} // namespace

QString photixStateText(int code)
{
    static const char* const texts[] = {"Ожидание",          "Включение света",   "Выключение света",
                                        "Constant Light",    "Пользов. яркость",  "Калибровка",
                                        "Запрос состояния",  "Проверка состояния", "Высокая яркость",
                                        "Низкая яркость"};
    return code >= 1 && code <= 9 ? u(texts[code]) : u(texts[0]);
}

PhotixController::PhotixController(DaliChannel& channel) : channel_(channel), runner_(channel) {}

void PhotixController::Step::run() const { procedure::BlockingDriver(*runner).run(procedure()); }

void PhotixController::blocking(procedure::Procedure p) { procedure::BlockingDriver(runner_).run(std::move(p)); }

procedure::Procedure PhotixController::fetchSingle(int command, std::optional<int>& into)
{
    const DaliReply reply = co_await procedure::ask(procedure::Exchange::queryOnce(record_.address, command));
    into = answered(reply);
}

procedure::Procedure PhotixController::fetchWord(int highCommand, int lowCommand, std::optional<int>& into)
{
    std::optional<int> high;
    std::optional<int> low;
    co_await fetchSingle(highCommand, high);
    co_await fetchSingle(lowCommand, low);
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
    const DaliReply reply = co_await procedure::ask(procedure::Exchange::query(record_.address, command));
    into = answered(reply);
}

void PhotixController::bind(int address)
{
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
    const int a = record_.address;
    bool ok = true;
    for (int half = 0; half < 2; ++half) {
        // A half whose membership cannot be read is cleared group by group, so that the device
        // ends in the chosen group only.
        const auto mask = single(half == 0 ? dali::cmd::QueryGroups0To7 : dali::cmd::QueryGroups8To15);
        for (int i = 0; i < 8; ++i)
            if (!mask || (*mask & (1 << i)))
                ok = sent(channel_.SendCommandTwice(a, dali::cmd::RemoveFromGroup0 + 8 * half + i)) && ok;
    }
    if (group >= 0 && group <= 15)
        ok = sent(channel_.SendCommandTwice(a, dali::cmd::AddToGroup0 + group)) && ok;
    return wrote(ok, record_.group, group >= 0 && group <= 15 ? group : PhotixNoGroup, QStringLiteral("группа"));
}

bool PhotixController::readFadeAndRate()
{
    blocking(fetchFadeAndRate());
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
    record_.fadeTime = (*v >> 4) & 0x0F;
    record_.correctionRate = *v & 0x0F;
}

bool PhotixController::writeFadeTime(int code)
{
    return wrote(sent(channel_.StoreValue(record_.address, dali::cmd::StoreDtrAsFadeTime, code)), record_.fadeTime, code,
                 QStringLiteral("время"));
}

bool PhotixController::writeCorrectionRate(int index)
{
    return wrote(sent(channel_.StoreValue(record_.address, dali::cmd::StoreDtrAsFadeRate, 2 * index)),
                 record_.correctionRate, 2 * index, QStringLiteral("скорость"));
}

std::optional<bool> PhotixController::readWorking()
{
    blocking(fetchBit7(dali::cmd::QueryMaxLevel, record_.working));
    return record_.working;
}

bool PhotixController::writeWorking(bool on)
{
    return wrote(sent(channel_.StoreValue(record_.address, dali::cmd::StoreDtrAsMaxLevel, on ? 255 : 0)), record_.working,
                 on, QStringLiteral("работа"));
}

std::optional<bool> PhotixController::readMode()
{
    blocking(fetchBit7(dali::cmd::QueryMinLevel, record_.constantLight));
    return record_.constantLight;
}

bool PhotixController::writeMode(bool constantLight)
{
    return wrote(sent(channel_.StoreValue(record_.address, dali::cmd::StoreDtrAsMinLevel, constantLight ? 255 : 0)),
                 record_.constantLight, constantLight, QStringLiteral("режим"));
}

std::optional<bool> PhotixController::readSound()
{
    blocking(fetchBit7(dali::cmd::QuerySystemFailureLevel, record_.sound));
    return record_.sound;
}

bool PhotixController::writeSound(bool on)
{
    return wrote(sent(channel_.StoreValue(record_.address, dali::cmd::StoreDtrAsSystemFailureLevel, on ? 255 : 0)),
                 record_.sound, on, QStringLiteral("звук"));
}

std::optional<int> PhotixController::readSetpoint()
{
    blocking(fetchWord(photix_cmd::QuerySetpointHigh, photix_cmd::QuerySetpointLow, record_.setpoint));
    return record_.setpoint;
}

bool PhotixController::dtr1(int value)
{
    // In editor mode a DTR goes nowhere and the store takes the value of the command after it.
    return sent(channel_.SetDtr(1, value & 0xFF)) || channel_.registers().mode() == ConnectionMode::Editor;
}

bool PhotixController::writeSetpoint(int lux)
{
    // The low byte only after the high byte is in DTR1: a setpoint is never half written.
    const bool ok = dtr1(lux >> 8) && sent(channel_.StoreValue(record_.address, photix_cmd::SetSetpoint, lux & 0xFF));
    return wrote(ok, record_.setpoint, lux, QStringLiteral("уставка"));
}

bool PhotixController::setpointFromMeasured()
{
    if (sent(channel_.SendCommandTwice(record_.address, photix_cmd::SetpointFromMeasured)))
        return true;
    unwritten_ << QStringLiteral("уставка");
    return false;
}

std::optional<int> PhotixController::readSceneEnable()
{
    blocking(fetchWord(photix_cmd::QuerySceneEnableHigh, photix_cmd::QuerySceneEnableLow, record_.sceneEnable));
    return record_.sceneEnable;
}

bool PhotixController::writeSceneEnable(int bits)
{
    bool ok = false;
    blocking(storeSceneEnable(bits, &ok));
    return ok;
}

procedure::Procedure PhotixController::storeSceneEnable(int bits, bool* result)
{
    using procedure::Exchange;
    // The high byte goes only after the low byte went out: never half a setting.
    const DaliReply low =
        co_await procedure::ask(Exchange::storeValue(record_.address, photix_cmd::SetSceneEnableLow, bits & 0xFF));
    bool ok = sent(low);
    if (ok) {
        const DaliReply high = co_await procedure::ask(
            Exchange::storeValue(record_.address, photix_cmd::SetSceneEnableHigh, (bits >> 8) & 0xFF));
        ok = sent(high);
    }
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
    bool ok = sent(high) || channel_.registers().mode() == ConnectionMode::Editor;
    if (ok) {
        const DaliReply low = co_await procedure::ask(
            Exchange::storeValue(record_.address, dali::cmd::StoreDtrAsScene0 + scene, value & 0xFF));
        ok = sent(low);
    }
    wrote(ok, record_.scenes.at(static_cast<std::size_t>(scene)), value & 0xFFFF, QStringLiteral("Scene %1").arg(scene));
    if (result)
        *result = ok;
}

std::optional<int> PhotixController::readLowLevel()
{
    blocking(fetchWithRetry(photix_cmd::QueryLowLevel, record_.lowLevel));
    return record_.lowLevel;
}

bool PhotixController::writeLowLevel(int level)
{
    return wrote(sent(channel_.StoreValue(record_.address, photix_cmd::SetLowLevel, level & 0xFF)), record_.lowLevel,
                 level & 0xFF, QStringLiteral("мин. уровень"));
}

std::optional<int> PhotixController::readHighLevel()
{
    blocking(fetchWithRetry(photix_cmd::QueryHighLevel, record_.highLevel));
    return record_.highLevel;
}

bool PhotixController::writeHighLevel(int level)
{
    return wrote(sent(channel_.StoreValue(record_.address, photix_cmd::SetHighLevel, level & 0xFF)), record_.highLevel,
                 level & 0xFF, QStringLiteral("макс. уровень"));
}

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
    record_.stateCode = single(photix_cmd::QueryState);
    return record_.stateCode;
}

void PhotixController::locate() { channel_.SendCommand(record_.address, photix_cmd::Locate); }

bool PhotixController::startCalibration()
{
    return channel_.SendCommand(record_.address, photix_cmd::StartCalibration).kind() == DaliReply::Kind::Sent;
}

bool PhotixController::sendCalibrationReference(int lux)
{
    return channel_.SetDtr(0, lux & 0xFF).kind() == DaliReply::Kind::Sent
           && channel_.SetDtr(1, (lux >> 8) & 0xFF).kind() == DaliReply::Kind::Sent
           && channel_.SendCommandTwice(record_.address, photix_cmd::CalibrationReference).kind()
                  == DaliReply::Kind::Sent;
}

bool PhotixController::finishCalibration()
{
    return channel_.SendCommand(record_.address, photix_cmd::FinishCalibration).kind() == DaliReply::Kind::Sent;
}

void PhotixController::readIdentification()
{
    const int a = record_.address;
    const auto pair = [&](int location) {
        const auto major = answered(channel_.ReadMemory(a, 0, location));
        const auto minor = answered(channel_.ReadNextMemory(a));
        return versionText(major, minor);
    };
    record_.model = QStringLiteral("PHOTIX");
    record_.bootLoaderVersion = pair(131);
    record_.firmwareVersion = pair(9);
    record_.imVersion = pair(133);
    std::optional<int> serial[8];
    serial[0] = answered(channel_.ReadMemory(a, 0, 11));
    for (std::size_t i = 1; i < 8; ++i)
        serial[i] = answered(channel_.ReadNextMemory(a));
    record_.serialNumber = serialText(serial);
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
    std::vector<Step> steps{stepOf([this, enableBits] { return storeSceneEnable(enableBits); }, 20)};
    for (int i = 0; i < PhotixSceneCount; ++i)
        steps.push_back(stepOf([this, i, v = values[static_cast<std::size_t>(i)]] { return storeScene(i, v); }, 5));
    return steps;
}

PhotixSequence::PhotixSequence(ProcessRecord& process, procedure::ExchangeRunner& runner, QString lockText,
                               std::vector<PhotixController::Step> steps)
    : process_(process), lockText_(std::move(lockText)), steps_(std::move(steps)), run_(runner)
{
    connect(&run_, &procedure::ProcedureRun::progressChanged, this, [this] { emit progressChanged(progress_); });
}

bool PhotixSequence::start()
{
    if (running_ || process_.busy())
        return false;
    process_.setProcess(true, lockText_, true);
    process_.setProgress(0);
    running_ = true;
    cancelled_ = false;
    next_ = 0;
    progress_ = 0;
    run_.begin(all());
    return true;
}

procedure::Procedure PhotixSequence::all()
{
    while (next_ < steps_.size()) {
        if (process_.cancelRequested()) {
            cancelled_ = true;
            break;
        }
        const auto& s = steps_[next_++];
        co_await s.procedure();
        progress_ += s.progress;
        process_.setProgress(progress_);
        co_await procedure::report({static_cast<int>(next_), static_cast<int>(steps_.size()), QString()});
    }
    finish();
}

bool PhotixSequence::step()
{
    if (!running_)
        return false;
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
    if (!running_)
        return;
    running_ = false;
    process_.setProcess(false, lockText_, false);
    emit finished();
}

} // namespace brisa::sensors
