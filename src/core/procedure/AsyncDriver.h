#pragma once

#include "core/procedure/Procedure.h"

#include <QObject>
#include <QThread>
#include <QTimer>

namespace brisa::procedure {

class ExchangeRunner;

// Runs a procedure for a window: the procedure's code runs on the window's thread, each exchange
// on a worker thread of the driver, so the window thread never waits on the bus; a pause is a
// timer. progressChanged and finished arrive on the window's thread. cancel() lets the exchange
// in flight end (its reply still reaches the procedure) and answers every further exchange and
// pause with Cancelled, so the procedure ends at its next step.
class AsyncDriver final : public QObject {
    Q_OBJECT
public:
    explicit AsyncDriver(ExchangeRunner& runner, QObject* parent = nullptr);
    // Cancels a running procedure and waits for the exchange in flight.
    ~AsyncDriver() override;

    // Starts the procedure (or takes over one already started and waiting for its first
    // exchange); false (and nothing runs) while another one still runs.
    bool start(Procedure procedure);
    void cancel();
    // Drops the running procedure at once, without running any more of its code: the reply of
    // the exchange in flight is ignored when it comes. Use it before the objects the procedure
    // fills go away. No finished() follows.
    void abandon();
    bool running() const { return procedure_.valid(); }
    bool cancelling() const { return cancelled_; }
    const Progress& progress() const { return procedure_.progress(); }

signals:
    void progressChanged(const brisa::procedure::Progress& progress);
    // The procedure has ended; `completed` is false when it was cancelled.
    void finished(bool completed);

private:
    void advance(const DaliReply& reply);
    void dispatch();
    void end();

    ExchangeRunner& runner_;
    QThread thread_;
    QObject* worker_ = nullptr; // lives on thread_, deleted when it finishes
    QTimer pauseTimer_;
    Procedure procedure_;
    Procedure retired_; // abandoned from inside its own code: freed after it has returned
    bool cancelled_ = false;
    bool resuming_ = false;
    // Counts the procedures started: a reply of an abandoned one is recognised and ignored.
    unsigned generation_ = 0;
};

} // namespace brisa::procedure
