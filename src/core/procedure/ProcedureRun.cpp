/*
 * Runs one procedure at a time, either blocking or in the background. In blocking mode, step()
 * hands each pending exchange to the ExchangeRunner and feeds the reply back. In background mode,
 * the procedure moves into an AsyncDriver, whose signals are forwarded as this object's own. A
 * procedure that has ended is moved into retired_ instead of being destroyed at once, so its frame
 * outlives any slot it is still running in.
 */
#include "core/procedure/ProcedureRun.h"

#include "core/procedure/AsyncDriver.h"
#include "core/procedure/ExchangeRunner.h"

#include <QEventLoop>

namespace brisa::procedure {

ProcedureRun::ProcedureRun(ExchangeRunner& runner, QObject* parent) : QObject(parent), runner_(runner) {}

ProcedureRun::~ProcedureRun() = default;

// Dropping first abandons a background driver and retires the old frame. A procedure that ends
// before its first exchange emits ended() at once. An exception from the procedure comes out of
// start().
void ProcedureRun::begin(Procedure procedure)
{
    drop();
    cancelled_ = false;
    procedure_ = std::move(procedure);
    const bool pending = procedure_.start();
    if (procedure_.takeProgressChange())
        emit progressChanged(procedure_.progress());
    if (!pending) {
        retired_ = std::move(procedure_);
        emit ended();
    }
}

void ProcedureRun::drop()
{
    // After runInBackground() procedure_ is already empty, so the move below only frees the
    // previously retired frame.
    if (inBackground())
        driver_->abandon(); // no more of its code runs; the reply in flight is ignored
    // The procedure may be the caller (a slot of its own signals): it is freed later.
    retired_ = std::move(procedure_);
}

bool ProcedureRun::active() const { return procedure_.hasPending() || inBackground(); }

bool ProcedureRun::inBackground() const { return driver_ && driver_->running(); }

bool ProcedureRun::step()
{
    if (inBackground())
        return waitInBackground(false);
    if (!procedure_.hasPending())
        return false;
    // Once cancelled, the runner is not called at all; the procedure receives a Cancelled reply
    // and decides for itself how to end.
    const DaliReply reply =
        cancelled_ ? DaliReply::of(DaliReply::Kind::Cancelled) : runner_.run(procedure_.pending());
    const bool pending = procedure_.resume(reply);
    if (procedure_.takeProgressChange())
        emit progressChanged(procedure_.progress());
    if (!pending) {
        retired_ = std::move(procedure_);
        emit ended();
    }
    return pending;
}

void ProcedureRun::runToEnd()
{
    // In the background each step() returns at the next progress report, so this loops until
    // ended() clears inBackground().
    while (step()) {
    }
}

void ProcedureRun::runInBackground()
{
    // A procedure that has ended or never started has nothing to hand over.
    if (inBackground() || !procedure_.hasPending())
        return;
    // The driver is made and connected once, so its signals are forwarded only once on later runs.
    if (!driver_) {
        driver_ = std::make_unique<AsyncDriver>(runner_);
        connect(driver_.get(), &AsyncDriver::progressChanged, this, &ProcedureRun::progressChanged);
        connect(driver_.get(), &AsyncDriver::finished, this, &ProcedureRun::ended);
    }
    driver_->start(std::move(procedure_));
    // A cancel() issued before the handover still reaches the driver.
    if (cancelled_)
        driver_->cancel();
}

void ProcedureRun::cancel()
{
    cancelled_ = true;
    if (inBackground())
        driver_->cancel();
}

bool ProcedureRun::waitInBackground(bool toTheEnd)
{
    QEventLoop loop;
    const auto quit = [&loop] { loop.quit(); };
    QMetaObject::Connection progress;
    if (!toTheEnd)
        progress = connect(this, &ProcedureRun::progressChanged, &loop, quit);
    const auto end = connect(this, &ProcedureRun::ended, &loop, quit);
    // Runs this thread's events, so the driver's signals arrive while the caller waits; the loop
    // quits on the next progress report (unless toTheEnd) or on ended().
    loop.exec();
    disconnect(progress);
    disconnect(end);
    return inBackground();
}

} // namespace brisa::procedure
