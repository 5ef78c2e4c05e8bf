/*
 * Holds the current QuadrisRecord and fills it by talking to the Quadris DALI channel. Each
 * operation exists as a coroutine Procedure (binding, askFirstGroup, identification) and as a
 * blocking wrapper that runs it with runOnChannel and returns its result. readIdentification also
 * marks the process as running through process_ around the run. The record's motionAddress, set by
 * binding, is the address used by the group, memory and state reads, and stateText queries the
 * channel directly instead of through a procedure.
 */
#include "core/sensors/QuadrisSensor.h"

#include "core/dali/DaliChannel.h"
#include "core/dali/DaliFrames.h"
#include "core/procedure/BlockingDriver.h"
#include "core/sensors/QuadrisCodes.h"
#include "core/sensors/SensorTexts.h"
#include "core/shell/OperationLock.h"

namespace brisa::sensors {

QuadrisSensor::QuadrisSensor(DaliChannel& quadrisChannel, ProcessRecord& process)
    : channel_(quadrisChannel), process_(process)
{
}

namespace {
using procedure::ask;
using procedure::Exchange;
using procedure::Procedure;
} // namespace

bool QuadrisSensor::bind(int address)
{
    bool bound = false;
    // bound stays false unless binding reaches its end.
    procedure::runOnChannel(channel_, binding(address, bound));
    return bound;
}

Procedure QuadrisSensor::binding(int address, bool& bound)
{
    bound = false;
    const DaliReply typeReply = co_await ask(Exchange::queryOnce(address, dali::cmd::QueryDeviceType));
    const auto type = typeReply.value();
    // An unanswered type is nullopt, which matches neither type, so the record is left untouched.
    if (type != MotionChannelType && type != LightChannelType)
        co_return;
    // A pair that did not answer leaves the other channel unknown (no address), never a guess.
    const DaliReply pairReply = co_await ask(Exchange::queryOnce(address, quadris_cmd::QueryPairAddress));
    const auto answered = pairReply.value();
    // A pair answer of 21 is kept; 64 or no answer becomes NoAddress.
    const int pair = answered && *answered <= dali::MaxShortAddress ? *answered : dali::NoAddress;
    if (type == MotionChannelType) {
        record_.motionAddress = address;
        record_.lightAddress = pair;
    } else {
        record_.lightAddress = address;
        record_.motionAddress = pair;
    }
    // valid is set only here, after both addresses have been written.
    record_.valid = true;
    bound = true;
}

std::optional<int> QuadrisSensor::firstGroupOfMotionChannel()
{
    std::optional<int> group;
    procedure::runOnChannel(channel_, askFirstGroup(group));
    return group;
}

Procedure QuadrisSensor::askFirstGroup(std::optional<int>& group) const
{
    group.reset();
    const int address = record_.motionAddress;
    const DaliReply lowReply = co_await ask(Exchange::queryOnce(address, dali::cmd::QueryGroups0To7));
    const auto low = lowReply.value();
    // A nonzero low byte decides the group within 0..7, and the high byte is never asked; a zero
    // or missing low byte leads to the second query.
    if (low && *low != 0) {
        group = lowestGroup(low, std::nullopt);
        co_return;
    }
    const DaliReply highReply = co_await ask(Exchange::queryOnce(address, dali::cmd::QueryGroups8To15));
    group = lowestGroup(low, highReply.value());
}

Procedure QuadrisSensor::readLocation(int location, std::optional<int>& into) const
{
    // Every location is read from memory bank 0 of the motion channel.
    const DaliReply reply = co_await ask(Exchange::readMemory(record_.motionAddress, 0, location));
    into = reply.value();
}

Procedure QuadrisSensor::readVersion(int location, QString& into) const
{
    std::optional<int> major;
    co_await readLocation(location, major);
    // The minor number is the location read right after the major one.
    const DaliReply minor = co_await ask(Exchange::readNextMemory(record_.motionAddress));
    into = versionText(major, minor.value());
}

void QuadrisSensor::readIdentification()
{
    process_.setProcess(true, text(texts::ReadingSensorInfo), false);
    procedure::runOnChannel(channel_, identification());
    process_.setProcess(false, QString(), false);
}

Procedure QuadrisSensor::identification()
{
    QuadrisRecord& r = record_;
    // Every text is preset to dashes before any memory read is made.
    r.model = r.modification = r.bootLoaderVersion = r.firmwareVersion = r.imVersion = r.serialNumber =
        QStringLiteral("--");

    std::optional<int> m128;
    std::optional<int> m129;
    std::optional<int> lens;
    co_await readLocation(quadris_memory::ModelFirst, m128);
    co_await readLocation(quadris_memory::ModelSecond, m129);
    r.model = modelText(m128, m129);
    co_await readLocation(quadris_memory::Lens, lens);
    // The modification text depends on the model text as well as the lens byte.
    r.modification = lensText(r.model, lens);

    co_await readVersion(quadris_memory::BootLoaderMajor, r.bootLoaderVersion);
    co_await readVersion(quadris_memory::FirmwareMajor, r.firmwareVersion);
    co_await readVersion(quadris_memory::ImMajor, r.imVersion);

    std::optional<int> serial[quadris_memory::SerialLength];
    // The serial starts at SerialFirst, and each following byte comes from a read-next, giving
    // SerialLength bytes in all.
    co_await readLocation(quadris_memory::SerialFirst, serial[0]);
    for (int i = 1; i < quadris_memory::SerialLength; ++i) {
        const DaliReply next = co_await ask(Exchange::readNextMemory(r.motionAddress));
        serial[i] = next.value();
    }
    r.serialNumber = serialText(serial);
}

QString QuadrisSensor::stateText()
{
    // Returns empty without any query while the channel is busy or no sensor is bound.
    if (channel_.IsBusy() || !record_.valid)
        return {};
    // The query is idempotent: a look that failed on the link is asked again; only an answer
    // gives a state.
    DaliReply reply;
    for (int attempt = 0; attempt < 3; ++attempt) {
        reply = channel_.QueryOnce(record_.motionAddress, quadris_cmd::QueryStateCode);
        // Stops on an answer, on a silent sensor, on a bus fault or on a frame not sent, with at
        // most 3 exchanges.
        if (!reply.failed() || reply.kind() == DaliReply::Kind::BusFault || reply.kind() == DaliReply::Kind::NotSent)
            break;
    }
    const auto code = reply.value();
    // Without an answer the text is empty.
    return code ? sensors::stateText(*code) : QString();
}

} // namespace brisa::sensors
