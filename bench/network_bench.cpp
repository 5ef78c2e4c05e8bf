// Device search and compilation times against the simulator in real DALI timing, over the real
// stack (brisa-gateway-sim on a loopback port, Modbus TCP, the gateway link, the DALI channel).
//
// For 0, 16 and 64 devices the search runs three ways on the same simulated line:
//   window - the configurator itself (offscreen): connected through its connection manager, the
//            constructor page shown, "Обновить" clicked, timed until the search has finished;
//   core   - the core's search driven by a 10 ms timer, as the window drives it;
//   fast   - the same with the fast reply poll switched on (no fixed waits: register 24 is looked
//            at in short steps from the earliest end of each exchange).
// and prints two floors:
//   mandated floor - with the fixed waits: per address one QUERY DEVICE TYPE, per device two group
//       queries; each query is a confirmed write of register 25 followed by 25 ms and a read of
//       register 24 that starts 25 ms late, so 50 ms, or the bus time of the exchange when that
//       is longer; every step waits at least for its 10 ms tick, and one more tick ends it;
//   DALI floor - what the DALI line itself needs: the bus time of every exchange (forward frame,
//       answer or the gateway's listening time, settling), one after the other.
// Goals: window within 1.10 of the mandated floor, fast within 1.15 of the DALI floor.
//
// BRISA_BENCH_FIXED_TIMEOUT=1 runs core and fast with fixed answer timeouts (brisa-cli's
// --fixed-timeout), to compare with the adaptive ones.
//
// BRISA_BENCH_TRACE=1 also prints, for the window's search, where the time of each address went
// (link exchanges, the link's fixed pauses, and the rest: the window's own work and waiting).

#include "BenchSimulator.h"
#include "cli/ConnectionOptions.h"
#include "configurator/network/NetworkInstallation.h"
#include "configurator/network/NetworkPage.h"
#include "configurator/ConfiguratorApp.h"
#include "configurator/shell/MainWindow.h"
#include "core/dali/DaliChannel.h"
#include "core/link/QtTransports.h"
#include "core/network/NetworkSubsystem.h"
#include "core/shell/OperationLock.h"
#include "widgets/FlatButton.h"
#include "widgets/WindowClock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <sstream>

using namespace brisa;
using namespace brisa::network;

namespace {

constexpr double MandatedQueryWaitMs = 50.0; // 25 ms after the write + 25 ms before the read
constexpr double TickMs = 10.0;
constexpr int Addresses = 64;

bool tracing() { return qEnvironmentVariableIntValue("BRISA_BENCH_TRACE") != 0; }

double msSince(const QElapsedTimer& t) { return static_cast<double>(t.nsecsElapsed()) / 1e6; }

void runFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

QByteArray scenario(int addressed, int unaddressed)
{
    QByteArray devices;
    if (addressed > 0)
        devices += QStringLiteral(R"({"kind": "gear", "count": %1, "shortAddress": 0, "deviceType": 6})")
                       .arg(addressed)
                       .toLatin1();
    if (unaddressed > 0) {
        if (!devices.isEmpty())
            devices += ',';
        devices += QStringLiteral(R"({"kind": "gear", "count": %1, "deviceType": 6})").arg(unaddressed).toLatin1();
    }
    return "{\"timing\": {\"mode\": \"real\"}, \"devices\": [" + devices + "]}";
}

double mandatedFloorMs(int devices)
{
    const double answered = std::max(MandatedQueryWaitMs, bench::realBusMs(true));
    const double unanswered = std::max(MandatedQueryWaitMs, bench::realBusMs(false));
    double floor = 0;
    for (int a = 0; a < Addresses; ++a)
        floor += std::max(TickMs, a < devices ? 3 * answered : unanswered);
    return floor + TickMs;
}

double daliFloorMs(int devices)
{
    return devices * 3 * bench::realBusMs(true) + (Addresses - devices) * bench::realBusMs(false);
}

// The window's clock, adding up the time spent in the link's fixed pauses.
class CountingClock final : public Clock {
public:
    Milliseconds now() const override { return real_.now(); }
    void sleep(Milliseconds duration) override
    {
        QElapsedTimer t;
        t.start();
        real_.sleep(duration);
        sleptMs += msSince(t);
    }
    double sleptMs = 0;

private:
    WindowClock real_;
};

// The real TCP client, adding up the time spent in exchanges.
class CountingTcpClient final : public TcpClient {
public:
    bool isOpen() const override { return real_.isOpen(); }
    ExchangeResult exchange(const QByteArray& request, Milliseconds sendTimeout, const AnswerComplete& complete,
                            Milliseconds answerTimeout, PendingInput pending) override
    {
        QElapsedTimer t;
        t.start();
        ExchangeResult r = real_.exchange(request, sendTimeout, complete, answerTimeout, pending);
        exchangeMs += msSince(t);
        ++exchanges;
        return r;
    }
    void close() override { real_.close(); }
    LinkFailure failure() const override { return real_.failure(); }
    ConnectOutcome connectToHost(const QString& host, quint16 port, Milliseconds timeout) override
    {
        return real_.connectToHost(host, port, timeout);
    }
    QString errorText() const override { return real_.errorText(); }

    double exchangeMs = 0;
    int exchanges = 0;

private:
    QtTcpClient real_;
};

// One line of the trace: total time, how often, the longest.
struct Tally {
    double total = 0;
    int count = 0;
    double worst = 0;
    void add(double ms)
    {
        total += ms;
        ++count;
        worst = std::max(worst, ms);
    }
};

void printTallies(const QHash<QString, Tally>& tallies, const char* prefix, std::size_t rows)
{
    std::vector<std::pair<double, QString>> order;
    for (auto it = tallies.begin(); it != tallies.end(); ++it)
        order.emplace_back(it.value().total, it.key());
    std::sort(order.rbegin(), order.rend());
    for (std::size_t i = 0; i < std::min(order.size(), rows); ++i) {
        const Tally& t = tallies[order[i].second];
        std::printf("    %s %8.1f ms %5d x, longest %6.1f ms  %s\n", prefix, t.total, t.count, t.worst,
                    qPrintable(order[i].second));
    }
}

// With tracing: the time the window's event deliveries take, by receiver and event type (top-level
// deliveries only, so a delivery that sends further events is counted once), and the paints by
// widget (at any depth: the window clock paints inside the link's pauses).
class TimingApplication final : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override
    {
        if (!recording)
            return QApplication::notify(receiver, event);
        QElapsedTimer t;
        t.start();
        ++depth_;
        const bool result = QApplication::notify(receiver, event);
        --depth_;
        const double ms = msSince(t);
        if (event->type() == QEvent::Paint)
            paints[QString::fromLatin1(receiver->metaObject()->className()) + QLatin1Char(' ') + receiver->objectName()]
                .add(ms);
        if (depth_ == 0) {
            QString key = QString::fromLatin1(receiver->metaObject()->className());
            if (auto* timer = qobject_cast<QTimer*>(receiver))
                key += QStringLiteral(" (%1 ms)").arg(timer->interval());
            if (receiver->parent())
                key += QStringLiteral(" in ") + QString::fromLatin1(receiver->parent()->metaObject()->className());
            deliveries[key + QStringLiteral(", event %1").arg(static_cast<int>(event->type()))].add(ms);
        }
        return result;
    }
    void start()
    {
        deliveries.clear();
        paints.clear();
        recording = tracing();
    }
    void stop() { recording = false; }
    void print() const
    {
        printTallies(deliveries, "event", 8);
        printTallies(paints, "paint", 8);
    }

private:
    bool recording = false;
    int depth_ = 0;
    QHash<QString, Tally> deliveries;
    QHash<QString, Tally> paints;
};

TimingApplication* timingApp() { return static_cast<TimingApplication*>(QCoreApplication::instance()); }

struct SearchFigure {
    double ms = -1;
    int found = -1;
};

// The search as the user starts it: the configurator's window, offscreen, connected over TCP
// through its own connection manager, "Обновить" clicked on the constructor page.
SearchFigure windowSearch(const QString& port)
{
    CountingClock clock;
    RecordingPrompts prompts;
    auto tcp = std::make_unique<CountingTcpClient>();
    CountingTcpClient* counting = tcp.get();
    ConfiguratorApp app(clock, prompts, {QStringLiteral("/nonexistent"), [](const QUrl&) {}, std::move(tcp), nullptr});
    app.start();
    ConnectionInputs inputs;
    inputs.ip = {127, 0, 0, 1};
    inputs.tcpPort = static_cast<int>(port.toUInt());
    inputs.tcpUnitId = 1;
    if (app.context().connections->connectTcp(inputs) != ConnectionMode::Tcp) {
        std::cerr << "window: cannot connect to the simulator\n";
        return {};
    }
    runFor(700); // the connection watch enters the work pages, the first paints happen
    MainWindow& window = app.mainWindow();
    window.pageControl()->setCurrentWidget(window.workPage(WorkPage::NetworkConstructor));
    runFor(300);
    auto* button = app.network().page().findChild<FlatButton*>(QStringLiteral("bDevSearch"));
    if (!button) {
        std::cerr << "window: no search button\n";
        return {};
    }
    NetworkSubsystem& net = app.network().network();

    struct Mark {
        double at, exchange, sleep;
    };
    std::vector<Mark> marks;
    QElapsedTimer elapsed;
    auto mark = [&] { marks.push_back({msSince(elapsed), counting->exchangeMs, clock.sleptMs}); };
    QObject::connect(&net.search, &DeviceSearch::progressChanged, &net.search, [&] { mark(); });
    QEventLoop loop;
    QObject::connect(&net.search, &DeviceSearch::finished, &loop, &QEventLoop::quit);
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(120000);

    timingApp()->start();
    elapsed.start();
    emit button->clicked();
    if (net.search.running())
        loop.exec();
    timingApp()->stop();
    SearchFigure figure{msSince(elapsed), static_cast<int>(net.model.presentAddresses().size())};
    mark();

    if (tracing() && marks.size() > 1) {
        double exchange = 0, sleep = 0, rest = 0, worst = 0;
        for (std::size_t i = 1; i < marks.size(); ++i) {
            const double step = marks[i].at - marks[i - 1].at;
            const double ex = marks[i].exchange - marks[i - 1].exchange;
            const double sl = marks[i].sleep - marks[i - 1].sleep;
            exchange += ex;
            sleep += sl;
            rest += step - ex - sl;
            worst = std::max(worst, step - ex - sl);
        }
        std::printf("  window trace: %zu steps, exchanges %.0f ms (%d), fixed pauses %.0f ms, rest %.0f ms "
                    "(%.1f ms per step, worst %.1f ms)\n",
                    marks.size() - 1, exchange, counting->exchanges, sleep, rest,
                    rest / static_cast<double>(marks.size() - 1), worst);
        timingApp()->print();
    }
    app.context().connections->disconnectTcp();
    return figure;
}

struct Rig {
    std::ostringstream sink;
    cli::Output io{std::cout, sink};
    std::unique_ptr<cli::CliConnection> connection;
    SystemClock clock;
    RecordingPrompts prompts;
    RecordingStatusLine status;
    EmptyOfflineStore store;
    std::unique_ptr<DaliChannel> channel;
    std::unique_ptr<ProcessRecord> process;
    std::unique_ptr<NetworkSubsystem> net;

    bool open(const QString& port, bool fastPoll = false)
    {
        cli::ConnectionOptions options;
        options.mode = ConnectionMode::Tcp;
        options.host = QStringLiteral("127.0.0.1");
        options.port = static_cast<quint16>(port.toUInt());
        options.fixedTimeout = qEnvironmentVariableIntValue("BRISA_BENCH_FIXED_TIMEOUT") != 0;
        connection = cli::CliConnection::open(options, io);
        if (!connection || !connection->probe())
            return false;
        channel = std::make_unique<DaliChannel>(connection->access(), prompts, store, [] { return 3; });
        if (fastPoll)
            channel->setFastReplyPoll(clock, [] { return true; });
        process = std::make_unique<ProcessRecord>(channel->flags());
        net = std::make_unique<NetworkSubsystem>(
            NetworkSubsystem::Services{connection->access(), *channel, *process, clock, prompts, status, [] { return 3; }});
        return true;
    }

    // The core's search driven by a 10 ms timer, as the window drives it.
    SearchFigure timedSearch()
    {
        QTimer tick;
        tick.setInterval(10);
        QEventLoop loop;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            if (!net->search.step())
                loop.quit();
        });
        QElapsedTimer elapsed;
        elapsed.start();
        net->search.start();
        tick.start();
        loop.exec();
        return {msSince(elapsed), static_cast<int>(net->model.presentAddresses().size())};
    }
};

SearchFigure coreSearch(const QString& port, bool fastPoll)
{
    Rig rig;
    if (!rig.open(port, fastPoll)) {
        std::cerr << "core: cannot connect to the simulator\n";
        return {};
    }
    return rig.timedSearch();
}

// "1.034" and a mark when a goal is missed; "-" without a figure.
QString ratio(double measured, double floor, double goal = 0)
{
    if (measured < 0 || floor <= 0)
        return QStringLiteral("    -  ");
    const double r = measured / floor;
    return QStringLiteral("%1%2").arg(r, 6, 'f', 3).arg(goal > 0 && r > goal ? QLatin1Char('!') : QLatin1Char(' '));
}

int benchSearch(int devices)
{
    bench::BenchSimulator sim;
    if (!sim.start(scenario(devices, 0))) {
        std::cerr << "cannot start the simulator\n";
        return 1;
    }
    const SearchFigure window = windowSearch(sim.port);
    const SearchFigure core = coreSearch(sim.port, false);
    const SearchFigure fast = coreSearch(sim.port, true);
    const double mandated = mandatedFloorMs(devices);
    const double dali = daliFloorMs(devices);
    std::printf("%3d %8.0f %8.0f %8.0f %9.0f %9.0f   %s    %s   %s   %s\n", devices, window.ms, core.ms, fast.ms,
                mandated, dali, qPrintable(ratio(window.ms, mandated, 1.10)), qPrintable(ratio(core.ms, mandated, 1.10)),
                qPrintable(ratio(window.ms, core.ms)), qPrintable(ratio(fast.ms, dali, 1.15)));
    int failures = 0;
    for (const auto& [name, f] : {std::pair{"window", window}, std::pair{"core", core}, std::pair{"fast", fast}}) {
        if (f.found != devices) {
            std::printf("    %s search found %d of %d devices\n", name, f.found, devices);
            ++failures;
        }
    }
    return failures;
}

int benchCompilation(int devices)
{
    bench::BenchSimulator sim;
    Rig rig;
    if (!sim.start(scenario(0, devices)) || !rig.open(sim.port)) {
        std::cerr << "cannot start the simulator or connect to it\n";
        return 1;
    }
    QElapsedTimer elapsed;
    elapsed.start();
    auto& c = rig.net->compilation;
    if (!c.startCompilation(false))
        return 1;
    c.runInBackground(); // as the window runs it: a poll every 500 ms on a timer
    c.runToEnd();        // waits for its end in an event loop
    const double compileMs = msSince(elapsed);
    const SearchFigure search = rig.timedSearch();
    std::printf("compilation of %d devices: gateway %7.0f ms, following search %7.0f ms (mandated floor %7.0f ms), "
                "found %d\n",
                devices, compileMs, search.ms, mandatedFloorMs(devices), search.found);
    return search.found == devices ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QTemporaryDir data;
    qputenv("BRISA_DATA_DIR", data.path().toUtf8());
    TimingApplication app(argc, argv);
    std::printf("query waits %.0f ms, bus time per query %.1f ms answered / %.1f ms unanswered, tick %.0f ms\n",
                MandatedQueryWaitMs, bench::realBusMs(true), bench::realBusMs(false), TickMs);
    std::printf("device search in ms (fast: the core with the fast reply poll); ratios (! marks a missed goal: window "
                "and core within 1.10 of the mandated floor, fast within 1.15 of the DALI floor)\n");
    std::printf("  N   window     core     fast  mandated      DALI   window/    core/   window/     fast/\n");
    std::printf("                                   floor     floor  mandated mandated     core      DALI\n");
    int failures = 0;
    for (int devices : {0, 16, 64})
        failures += benchSearch(devices);
    failures += benchCompilation(20);
    return failures == 0 ? 0 : 1;
}
