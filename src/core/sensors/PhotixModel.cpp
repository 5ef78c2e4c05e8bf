#include "core/sensors/PhotixModel.h"

#include "core/dali/DaliChannel.h"
#include "core/dali/DaliFrames.h"
#include "core/sensors/QuadrisCodes.h"
#include "core/shell/OperationLock.h"

#include <algorithm>

namespace brisa::sensors {

namespace {

QString u(const char* text) { return QString::fromUtf8(text); }

std::optional<int> answered(const DaliReply& reply) { return reply.value(); }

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

void PhotixController::writeGroup(int group)
{
    const int a = record_.address;
    for (int half = 0; half < 2; ++half) {
        // A half whose membership cannot be read is cleared group by group, so that the device
        // ends in the chosen group only.
        const auto mask = single(half == 0 ? dali::cmd::QueryGroups0To7 : dali::cmd::QueryGroups8To15);
        for (int i = 0; i < 8; ++i)
            if (!mask || (*mask & (1 << i)))
                channel_.SendCommandTwice(a, dali::cmd::RemoveFromGroup0 + 8 * half + i);
    }
    if (group >= 0 && group <= 15) {
        channel_.SendCommandTwice(a, dali::cmd::AddToGroup0 + group);
        record_.group = group;
    } else {
        record_.group = PhotixNoGroup;
    }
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

void PhotixController::writeFadeTime(int code)
{
    channel_.StoreValue(record_.address, dali::cmd::StoreDtrAsFadeTime, code);
    record_.fadeTime = code;
}

void PhotixController::writeCorrectionRate(int index)
{
    channel_.StoreValue(record_.address, dali::cmd::StoreDtrAsFadeRate, 2 * index);
    record_.correctionRate = 2 * index;
}

std::optional<bool> PhotixController::readWorking()
{
    record_.working = bit7(single(dali::cmd::QueryMaxLevel));
    return record_.working;
}

void PhotixController::writeWorking(bool on)
{
    channel_.StoreValue(record_.address, dali::cmd::StoreDtrAsMaxLevel, on ? 255 : 0);
    record_.working = on;
}

std::optional<bool> PhotixController::readMode()
{
    record_.constantLight = bit7(single(dali::cmd::QueryMinLevel));
    return record_.constantLight;
}

void PhotixController::writeMode(bool constantLight)
{
    channel_.StoreValue(record_.address, dali::cmd::StoreDtrAsMinLevel, constantLight ? 255 : 0);
    record_.constantLight = constantLight;
}

std::optional<bool> PhotixController::readSound()
{
    record_.sound = bit7(single(dali::cmd::QuerySystemFailureLevel));
    return record_.sound;
}

void PhotixController::writeSound(bool on)
{
    channel_.StoreValue(record_.address, dali::cmd::StoreDtrAsSystemFailureLevel, on ? 255 : 0);
    record_.sound = on;
}

std::optional<int> PhotixController::readSetpoint()
{
    record_.setpoint = word(photix_cmd::QuerySetpointHigh, photix_cmd::QuerySetpointLow);
    return record_.setpoint;
}

void PhotixController::writeSetpoint(int lux)
{
    channel_.SetDtr(1, (lux >> 8) & 0xFF);
    channel_.StoreValue(record_.address, photix_cmd::SetSetpoint, lux & 0xFF);
    record_.setpoint = lux;
}

void PhotixController::setpointFromMeasured()
{
    channel_.SendCommandTwice(record_.address, photix_cmd::SetpointFromMeasured);
}

std::optional<int> PhotixController::readSceneEnable()
{
    record_.sceneEnable = word(photix_cmd::QuerySceneEnableHigh, photix_cmd::QuerySceneEnableLow);
    return record_.sceneEnable;
}

void PhotixController::writeSceneEnable(int bits)
{
    channel_.StoreValue(record_.address, photix_cmd::SetSceneEnableLow, bits & 0xFF);
    channel_.StoreValue(record_.address, photix_cmd::SetSceneEnableHigh, (bits >> 8) & 0xFF);
    record_.sceneEnable = bits & 0xFFFF;
}

std::optional<int> PhotixController::readScene(int scene)
{
    // QUERY SCENE LEVEL answers the high byte and leaves the low byte in DTR0.
    auto& value = record_.scenes.at(static_cast<std::size_t>(scene));
    value = word(dali::cmd::QuerySceneLevel0 + scene, dali::cmd::QueryContentDtr0);
    return value;
}

void PhotixController::writeScene(int scene, int value)
{
    channel_.SetDtr(1, (value >> 8) & 0xFF);
    channel_.StoreValue(record_.address, dali::cmd::StoreDtrAsScene0 + scene, value & 0xFF);
    record_.scenes.at(static_cast<std::size_t>(scene)) = value & 0xFFFF;
}

std::optional<int> PhotixController::readLowLevel()
{
    record_.lowLevel = answered(channel_.QueryWithRetry(record_.address, photix_cmd::QueryLowLevel));
    return record_.lowLevel;
}

void PhotixController::writeLowLevel(int level)
{
    channel_.StoreValue(record_.address, photix_cmd::SetLowLevel, level & 0xFF);
    record_.lowLevel = level & 0xFF;
}

std::optional<int> PhotixController::readHighLevel()
{
    record_.highLevel = answered(channel_.QueryWithRetry(record_.address, photix_cmd::QueryHighLevel));
    return record_.highLevel;
}

void PhotixController::writeHighLevel(int level)
{
    channel_.StoreValue(record_.address, photix_cmd::SetHighLevel, level & 0xFF);
    record_.highLevel = level & 0xFF;
}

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
