#include "core/sensors/QuadrisSensor.h"

#include "core/dali/DaliChannel.h"
#include "core/dali/DaliFrames.h"
#include "core/sensors/QuadrisCodes.h"
#include "core/sensors/SensorTexts.h"
#include "core/shell/OperationLock.h"

namespace brisa::sensors {

QuadrisSensor::QuadrisSensor(DaliChannel& quadrisChannel, ProcessRecord& process)
    : channel_(quadrisChannel), process_(process)
{
}

bool QuadrisSensor::bind(int address)
{
    const auto type = channel_.QueryOnce(address, dali::cmd::QueryDeviceType).value();
    if (type != MotionChannelType && type != LightChannelType)
        return false;
    // A pair that did not answer leaves the other channel unknown (no address), never a guess.
    const auto answered = channel_.QueryOnce(address, quadris_cmd::QueryPairAddress).value();
    const int pair = answered && *answered <= dali::MaxShortAddress ? *answered : dali::NoAddress;
    if (type == MotionChannelType) {
        record_.motionAddress = address;
        record_.lightAddress = pair;
    } else {
        record_.lightAddress = address;
        record_.motionAddress = pair;
    }
    record_.valid = true;
    return true;
}

std::optional<int> QuadrisSensor::firstGroupOfMotionChannel()
{
    const auto low = answer(channel_.QueryOnce(record_.motionAddress, dali::cmd::QueryGroups0To7));
    if (low && *low != 0)
        return lowestGroup(low, std::nullopt);
    const auto high = answer(channel_.QueryOnce(record_.motionAddress, dali::cmd::QueryGroups8To15));
    return lowestGroup(low, high);
}

std::optional<int> QuadrisSensor::readLocation(int location)
{
    return answer(channel_.ReadMemory(record_.motionAddress, 0, location));
}

void QuadrisSensor::readIdentification()
{
    process_.setProcess(true, text(texts::ReadingSensorInfo), false);
    QuadrisRecord& r = record_;
    r.model = r.modification = r.bootLoaderVersion = r.firmwareVersion = r.imVersion = r.serialNumber =
        QStringLiteral("--");

    const auto m128 = readLocation(quadris_memory::ModelFirst);
    const auto m129 = readLocation(quadris_memory::ModelSecond);
    r.model = modelText(m128, m129);
    r.modification = lensText(r.model, readLocation(quadris_memory::Lens));

    const auto version = [this](int location) {
        const auto major = readLocation(location);
        const auto minor = answer(channel_.ReadNextMemory(record_.motionAddress));
        return versionText(major, minor);
    };
    r.bootLoaderVersion = version(quadris_memory::BootLoaderMajor);
    r.firmwareVersion = version(quadris_memory::FirmwareMajor);
    r.imVersion = version(quadris_memory::ImMajor);

    std::optional<int> serial[quadris_memory::SerialLength];
    serial[0] = readLocation(quadris_memory::SerialFirst);
    for (int i = 1; i < quadris_memory::SerialLength; ++i)
        serial[i] = answer(channel_.ReadNextMemory(r.motionAddress));
    r.serialNumber = serialText(serial);
    process_.setProcess(false, QString(), false);
}

QString QuadrisSensor::stateText()
{
    if (channel_.IsBusy() || !record_.valid)
        return {};
    const auto code = channel_.QueryOnce(record_.motionAddress, quadris_cmd::QueryStateCode).value();
    return code ? sensors::stateText(*code) : QString();
}

} // namespace brisa::sensors
