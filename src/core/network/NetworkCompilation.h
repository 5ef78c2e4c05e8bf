#pragma once

#include "core/platform/Colours.h"

#include <QObject>
#include <QString>

namespace brisa {
class Clock;
class Prompts;
class ProcessRecord;
class RegisterAccess;
class StatusLine;
} // namespace brisa

namespace brisa::network {

class DeviceSearch;
class NetworkModel;

// Network compilation (every device gets a new unique short address) and extension (devices
// without an address join the network), both run by the gateway itself through register 30
// (command and state) and register 31 (devices found so far). This class starts them, polls
// their progress, cancels them and starts the device search that reads the result.
//
// A compilation sets the busy flag of the main channel (the process record's flags) directly,
// without a process name. The window drives it with three timers: poll() every 500 ms, tickSecond() every second and
// pulse() every 10 ms, while running() is true; the command line and tests call them directly.
class NetworkCompilation : public QObject {
    Q_OBJECT
public:
    enum class Procedure { None, Compilation, Extension };
    enum class End {
        Finished,        // state 0 read twice in a row: the search follows
        Cancelled,       // state 3: the search follows
        ExtensionFailed, // state 6: duplicate addresses, no search
        ConnectionClosed // the connection was closed while running: no search
    };
    Q_ENUM(End)

    static constexpr std::uint8_t CommandRegister = 30;
    static constexpr std::uint8_t CountRegister = 31;
    static constexpr WinColour IdleCounterColour = 20303; // red = green = 79

    NetworkCompilation(NetworkModel& model, RegisterAccess& registers, ProcessRecord& process, DeviceSearch& search,
                       Clock& clock, Prompts& prompts, StatusLine& status, QObject* parent = nullptr);

    // "Начать сбор сети" / "Начать расширение сети": the question, then the start. askUser=false
    // skips the question (the command line's --yes). Returns whether the procedure started:
    // refused while one runs, and not started (with a message, the model untouched) when the
    // gateway did not take the start command.
    bool startCompilation(bool askUser = true);
    bool startExtension(bool askUser = true);
    // The click on the counter: asks "Остановить сбор сети?" and on Yes writes 30 := 3.
    // askUser=false writes at once. Returns whether the stop command was confirmed.
    bool requestCancel(bool askUser = true);

    // One 500 ms poll of registers 31 and 30.
    void poll();
    // One second of elapsed time (compilation only).
    void tickSecond();
    // One 10 ms step of the counter's colour pulse.
    void pulse();

    bool running() const { return procedure_ != Procedure::None; }
    Procedure procedure() const { return procedure_; }
    QString counterText() const { return counterText_; }
    int elapsedSeconds() const { return elapsed_; }
    // "1:15", "10:05".
    QString elapsedText() const { return elapsedText(elapsed_); }
    static QString elapsedText(int seconds);
    WinColour counterColour() const;

signals:
    void started(brisa::network::NetworkCompilation::Procedure procedure);
    void counterChanged(const QString& caption);
    void deviceCountRaised(int count);
    void elapsedChanged(const QString& text);
    void counterColourChanged(brisa::WinColour colour);
    // The procedure is over; for Finished and Cancelled the device search has been started.
    void ended(brisa::network::NetworkCompilation::End end);

private:
    bool gatewayMode() const;
    // Writes the start command; true when the gateway took it, or (its answer lost) register 30
    // shows the procedure running.
    bool writeStart(std::uint16_t command);
    // Refuses a start while a procedure runs (with a message).
    bool refuseWhileRunning();
    void begin(Procedure procedure);
    void end(End how);

    NetworkModel& model_;
    RegisterAccess& registers_;
    ProcessRecord& process_;
    DeviceSearch& search_;
    Clock& clock_;
    Prompts& prompts_;
    StatusLine& status_;
    Procedure procedure_ = Procedure::None;
    int previousCount_ = 0;
    // Register 30 has shown this start's procedure running: only then is register 31 its count.
    bool seenRunning_ = false;
    int elapsed_ = 0;
    int pulseValue_ = 79;
    bool pulseFalling_ = true;
    QString counterText_ = QStringLiteral("0");
};

} // namespace brisa::network
