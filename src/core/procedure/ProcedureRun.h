#pragma once

#include "core/procedure/Procedure.h"

#include <QObject>

#include <memory>

namespace brisa::procedure {

class AsyncDriver;
class ExchangeRunner;

// One running procedure of a long job, driven either way: blocking, one exchange at a time
// (step(), runToEnd(): brisa-cli, tests), or in the background (runInBackground(): windows),
// where step() and runToEnd() wait for it in a local event loop. The job object (search, save,
// load...) owns one and restarts it with begin().
class ProcedureRun final : public QObject {
    Q_OBJECT
public:
    explicit ProcedureRun(ExchangeRunner& runner, QObject* parent = nullptr);
    ~ProcedureRun() override;

    // Takes the procedure and runs it up to its first exchange. A run still going is dropped.
    void begin(Procedure procedure);
    // Drops the procedure without running any more of its code (in the background the reply in
    // flight is ignored), so the objects it fills may go. Safe to call from inside the procedure
    // itself: its frame is freed after it has returned.
    void drop();

    // Blocking: performs the pending exchange; false once the procedure has ended. In the
    // background: waits for the next progress report or the end.
    bool step();
    // Blocking: runs the procedure to its end. In the background: waits for its end.
    void runToEnd();
    // Hands the procedure to a worker-thread driver; its code keeps running on this thread.
    void runInBackground();
    // Every further exchange of the procedure gets Cancelled (the one in flight ends first).
    void cancel();

    bool active() const;
    bool inBackground() const;
    bool cancelled() const { return cancelled_; }

signals:
    // The procedure reported progress (both ways of running).
    void progressChanged(const brisa::procedure::Progress& progress);
    // The procedure has ended (both ways of running).
    void ended();

private:
    bool waitInBackground(bool toTheEnd);

    ExchangeRunner& runner_;
    Procedure procedure_;
    Procedure retired_;
    std::unique_ptr<AsyncDriver> driver_;
    bool cancelled_ = false;
};

} // namespace brisa::procedure
