#include "core/procedure/AsyncDriver.h"

#include "core/procedure/ExchangeRunner.h"

#include <QMetaObject>

namespace brisa::procedure {

AsyncDriver::AsyncDriver(ExchangeRunner& runner, QObject* parent) : QObject(parent), runner_(runner)
{
    worker_ = new QObject; // owned by the thread: deleted on the thread when it finishes
    worker_->moveToThread(&thread_);
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    thread_.setObjectName(QStringLiteral("dali-procedure"));
    thread_.start();
    pauseTimer_.setSingleShot(true);
    connect(&pauseTimer_, &QTimer::timeout, this, [this] { advance(DaliReply::sent()); });
}

AsyncDriver::~AsyncDriver()
{
    cancelled_ = true;
    pauseTimer_.stop();
    thread_.quit();
    thread_.wait();
}

bool AsyncDriver::start(Procedure procedure)
{
    if (running() || !procedure.valid())
        return false;
    procedure_ = std::move(procedure);
    cancelled_ = false;
    ++generation_;
    // A procedure may come already started, waiting for its first exchange.
    const bool pending = procedure_.hasPending() || procedure_.start();
    if (procedure_.takeProgressChange())
        emit progressChanged(procedure_.progress());
    if (!pending)
        end();
    else
        dispatch();
    return true;
}

void AsyncDriver::cancel()
{
    if (!running() || cancelled_)
        return;
    cancelled_ = true;
    if (pauseTimer_.isActive()) {
        pauseTimer_.stop();
        advance(DaliReply::of(DaliReply::Kind::Cancelled));
    }
}

void AsyncDriver::abandon()
{
    if (!running())
        return;
    pauseTimer_.stop();
    ++generation_;
    if (resuming_)
        retired_ = std::move(procedure_);
    else
        procedure_ = Procedure();
}

void AsyncDriver::dispatch()
{
    if (cancelled_) {
        // Answered at once, but through the event loop, so that a procedure that ignores
        // Cancelled still cannot spin the window thread.
        QMetaObject::invokeMethod(
            this,
            [this, generation = generation_] {
                if (generation == generation_)
                    advance(DaliReply::of(DaliReply::Kind::Cancelled));
            },
            Qt::QueuedConnection);
        return;
    }
    const Exchange& exchange = procedure_.pending();
    if (exchange.isWait()) {
        pauseTimer_.start(static_cast<int>(exchange.wait.count()));
        return;
    }
    QMetaObject::invokeMethod(
        worker_,
        [this, exchange, generation = generation_] {
            const DaliReply reply = runner_.run(exchange);
            // The driver waits for this thread in its destructor, so `this` is alive here; the
            // queued call below is dropped by Qt if the driver is gone by the time it runs.
            QMetaObject::invokeMethod(
                this,
                [this, reply, generation] {
                    if (generation == generation_)
                        advance(reply);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

void AsyncDriver::advance(const DaliReply& reply)
{
    if (!running())
        return;
    bool pending = false;
    resuming_ = true;
    try {
        pending = procedure_.resume(reply);
    } catch (...) {
        // A procedure that throws has ended; its job reports what it got (nothing more runs).
        pending = false;
        cancelled_ = true;
    }
    resuming_ = false;
    retired_ = Procedure();
    if (!running())
        return; // abandoned from inside
    if (procedure_.takeProgressChange())
        emit progressChanged(procedure_.progress());
    if (pending)
        dispatch();
    else
        end();
}

void AsyncDriver::end()
{
    const bool completed = !cancelled_;
    procedure_ = Procedure();
    emit finished(completed);
}

} // namespace brisa::procedure
