#include "core/report/LineReportPass.h"

#include "core/dali/DaliChannel.h"
#include "core/gateway/GatewayInfo.h"
#include "core/link/RegisterAccess.h"
#include "core/luminaires/ColourTemperature.h"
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

bool gatewayMode(ConnectionMode mode)
{
    return mode == ConnectionMode::Tcp || mode == ConnectionMode::Rtu || mode == ConnectionMode::Usb;
}

// A field from a readout's text: its "--" (no answer) becomes an empty value.
ReportField field(const char* label, const QString& text)
{
    return {u(label), text == u(NoAnswer) ? std::nullopt : std::optional<QString>(text)};
}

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
    f.push_back(field("Группа", r.group,
                      [](int g) { return g == sensors::PhotixNoGroup ? u("Нет") : QString::number(g); }));
    f.push_back(field("Нижний уровень", r.lowLevel, number));
    f.push_back(field("Верхний уровень", r.highLevel, number));
    f.push_back(field("Звук", r.sound, [](bool on) { return u(on ? "Вкл" : "Выкл"); }));
    f.push_back(field("Калибровка", r.calibrated, [](bool c) { return u(c ? "Откалиброван" : "Не откалиброван"); }));
    return f;
}

bool isLuminaire(int type) { return (type >= 0 && type <= 9) || type == 255; }

} // namespace

LineReportPass::LineReportPass(const LineReportServices& services) : s_(services), readout_(services.channel) {}

LineReportPass::~LineReportPass()
{
    if (running_)
        finish(Outcome::Cancelled);
}

bool LineReportPass::start(const QString& site)
{
    if (running_)
        return true;
    outcome_.reset();
    report_ = CommissioningReport{};
    report_.site = site;
    report_.created = QDateTime::currentDateTime();
    report_.programVersion = programVersion();
    report_.source = ReportSource::Line;
    if (!gatewayMode(s_.channel.registers().mode())) {
        finish(Outcome::NoConnection);
        return false;
    }
    if (s_.channel.IsBusy() || s_.process.busy()) {
        s_.status.showStatus(u(AnotherOperation), colours::Error);
        finish(Outcome::Busy);
        return false;
    }
    std::vector<profiles::ProfileRecord> targets;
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
    settingsSteps_ = static_cast<int>(targets.size()) * profiles::SettingsReadout::QueriesPerDevice;
    settingsDone_ = 0;
    readout_.begin(std::move(targets));
    extras_.clear();
    nextExtra_ = 0;
    gatewayRead_ = false;
    s_.process.setProcess(true, u(ProcessName), true);
    s_.channel.SetBusy();
    running_ = true;
    return true;
}

void LineReportPass::readGateway()
{
    RegisterAccess& registers = s_.channel.registers();
    const ConnectionMode mode = registers.mode();
    if (mode != ConnectionMode::Tcp && mode != ConnectionMode::Rtu)
        return; // the programmer has no network identity
    GatewayIdentity g;
    if (registers.readRegisterImage()) {
        const gateway::GatewayInfo info = gateway::GatewayInfo::fromImage(registers.image());
        if (info.valid()) {
            const gateway::DeviceNames names = gateway::deviceNames(info.deviceType);
            g.type = names.type + QLatin1Char(' ') + names.name;
            g.firmware = info.firmwareText();
            g.mac = info.macText();
            g.ip = gateway::GatewayInfo::octetsText(info.ip);
            g.port = info.tcpPort;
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

void LineReportPass::readColourTemperature(ReportDevice& device, int address, int attempts)
{
    const int type = device.settings.type;
    if (type != network::device_type::ColourControl && type != network::device_type::MultiType)
        return;
    luminaires::ColourTemperature colour(s_.channel, address, attempts);
    const std::optional<bool> capable = colour.readCapable();
    // Gear of several types that did not say whether it has colour control is not counted as
    // unanswered colour gear; type 8 gear that did not say is.
    if (capable == false || (!capable && type != network::device_type::ColourControl))
        return;
    device.colourTemperatureAsked = true;
    if (!capable)
        return;
    const std::optional<int> mirek = colour.readValue(luminaires::TcSelector::Current);
    device.colourTemperatureKelvin = mirek ? luminaires::kelvinFromMirek(*mirek) : std::nullopt;
}

void LineReportPass::queueDeviceExtras()
{
    report_.devices.clear();
    for (const profiles::ProfileRecord& r : readout_.records()) {
        ReportDevice d;
        d.settings = r;
        report_.devices.push_back(d);
    }
    for (std::size_t i = 0; i < report_.devices.size(); ++i) {
        const profiles::ProfileRecord& r = report_.devices[i].settings;
        if (r.fadeTime < 0 && r.minLevel < 0 && r.maxLevel < 0 && r.groupsLow < 0) {
            // The device answered none of its settings: nothing more is asked of it.
            report_.devices[i].firmwareAsked = isLuminaire(r.type);
            continue;
        }
        const int address = r.address;
        const int type = r.type;
        if (isLuminaire(type)) {
            extras_.push_back([this, i, address] {
                ReportDevice& d = report_.devices[i];
                d.firmwareAsked = true;
                const int attempts = s_.retries ? s_.retries() : 1;
                const QString text = luminaires::firmwareVersionText(s_.channel, address, attempts);
                d.firmware = text == u(NoAnswer) ? std::nullopt : std::optional<QString>(text);
                readColourTemperature(d, address, attempts);
            });
        } else if (type == 126 || type == 127) {
            extras_.push_back([this, i, address, type] {
                report_.devices[i].sensorSettings = quadrisFields(sensors::readChannel(s_.channel, address, type));
            });
        } else if (type == sensors::PhotixDeviceType) {
            auto photix = std::make_shared<sensors::PhotixController>(s_.channel);
            photix->bind(address);
            auto steps = std::make_shared<std::vector<sensors::PhotixController::Step>>(photix->readoutSteps());
            for (std::size_t k = 0; k < steps->size(); ++k) {
                const bool last = k + 1 == steps->size();
                extras_.push_back([this, i, photix, steps, k, last] {
                    (*steps)[k].run();
                    if (last)
                        report_.devices[i].sensorSettings = photixFields(photix->record());
                });
            }
        }
    }
}

bool LineReportPass::step()
{
    if (!running_)
        return false;
    if (s_.process.cancelRequested() || !gatewayMode(s_.channel.registers().mode())) {
        finish(Outcome::Cancelled);
        return false;
    }
    if (!gatewayRead_) {
        readGateway();
        gatewayRead_ = true;
        if (readout_.done())
            queueDeviceExtras(); // a line without devices: the gateway alone
    } else if (!readout_.done()) {
        readout_.step();
        ++settingsDone_;
        if (readout_.done()) {
            settingsDone_ = settingsSteps_;
            queueDeviceExtras();
        }
    } else if (nextExtra_ < extras_.size()) {
        extras_[nextExtra_++]();
    }
    s_.process.setProgress(progress());
    if (readout_.done() && nextExtra_ >= extras_.size()) {
        finish(Outcome::Done);
        return false;
    }
    return true;
}

void LineReportPass::runToEnd()
{
    while (step()) {
    }
}

int LineReportPass::progress() const
{
    const int total = 1 + settingsSteps_ + static_cast<int>(extras_.size());
    const int done = (gatewayRead_ ? 1 : 0) + settingsDone_ + static_cast<int>(nextExtra_);
    return std::clamp(done * 100 / std::max(total, 1), 0, 100);
}

void LineReportPass::finish(Outcome outcome)
{
    if (running_) {
        running_ = false;
        s_.channel.ClearBusy();
        s_.process.setProcess(false, QString(), false);
    }
    outcome_ = outcome;
}

} // namespace brisa::report
