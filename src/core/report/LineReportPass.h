#pragma once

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

// The report's one pass over the line, one step at a time under the operation lock so that a
// window keeps painting and "Отмена" is seen between steps:
//   1. the gateway's register image (identity and settings);
//   2. every device's settings as the profile save reads them (SettingsReadout, one query a step);
//   3. per device: the firmware of a luminaire, the sensor page's readout of a Quadris channel,
//      the Photix page's readout (one of its steps a step).
// An unanswered value stays empty (-1 or nullopt) and is printed as "--"; none is made up.
class LineReportPass {
public:
    enum class Outcome { Done, NoConnection, Busy, Cancelled };

    explicit LineReportPass(const LineReportServices& services);
    ~LineReportPass();

    // Takes the lock and starts; false when the pass ended at once (see outcome()).
    bool start(const QString& site);
    // Runs the next step; false once the pass has ended.
    bool step();
    void runToEnd();
    bool running() const { return running_; }
    std::optional<Outcome> outcome() const { return outcome_; }
    // Percent of the steps done.
    int progress() const;
    // The report so far (whole after Outcome::Done).
    const CommissioningReport& report() const { return report_; }

private:
    void readGateway();
    void queueDeviceExtras();
    // Tunable-white gear (type 8, or several types with the capability): its current colour.
    void readColourTemperature(ReportDevice& device, int address, int attempts);
    void finish(Outcome outcome);

    LineReportServices s_;
    profiles::SettingsReadout readout_;
    CommissioningReport report_;
    std::vector<std::function<void()>> extras_;
    std::size_t nextExtra_ = 0;
    bool gatewayRead_ = false;
    int settingsSteps_ = 0;
    int settingsDone_ = 0;
    bool running_ = false;
    std::optional<Outcome> outcome_;
};

} // namespace brisa::report
