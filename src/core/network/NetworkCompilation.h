#pragma once

#include "core/platform/Colours.h"
#include "core/procedure/ExchangeRunner.h"
#include "core/procedure/Procedure.h"
#include "core/procedure/ProcedureRun.h"

#include <QObject>
#include <QString>

#include <optional>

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
// (command and state) and register 31 (devices found so far). One procedure writes the start,
// polls registers 31 and 30 every 500 ms, writes the stop the user asked for and starts the
// device search that reads the result. The window runs it in the background (runInBackground());
// the command line and tests block on it (runToEnd()). The elapsed seconds and the counter's
// colour pulse do no I/O: the window's timers call tickSecond() and pulse().
//
// A compilation sets the busy flag of the main channel (the process record's flags) directly,
// without a process name. A poll whose read failed is asked again; a gateway that cannot be read
// for UnreadablePolls polls in a row ends the run (GatewayUnreadable), never as "finished".
class NetworkCompilation : public QObject {
    Q_OBJECT
public:
    enum class Procedure { None, Compilation, Extension };
    enum class End {
        Finished,          // state 0 read twice in a row: the search follows
        Cancelled,         // state 3: the search follows
        ExtensionFailed,   // state 6: duplicate addresses, no search
        ConnectionClosed,  // the connection was closed while running: no search
        NotStarted,        // the gateway did not take the start: the model untouched, no search
        GatewayUnreadable  // registers 30/31 could not be read past the bound: no search
    };
    Q_ENUM(End)

    static constexpr std::uint8_t CommandRegister = 30;
    static constexpr std::uint8_t CountRegister = 31;
    static constexpr WinColour IdleCounterColour = 20303; // red = green = 79
    static constexpr Milliseconds PollInterval{500};
    static constexpr int LinkAttempts = 3;   // one register read, asked again when it failed
    static constexpr int UnreadablePolls = 6; // polls in a row without a read of 30 and 31

    // `runner` performs the exchanges (tests pass a scripted one); by default the gateway's registers.
    NetworkCompilation(NetworkModel& model, RegisterAccess& registers, ProcessRecord& process, DeviceSearch& search,
                       Clock& clock, Prompts& prompts, StatusLine& status,
                       procedure::ExchangeRunner* runner = nullptr, QObject* parent = nullptr);
    ~NetworkCompilation() override;

    // "Начать сбор сети" / "Начать расширение сети": the question, then the procedure begins
    // (running() from here on). askUser=false skips the question (the command line's --yes).
    // Returns whether it began: refused while one runs, declined, or not in a gateway mode. When
    // the gateway does not take the start command the run ends NotStarted (with a message, the
    // model untouched) before started() is emitted.
    bool startCompilation(bool askUser = true);
    bool startExtension(bool askUser = true);
    // The click on the counter: asks "Остановить сбор сети?"; on Yes the running procedure writes
    // 30 := 3 (with read-back) before its next poll, again at each poll until the gateway took it.
    // Without a running procedure (brisa-cli --cancel) the stop is written at once. askUser=false
    // skips the question. Returns whether the stop was confirmed (asked for, with a procedure).
    bool requestCancel(bool askUser = true);
    bool stopRequested() const { return stopRequested_; }

    // Runs the begun procedure on a worker thread (windows): the window thread never waits.
    void runInBackground();
    // Blocking: runs it to its end (command line, tests); in the background waits for its end.
    void runToEnd();
    // Blocking: one exchange; false once the procedure has ended.
    bool step();
    bool inBackground() const { return run_.inBackground(); }
    // The pause before each poll (PollInterval; tests of background runs shorten it).
    void setPollInterval(Milliseconds interval) { pollInterval_ = interval; }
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
    // A poll of registers 31 and 30 has ended and the procedure goes on (the command line's
    // progress line and elapsed time; also after a poll whose reads failed).
    void polled();
    // The procedure is over; for Finished and Cancelled the device search has been started.
    void ended(brisa::network::NetworkCompilation::End end);

private:
    bool gatewayMode() const;
    // Refuses a start while a procedure runs (with a message).
    bool refuseWhileRunning();
    bool launch(Procedure which);
    // The whole run: start, polls, stop, end.
    procedure::Procedure run(Procedure which);
    // Writes the start command; `taken` when the gateway took it, or (its answer lost) register
    // 30 shows the procedure running.
    procedure::Procedure writeStart(std::uint16_t command, bool& taken);
    // One register read, asked again (up to LinkAttempts) while it failed.
    procedure::Procedure readRegister(int reg, std::optional<int>& into);
    procedure::Procedure writeStop(bool& confirmed);
    // One poll; `over` once the procedure has ended.
    procedure::Procedure poll(bool& over, int& failedPolls);
    void showCount(int count);
    void begin(Procedure procedure);
    void end(End how);

    NetworkModel& model_;
    RegisterAccess& registers_;
    ProcessRecord& process_;
    DeviceSearch& search_;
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
    bool stopRequested_ = false;
    Milliseconds pollInterval_ = PollInterval;
    procedure::RegisterRunner ownRunner_;
    procedure::ProcedureRun run_;
};

} // namespace brisa::network
