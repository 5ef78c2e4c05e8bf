/*
 * Reads a commissioning report from the live line as one resumable procedure. start() checks the
 * connection and that nothing else holds the channel, collects every address the network model has
 * a type for, marks the channel and process busy and hands pass() to run_. step(), runToEnd() or
 * runInBackground() then drive it. pass() reads the gateway, then every device's settings, then
 * the extras each device type needs, and finally the emergency test log, counting progress in
 * units. finish() releases the channel and process once and records the outcome, which
 * cancellation, connection loss and destruction also reach.
 */
#include "core/report/LineReportPass.h"

#include "core/dali/DaliChannel.h"
#include "core/gateway/GatewayInfo.h"
#include "core/link/RegisterAccess.h"
#include "core/emergency/EmergencyGear.h"
#include "core/emergency/TestLog.h"
#include "core/luminaires/ColourTemperature.h"
#include "core/luminaires/GearIdentity.h"
#include "core/luminaires/GearReadout.h"
#include "core/network/NetworkModel.h"
#include "core/sensors/PhotixModel.h"
#include "core/sensors/QuadrisCodes.h"
#include "core/sensors/QuadrisReadout.h"
#include "core/shell/OperationLock.h"
#include "core/platform/StatusLine.h"

#include <algorithm>
#include <memory>

namespace brisa::report {

namespace {

QString u(const char* text) { return QString::fromUtf8(text); }

constexpr const char* ProcessName = "Отчет о наладке";
constexpr const char* AnotherOperation = "Дождитесь окончания текущей операции";

// The pass runs only in these modes. Leaving them before or during the pass stops it.
bool gatewayMode(ConnectionMode mode)
{
    return mode == ConnectionMode::Tcp || mode == ConnectionMode::Rtu || mode == ConnectionMode::Usb;
}

// A field from a readout's text: its "--" (no answer) becomes an empty value.
ReportField field(const char* label, const QString& text)
{
    // Maps a readout's "--" to nullopt so the value counts as unanswered in unansweredCount.
    return {u(label), text == u(NoAnswer) ? std::nullopt : std::optional<QString>(text)};
}

// Formats the value only when it answered. Several callers ignore the unwrapped value and use the
// readout's own text instead.
template <class T, class F>
ReportField field(const char* label, const std::optional<T>& value, F text)
{
    return {u(label), value ? std::optional<QString>(text(*value)) : std::nullopt};
}

std::vector<ReportField> quadrisFields(const sensors::ChannelReadout& r)
{
    std::vector<ReportField> f;
    f.push_back(field("Канал", u(r.isMotion() ? "Движение" : "Освещенность")));
    f.push_back(field("Состояние", r.statusText()));
    f.push_back(field("Звук", r.soundEnabled(), [](bool on) { return u(on ? "Вкл" : "Выкл"); }));
    f.push_back(field("Группа", r.groupText()));
    // A pair that answered but whose pair text is "--" reads "Нет" and is not counted unanswered.
    f.push_back(field("Пара", r.pair, [&](int) {
        const QString pair = r.pairText();
        return pair == u(NoAnswer) ? u("Нет") : pair;
    }));
    if (r.isMotion()) {
        f.push_back(field("Порог", r.powerOnLevel, [](int v) { return QString::number(v); }));
        f.push_back(field("Время удержания", r.rateValue(), [&](int) { return r.holdTimeText(); }));
        f.push_back(field("Время перехода", r.fadeTime(), [&](int) { return r.fadeTimeText(); }));
        f.push_back(field("Яркость", r.brightness, [](int v) { return QString::number(v); }));
        f.push_back(field("Дежурный уровень", r.orientingLevel, [](int v) { return QString::number(v); }));
        // The time is known when it is set to never or when both its hours and minutes answered.
        // Otherwise it counts as unanswered.
        const bool orientingKnown = r.orientingNever() || (r.orientingHours && r.orientingMinutes);
        f.push_back({u("Дежурное время"), orientingKnown ? std::optional<QString>(r.orientingText()) : std::nullopt});
    } else {
        f.push_back(field("Уставка", r.powerOnLevel, [&](int) { return r.setpointText(); }));
        f.push_back(field("Скорость коррекции", r.rateValue(), [&](int) { return r.correctionRateText(); }));
        f.push_back(field("Калибровка", r.status, [&](int) { return r.calibratedText(); }));
    }
    return f;
}

std::vector<ReportField> photixFields(const sensors::PhotixRecord& r)
{
    auto number = [](int v) { return QString::number(v); };
    std::vector<ReportField> f;
    f.push_back(field("Состояние", r.working, [](bool on) { return u(on ? "Работает" : "Отключен"); }));
    f.push_back(field("Режим", r.constantLight,
                      [](bool constant) { return u(constant ? "Постоянная освещенность" : "Пороговый"); }));
    f.push_back(field("Уставка", r.setpoint, [](int lux) { return QString::number(lux) + u(" лк"); }));
    f.push_back(field("Время перехода", r.fadeTime, [](int code) { return sensors::fadeTimeLabel(code); }));
    f.push_back(field("Скорость коррекции", r.correctionRate,
                      [](int rate) { return sensors::correctionRateLabel(rate); }));
    // The sensors::PhotixNoGroup value reads "Нет" instead of a number.
    f.push_back(field("Группа", r.group,
                      [](int g) { return g == sensors::PhotixNoGroup ? u("Нет") : QString::number(g); }));
    f.push_back(field("Нижний уровень", r.lowLevel, number));
    f.push_back(field("Верхний уровень", r.highLevel, number));
    f.push_back(field("Звук", r.sound, [](bool on) { return u(on ? "Вкл" : "Выкл"); }));
    f.push_back(field("Калибровка", r.calibrated, [](bool c) { return u(c ? "Откалиброван" : "Не откалиброван"); }));
    return f;
}

// Types 0 to 9 and 255 get the luminaire extras: firmware, colour temperature, identity and
// emergency status.
bool isLuminaire(int type) { return (type >= 0 && type <= 9) || type == 255; }

} // namespace

LineReportPass::LineReportPass(const LineReportServices& services)
    : s_(services), readout_(services.channel), runner_(services.channel), run_(runner_)
{
}

LineReportPass::~LineReportPass()
{
    // The procedure is dropped first so it cannot resume on a destroyed pass. A pass still running
    // then releases the channel and process as Cancelled.
    run_.drop();
    if (running_)
        finish(Outcome::Cancelled);
}

bool LineReportPass::start(const QString& site)
{
    // A second start while running keeps the current pass and its report untouched.
    if (running_)
        return true;
    // The report is reset before the checks, so a refused start leaves a report holding only site,
    // time and version.
    outcome_.reset();
    report_ = CommissioningReport{};
    report_.site = site;
    report_.created = QDateTime::currentDateTime();
    report_.programVersion = programVersion();
    report_.source = ReportSource::Line;
    if (!gatewayMode(s_.channel.registers().mode())) {
        // finish on a pass not yet running only records the outcome and leaves the busy flags
        // alone.
        finish(Outcome::NoConnection);
        return false;
    }
    if (s_.channel.IsBusy() || s_.process.busy()) {
        s_.status.showStatus(u(AnotherOperation), colours::Error);
        finish(Outcome::Busy);
        return false;
    }
    std::vector<profiles::ProfileRecord> targets;
    // Only addresses with a type in the model are read. Their name and type come from the model,
    // everything else from the line.
    for (int a = 0; a < profiles::ProfileAddressCount; ++a) {
        const network::DeviceEntry& d = s_.model.device(a);
        if (d.type == network::NoType)
            continue;
        profiles::ProfileRecord r;
        r.address = a;
        r.name = d.name;
        r.type = d.type;
        targets.push_back(r);
    }
    for (int g = 0; g < profiles::ProfileGroupCount; ++g)
        report_.groupNames[static_cast<std::size_t>(g)] = s_.model.groupName(g);
    // The units: the gateway, each settings query, then (known once the settings are read) the
    // extras of each device.
    units_ = 1 + static_cast<int>(targets.size()) * profiles::SettingsReadout::QueriesPerDevice;
    unitsDone_ = 0;
    readout_.begin(std::move(targets));
    extras_.clear();
    // The process and channel are marked busy only after every check has passed, and finish clears
    // both.
    s_.process.setProcess(true, u(ProcessName), true);
    s_.channel.SetBusy();
    running_ = true;
    run_.begin(pass());
    return running_;
}

procedure::Procedure LineReportPass::pass()
{
    // The gateway counts as one unit even when it is skipped over USB.
    co_await readGateway();
    co_await unitDone();
    while (!readout_.done()) {
        // Cancellation and connection loss are checked only between units, so a unit already under
        // way completes first.
        if (stopped())
            co_return;
        co_await readout_.next();
        co_await unitDone();
    }
    // The extras are decided only now, because they depend on the types and answers just read.
    queueDeviceExtras();
    for (const Extra& e : extras_) {
        if (stopped())
            co_return;
        if (isLuminaire(e.type)) {
            co_await readLuminaire(e.index, e.address);
            co_await unitDone();
        } else if (e.type == 126 || e.type == 127) {
            sensors::ChannelReadout channel;
            co_await sensors::fetchChannel(e.address, e.type, channel);
            report_.devices[e.index].sensorSettings = quadrisFields(channel);
            co_await unitDone();
        } else {
            // readPhotix counts its own progress, one unit per readout step.
            co_await readPhotix(e.index, e.address);
        }
    }
    if (!stopped()) {
        // The log is opened only when the line had emergency units. A log that fails to open
        // leaves their test results empty.
        if (!report_.emergency.empty()) {
            emergency::TestLog log;
            if (log.open())
                addEmergencyResults(report_, log.records());
        }
        // Done is set only when no check stopped the pass, because stopped() has already finished
        // it as Cancelled.
        finish(Outcome::Done);
    }
}

procedure::Procedure LineReportPass::unitDone()
{
    ++unitsDone_;
    // The percentage goes to the process display, and the raw counts go through procedure::report.
    s_.process.setProgress(progress());
    const procedure::Progress p{unitsDone_, units_, QString()};
    co_await procedure::report(p);
}

bool LineReportPass::stopped()
{
    // A pass already finished counts as stopped without finishing again.
    if (!running_)
        return true;
    if (!s_.process.cancelRequested() && gatewayMode(s_.channel.registers().mode()))
        return false;
    finish(Outcome::Cancelled);
    return true;
}

procedure::Procedure LineReportPass::readGateway()
{
    RegisterAccess& registers = s_.channel.registers();
    const ConnectionMode mode = registers.mode();
    // Over USB report_.gateway stays empty, so the report has no gateway and counts none of its
    // fields.
    if (mode != ConnectionMode::Tcp && mode != ConnectionMode::Rtu)
        co_return; // the programmer has no network identity
    GatewayIdentity g;
    // Only an image read now names the gateway: an unread one leaves every field empty.
    const DaliReply image = co_await procedure::ask(procedure::Exchange::readImage());
    // When the image read fails or holds no valid info, g is still stored with every field empty,
    // so its five identity fields count as unanswered.
    if (image.kind() == DaliReply::Kind::Sent) {
        const gateway::GatewayInfo info = gateway::GatewayInfo::fromImage(registers.image());
        if (info.valid()) {
            const gateway::DeviceNames names = gateway::deviceNames(info.deviceType);
            g.type = names.type + QLatin1Char(' ') + names.name;
            g.firmware = info.firmwareText();
            g.mac = info.macText();
            g.ip = gateway::GatewayInfo::octetsText(info.ip);
            g.port = info.tcpPort;
            // Settings come straight from the image, so each of them always holds a value.
            auto add = [&](const char* label, const QString& value) { g.settings.push_back({u(label), value}); };
            add("Маска подсети", gateway::GatewayInfo::octetsText(info.mask));
            add("Шлюз по умолчанию", gateway::GatewayInfo::octetsText(info.defaultGateway));
            add("Modbus TCP Unit ID", QString::number(info.tcpUnitId));
            add("Порт монитора", QString::number(info.monitorPort));
            add("Режим монитора", info.monitorModeText());
            add("Modbus RTU адрес", QString::number(info.rtuAddress));
            add("Скорость RTU", info.baudText());
            g.settings.push_back({u("Четность RTU"), info.parityText()});
            add("Стоп-биты RTU", info.stopBitsText());
            add("Версия платы", info.boardText());
        }
    }
    report_.gateway = g;
}

procedure::Procedure LineReportPass::readLuminaire(std::size_t index, int address)
{
    // Without a retries callback, each query is tried once.
    const int attempts = s_.retries ? s_.retries() : 1;
    // Marked asked before the read, so a silent device shows "--" rather than a blank.
    report_.devices[index].firmwareAsked = true;
    QString text;
    co_await luminaires::readFirmwareVersion(address, attempts, text);
    report_.devices[index].firmware = text == u(NoAnswer) ? std::nullopt : std::optional<QString>(text);
    co_await readColourTemperature(index, address, attempts);
    // Which driver this is: the handover lists every one by its serial number.
    luminaires::GearIdentity identity;
    co_await luminaires::readGearIdentity(address, attempts, identity, 0x12);
    ReportDevice& d = report_.devices[index];
    d.identityAsked = true;
    // The GTIN is stored as decimal text only when it was read. The serial number takes whatever
    // the identity holds.
    if (const auto gtin = identity.gtin())
        d.gtin = QString::number(*gtin);
    d.serialNumber = identity.serialNumber();
    // The emergency read belongs to the same unit, so each luminaire's extras advance progress by
    // one.
    co_await readEmergency(index, address, attempts);
}

procedure::Procedure LineReportPass::readEmergency(std::size_t index, int address, int attempts)
{
    const int type = report_.devices[index].settings.type;
    // Only emergency gear and gear of several types are asked.
    if (type != emergency::DeviceType && type != network::device_type::MultiType)
        co_return;
    emergency::EmergencyGear gear(address, attempts);
    ReportEmergencyUnit unit;
    unit.address = address;
    co_await gear.fetchByte(emergency::ecmd::QueryFailureStatus, unit.failure);
    // Gear of several types that does not answer is not counted as an emergency unit.
    if (!unit.failure && type != emergency::DeviceType)
        co_return;
    // Battery charge is asked only of units that answered. An emergency-type unit that stayed
    // silent is still listed without a status, which failed() treats as a failure.
    if (unit.failure)
        co_await gear.fetchByte(emergency::ecmd::QueryBatteryCharge, unit.batteryCharge);
    report_.emergency.push_back(unit);
}

procedure::Procedure LineReportPass::readColourTemperature(std::size_t index, int address, int attempts)
{
    const int type = report_.devices[index].settings.type;
    if (type != network::device_type::ColourControl && type != network::device_type::MultiType)
        co_return;
    luminaires::ColourTemperature colour(s_.channel, address, attempts);
    std::optional<bool> capable;
    bool probeFailed = false;
    co_await colour.fetchCapable(capable, &probeFailed);
    // Gear of several types that stayed silent to the capability query has no colour control and
    // is not counted; type 8 gear that did not say, and any gear whose query failed (link, bus
    // fault), is colour gear whose colour is not known: "--", counted as unanswered.
    if (capable == false || (!capable && type != network::device_type::ColourControl && !probeFailed))
        co_return;
    // From here on, the temperature is marked asked, so an unknown capability leaves "--" and
    // counts as unanswered.
    report_.devices[index].colourTemperatureAsked = true;
    if (!capable)
        co_return;
    std::optional<int> mirek;
    co_await colour.fetchValue(luminaires::TcSelector::Current, mirek);
    // The gear answers in mirek, which is converted to kelvin. No answer leaves the value empty.
    report_.devices[index].colourTemperatureKelvin = mirek ? luminaires::kelvinFromMirek(*mirek) : std::nullopt;
}

procedure::Procedure LineReportPass::readPhotix(std::size_t index, int address)
{
    sensors::PhotixController photix(s_.channel);
    photix.bind(address);
    const std::vector<sensors::PhotixController::Step> steps = photix.readoutSteps();
    for (const sensors::PhotixController::Step& step : steps) {
        // Stopping mid-readout leaves sensorSettings empty for this device.
        if (stopped())
            co_return;
        co_await step.procedure();
        co_await unitDone();
    }
    // Each field the steps did not read becomes an unanswered row.
    report_.devices[index].sensorSettings = photixFields(photix.record());
}

void LineReportPass::queueDeviceExtras()
{
    // Devices are rebuilt from the readout's records, and the emergency section is refilled while
    // the extras run.
    report_.devices.clear();
    report_.emergency.clear();
    extras_.clear();
    for (const profiles::ProfileRecord& r : readout_.records()) {
        ReportDevice d;
        d.settings = r;
        report_.devices.push_back(d);
    }
    // An unbound controller is used only to count its steps, which sets how many units each
    // readPhotix call will report.
    const int photixUnits = static_cast<int>(sensors::PhotixController(s_.channel).readoutSteps().size());
    for (std::size_t i = 0; i < report_.devices.size(); ++i) {
        const profiles::ProfileRecord& r = report_.devices[i].settings;
        // A device counts as silent when its fade time, min, max and low group half all went
        // unanswered.
        if (r.fadeTime < 0 && r.minLevel < 0 && r.maxLevel < 0 && r.groupsLow < 0) {
            // The device answered none of its settings: nothing more is asked of it.
            report_.devices[i].firmwareAsked = isLuminaire(r.type);
            continue;
        }
        // Each luminaire or type 126/127 device adds one unit, and a Photix device adds one unit
        // per readout step. Other types get no extras.
        if (isLuminaire(r.type) || r.type == 126 || r.type == 127) {
            extras_.push_back({i, r.address, r.type});
            ++units_;
        } else if (r.type == sensors::PhotixDeviceType) {
            extras_.push_back({i, r.address, r.type});
            units_ += photixUnits;
        }
    }
}

bool LineReportPass::step()
{
    if (!running_)
        return false;
    // In the foreground, each step first checks for cancellation and drops the procedure when
    // stopped. In the background, the pass checks only between its units.
    if (!run_.inBackground() && stopped()) {
        run_.drop();
        return false;
    }
    run_.step();
    // running_ turns false once finish is reached inside the step.
    return running_;
}

void LineReportPass::runToEnd()
{
    while (step()) {
    }
}

void LineReportPass::runInBackground()
{
    if (running_)
        run_.runInBackground();
}

int LineReportPass::progress() const
{
    // Integer percentage, clamped to 0..100, with max guarding against zero units. 7 of 20 units
    // gives 35.
    return std::clamp(unitsDone_ * 100 / std::max(units_, 1), 0, 100);
}

void LineReportPass::finish(Outcome outcome)
{
    // The channel and process are released only on the first finish, but the outcome is
    // overwritten on every call.
    if (running_) {
        running_ = false;
        s_.channel.ClearBusy();
        s_.process.setProcess(false, QString(), false);
    }
    outcome_ = outcome;
}

} // namespace brisa::report
