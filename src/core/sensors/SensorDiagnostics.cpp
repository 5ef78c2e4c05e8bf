/*
 * Runs the diagnosis of one Quadris channel over DALI as a coroutine procedure and judges what it
 * reads. diagnoseChannel resets a Diagnosis, asks the device type and firmware, then reads
 * diagnostic memory locations through readParameter and readLocation. It hands the values to
 * checkMotionChannel or checkLightChannel, which append error codes and flag parameters through
 * fail. SensorDiagnostics runs these procedures blocking on its channel, and only over a gateway
 * connection. liveMotionOf turns a live level into the display model, using the noise and trigger
 * margin the diagnosis kept.
 */
#include "core/sensors/SensorDiagnostics.h"

#include "core/dali/DaliChannel.h"
#include "core/dali/DaliFrames.h"
#include "core/link/RegisterAccess.h"
#include "core/luminaires/GearReadout.h"
#include "core/procedure/BlockingDriver.h"
#include "core/sensors/QuadrisCodes.h"

namespace brisa::sensors {
namespace {

// Converts the Cyrillic UTF-8 literals of this file; the ASCII error codes go through fromLatin1
// in fail instead.
QString u(const char* text) { return QString::fromUtf8(text); }

// Limits of the checks below: noise passes inside 20..80, a falling delay of 16 or more fails, a
// light channel under 151 is too dark, and 4095 or above counts as saturated.
constexpr int MotionNoiseLow = 20;
constexpr int MotionNoiseHigh = 80;
constexpr int MotionFallingDelayLimit = 16;
constexpr int LightChannelLow = 151;
constexpr int LightChannelSaturated = 4095;

// Only Tcp, Rtu and Usb count as gateway connections; every other mode leaves available() false,
// so no diagnosis runs.
bool gatewayMode(ConnectionMode mode)
{
    return mode == ConnectionMode::Tcp || mode == ConnectionMode::Rtu || mode == ConnectionMode::Usb;
}

// Records one failed check: its code is appended to errors in call order and each listed index is
// marked failed. Each index must be below DiagnosticParameterCount, because std::array operator[]
// does no bounds check.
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
    // An unrecognised type wins over any errors; otherwise a single error code or a single
    // unanswered parameter makes the verdict Failed.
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
    // The value is a Windows COLORREF laid out as 0x00BBGGRR, so the red byte sits lowest.
    return 0x0018C6; // #C61800
}

void checkMotionChannel(Diagnosis& d)
{
    const auto& noise = d.parameters[0].value;
    const auto& falling = d.parameters[2].value;
    // Both noise limits are strict, so 20 and 80 pass; an unread noise is skipped, never judged as
    // 0.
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
    // The ratio is judged only when both channels are bright enough. With c2 = 200, integer
    // arithmetic gives a window of 80 < c1 < 320: c1 = 320 fails and c1 = 300 passes.
    if (*c1 < LightChannelLow || *c2 < LightChannelLow)
        fail(d, "#err_re01901009", {0, 1});
    else if (*c1 >= *c2 * 160 / 100 || *c1 <= *c2 * 40 / 100)
        fail(d, "#err_re01901008", {0, 1});
    // Saturation is checked on its own, so a pair can collect both a darkness or ratio code and
    // this one.
    if (*c1 >= LightChannelSaturated || *c2 >= LightChannelSaturated)
        fail(d, "#err_re01901007", {0, 1});
}

namespace {

using procedure::ask;
using procedure::Exchange;
using procedure::Procedure;

// A READ MEMORY LOCATION with its DTR1 and DTR0 is one group: a lost answer is asked again as a
// whole, so the device's DTR0 never moves on to the next location meanwhile. A bus fault, a
// read that was not sent or a cancel ends the attempts.
Procedure readLocation(int address, int location, int attempts, std::optional<int>& out, bool& cancelled)
{
    // Cleared first, so a failed read never leaves a value from an earlier call.
    out.reset();
    // There is at least one ask even when attempts is 0 or negative. Only a plain missing answer
    // is retried; a cancel, a bus fault or an unsent frame stops at once.
    for (int i = 0; i < std::max(1, attempts); ++i) {
        const DaliReply reply = co_await ask(Exchange::readMemory(address, 0, location));
        if (reply.answered()) {
            out = reply.value();
            co_return;
        }
        if (reply.kind() == DaliReply::Kind::Cancelled) {
            cancelled = true;
            co_return;
        }
        if (reply.kind() == DaliReply::Kind::BusFault || reply.kind() == DaliReply::Kind::NotSent)
            co_return;
    }
}

// A parameter of `count` locations from `first` on, high byte first; unknown when one of them
// did not answer.
Procedure readParameter(int address, int attempts, Diagnosis& d, int index, const char* name, int first, int count,
                        int& step)
{
    // The parameter is named and marked present before any read, so an unanswered parameter still
    // shows, with no value.
    DiagnosticParameter& p = d.parameters[static_cast<std::size_t>(index)];
    p.name = u(name);
    p.present = true;
    int value = 0;
    for (int location = first; location < first + count; ++location) {
        std::optional<int> byte;
        co_await readLocation(address, location, attempts, byte, d.cancelled);
        // Each location counts as one progress step, whether or not it answered.
        procedure::Progress progress{++step, DiagnosisSteps, p.name};
        co_await procedure::report(std::move(progress));
        if (!byte) {
            // A cancel is recorded in d.cancelled, not as an unanswered parameter. Either way, the
            // remaining locations of this parameter are not asked.
            if (!d.cancelled)
                d.unanswered << p.name;
            co_return;
        }
        // High byte first: locations answering 1 and 44 give 1 × 256 + 44 = 300.
        value = value * 256 + *byte;
    }
    p.value = value;
}

} // namespace

Procedure diagnoseChannel(int address, int attempts, Diagnosis& d)
{
    // Resets first so nothing from an earlier diagnosis survives. The address is kept even when
    // out of range; type then stays empty and the verdict is UnknownDevice.
    d = Diagnosis{};
    d.address = address;
    if (address < 0 || address > dali::MaxShortAddress)
        co_return;

    int step = 0;
    // Asked once, without retries. With no type, the diagnosis ends before the firmware read, and
    // typeProblem holds the reason.
    const DaliReply type = co_await ask(Exchange::queryOnce(address, dali::cmd::QueryDeviceType));
    d.type = type.value();
    if (!d.type) {
        d.cancelled = type.kind() == DaliReply::Kind::Cancelled;
        d.typeProblem = describeReply(type);
        co_return;
    }
    procedure::Progress typed{++step, DiagnosisSteps, QString()};
    co_await procedure::report(std::move(typed));
    co_await luminaires::readFirmwareVersion(address, attempts, d.firmware);
    procedure::Progress firmware{++step, DiagnosisSteps, QString()};
    co_await procedure::report(std::move(firmware));

    const int first = quadris_memory::Diagnostics;
    if (d.type == MotionChannelType) {
        d.device = QStringLiteral("Quadris");
        d.subtype = u("Датчик движения");
        d.motionChannel = true;
        const DaliReply margin = co_await ask(Exchange::query(address, dali::cmd::QueryActualLevel));
        d.triggerMargin = margin.value();
        procedure::Progress marginRead{++step, DiagnosisSteps, QString()};
        co_await procedure::report(std::move(marginRead));
        co_await readParameter(address, attempts, d, 0, "Темновой шум:", first, 1, step);
        co_await readParameter(address, attempts, d, 1, "Задержка фронта:", first + 1, 1, step);
        co_await readParameter(address, attempts, d, 2, "Задержка среза:", first + 2, 1, step);
        // Kept apart from parameters for liveMotionOf and sampleLiveMotion.
        d.noise = d.parameters[0].value;
        checkMotionChannel(d);
    } else if (d.type == LightChannelType) {
        d.device = QStringLiteral("Quadris");
        d.subtype = u("Датчик освещенности");
        co_await readParameter(address, attempts, d, 0, "Яркость канала 1:", first, 2, step);
        co_await readParameter(address, attempts, d, 1, "Яркость канала 2:", first + 2, 2, step);
        checkLightChannel(d);
    }
    // A motion channel reaches step 6 (type, firmware, margin, then three one-byte reads), and so
    // does a light channel (type, firmware, then two two-byte reads). This final report sets 7 in
    // every case, including early stops.
    procedure::Progress done{DiagnosisSteps, DiagnosisSteps, QString()};
    co_await procedure::report(std::move(done));
}

LiveMotion liveMotionOf(const Diagnosis& diagnosis, int level)
{
    LiveMotion live;
    live.level = level;
    // Level 200 gives a bar of 200 × 100 / 255 = 78.
    live.barHeight = level * 100 / 255;
    if (diagnosis.noise && diagnosis.triggerMargin)
        live.trigger = (*diagnosis.noise + *diagnosis.triggerMargin) & 0xFF;
    // Strictly above the trigger; an unknown trigger never counts as triggered.
    live.triggered = live.trigger && *live.trigger < level;
    return live;
}

Procedure sampleLiveMotion(const Diagnosis& diagnosis, std::optional<LiveMotion>& into)
{
    into.reset();
    // Only a motion-channel diagnosis with an address is sampled; otherwise into stays empty and
    // nothing is sent.
    if (!diagnosis.motionChannel || !diagnosis.address)
        co_return;
    const DaliReply level = co_await ask(Exchange::query(*diagnosis.address, quadris_cmd::LiveMotionLevel));
    if (level.answered())
        into = liveMotionOf(diagnosis, *level.value());
}

SensorDiagnostics::SensorDiagnostics(DaliChannel& channel, std::function<int()> attempts)
    : channel_(channel), attempts_(std::move(attempts))
{
}

bool SensorDiagnostics::available() const { return gatewayMode(channel_.registers().mode()); }

// A missing callback, or one returning less than 1, gives one attempt.
int SensorDiagnostics::attempts() const { return attempts_ ? std::max(1, attempts_()) : 1; }

std::optional<Diagnosis> SensorDiagnostics::diagnose(int address)
{
    // Without a gateway connection nothing is sent and no Diagnosis is built.
    if (!available())
        return std::nullopt;
    Diagnosis d;
    procedure::runOnChannel(channel_, diagnoseChannel(address, attempts(), d));
    return d;
}

std::optional<LiveMotion> SensorDiagnostics::sampleLive(const Diagnosis& diagnosis)
{
    std::optional<LiveMotion> live;
    procedure::runOnChannel(channel_, sampleLiveMotion(diagnosis, live));
    return live;
}

} // namespace brisa::sensors
