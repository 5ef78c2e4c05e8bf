#pragma once

#include "simulator/BusTiming.h"
#include "simulator/DaliFrame.h"

#include <QJsonObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>

namespace brisa::sim {

using Milliseconds = std::chrono::milliseconds;

// One physical device on the simulated DALI line. The line hands every forward frame to every
// device (a device must see frames for others too: the send-twice rule and ENABLE DEVICE TYPE
// are broken by any frame in between); a device returns the backward byte it puts on the bus,
// if any. Several answers at once collide on the line.
// A device may hold several logical units (several short addresses); the sensor models do.
class DaliDevice {
public:
    virtual ~DaliDevice() = default;

    // `at` is the bus time at which the frame starts.
    virtual std::optional<std::uint8_t> onForwardFrame(const ForwardFrame& frame, Milliseconds at) = 0;

    // True when the device's logical units put different backward frames on the bus at once
    // for the last frame (a broadcast query to a two-unit sensor): the line sees a collision.
    virtual bool collidedLastFrame() const { return false; }

    // Brings time-dependent state (a running fade) up to the bus time `at`.
    virtual void advanceTo(Milliseconds at) { Q_UNUSED(at); }
    // The line's timing: with instant timing anything that takes time (fades) completes at once.
    virtual void setTiming(const BusTiming& timing) { Q_UNUSED(timing); }

    // Short kind name used in dumps and control commands ("gear", ...).
    virtual QString kind() const = 0;
    // Short addresses this device answers to (empty when it has none).
    virtual std::vector<int> shortAddresses() const = 0;
    // Full state for the JSON dump of the control interface.
    virtual QJsonObject state() const = 0;
    // Fault injection: lamp failure (or the device's equivalent).
    virtual void setLampFailure(bool failed) = 0;
    // Changes one named piece of state from the control interface ("state A5 actualLevel=100");
    // returns an empty string, or why the change was refused.
    virtual QString setState(const QString& key, const QString& value)
    {
        Q_UNUSED(value);
        return QStringLiteral("%1 has no state \"%2\"").arg(kind(), key);
    }
};

} // namespace brisa::sim
