#pragma once

#include "core/procedure/ExchangeRunner.h"
#include "core/procedure/ProcedureRun.h"
#include "core/profiles/ProfileTasks.h"
#include "core/report/CommissioningReport.h"

#include <functional>
#include <optional>
#include <vector>

namespace brisa {
class DaliChannel;
class ProcessRecord;
class StatusLine;
} // namespace brisa

namespace brisa::network {
class NetworkModel;
}

namespace brisa::report {

// What the line pass needs of the program.
struct LineReportServices {
    const network::NetworkModel& model; // the devices to read (a device search has filled it)
    DaliChannel& channel;
    ProcessRecord& process;
    StatusLine& status;
    std::function<int()> retries; // attempts of the firmware reads
};

// The report's one pass over the line, written once as a procedure under the operation lock:
//   1. the gateway's register image (identity and settings);
//   2. every device's settings as the profile save reads them (SettingsReadout);
//   3. per device: the firmware (and the current colour of tunable-white gear) of a luminaire,
//      the sensor page's readout of a Quadris channel, the Photix page's readout.
// Progress after each unit; the progress row's "Отмена" (or a lost connection) is seen between
// units. brisa-cli and tests drive it blocking (step(), runToEnd()); the window runs it in the
// background (runInBackground(), then run().ended). An unanswered value stays empty (-1 or
// nullopt) and is printed as "--"; none is made up.
class LineReportPass {
public:
    enum class Outcome { Done, NoConnection, Busy, Cancelled };

    explicit LineReportPass(const LineReportServices& services);
    ~LineReportPass();
    LineReportPass(const LineReportPass&) = delete;
    LineReportPass& operator=(const LineReportPass&) = delete;

    // Takes the lock and starts; false when the pass ended at once (see outcome()).
    bool start(const QString& site);
    // Blocking: runs the next exchange; false once the pass has ended.
    bool step();
    void runToEnd();
    // Its exchanges on a worker thread, its code on this thread; run().ended says when it is over.
    void runInBackground();
    procedure::ProcedureRun& run() { return run_; }
    bool running() const { return running_; }
    std::optional<Outcome> outcome() const { return outcome_; }
    // Percent of the units done.
    int progress() const;
    // The report so far (whole after Outcome::Done).
    const CommissioningReport& report() const { return report_; }

private:
    // A device's extra reads after its settings.
    struct Extra {
        std::size_t index;
        int address;
        int type;
    };
    procedure::Procedure pass();
    procedure::Procedure readGateway();
    procedure::Procedure readLuminaire(std::size_t index, int address);
    procedure::Procedure readPhotix(std::size_t index, int address);
    // Tunable-white gear (type 8, or several types with the capability): its current colour.
    procedure::Procedure readColourTemperature(std::size_t index, int address, int attempts);
    // Emergency gear (type 1, or several types with type 1 among them): its failures and charge.
    procedure::Procedure readEmergency(std::size_t index, int address, int attempts);
    procedure::Procedure unitDone();
    void queueDeviceExtras();
    // True (and the pass ended Cancelled) when the user cancelled or the connection went.
    bool stopped();
    void finish(Outcome outcome);

    LineReportServices s_;
    profiles::SettingsReadout readout_;
    procedure::ChannelRunner runner_;
    procedure::ProcedureRun run_;
    CommissioningReport report_;
    std::vector<Extra> extras_;
    int units_ = 0;
    int unitsDone_ = 0;
    bool running_ = false;
    std::optional<Outcome> outcome_;
};

} // namespace brisa::report
