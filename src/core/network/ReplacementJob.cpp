/*
 * Runs a DeviceReplacement as a coroutine procedure over the main DALI channel, with start()
 * refusing while a job runs or the channel is busy, then marking the process record and building
 * the replacement; job() waits for it, clears the record and emits ended().
 */
#include "core/network/ReplacementJob.h"

#include "core/dali/DaliChannel.h"
#include "core/shell/OperationLock.h"

namespace brisa::network {

ReplacementJob::ReplacementJob(DaliChannel& channel, Clock& clock, Prompts& prompts, ProcessRecord& process,
                               std::function<int()> retries, QObject* parent)
    : QObject(parent), channel_(channel), prompts_(prompts), process_(process), retries_(std::move(retries)),
      runner_(channel, &clock), run_(runner_)
{
    // Each progress step is copied to the process record, and a cancel asked for there is passed
    // on to the run.
    connect(&run_, &procedure::ProcedureRun::progressChanged, this, [this](const procedure::Progress& p) {
        process_.setProgress(p.percent());
        if (process_.cancelRequested())
            run_.cancel();
    });
}

// The run is dropped before its members go, so the coroutine never outlives the replacement it
// awaits.
ReplacementJob::~ReplacementJob() { run_.drop(); }

bool ReplacementJob::start(std::vector<profiles::ProfileRecord> plan)
{
    if (running_ || channel_.IsBusy())
        return false;
    running_ = true;
    process_.setProcess(true, QString::fromUtf8(texts::ReplaceProcess), true);
    // With no retry source, each exchange is tried 3 times.
    replacement_ = std::make_unique<DeviceReplacement>(std::move(plan), prompts_, retries_ ? retries_() : 3);
    run_.begin(job());
    return true;
}

procedure::Procedure ReplacementJob::job()
{
    // The record is cleared and ended() emitted only after the replacement has finished, so
    // listeners can read replacement() at once.
    co_await replacement_->run();
    running_ = false;
    process_.setProcess(false, QString(), false);
    emit ended();
}

} // namespace brisa::network
