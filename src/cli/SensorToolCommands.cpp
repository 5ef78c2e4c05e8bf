/*
 * Implements three sensor commands that talk straight to an open DALI channel and print plain
 * lines or, for diagnosis, one compact JSON object. Diagnosis hands the work to SensorDiagnostics
 * and turns its verdict into the exit status. Calibration binds a QuadrisSensor to find the paired
 * light channel and runs LuxCalibration; when that fails it queries the channel's status to report
 * what the channel holds. Watching reads a motion or light channel again and again through the
 * tuning helpers. Each command returns 0 on full success and 1 otherwise, with the reason on the
 * error stream.
 */
#include "cli/SensorToolCommands.h"

#include "core/dali/DaliChannel.h"
#include "core/dali/DaliFrames.h"
#include "core/platform/Clock.h"
#include "core/sensors/QuadrisCodes.h"
#include "core/sensors/QuadrisSensor.h"
#include "core/sensors/SensorDiagnostics.h"
#include "core/sensors/SensorTuning.h"
#include "core/shell/OperationLock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <ostream>

namespace brisa::cli {
namespace {

using namespace brisa::sensors;

// Converts Qt strings so they can be written to the std::ostream members of Output.
std::string str(const QString& s) { return s.toStdString(); }

} // namespace

int runSensorDiagnose(DaliChannel& channel, int retries, int address, bool json, Output& io)
{
    // The retry count is captured by value and passed as a callable, so the diagnostics read the
    // same fixed count each time they ask.
    SensorDiagnostics diagnostics(channel, [retries] { return retries; });
    const auto d = diagnostics.diagnose(address);
    // An empty result is taken as no gateway connection: nothing else is printed and the exit
    // status is 1.
    if (!d) {
        io.err << "not connected to a gateway\n";
        return 1;
    }
    if (json) {
        QJsonArray parameters;
        for (const DiagnosticParameter& p : d->parameters) {
            // Parameters the device lacks are left out of both outputs. Those it has but that gave
            // no value still appear, as null in JSON or "--" in text.
            if (!p.present)
                continue;
            parameters.append(QJsonObject{{"name", p.name},
                                          {"value", p.value ? QJsonValue(*p.value) : QJsonValue()},
                                          {"failed", p.failed}});
        }
        const QJsonObject o{{"address", address},
                            {"device", d->device},
                            {"subtype", d->subtype},
                            {"firmware", d->firmware},
                            {"parameters", parameters},
                            {"errors", QJsonArray::fromStringList(d->errors)},
                            {"unanswered", QJsonArray::fromStringList(d->unanswered)},
                            {"result", d->verdictText()}};
        io.out << QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString() << '\n';
    } else {
        io.out << str(d->caption()) << '\n'
               << "device " << str(d->device) << '\n'
               << "subtype " << str(d->subtype) << '\n'
               << "firmware " << str(d->firmware) << '\n';
        for (const DiagnosticParameter& p : d->parameters) {
            if (!p.present)
                continue;
            io.out << str(p.name) << ' ' << (p.value ? std::to_string(*p.value) : std::string("--"))
                   << (p.failed ? " !" : "") << '\n';
        }
        for (const QString& e : d->errors)
            io.out << "error " << str(e) << '\n';
        for (const QString& name : d->unanswered)
            io.out << "no answer " << str(name) << '\n';
        io.out << str(d->verdictText()) << '\n';
    }
    // Only a passed verdict exits 0. Otherwise the first matching reason is reported, in this
    // order: the type could not be read, the device is not recognised, some values went
    // unanswered, or a generic failure.
    if (d->verdict() == DiagnosisVerdict::Passed)
        return 0;
    if (!d->type)
        io.err << "A" << address << ": the device type could not be read (" << str(d->typeProblem) << ")\n";
    else if (!d->recognised())
        io.err << "A" << address << " is no Quadris channel\n";
    else if (!d->unanswered.isEmpty())
        io.err << "A" << address << ": values did not answer: " << str(d->unanswered.join(QStringLiteral(", "))) << '\n';
    else
        io.err << "A" << address << ": the check did not pass\n";
    return 1;
}

int runSensorCalibrate(DaliChannel& channel, Clock& clock, int address, int maxLux, int minLux, Output& io)
{
    ProcessRecord process(channel.flags());
    QuadrisSensor sensor(channel, process);
    // Binding fills the sensor's record, including the address of its light channel, which the
    // calibration is then sent to.
    if (!sensor.bind(address)) {
        io.err << "no Quadris channel answers at A" << address << '\n';
        return 1;
    }
    const int light = sensor.record().lightAddress;
    // An address outside 0..MaxShortAddress, for example -1, means the light channel cannot be
    // addressed, so calibration is not attempted.
    if (light < 0 || light > dali::MaxShortAddress) {
        io.err << "the light channel of the sensor at A" << address << " has no short address\n";
        return 1;
    }
    io.out << "calibrating A" << light << ": maximum " << maxLux << " lx (level " << LuxCalibration::level(maxLux)
           << "), minimum " << minLux << " lx (level " << LuxCalibration::level(minLux) << ")\n";
    LuxCalibration calibration(channel, light, std::nullopt);
    if (calibration.run(clock, maxLux, minLux)) {
        io.out << str(QString::fromUtf8("Калибровка прошла успешно")) << '\n';
        return 0;
    }
    io.err << str(QString::fromUtf8("Ошибка калибровки")) << '\n';
    // The first step clears the channel's calibration: say what the channel holds now.
    DaliReply status;
    // Up to three single queries are made, stopping at the first reply that is not a failure.
    // status therefore holds that reply or the last failed one.
    for (int attempt = 0; attempt < 3; ++attempt) {
        status = channel.QueryOnce(light, dali::cmd::QueryStatus);
        if (!status.failed())
            break;
    }
    // A readable status is judged by its Calibrated bit. Without one, a bus fault is told apart
    // from any other failed reply, so the message says whether the bus or the device did not
    // answer.
    if (const auto bits = status.value())
        io.err << "A" << light
               << ((*bits & quadris_status::Calibrated) ? ": it still reports a calibration\n"
                                                        : ": not calibrated now (the old calibration was cleared)\n");
    else if (status.kind() == DaliReply::Kind::BusFault)
        io.err << "шина DALI неисправна во время отправки: whether A" << light << " is calibrated is not known\n";
    else
        io.err << "A" << light << " did not say whether it is calibrated (" << str(describeReply(status)) << ")\n";
    return 1;
}

int runSensorWatch(DaliChannel& channel, Clock& clock, int address, std::optional<int> count, Output& io)
{
    // A failed query gives an empty value, which matches neither type, so it is reported the same
    // way as a device that is not a Quadris channel.
    const auto type = channel.QueryOnce(address, dali::cmd::QueryDeviceType).value();
    if (type != MotionChannelType && type != LightChannelType) {
        io.err << "no Quadris channel answers at A" << address << '\n';
        return 1;
    }
    bool allAnswered = true;
    if (type == MotionChannelType) {
        MotionTuning tuning(channel, address);
        // The power-on level serves as the motion threshold. If it does not answer, tuning opens
        // with 0, but the threshold prints as "--" and no motion or quiet verdict is given.
        const auto threshold = answer(channel.QueryWithRetry(address, dali::cmd::QueryPowerOnLevel));
        tuning.open(threshold.value_or(0));
        tuning.close(); // nothing else runs in this process: the busy flag is not needed
        // With no count the loop never ends. With a count of 5 it takes five samples and sleeps
        // 100 ms before every sample but the first.
        for (int i = 0; !count || i < *count; ++i) {
            if (i > 0)
                clock.sleep(Milliseconds(100));
            const auto sample = tuning.sample();
            // An unanswered sample sets the exit status to 1, but the loop goes on, so later
            // samples still print.
            if (!sample) {
                allAnswered = false;
                io.out << "no answer" << std::endl;
                continue;
            }
            io.out << "level " << *sample << " noise "
                   << (tuning.noise() ? std::to_string(*tuning.noise()) : std::string("--")) << " threshold "
                   << (threshold ? std::to_string(*threshold) : std::string("--"));
            // A motion or quiet verdict is printed only when both the noise estimate and the
            // threshold are known.
            if (tuning.noise() && threshold)
                io.out << (tuning.isMotion(*sample) ? " motion" : " quiet");
            io.out << std::endl;
        }
    } else {
        // Uncalibrated, the channel reports its raw reading rather than lux / 4.
        const auto status = answer(channel.QueryWithRetry(address, dali::cmd::QueryStatus));
        // A status that does not answer counts as uncalibrated, so readings print as raw values.
        const bool calibrated = status && (*status & quadris_status::Calibrated);
        LightTuning tuning(channel, address);
        for (int i = 0; !count || i < *count; ++i) {
            if (i > 0)
                clock.sleep(Milliseconds(350));
            if (!tuning.update()) {
                allAnswered = false;
                io.out << "no answer" << std::endl;
                continue;
            }
            if (calibrated)
                io.out << "illuminance " << str(LightTuning::luxText(*tuning.value()))
                       << (tuning.tooBright() ? " too bright" : "") << std::endl;
            else
                io.out << "raw " << *tuning.value() << " (not calibrated)" << std::endl;
        }
    }
    return allAnswered ? 0 : 1;
}

} // namespace brisa::cli
