/*
 * Implements the "emergency" command for self-contained emergency luminaires. The log subcommand
 * reads the local test log without a connection. Every other subcommand has its options read, its
 * link opened by the NetworkLinkOpener and its positionals checked, and then runs inside a
 * Session. Session ties one DaliChannel to a network subsystem, used for the device search, and to
 * a ChannelRunner that runs emergency procedures to completion one after another. The run
 * functions turn readings and send results into lines on stdout, reasons on stderr and exit 0 or
 * 1, bad arguments throw UsageError, and test --wait stores each result in the TestLog.
 */
#include "cli/EmergencyCommands.h"

#include "cli/ConnectionOptions.h"
#include "cli/ErrorStatus.h"
#include "core/dali/DaliChannel.h"
#include "core/emergency/EmergencyGear.h"
#include "core/emergency/TestLog.h"
#include "core/link/RegisterAccess.h"
#include "core/network/NetworkSubsystem.h"
#include "core/platform/Clock.h"
#include "core/procedure/BlockingDriver.h"
#include "core/procedure/ExchangeRunner.h"
#include "core/shell/OperationLock.h"

#include <QDateTime>
#include <QFile>

#include <algorithm>
#include <iterator>
#include <ostream>

namespace brisa::cli {

namespace {

using namespace emergency;

// Help text of the emergency command; registration appends a newline and the connection options'
// usage.
const char* const EmergencyUsage =
    "usage: brisa-cli emergency list CONNECTION\n"
    "       brisa-cli emergency status ADDR CONNECTION\n"
    "       brisa-cli emergency test function|duration (--addr A|--group G|--all) [--wait] [--yes] CONNECTION\n"
    "       brisa-cli emergency stop (--addr A|--group G|--all) CONNECTION\n"
    "       brisa-cli emergency identify ADDR CONNECTION\n"
    "       brisa-cli emergency set ADDR [--level L] [--function-interval DAYS] [--duration-interval WEEKS]\n"
    "                               [--prolong N] CONNECTION\n"
    "       brisa-cli emergency log [--csv FILE]\n"
    "  Self-contained emergency luminaires (DALI device type 1).\n"
    "  list: a line per emergency unit found by the device search (A40 battery 100 % failures none).\n"
    "  status: mode, features, failures, status, battery, rated duration, levels and test times of one unit.\n"
    "  test: starts a function or a duration test; a duration test asks first unless --yes (it drains\n"
    "        the batteries for hours). --wait follows it and prints a line per unit when its result is\n"
    "        read (A40 function test: passed); progress goes to stderr; the results go into the test log.\n"
    "        Exit 0 when every unit's result was read, 1 otherwise.\n"
    "  stop: stops running tests.  identify: the unit shows itself.\n"
    "  set: emergency level 1..254, function test interval 0..255 days, duration test interval 0..97\n"
    "       weeks, prolong time 0..255 (30-second units); read back after the write.\n"
    "  log: the test log (emergency-log.sqlite in the data folder); --csv writes it as a CSV file.";

// Streams a QString into Output's std::ostream members via toStdString, for use in this file only.
std::ostream& operator<<(std::ostream& out, const QString& text) { return out << text.toStdString(); }

// Member order fixes construction order. store and prompts come before channel, which takes them,
// and channel and process come before net and runner, which use them. Both retry lambdas capture a
// copy of the parameter's retry count, so a later change to link.retries is not seen.
struct Session {
    Session(const NetworkLink& link, Clock& clock, Output& io)
        : link(link)
        , clock(clock)
        , prompts(io.err)
        , status(io.err)
        , channel(*link.access, prompts, store, [r = link.retries] { return r; })
        , process(channel.flags())
        , net({*link.access, channel, process, clock, prompts, status, [r = link.retries] { return r; }})
        , runner(channel, &clock)
    {
        // When the pace hook is present, it is applied once the channel exists and before any
        // procedure runs.
        if (link.paceChannel)
            link.paceChannel(channel);
    }
    NetworkLink link;
    Clock& clock;
    StreamPrompts prompts;
    ErrorStatus status;
    EmptyOfflineStore store;
    DaliChannel channel;
    ProcessRecord process;
    network::NetworkSubsystem net;
    procedure::ChannelRunner runner;

    // Runs a procedure to its end through a BlockingDriver over runner and forwards progress when
    // a sink is given; results come back through the procedure's own out-parameters.
    void run(procedure::Procedure p, const procedure::BlockingDriver::ProgressSink& progress = {})
    {
        procedure::BlockingDriver(runner).run(std::move(p), progress);
    }

    // The emergency units found by a device search; nullopt (said on stderr) when the search
    // did not read the whole line.
    std::optional<std::vector<int>> units(Output& io)
    {
        // The search must start and then run to its end; an incomplete search is refused rather
        // than giving a short list. The present addresses and their device types then go to
        // selectEmergencyUnits, which fills found.
        if (!net.search.start())
            return std::nullopt;
        net.search.runToEnd();
        if (!net.search.complete()) {
            io.err << "the device search did not read the whole line\n";
            return std::nullopt;
        }
        std::vector<std::pair<int, int>> devices;
        for (int a : net.model.presentAddresses())
            devices.emplace_back(a, net.model.device(a).type);
        std::vector<int> found;
        run(selectEmergencyUnits(devices, link.retries, found));
        return found;
    }

    // Runs only the state fetch for one unit, not the full reading that status uses.
    Reading state(int address)
    {
        Reading r;
        run(EmergencyGear(address, link.retries).fetchState(r));
        return r;
    }
};

bool gatewayMode(const RegisterAccess& access)
{
    const ConnectionMode m = access.mode();
    return m == ConnectionMode::Tcp || m == ConnectionMode::Rtu || m == ConnectionMode::Usb;
}

int address(const QStringList& p, Output&)
{
    if (p.size() != 1)
        throw UsageError("one ADDR is needed");
    // Exactly one positional is accepted: a short address 0..63.
    return static_cast<int>(parseNumber(p[0], 0, 63, QStringLiteral("ADDR")));
}

// --addr A, --group G or --all: exactly one.
Target takeTarget(Args& args)
{
    // Ranges are 0..63 for a unit and 0..15 for a group; Args::number rejects values outside them.
    const auto a = args.number(QStringLiteral("--addr"), 0, 63);
    const auto g = args.number(QStringLiteral("--group"), 0, 15);
    const bool all = args.flag(QStringLiteral("--all"));
    if ((a ? 1 : 0) + (g ? 1 : 0) + (all ? 1 : 0) != 1)
        throw UsageError("give exactly one of --addr A, --group G, --all");
    if (a)
        return Target::unit(static_cast<int>(*a));
    if (g)
        return Target::group(static_cast<int>(*g));
    return Target::all();
}

// A unit whose state was not read gets a "no answer" line. The battery charge byte is scaled to a
// rounded percentage with 254 meaning 100 %: for example 127 gives (12700 + 127) / 254 = 50 %. 255
// shows as unknown, an unread charge shows as "--", and an empty failure list prints as none.
QString listLine(int address, const Reading& r)
{
    if (!r.stateRead())
        return QStringLiteral("A%1 emergency no answer").arg(address);
    const QStringList failures = failureWords(*r.failure, true);
    const QString charge = r.batteryCharge ? (*r.batteryCharge == 255 ? QStringLiteral("unknown")
                                                                       : QStringLiteral("%1 %").arg((*r.batteryCharge * 100 + 127) / 254))
                                           : QStringLiteral("--");
    return QStringLiteral("A%1 emergency battery %2 failures %3")
        .arg(address)
        .arg(charge, failures.isEmpty() ? QStringLiteral("none") : failures.join(QStringLiteral(", ")));
}

int runList(Session& s, Output& io)
{
    // An incomplete search ends with exit 1 before any unit is read.
    const auto units = s.units(io);
    if (!units)
        return 1;
    // Units are read one by one and each gets a line; the exit code is 0 only when every state was
    // read. An empty line still exits 0, with a note on stderr.
    bool whole = true;
    for (int a : *units) {
        const Reading r = s.state(a);
        whole = whole && r.stateRead();
        io.out << listLine(a, r) << '\n';
        if (!r.stateRead())
            io.err << "A" << a << ": no answer from the emergency unit\n";
    }
    if (units->empty())
        io.err << "no emergency units on the line\n";
    return whole ? 0 : 1;
}

// An absent value shows as "--"; otherwise the number is followed by the unit suffix, so 7 with "
// days" gives "7 days".
QString optionalNumber(const std::optional<int>& v, const QString& unit = QString())
{
    return v ? QString::number(*v) + unit : QStringLiteral("--");
}

// Shows a status byte as two lower-case hex digits followed by the words its texts function gives
// for it, so 5 gives "0x05" and then the words. No words gives a fixed placeholder, and an unread
// byte gives "--".
QString bits(const std::optional<int>& byte, QStringList (*texts)(int))
{
    if (!byte)
        return QStringLiteral("--");
    const QStringList t = texts(*byte);
    return QStringLiteral("0x%1 %2")
        .arg(*byte, 2, 16, QLatin1Char('0'))
        .arg(t.isEmpty() ? QStringLiteral("(нет)") : t.join(QStringLiteral(", ")));
}

int runStatus(Session& s, int a, Output& io)
{
    Reading r;
    // fetchReading reads the whole set printed below; if the state was not read, the unit counts
    // as absent.
    s.run(EmergencyGear(a, s.link.retries).fetchReading(r));
    if (!r.stateRead()) {
        io.err << "A" << a << ": no answer from an emergency unit\n";
        return 1;
    }
    io.out << "A" << a << " emergency unit\n"
           << "mode: " << bits(r.mode, modeTexts) << '\n'
           << "features: " << bits(r.features, featureTexts) << '\n'
           << "failures: " << bits(r.failure, failureTexts) << '\n'
           << "status: " << bits(r.status, statusTexts) << '\n'
           << "battery: " << chargeText(r.batteryCharge) << '\n'
           << "rated duration: " << minutesText(r.ratedDuration) << '\n'
           << "duration test result: " << minutesText(r.durationResult) << '\n'
           << "emergency level: " << optionalNumber(r.emergencyLevel) << " (" << optionalNumber(r.emergencyMin) << ".."
           << optionalNumber(r.emergencyMax) << ")\n"
           << "next function test: " << nextTestText(r.nextFunctionTest) << '\n'
           << "next duration test: " << nextTestText(r.nextDurationTest) << '\n'
           << "function test interval: " << optionalNumber(r.functionInterval, QStringLiteral(" days")) << '\n'
           << "duration test interval: " << optionalNumber(r.durationInterval, QStringLiteral(" weeks")) << '\n'
           << "prolong time: " << optionalNumber(r.prolongTime, QStringLiteral(" x 30 s")) << '\n';
    // A value that did not answer is shown as "--" and the command fails.
    const std::optional<int>* values[] = {&r.features, &r.batteryCharge, &r.ratedDuration, &r.durationResult,
                                          &r.emergencyLevel, &r.emergencyMin, &r.emergencyMax, &r.nextFunctionTest,
                                          &r.nextDurationTest, &r.functionInterval, &r.durationInterval, &r.prolongTime};
    // mode, failure and status are not in this list; all twelve listed values must have answered
    // for exit 0.
    const bool whole = std::all_of(std::begin(values), std::end(values), [](const std::optional<int>* v) { return v->has_value(); });
    if (!whole) {
        io.err << "A" << a << ": some values did not answer (shown as --)\n";
        return 1;
    }
    return 0;
}

int runTest(Session& s, TestKind kind, const Target& target, bool wait, bool yes, Output& io)
{
    // A duration test without --yes is refused before anything is sent.
    if (kind == TestKind::Duration && !yes) {
        io.err << "A duration test drains the batteries of " << target.word()
               << " for hours; the luminaires give no emergency light until they have recharged.\n"
                  "add --yes to start it\n";
        return 1;
    }
    std::vector<int> units;
    // Only --wait needs the unit list. A unit target is followed as given, without a search. A
    // group or all target runs the search and keeps the matching units; for example group 3 keeps
    // a unit whose groups mask has bit 3 (0x0008) set.
    if (wait) {
        if (target.kind == Target::Kind::Unit) {
            units = {target.number};
        } else {
            const auto found = s.units(io);
            if (!found)
                return 1;
            for (int a : *found)
                if (target.kind == Target::Kind::All || (s.net.model.device(a).groups >> target.number) & 1u)
                    units.push_back(a);
            if (units.empty()) {
                io.err << "no emergency units in " << target.word() << '\n';
                return 1;
            }
        }
    }
    // The start time is taken before the frames go out, and every record of this test shares it.
    const QDateTime started = QDateTime::currentDateTime();
    bool sent = false;
    s.run(startTest(target, kind, sent));
    if (!sent) {
        io.err << "the gateway did not take the frames of START " << testKindWord(kind).toUpper() << " TEST\n";
        return 1;
    }
    if (!wait) {
        io.out << testKindWord(kind) << " test started: " << target.word() << '\n';
        return 0;
    }
    TestLog log;
    // A log that cannot open is reported, but the test is still followed; its results are then not
    // stored.
    if (!log.open())
        io.err << log.problem() << '\n';
    int read = 0;
    FollowOptions options;
    options.attempts = s.link.retries;
    // A function test ends within minutes; a duration test within the rated duration (at most
    // 8.5 hours) and the time a unit may wait to start it.
    options.maxRounds = kind == TestKind::Function ? 200 : 20000;
    std::vector<int> finishedUnits;
    s.run(followTest(units, kind, options,
                     [&](int address, const TestResult& result, const Reading& reading) {
                         io.out << "A" << address << ' ' << testKindWord(kind) << " test: " << resultWord(kind, result)
                                << '\n';
                         io.out.flush();
                         finishedUnits.push_back(address);
                         if (result.outcome == TestOutcome::Passed || result.outcome == TestOutcome::Failed)
                             ++read;
                         TestRecord record;
                         record.address = address;
                         record.kind = kind;
                         record.started = started;
                         record.ended = QDateTime::currentDateTime();
                         record.result = result;
                         record.batteryCharge = reading.batteryCharge;
                         record.durationResult = reading.durationResult;
                         record.failure = reading.failure;
                         if (result.outcome != TestOutcome::NoAnswer)
                             s.run(fetchSerial(address, record.serial));
                         if (log.isOpen() && !log.add(record))
                             io.err << log.problem() << '\n';
                     }),
          [&](const procedure::Progress& p) { io.err << p.text << '\n'; });
    // Units the callback never reported get a "no result" line; the exit code is 0 only when the
    // Passed and Failed results equal the number of units.
    for (int a : units)
        if (std::find(finishedUnits.begin(), finishedUnits.end(), a) == finishedUnits.end())
            io.out << "A" << a << ' ' << testKindWord(kind) << " test: no result\n";
    return read == static_cast<int>(units.size()) ? 0 : 1;
}

// Sends one command to the target and reports only whether the gateway took the frames; nothing is
// read back.
int runSimple(Session& s, const Target& target, int command, const char* what, Output& io)
{
    bool sent = false;
    s.run(sendCommand(target, command, sent));
    if (!sent) {
        io.err << "the gateway did not take the frames of " << what << '\n';
        return 1;
    }
    io.out << what << " sent: " << target.word() << '\n';
    return 0;
}

struct Settings {
    std::optional<int> level, functionInterval, durationInterval, prolong;
    // True when no setting was given, which set rejects as a usage error.
    bool empty() const { return !level && !functionInterval && !durationInterval && !prolong; }
};

// Each given setting is stored and then read back with its own query. A failure is reported and
// the remaining settings are still tried, so the exit code is 0 only when every given setting
// reads back as written. The order is level, function interval, duration interval, prolong time.
int runSet(Session& s, int a, const Settings& set, Output& io)
{
    const Target target = Target::unit(a);
    EmergencyGear gear(a, s.link.retries);
    bool ok = true;
    const auto store = [&](int command, std::optional<int> value, const char* name, auto readBack) {
        if (!value)
            return;
        bool sent = false;
        s.run(storeValue(target, command, *value, sent));
        if (!sent) {
            io.err << "A" << a << ": the gateway did not take the frames of " << name << '\n';
            ok = false;
            return;
        }
        std::optional<int> back;
        s.run(readBack(back));
        // The optional comparison also fails when the read-back got no answer, which is shown as
        // "--".
        if (back != value) {
            io.err << "A" << a << ": " << name << " reads back as " << optionalNumber(back) << ", not " << *value << '\n';
            ok = false;
            return;
        }
        io.out << "A" << a << ' ' << name << ' ' << *value << '\n';
    };
    store(ecmd::StoreDtrAsEmergencyLevel, set.level, "emergency level",
          [&](std::optional<int>& into) { return gear.fetchByte(ecmd::QueryEmergencyLevel, into); });
    store(ecmd::StoreFunctionTestInterval, set.functionInterval, "function test interval",
          [&](std::optional<int>& into) { return gear.fetchTiming(TimingSelector::FunctionTestInterval, into); });
    store(ecmd::StoreDurationTestInterval, set.durationInterval, "duration test interval",
          [&](std::optional<int>& into) { return gear.fetchTiming(TimingSelector::DurationTestInterval, into); });
    store(ecmd::StoreProlongTime, set.prolong, "prolong time",
          [&](std::optional<int>& into) { return gear.fetchTiming(TimingSelector::ProlongTime, into); });
    return ok ? 0 : 1;
}

int runLog(std::optional<QString> csv, Output& io)
{
    TestLog log;
    if (!log.open()) {
        io.err << log.problem() << '\n';
        return 1;
    }
    const auto records = log.records();
    // The problem text is checked again after records(), so a failure while reading the records
    // ends with exit 1 instead of printing an empty or partial log.
    if (!log.problem().isEmpty()) {
        io.err << log.problem() << '\n';
        return 1;
    }
    if (csv) {
        QFile file(*csv);
        const QByteArray bytes = testLogCsv(records);
        // The CSV is built in full first; a failed open, a short write or a failed flush each give
        // one error line with Qt's error text.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush()) {
            io.err << "cannot write " << *csv << ": " << file.errorString() << '\n';
            return 1;
        }
        io.out << records.size() << " result(s) written to " << *csv << '\n';
        return 0;
    }
    // Without --csv, each record becomes one line with its end time, kind, result, battery cell
    // and, when known, the serial.
    for (const TestRecord& r : records)
        io.out << "A" << r.address << ' ' << r.ended.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) << ' '
               << testKindWord(r.kind) << " test: " << resultWord(r.kind, r.result) << " battery "
               << chargeCell(r) << (r.serial.isEmpty() ? QString() : QStringLiteral(" serial ") + r.serial) << '\n';
    return 0;
}

} // namespace

// Order matters here. log is handled first because it needs no link. The options of test, stop and
// set are read, and an unknown subcommand is rejected, before the opener consumes the connection
// options. Positionals are checked only after finish, so usage errors found at that point are
// thrown after the link is already open.
int runEmergencyCommand(const QStringList& arguments, const NetworkLinkOpener& opener, Clock& clock, Output& io)
{
    if (arguments.isEmpty())
        throw UsageError("an emergency command is missing");
    const QString sub = arguments.front();
    Args args(arguments.mid(1));
    if (sub == QLatin1String("log")) {
        const auto csv = args.option(QStringLiteral("--csv"));
        args.finish();
        if (!args.positionals().isEmpty())
            throw UsageError("log takes no arguments");
        return runLog(csv, io);
    }
    std::optional<Target> target;
    std::optional<TestKind> kind;
    bool wait = false, yes = false;
    Settings set;
    if (sub == QLatin1String("test")) {
        wait = args.flag(QStringLiteral("--wait"));
        yes = args.flag(QStringLiteral("--yes"));
        target = takeTarget(args);
    } else if (sub == QLatin1String("stop")) {
        target = takeTarget(args);
    } else if (sub == QLatin1String("set")) {
        // Reads an optional numeric option within its range and narrows it to int.
        const auto n = [&](const char* name, int lo, int hi) {
            const auto v = args.number(QString::fromLatin1(name), lo, hi);
            return v ? std::optional<int>(static_cast<int>(*v)) : std::nullopt;
        };
        set.level = n("--level", 1, 254);
        set.functionInterval = n("--function-interval", 0, 255);
        set.durationInterval = n("--duration-interval", 0, 97);
        set.prolong = n("--prolong", 0, 255);
        if (set.empty())
            throw UsageError("set needs at least one setting to change");
    } else if (sub != QLatin1String("list") && sub != QLatin1String("status") && sub != QLatin1String("identify")) {
        throw UsageError(QStringLiteral("unknown emergency command '%1'").arg(sub).toStdString());
    }
    auto link = opener(args, io);
    if (!link)
        return 1;
    args.finish();
    QStringList p = args.positionals();
    if (sub == QLatin1String("test")) {
        if (p.size() != 1 || (p[0] != QLatin1String("function") && p[0] != QLatin1String("duration")))
            throw UsageError("test needs function or duration");
        // The test kind is the only positional, and p is then cleared so the no-extra-arguments
        // check below passes.
        kind = p[0] == QLatin1String("function") ? TestKind::Function : TestKind::Duration;
        p.clear();
    }
    if ((sub == QLatin1String("list") || sub == QLatin1String("stop") || sub == QLatin1String("test")) && !p.isEmpty())
        throw UsageError("unexpected argument " + p.front().toStdString());
    // status, identify and set need one ADDR; the other subcommands leave a at 0 and never read
    // it.
    const int a = (sub == QLatin1String("status") || sub == QLatin1String("identify") || sub == QLatin1String("set"))
        ? address(p, io)
        : 0;
    // Checked once every argument is valid and before the Session builds a channel on the link.
    if (!gatewayMode(*link->access)) {
        io.err << "not connected to a gateway\n";
        return 1;
    }
    // One session serves the whole command; each branch returns its own exit code, and set is the
    // remaining case.
    Session s(*link, clock, io);
    if (sub == QLatin1String("list"))
        return runList(s, io);
    if (sub == QLatin1String("status"))
        return runStatus(s, a, io);
    if (sub == QLatin1String("test"))
        return runTest(s, *kind, *target, wait, yes, io);
    if (sub == QLatin1String("stop"))
        return runSimple(s, *target, ecmd::StopTest, "STOP TEST", io);
    if (sub == QLatin1String("identify"))
        return runSimple(s, Target::unit(a), ecmd::StartIdentification, "START IDENTIFICATION", io);
    return runSet(s, a, set, io);
}

void registerEmergencyCommands(CommandTable& table)
{
    table.add({QStringLiteral("emergency"),
               QStringLiteral("emergency luminaires (device type 1): status, tests, test log, settings"),
               QString::fromUtf8(EmergencyUsage) + QLatin1Char('\n') + QString::fromUtf8(ConnectionOptionsUsage),
               [](const QStringList& args, Output& io) {
                   // Each run uses the system clock and the network link opener.
                   SystemClock clock;
                   return runEmergencyCommand(args, openNetworkLink, clock, io);
               }});
}

} // namespace brisa::cli
