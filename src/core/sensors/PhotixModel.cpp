#include "core/sensors/PhotixModel.h"

#include "core/dali/DaliChannel.h"
#include "core/dali/DaliFrames.h"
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

PhotixController::PhotixController(DaliChannel& channel) : channel_(channel) {}

void PhotixController::bind(int address)
{
    record_ = PhotixRecord{};
    record_.address = address;
}

std::optional<int> PhotixController::single(int command)
{
    return answered(channel_.QueryOnce(record_.address, command));
}

// A 16-bit value from two single queries: nullopt unless both bytes were answered.
std::optional<int> PhotixController::word(int highCommand, int lowCommand)
{
    const auto high = single(highCommand);
    const auto low = single(lowCommand);
    if (!high || !low)
        return std::nullopt;
    return (*high << 8) | *low;
}

std::optional<int> PhotixController::readDeviceType() { return single(dali::cmd::QueryDeviceType); }

std::optional<int> PhotixController::readGroup()
{
    const auto low = single(dali::cmd::QueryGroups0To7);
    const auto high = single(dali::cmd::QueryGroups8To15);
    if (!low || !high) {
        record_.group.reset();
        return std::nullopt;
    }
    const int mask = *low | (*high << 8);
    int group = PhotixNoGroup;
    for (int g = 0; g < 16; ++g)
        if (mask & (1 << g)) {
            group = g;
            break;
        }
    record_.group = group;
    return group;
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
    const auto v = single(dali::cmd::QueryFadeTimeRate);
    if (!v) {
        record_.fadeTime.reset();
        record_.correctionRate.reset();
        return false;
    }
    record_.fadeTime = (*v >> 4) & 0x0F;
    record_.correctionRate = *v & 0x0F;
    return true;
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
    record_.working = bit7(single(dali::cmd::QueryMaxLevel));
    return record_.working;
}

bool PhotixController::writeWorking(bool on)
{
    return wrote(sent(channel_.StoreValue(record_.address, dali::cmd::StoreDtrAsMaxLevel, on ? 255 : 0)), record_.working,
                 on, QStringLiteral("работа"));
}

std::optional<bool> PhotixController::readMode()
{
    record_.constantLight = bit7(single(dali::cmd::QueryMinLevel));
    return record_.constantLight;
}

bool PhotixController::writeMode(bool constantLight)
{
    return wrote(sent(channel_.StoreValue(record_.address, dali::cmd::StoreDtrAsMinLevel, constantLight ? 255 : 0)),
                 record_.constantLight, constantLight, QStringLiteral("режим"));
}

std::optional<bool> PhotixController::readSound()
{
    record_.sound = bit7(single(dali::cmd::QuerySystemFailureLevel));
    return record_.sound;
}

bool PhotixController::writeSound(bool on)
{
    return wrote(sent(channel_.StoreValue(record_.address, dali::cmd::StoreDtrAsSystemFailureLevel, on ? 255 : 0)),
                 record_.sound, on, QStringLiteral("звук"));
}

std::optional<int> PhotixController::readSetpoint()
{
    record_.setpoint = word(photix_cmd::QuerySetpointHigh, photix_cmd::QuerySetpointLow);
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
    record_.sceneEnable = word(photix_cmd::QuerySceneEnableHigh, photix_cmd::QuerySceneEnableLow);
    return record_.sceneEnable;
}

bool PhotixController::writeSceneEnable(int bits)
{
    const bool ok = sent(channel_.StoreValue(record_.address, photix_cmd::SetSceneEnableLow, bits & 0xFF))
                    && sent(channel_.StoreValue(record_.address, photix_cmd::SetSceneEnableHigh, (bits >> 8) & 0xFF));
    return wrote(ok, record_.sceneEnable, bits & 0xFFFF, QStringLiteral("сцены вкл."));
}

std::optional<int> PhotixController::readScene(int scene)
{
    // QUERY SCENE LEVEL answers the high byte and leaves the low byte in DTR0.
    auto& value = record_.scenes.at(static_cast<std::size_t>(scene));
    value = word(dali::cmd::QuerySceneLevel0 + scene, dali::cmd::QueryContentDtr0);
    return value;
}

bool PhotixController::writeScene(int scene, int value)
{
    const bool ok = dtr1(value >> 8) && sent(channel_.StoreValue(record_.address, dali::cmd::StoreDtrAsScene0 + scene, value & 0xFF));
    return wrote(ok, record_.scenes.at(static_cast<std::size_t>(scene)), value & 0xFFFF,
                 QStringLiteral("Scene %1").arg(scene));
}

std::optional<int> PhotixController::readLowLevel()
{
    record_.lowLevel = answered(channel_.QueryWithRetry(record_.address, photix_cmd::QueryLowLevel));
    return record_.lowLevel;
}

bool PhotixController::writeLowLevel(int level)
{
    return wrote(sent(channel_.StoreValue(record_.address, photix_cmd::SetLowLevel, level & 0xFF)), record_.lowLevel,
                 level & 0xFF, QStringLiteral("мин. уровень"));
}

std::optional<int> PhotixController::readHighLevel()
{
    record_.highLevel = answered(channel_.QueryWithRetry(record_.address, photix_cmd::QueryHighLevel));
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
    const auto status = single(dali::cmd::QueryStatus);
    if (status) {
        record_.working = (*status & photix_status::Working) != 0;
        record_.locate = (*status & photix_status::Locating) != 0;
        record_.calibrated = (*status & photix_status::Calibrated) != 0;
    } else {
        record_.locate.reset();
        record_.calibrated.reset();
    }
    return status;
}

std::optional<int> PhotixController::readMeasured()
{
    record_.measuredLux = word(photix_cmd::QueryMeasuredHigh, photix_cmd::QueryMeasuredLow);
    return record_.measuredLux;
}

std::optional<int> PhotixController::readCorrected()
{
    record_.correctedLux = word(photix_cmd::QueryCorrectedHigh, photix_cmd::QueryCorrectedLow);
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
    std::vector<Step> steps{
        {[this] { readGroup(); }, 5},     {[this] { readFadeAndRate(); }, 5}, {[this] { readWorking(); }, 5},
        {[this] { readMode(); }, 5},      {[this] { readSetpoint(); }, 5},    {[this] { readSceneEnable(); }, 5},
    };
    for (int i = 0; i < PhotixSceneCount; ++i)
        steps.push_back({[this, i] { readScene(i); }, 3});
    for (auto run : std::initializer_list<std::function<void()>>{
             [this] { readLowLevel(); }, [this] { readHighLevel(); }, [this] { readStatus(); },
             [this] { readSound(); }, [this] { readMeasured(); }, [this] { readCorrected(); }})
        steps.push_back({run, 5});
    return steps;
}

std::vector<PhotixController::Step> PhotixController::sceneLoadSteps()
{
    std::vector<Step> steps{{[this] { readSceneEnable(); }, 20}};
    for (int i = 0; i < PhotixSceneCount; ++i)
        steps.push_back({[this, i] { readScene(i); }, 5});
    return steps;
}

std::vector<PhotixController::Step> PhotixController::sceneSaveSteps(int enableBits,
                                                                     const std::array<int, PhotixSceneCount>& values)
{
    std::vector<Step> steps{{[this, enableBits] { writeSceneEnable(enableBits); }, 20}};
    for (int i = 0; i < PhotixSceneCount; ++i)
        steps.push_back({[this, i, v = values[static_cast<std::size_t>(i)]] { writeScene(i, v); }, 5});
    return steps;
}

PhotixSequence::PhotixSequence(ProcessRecord& process, QString lockText, std::vector<PhotixController::Step> steps)
    : process_(process), lockText_(std::move(lockText)), steps_(std::move(steps))
{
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
    return true;
}

bool PhotixSequence::step()
{
    if (!running_)
        return false;
    if (process_.cancelRequested()) {
        cancelled_ = true;
        finish();
        return false;
    }
    if (next_ < steps_.size()) {
        const auto& s = steps_[next_++];
        s.run();
        progress_ += s.progress;
        process_.setProgress(progress_);
    }
    if (next_ >= steps_.size()) {
        finish();
        return false;
    }
    return true;
}

void PhotixSequence::runToEnd()
{
    while (step()) {
    }
}

void PhotixSequence::finish()
{
    running_ = false;
    process_.setProcess(false, lockText_, false);
}

} // namespace brisa::sensors
