#pragma once

#include "core/platform/Clock.h"
#include "simulator/BusTiming.h"
#include "simulator/DaliLine.h"
#include "simulator/MonitorFormat.h"

#include <QJsonObject>

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>

namespace brisa::sim {

using RegisterSet = std::array<std::uint16_t, 64>;

// Register numbers of the gateway.
namespace reg {
inline constexpr int DeviceType = 0;
inline constexpr int Board = 1;
inline constexpr int Firmware = 2;
inline constexpr int Mac0 = 4;
inline constexpr int Ip = 7;
inline constexpr int UnitId = 14;
inline constexpr int TcpPort = 15;
inline constexpr int MonitorPort = 16;
inline constexpr int Commit = 17;
inline constexpr int MonitorMode = 18;
inline constexpr int RtuAddress = 19;
inline constexpr int RtuBaud = 20;
inline constexpr int RtuParity = 21;
inline constexpr int RtuStopBits = 22;
inline constexpr int RtuDelay = 23;
inline constexpr int DaliState = 24;
inline constexpr int DaliFrame = 25;
inline constexpr int DaliAnswer = 26;
inline constexpr int Relay1 = 27;
inline constexpr int Relay2 = 28;
inline constexpr int BusFault = 29;
inline constexpr int Compilation = 30;
inline constexpr int DevicesFound = 31;
inline constexpr int Reboot = 32;
} // namespace reg

// Values of register 24 (DALI transfer state).
namespace dali_state {
inline constexpr std::uint16_t Idle = 0;      // nothing sent since the start
inline constexpr std::uint16_t NoAnswer = 1;  // the last frame got no backward frame
inline constexpr std::uint16_t Sending = 2;   // a frame is queued or on the bus
inline constexpr std::uint16_t Answer = 3;    // the backward frame is in register 26
inline constexpr std::uint16_t Garbled = 4;   // several devices answered at once
} // namespace dali_state

// Values of register 30 (network compilation).
namespace compilation {
inline constexpr std::uint16_t Finished = 0;
inline constexpr std::uint16_t Compiling = 1;
inline constexpr std::uint16_t Extending = 2;
inline constexpr std::uint16_t Stopped = 3;
inline constexpr std::uint16_t DuplicateAddress = 6;
} // namespace compilation

// The simulated ZX2 gateway (or DALI-USB programmer): holding registers 0..63, settings commit
// and reboot, relays, bus fault, the DALI mailbox with its queue and the network compilation,
// all on a simulated DALI line.
//
// Time: the gateway reads the clock at every access and brings the line up to that moment
// (advance()). With instant timing frames take no time and a running compilation moves one step
// (one device found, or its start or end) per register access; with real timing everything
// follows bus time and a server calls advance() regularly.
//
// Not thread-safe: a server serialises access.
class Gateway {
public:
    // Factory register values of a ZX2 gateway and of a DALI-USB programmer.
    static RegisterSet gatewayRegisters();
    static RegisterSet programmerRegisters();

    // `clock` may be null: the gateway then uses its own system clock. It must outlive the gateway.
    explicit Gateway(RegisterSet initial = gatewayRegisters(), BusTiming timing = {}, Clock* clock = nullptr);
    ~Gateway();

    Gateway(const Gateway&) = delete;
    Gateway& operator=(const Gateway&) = delete;

    // Register access as a Modbus server gives it: nullopt / false for numbers outside 0..63.
    std::optional<std::uint16_t> readRegister(int reg);
    bool writeRegister(int reg, std::uint16_t value);
    RegisterSet readRegisters();

    // Brings the line up to the clock's present time.
    void advance();

    DaliLine& line() { return line_; }
    const DaliLine& line() const { return line_; }
    const BusTiming& timing() const { return timing_; }
    void setTiming(BusTiming timing)
    {
        timing_ = timing;
        line_.setTiming(timing);
    }
    void setBusFault(bool fault);
    bool compilationRunning() const { return compile_ != nullptr; }

    // Settings as they are in force since the last reboot (registers 7..16, 18..23).
    std::uint16_t active(int reg) const { return active_.at(static_cast<std::size_t>(reg)); }
    // Sets a settings register in every state (shown, committed, in force): the server reports
    // the ports it really serves this way.
    void forceSetting(int reg, std::uint16_t value);
    // Sets any register's shown value directly (identity, tests, control interface).
    void setRegister(int reg, std::uint16_t value);

    // Monitor records (each ending with CR) in the mode in force (register 18 at the last reboot).
    void setMonitorSink(std::function<void(const QByteArray&)> sink) { monitorSink_ = std::move(sink); }
    // Called after a reboot (85 written to register 32) once the new settings are in force.
    void setRebootHandler(std::function<void()> handler) { rebootHandler_ = std::move(handler); }

    // Every frame put on the line, in order (for tests): source, frame, answer.
    struct LineRecord {
        FrameSource source;
        std::uint16_t frame;
        BackwardFrame answer;
    };
    void setLineLog(std::vector<LineRecord>* log) { lineLog_ = log; }

    QJsonObject dump();

private:
    class Compilation;
    friend class Compilation;

    std::int64_t nowUs() const;
    std::uint16_t peek(int reg) const;
    BackwardFrame transmit(FrameSource source, std::uint16_t frame, std::int64_t atUs);
    void handleWrite(int reg, std::uint16_t value);
    void startCompilation(bool extension);
    void stopCompilation();
    void reboot();
    void stepCompilationIfInstant();

    RegisterSet regs_{};
    RegisterSet committed_{};
    RegisterSet active_{};
    BusTiming timing_;
    std::unique_ptr<Clock> ownClock_;
    Clock* clock_;
    DaliLine line_;
    MonitorFormatter formatter_;
    std::function<void(const QByteArray&)> monitorSink_;
    std::function<void()> rebootHandler_;
    std::vector<LineRecord>* lineLog_ = nullptr;

    struct Queued {
        std::uint16_t frame;
        std::int64_t queuedUs;
    };
    struct InFlight {
        std::uint16_t frame;
        BackwardFrame answer;
        std::int64_t endUs;
    };
    std::deque<Queued> queue_;
    std::optional<InFlight> inFlight_;
    std::int64_t lineFreeUs_ = 0;
    std::uint16_t lastFrame_ = 0;
    std::uint16_t state24_ = dali_state::Idle;
    std::uint16_t answer26_ = 0;

    std::unique_ptr<Compilation> compile_;
    std::uint16_t compileState_ = compilation::Finished;
    std::uint16_t devicesFound_ = 0;
};

} // namespace brisa::sim
