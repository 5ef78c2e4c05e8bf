#pragma once

#include "core/emergency/EmergencyGear.h"
#include "core/emergency/TestLog.h"
#include "core/procedure/ExchangeRunner.h"
#include "core/procedure/ProcedureRun.h"

#include <QDateTime>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace brisa {

class DaliChannel;
class EmergencyPage;
class Prompts;
class StatusLine;

namespace network {
class NetworkModel;
}

// The controller of the page "Аварийное освещение". Every DALI job (the state of all units, the
// reading of one, a test start, stop, identification, a settings write with its read-back, a
// round of the test follow-up) is a core procedure run in the background through one
// ProcedureRun, one at a time under the main channel's busy flag, so the window never waits on the
// bus. A write and the identification go to the unit the pane shows, never to the list's
// selection. A duration test, and any test of a group or of all, asks first (default "Нет"). A
// started test is followed by reading the state of its units every few seconds; each unit's end
// goes into the page's journal, the status line and the test log.
class EmergencyPanel final : public QObject {
    Q_OBJECT
public:
    struct Services {
        network::NetworkModel& model;
        DaliChannel& channel;
        StatusLine& status;
        Prompts& prompts;
        std::function<int()> retries;
        // Whether the channel reaches a gateway now.
        std::function<bool()> connected;
    };
    EmergencyPanel(EmergencyPage& page, const Services& services, QObject* parent = nullptr);
    ~EmergencyPanel() override;

    void refresh();
    void choose(int address);
    void startTest(emergency::TestKind kind);
    void stop();
    void identify();
    void write();
    // One round of the follow-up now (the timer's tick).
    void pollFollowed();

    bool busy() const { return run_.active(); }
    // Waits (in a local event loop) until the job in the background has ended (tests).
    void waitIdle() { run_.runToEnd(); }
    int followedCount() const { return static_cast<int>(followed_.size()); }
    QTimer& pollTimer() { return poll_; }
    emergency::TestLog& log() { return log_; }
    // The follow-up's interval between rounds.
    static constexpr int PollMilliseconds = 3000;

private:
    struct Followed {
        int address;
        emergency::TestKind kind;
        QDateTime started;
        int silentRounds = 0;
        emergency::Reading reading;
    };
    // Starts a job unless one runs; `done` runs on the window thread at its end.
    bool begin(procedure::Procedure job, std::function<void()> done);
    std::optional<emergency::Target> chosenTarget(const QString& what);
    std::vector<int> unitsOf(const emergency::Target& target) const;
    procedure::Procedure refreshJob();
    procedure::Procedure writeJob(int address, std::vector<std::pair<int, int>> stores, bool& sent);
    procedure::Procedure pollJob();
    void finishRound();
    void showUnitNow();

    EmergencyPage& page_;
    Services s_;
    procedure::ChannelRunner runner_;
    procedure::ProcedureRun run_;
    std::function<void()> done_;
    QTimer poll_;
    emergency::TestLog log_;
    std::vector<int> units_;
    std::vector<emergency::Reading> readings_;
    emergency::Reading unit_;
    int unitAddress_ = 0;
    std::vector<Followed> followed_;
    bool sent_ = false;
};

} // namespace brisa
