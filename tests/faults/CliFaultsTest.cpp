// brisa-cli against the gateway simulator under a table of gateway faults: every run either ends
// with exit status 1 and a message, or prints exactly what the clean run prints. No failure may
// turn into a value or a reported success.
#include "common/TestSupport.h"
#include "integration/link/SimProcess.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <set>
#include <thread>

using namespace brisa;

namespace {

struct CliRun {
    int status = -1;
    QString out;
    QString err;
};

// One command family: its arguments, and for a command that changes the line, a query whose
// clean answer shows that the change was made. `progress` starts the output lines that follow the
// run's timing (left out of the comparison); `faults` limits a family to the faults it is run under.
struct Family {
    const char* name;
    QStringList args;
    QStringList check = {};
    const char* progress = nullptr;
    std::vector<std::string> faults = {};
};

// One fault: control commands given to the simulator just before the command runs. A fault the
// programs must ride out (a few busy looks) has to give the clean output. `cliArgs` replace the
// link options of the run (a longer answer timeout for late answers); `families` limits a fault
// to the families named (the writing ones for the faults placed mid-run).
struct Fault {
    const char* name;
    QStringList control;
    bool recoverable = false;
    QStringList cliArgs = {};
    std::vector<std::string> families = {};
};

// The families that change the line: every fault placed mid-run is tried on each of them.
const std::vector<std::string> writing{"sensor set", "sensor setup-mode on", "dali send of a pair", "dali send with an answer",
                                       "dali frame", "readdress", "gear set", "delete", "group add", "sensor show"};

const std::vector<Family>& families()
{
    static const std::vector<Family> f{
        {"photix show", {"photix", "show", "30"}},
        {"photix calibrate", {"photix", "calibrate", "30", "500"}},
        {"sensor show", {"sensor", "show", "20"}},
        {"sensor diagnose", {"sensor", "diagnose", "20"}},
        {"sensor set", {"sensor", "set", "20", "threshold=77"}, {"sensor", "show", "20"}},
        {"sensor setup-mode on", {"sensor", "setup-mode", "on"}, {"sensor", "show", "20"}},
        {"scan", {"scan"}},
        {"gear show", {"gear", "show", "3"}},
        // Memory banks 205 and 206 in runs: a lost read is asked again from its first location.
        {"gear health", {"gear", "health", "0"}},
        {"dali send of a pair", {"dali", "send", "--addr", "3", "store-dtr-as-max-level", "200"},
         {"dali", "query", "--addr", "3", "query-max-level"}},
        {"dali send with an answer", {"dali", "send", "--addr", "3", "query-max-level"}},
        {"dali frame", {"dali", "frame", "1953"}}, // 0x07A1: QUERY MAX LEVEL to A3
        {"readdress", {"readdress", "6", "50"}, {"dali", "query", "--addr", "50", "query-device-type"}},
        // The luminaire store: the readout, the whole store sequence and its read-back.
        {"gear set", {"gear", "set", "3", "--max", "200", "--fade-time", "5", "--scene", "2=100"}, {"gear", "show", "3"}},
        // The gateway's own register traffic (30, 31) and the search that follows it.
        {"commission extend", {"commission", "--extend", "--yes"}, {"scan"}, "found ",
         {"drop 0.3", "busy 3", "busy for ever", "reset mid-run", "gateway killed mid-run"}},
        {"delete", {"delete", "7"}, {"dali", "query", "--addr", "7", "query-device-type"}},
        // Shorter than 40 requests: the faults placed at the 40th would fire in its check instead.
        {"group add", {"group", "add", "5", "9"}, {"dali", "query", "--addr", "5", "193"}, nullptr,
         {"drop 0.1", "drop 0.3", "lost write of 25 (answer)", "lost write of 25 (request)", "lost read of 24",
          "lost read of 26", "busy 3", "busy for ever", "bus fault after 5", "bus fault after 7", "bus fault after 12",
          "bus fault after 20", "lost request after 7", "lost request after 12", "gateway gone after 10",
          "answers 300 ms late"}},
        // Emergency units: the state bytes, a test followed to its result, a setting with its
        // read-back, and the list after a search.
        {"emergency status", {"emergency", "status", "42"}},
        {"emergency test", {"emergency", "test", "function", "--addr", "42", "--wait"}},
        // (its 40th request comes after its end: the faults placed there are left out)
        {"emergency set", {"emergency", "set", "40", "--level", "200"}, {"emergency", "status", "40"}, nullptr,
         {"drop 0.1", "drop 0.3", "lost write of 25 (answer)", "lost write of 25 (request)", "lost answer mid-pair",
          "lost read of 24", "lost read of 26", "busy 3", "busy for ever", "reset mid-run"}},
        {"emergency list", {"emergency", "list"}, {}, nullptr, {"drop 0.3", "busy 3", "bus fault mid-run", "lost read of 26"}},
    };
    return f;
}

const std::vector<Fault>& faults()
{
    static const std::vector<Fault> f{
        {"drop 0.1", {"drop 0.1"}},
        {"drop 0.3", {"drop 0.3"}},
        {"lost write of 25 (answer)", {"lose write 25 part=answer"}},
        {"lost write of 25 (request)", {"lose write 25 part=request"}},
        // The first copy of STORE DTR AS SHORT ADDRESS to A6 (readdress): taken, its answer lost.
        {"lost answer mid-pair", {"lose write 25 value=0x0D80 part=answer"}},
        {"lost read of 24", {"lose read 24"}},
        {"lost read of 26", {"lose read 26"}},
        {"busy 3", {"busy 3"}, true},
        {"busy for ever", {"busy 1000000"}},
        {"reset mid-run", {"after 40 reset-tcp"}},
        {"bus fault mid-run", {"after 40 busfault on"}},
        {"gateway killed mid-run", {"after 40 quit"}},
        // A bus fault raised while the command runs, at a few places: the frames after it reach
        // no device, and the command must notice.
        {"bus fault after 5", {"after 5 busfault on"}, false, {}, writing},
        {"bus fault after 7", {"after 7 busfault on"}, false, {}, writing},
        {"bus fault after 12", {"after 12 busfault on"}, false, {}, writing},
        {"bus fault after 20", {"after 20 busfault on"}, false, {}, writing},
        // The request of a later forward frame lost (the second copy of a pair, a repeated frame).
        {"lost request after 7", {"after 7 lose write 25 part=request"}, false, {}, writing},
        {"lost request after 12", {"after 12 lose write 25 part=request"}, false, {}, writing},
        {"gateway gone after 10", {"after 10 quit"}, false, {}, writing},
        // Deep in a readout: a lost READ MEMORY LOCATION that repeats the one before must not
        // take the old answer still in the mailbox.
        {"lost request after 60", {"after 60 lose write 25 part=request"}, false, {},
         {"gear show", "sensor diagnose", "photix show"}},
        {"lost request after 152", {"after 152 lose write 25 part=request"}, false, {},
         {"gear show", "sensor diagnose", "photix show"}},
        {"gateway gone after 120", {"after 120 quit"}, false, {}, {"sensor show", "gear show", "photix show"}},
        // Every answer 300 ms late, inside an answer timeout of 800 ms: slow, never wrong.
        {"answers 300 ms late", {"delay 300"}, false, {"--timeout", "800"},
         {"dali send of a pair", "delete", "readdress", "group add"}},
        // The gateway turns slow mid-run: every answer from the 30th on 40 ms late (under the
        // table's 100 ms timeout); slow answers are answers, never a value of another request.
        {"slow from mid-run", {"after 30 delay 40"}},
    };
    return f;
}

// A simulator of the demo site in instant timing, on a free loopback port.
std::unique_ptr<test::SimProcess> startSimulator()
{
    return std::make_unique<test::SimProcess>(QStringList{
        QStringLiteral("--scenario"), test::sourcePath(QStringLiteral("scenarios/demo-site.json")),
        QStringLiteral("--timing"), QStringLiteral("instant"), QStringLiteral("--tcp-port"), QStringLiteral("0"),
        QStringLiteral("--no-monitor")});
}

// brisa-cli as its own process, with a data folder of its own, against the simulator.
CliRun runCli(const QStringList& args, quint16 port, const QStringList& link = {})
{
    QTemporaryDir data;
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("BRISA_DATA_DIR"), data.path());
    cli.setProcessEnvironment(env);
    cli.setProgram(test::binaryPath(QStringLiteral("brisa-cli")));
    const QStringList options = link.isEmpty() ? QStringList{QStringLiteral("--timeout"), QStringLiteral("100")} : link;
    cli.setArguments(args + QStringList{QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:%1").arg(port)} + options
                     + QStringList{QStringLiteral("--retries"), QStringLiteral("3"), QStringLiteral("--fast-poll")});
    cli.start();
    CliRun r;
    // A guard against a hang only: a run normally ends within a few seconds.
    if (!cli.waitForFinished(120000)) {
        cli.kill();
        cli.waitForFinished(5000);
        r.err = QStringLiteral("the command did not end");
        return r;
    }
    r.status = cli.exitStatus() == QProcess::NormalExit ? cli.exitCode() : -1;
    r.out = QString::fromUtf8(cli.readAllStandardOutput());
    r.err = QString::fromUtf8(cli.readAllStandardError());
    return r;
}

// The outcome of one run on a simulator of its own: the command, and for a successful command of
// a family with a check, the check asked with the faults cleared.
struct Outcome {
    bool ready = false;
    QString refused;   // a control command the simulator did not take, with its answer
    CliRun run;
    CliRun check;
};

// A row of the table: a family under a fault, or (no fault) the family's clean run.
using RowKey = std::pair<std::size_t, std::optional<std::size_t>>;

Outcome runRow(const RowKey& key)
{
    const Family& family = families()[key.first];
    Outcome o;
    auto sim = startSimulator();
    o.ready = sim->ready();
    if (!o.ready)
        return o;
    if (key.second) {
        for (const QString& command : faults()[*key.second].control) {
            if (const QString answer = sim->command(command); answer != QStringLiteral("ok")) {
                o.refused = command + QStringLiteral(": ") + answer;
                return o;
            }
        }
    }
    o.run = runCli(family.args, sim->tcpPort, key.second ? faults()[*key.second].cliArgs : QStringList{});
    if (!family.check.isEmpty() && o.run.status == 0) {
        // Success must mean the change is on the line: asked again with the faults cleared.
        for (const char* command : {"lose off", "drop 0", "busfault off", "delay 0"})
            sim->command(QString::fromUtf8(command));
        o.check = runCli(family.check, sim->tcpPort);
    }
    return o;
}

bool runsUnder(const Family& family, const Fault& fault)
{
    if (!fault.families.empty()
        && std::find(fault.families.begin(), fault.families.end(), std::string(family.name)) == fault.families.end())
        return false;
    return family.faults.empty()
           || std::find(family.faults.begin(), family.faults.end(), std::string(fault.name)) != family.faults.end();
}

std::string rowName(std::size_t family, std::size_t fault);

// The rows spend their time waiting on the bus pacing and the timeouts, hardly on the processor:
// every row selected for this run (and the clean run of its family) runs side by side with a
// few others, each on a simulator of its own, before the tests judge the outcomes one by one.
const std::map<RowKey, Outcome>& outcomes()
{
    static const std::map<RowKey, Outcome> all = [] {
        std::map<std::string, RowKey> byName;
        for (std::size_t f = 0; f < families().size(); ++f)
            for (std::size_t x = 0; x < faults().size(); ++x)
                if (runsUnder(families()[f], faults()[x]))
                    byName.emplace(rowName(f, x), RowKey{f, x});
        std::set<RowKey> keys;
        const ::testing::UnitTest& unit = *::testing::UnitTest::GetInstance();
        for (int s = 0; s < unit.total_test_suite_count(); ++s) {
            const ::testing::TestSuite& suite = *unit.GetTestSuite(s);
            for (int t = 0; t < suite.total_test_count(); ++t) {
                const ::testing::TestInfo& info = *suite.GetTestInfo(t);
                const std::string name = info.name();
                const auto row = byName.find(name.substr(name.find('/') + 1));
                if (info.should_run() && row != byName.end()) {
                    keys.insert(row->second);
                    keys.insert(RowKey{row->second.first, std::nullopt});
                }
            }
        }
        const std::vector<RowKey> queue(keys.begin(), keys.end());
        std::vector<Outcome> results(queue.size());
        std::atomic<std::size_t> next{0};
        const auto worker = [&] {
            for (std::size_t i = next++; i < queue.size(); i = next++)
                results[i] = runRow(queue[i]);
        };
        constexpr std::size_t side_by_side = 6;
        std::vector<std::thread> threads;
        for (std::size_t t = 0; t < std::min(side_by_side, queue.size()); ++t)
            threads.emplace_back(worker);
        for (std::thread& thread : threads)
            thread.join();
        std::map<RowKey, Outcome> map;
        for (std::size_t i = 0; i < queue.size(); ++i)
            map.emplace(queue[i], std::move(results[i]));
        return map;
    }();
    return all;
}

class CliFaults : public ::testing::TestWithParam<std::tuple<std::size_t, std::size_t>> {};

TEST_P(CliFaults, FailsWithAMessageOrPrintsTheCleanOutput)
{
    const Family& family = families()[std::get<0>(GetParam())];
    const Fault& fault = faults()[std::get<1>(GetParam())];
    if (!runsUnder(family, fault))
        GTEST_SKIP() << family.name << " is not run under " << fault.name;
    const Outcome& clean = outcomes().at(RowKey{std::get<0>(GetParam()), std::nullopt});
    ASSERT_TRUE(clean.ready) << "the simulator did not start";
    ASSERT_EQ(clean.run.status, 0) << family.name << " clean run:\n"
                                   << clean.run.out.toStdString() << clean.run.err.toStdString();

    const Outcome& o = outcomes().at(RowKey{std::get<0>(GetParam()), std::get<1>(GetParam())});
    ASSERT_TRUE(o.ready) << "the simulator did not start";
    ASSERT_TRUE(o.refused.isEmpty()) << o.refused.toStdString();
    const CliRun& r = o.run;
    const std::string what = std::string(family.name) + " under " + fault.name + ": exit " + std::to_string(r.status)
                             + "\nstdout:\n" + r.out.toStdString() + "stderr:\n" + r.err.toStdString();

    const auto shown = [&](const QString& out) {
        if (!family.progress)
            return out;
        QStringList lines = out.split(QLatin1Char('\n'));
        lines.removeIf([&](const QString& line) { return line.startsWith(QString::fromUtf8(family.progress)); });
        return lines.join(QLatin1Char('\n'));
    };
    if (fault.recoverable) {
        EXPECT_EQ(r.status, 0) << what;
        EXPECT_EQ(shown(r.out), shown(clean.run.out)) << what;
    } else if (r.status == 0) {
        EXPECT_EQ(shown(r.out), shown(clean.run.out))
            << what << "a run that reports success prints exactly the clean output";
    } else {
        EXPECT_EQ(r.status, 1) << what;
        EXPECT_FALSE(r.err.trimmed().isEmpty()) << what << "a failure says why";
    }
    if (!family.check.isEmpty() && r.status == 0)
        EXPECT_EQ(o.check.out, clean.check.out) << what << "the line does not hold what the command reported";
}

std::string rowName(std::size_t family, std::size_t fault)
{
    std::string name = std::string(families()[family].name) + "_" + faults()[fault].name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

std::string rowTestName(const ::testing::TestParamInfo<std::tuple<std::size_t, std::size_t>>& info)
{
    return rowName(std::get<0>(info.param), std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(Table, CliFaults,
                         ::testing::Combine(::testing::Range<std::size_t>(0, families().size()),
                                            ::testing::Range<std::size_t>(0, faults().size())),
                         rowTestName);

} // namespace
