/*
 * Adapts a Gateway to RegisterAccess for tests. Each write or read first passes the connection
 * mode check, then the simple failure switches, then the RequestFaults rules, before it reaches
 * the gateway. Every attempt past the mode check is appended to log_, which writtenValues and
 * readCount search. The gateway is either borrowed or kept in owned_.
 */
#include "simulator/InMemoryGatewayAccess.h"

namespace brisa::sim {

InMemoryGatewayAccess::InMemoryGatewayAccess(Gateway& gateway) : gateway_(&gateway)
{
    // This read takes the gateway's normal access path, so it also brings the line up to the
    // clock's present time.
    deviceType_ = gateway.readRegister(reg::DeviceType).value_or(0);
}

// owned_ is declared before gateway_, so it already holds the gateway when gateway_ takes its
// address.
InMemoryGatewayAccess::InMemoryGatewayAccess(std::unique_ptr<Gateway> gateway)
    : owned_(std::move(gateway)), gateway_(owned_.get())
{
    deviceType_ = gateway_->readRegister(reg::DeviceType).value_or(0);
}

InMemoryGatewayAccess InMemoryGatewayAccess::withControlGear(int count, int deviceType, bool addressed, Clock* clock)
{
    return InMemoryGatewayAccess(Scenario::withControlGear(count, deviceType, addressed).build(clock));
}

InMemoryGatewayAccess InMemoryGatewayAccess::fromScenario(const Scenario& scenario, Clock* clock)
{
    return InMemoryGatewayAccess(scenario.build(clock));
}

ControlGear* InMemoryGatewayAccess::gearAt(int shortAddress)
{
    for (std::size_t i : gateway_->line().devicesAt(shortAddress))
        if (auto* gear = dynamic_cast<ControlGear*>(&gateway_->line().device(i)))
            return gear;
    return nullptr;
}

bool InMemoryGatewayAccess::takeFailure(bool always, int& next)
{
    // The steady switch wins and leaves the counter untouched; otherwise each forced failure uses
    // up one of the next n.
    if (always)
        return true;
    if (next > 0) {
        --next;
        return true;
    }
    return false;
}

int InMemoryGatewayAccess::writeRegister(std::uint8_t reg, std::uint16_t value, bool verify)
{
    // Logs nothing and returns the mode's own numeric value instead of 0 or 1.
    if (mode_ == ConnectionMode::None || mode_ == ConnectionMode::Editor)
        return static_cast<int>(mode_);
    // Forced failures come before the request faults, so they never reach the gateway and leave
    // any queued fault pending.
    if (takeFailure(writesFail_, failWrites_)) {
        log_.push_back({Access::Kind::Write, reg, value, false});
        return 0;
    }
    const RequestFaults::WriteFate fate = faults_->onWrite(reg, value);
    // With no answer, a lost request (apply false) leaves the gateway untouched while a lost
    // answer still writes; either way the caller sees 0.
    if (!fate.answer) {
        if (fate.apply)
            gateway_->writeRegister(reg, value);
        log_.push_back({Access::Kind::Write, reg, value, false});
        return 0;
    }
    const bool written = gateway_->writeRegister(reg, value);
    log_.push_back({Access::Kind::Write, reg, value, written});
    if (!written)
        return 0;
    if (verify) {
        // The read-back is logged as a read and is itself subject to read failures and busy
        // faults, any of which turns the result into 0.
        const auto back = tryReadRegister(reg);
        return back && *back == value ? 1 : 0;
    }
    return 1;
}

std::optional<std::uint16_t> InMemoryGatewayAccess::tryReadRegister(std::uint8_t reg)
{
    if (mode_ == ConnectionMode::None || mode_ == ConnectionMode::Editor)
        return std::nullopt;
    // loseRead is only consulted when no forced failure applies, so a forced failure leaves a
    // lost-read fault pending.
    if (takeFailure(readsFail_, failReads_) || faults_->loseRead(reg)) {
        log_.push_back({Access::Kind::Read, reg, 0, false});
        return std::nullopt;
    }
    auto value = gateway_->readRegister(reg);
    // A busy fault replaces the real value, and the log records the replaced value.
    if (value && faults_->busyLook(reg))
        value = RequestFaults::Busy;
    log_.push_back({Access::Kind::Read, reg, value.value_or(0), value.has_value()});
    return value;
}

bool InMemoryGatewayAccess::readRegisterImage()
{
    if (mode_ == ConnectionMode::None || mode_ == ConnectionMode::Editor)
        return false;
    // Image reads are subject only to the forced read failures, not to the request faults.
    if (takeFailure(readsFail_, failReads_)) {
        log_.push_back({Access::Kind::ReadImage, 0, 0, false});
        return false;
    }
    const RegisterSet r = gateway_->readRegisters();
    for (std::size_t i = 0; i < r.size(); ++i)
        image_[i] = r[i];
    log_.push_back({Access::Kind::ReadImage, 0, 0, true});
    return true;
}

std::vector<std::uint16_t> InMemoryGatewayAccess::writtenValues(std::uint8_t reg) const
{
    std::vector<std::uint16_t> values;
    // Failed writes count too, since every Write entry carries the value that was tried.
    for (const auto& a : log_)
        if (a.kind == Access::Kind::Write && a.reg == reg)
            values.push_back(a.value);
    return values;
}

int InMemoryGatewayAccess::readCount(std::uint8_t reg) const
{
    int n = 0;
    // Counts failed reads as well; image reads are not counted.
    for (const auto& a : log_)
        if (a.kind == Access::Kind::Read && a.reg == reg)
            ++n;
    return n;
}

} // namespace brisa::sim
