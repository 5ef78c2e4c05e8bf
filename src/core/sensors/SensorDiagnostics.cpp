#include "core/sensors/SensorDiagnostics.h"

#include "core/dali/DaliChannel.h"
#include "core/dali/DaliFrames.h"
#include "core/link/RegisterAccess.h"
#include "core/sensors/QuadrisCodes.h"

namespace brisa::sensors {
namespace {

QString u(const char* text) { return QString::fromUtf8(text); }

constexpr int MotionNoiseLow = 20;
constexpr int MotionNoiseHigh = 80;
constexpr int MotionFallingDelayLimit = 16;
constexpr int LightChannelLow = 151;
constexpr int LightChannelSaturated = 4095;

bool gatewayMode(ConnectionMode mode)
{
    return mode == ConnectionMode::Tcp || mode == ConnectionMode::Rtu || mode == ConnectionMode::Usb;
}

void fail(Diagnosis& d, const char* code, std::initializer_list<int> parameters)
{
    d.errors << QString::fromLatin1(code);
    for (int p : parameters)
        d.parameters[static_cast<std::size_t>(p)].failed = true;
}

} // namespace

Diagnosis::Diagnosis()
    : device(u("Неизвестное устройство")), subtype(u("Неизвестный тип")), firmware(QStringLiteral("--"))
{
}

QString Diagnosis::caption() const
{
    if (!address || *address < 0 || *address > dali::MaxShortAddress)
        return u("Диагностика");
    return u("Диагностика [A%1]").arg(*address);
}

DiagnosisVerdict Diagnosis::verdict() const
{
    if (!recognised())
        return DiagnosisVerdict::UnknownDevice;
    return errors.isEmpty() && unanswered.isEmpty() ? DiagnosisVerdict::Passed : DiagnosisVerdict::Failed;
}

QString Diagnosis::verdictText() const
{
    switch (verdict()) {
    case DiagnosisVerdict::UnknownDevice:
        return u("Неизвестное устройство");
    case DiagnosisVerdict::Passed:
        return u("Проверка пройдена");
    case DiagnosisVerdict::Failed:
        break;
    }
    return u("Проверка не пройдена");
}

unsigned Diagnosis::verdictColour() const
{
    switch (verdict()) {
    case DiagnosisVerdict::UnknownDevice:
        return 0xC0C0C0; // clSilver
    case DiagnosisVerdict::Passed:
        return sensor_colours::ActiveGreen;
    case DiagnosisVerdict::Failed:
        break;
    }
    return 0x0018C6; // #C61800
}

void checkMotionChannel(Diagnosis& d)
{
    const auto& noise = d.parameters[0].value;
    const auto& falling = d.parameters[2].value;
    if (noise && *noise < MotionNoiseLow)
        fail(d, "#err_re01901011", {0});
    if (noise && *noise > MotionNoiseHigh)
        fail(d, "#err_re01901010", {0});
    if (falling && *falling >= MotionFallingDelayLimit)
        fail(d, "#err_re01901012", {2});
}

void checkLightChannel(Diagnosis& d)
{
    const auto& c1 = d.parameters[0].value;
    const auto& c2 = d.parameters[1].value;
    if (!c1 || !c2)
        return; // the channels are judged only as a pair
    if (*c1 < LightChannelLow || *c2 < LightChannelLow)
        fail(d, "#err_re01901009", {0, 1});
    else if (*c1 >= *c2 * 160 / 100 || *c1 <= *c2 * 40 / 100)
        fail(d, "#err_re01901008", {0, 1});
    if (*c1 >= LightChannelSaturated || *c2 >= LightChannelSaturated)
        fail(d, "#err_re01901007", {0, 1});
}

SensorDiagnostics::SensorDiagnostics(DaliChannel& channel, FirmwareText firmware, std::function<int()> attempts)
    : channel_(channel), firmware_(std::move(firmware)), attempts_(std::move(attempts))
{
}

std::optional<int> SensorDiagnostics::readLocation(int address, int location)
{
    // Every location is addressed on its own (DTR1, DTR0, READ MEMORY LOCATION): a lost answer is
    // asked again without the device's DTR0 having moved on to the next location.
    const int tries = attempts_ ? std::max(1, attempts_()) : 1;
    for (int i = 0; i < tries; ++i) {
        const DaliReply reply = channel_.ReadMemory(address, 0, location);
        if (reply.answered())
            return reply.value();
        if (reply.kind() == DaliReply::Kind::BusFault || reply.kind() == DaliReply::Kind::NotSent)
            break;
    }
    return std::nullopt;
}

std::optional<Diagnosis> SensorDiagnostics::diagnose(int address)
{
    if (!gatewayMode(channel_.registers().mode()))
        return std::nullopt;
    Diagnosis d;
    d.address = address;
    if (address < 0 || address > dali::MaxShortAddress)
        return d;

    const DaliReply type = channel_.QueryOnce(address, dali::cmd::QueryDeviceType);
    d.type = type.value();
    if (!d.type) {
        d.typeProblem = describeReply(type);
        return d;
    }
    if (firmware_)
        d.firmware = firmware_(address);

    const auto readParameter = [&](int index, const char* name, std::initializer_list<int> locations) {
        DiagnosticParameter& p = d.parameters[static_cast<std::size_t>(index)];
        p.name = u(name);
        p.present = true;
        int value = 0;
        for (int location : locations) {
            const auto byte = readLocation(address, location);
            if (!byte) {
                d.unanswered << p.name;
                return;
            }
            value = value * 256 + *byte;
        }
        p.value = value;
    };

    const int first = quadris_memory::Diagnostics;
    if (d.type == MotionChannelType) {
        d.device = QStringLiteral("Quadris");
        d.subtype = u("Датчик движения");
        d.motionChannel = true;
        d.triggerMargin = answer(channel_.QueryWithRetry(address, dali::cmd::QueryActualLevel));
        readParameter(0, "Темновой шум:", {first});
        readParameter(1, "Задержка фронта:", {first + 1});
        readParameter(2, "Задержка среза:", {first + 2});
        d.noise = d.parameters[0].value;
        checkMotionChannel(d);
    } else if (d.type == LightChannelType) {
        d.device = QStringLiteral("Quadris");
        d.subtype = u("Датчик освещенности");
        readParameter(0, "Яркость канала 1:", {first, first + 1});
        readParameter(1, "Яркость канала 2:", {first + 2, first + 3});
        checkLightChannel(d);
    }
    return d;
}

std::optional<LiveMotion> SensorDiagnostics::sampleLive(const Diagnosis& diagnosis)
{
    if (!diagnosis.motionChannel || !diagnosis.address)
        return std::nullopt;
    const auto answered = channel_.QueryWithRetry(*diagnosis.address, quadris_cmd::LiveMotionLevel).value();
    if (!answered)
        return std::nullopt;
    const int level = *answered;
    LiveMotion live;
    live.level = level;
    live.barHeight = level * 100 / 255;
    if (diagnosis.noise && diagnosis.triggerMargin)
        live.trigger = (*diagnosis.noise + *diagnosis.triggerMargin) & 0xFF;
    live.triggered = live.trigger && *live.trigger < level;
    return live;
}

} // namespace brisa::sensors
