#pragma once

#include "core/network/DeviceReplacement.h"
#include "core/procedure/ExchangeRunner.h"
#include "core/procedure/ProcedureRun.h"

#include <QObject>

#include <functional>
#include <memory>

namespace brisa {
class Clock;
class DaliChannel;
class ProcessRecord;
class Prompts;
} // namespace brisa

namespace brisa::network {

// The window's run of a device replacement: under the operation lock ("Замена устройства", with
// its progress row and "Отмена"), its exchanges on a worker thread (runInBackground) or blocking
// (runToEnd, tests). ended() says when it is over; replacement() holds what it did.
class ReplacementJob : public QObject {
    Q_OBJECT
public:
    ReplacementJob(DaliChannel& channel, Clock& clock, Prompts& prompts, ProcessRecord& process,
                   std::function<int()> retries, QObject* parent = nullptr);
    ~ReplacementJob() override;

    // Takes the lock and starts with the plan; false when another job holds it.
    bool start(std::vector<profiles::ProfileRecord> plan);
    void runInBackground() { run_.runInBackground(); }
    void runToEnd() { run_.runToEnd(); }
    bool running() const { return running_; }
    const DeviceReplacement* replacement() const { return replacement_.get(); }

signals:
    void ended();

private:
    procedure::Procedure job();

    DaliChannel& channel_;
    Prompts& prompts_;
    ProcessRecord& process_;
    std::function<int()> retries_;
    procedure::ChannelRunner runner_;
    procedure::ProcedureRun run_;
    std::unique_ptr<DeviceReplacement> replacement_;
    bool running_ = false;
};

} // namespace brisa::network
