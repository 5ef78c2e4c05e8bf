// How long the configurator's window thread is kept from its events while it runs the long DALI
// jobs against the simulator in real timing (brisa-gateway-sim on a loopback port, Modbus TCP, the
// configurator itself offscreen, connected through its connection manager):
//   search  - "Обновить" on the constructor page, 16 luminaires on the line;
//   readout - the 16 luminaires selected one after the other on the luminaire page, each read;
//   save    - "Сохранить профиль сети" over the 16 devices, to a file in a temporary folder;
//   compile - a network compilation as the constructor page starts it ("Да" to its question),
//             with the device search that follows it.
// A 1 ms timer on the window thread measures the longest gap between two of its ticks (an event
// loop latency probe) while each job runs, and the job's time. Goal: at most 50 ms.

#include "BenchSimulator.h"
#include "configurator/luminaires/LuminaireInstallation.h"
#include "configurator/luminaires/LuminairePage.h"
#include "configurator/network/NetworkInstallation.h"
#include "configurator/network/NetworkPage.h"
#include "configurator/profiles/ProfileInstallation.h"
#include "configurator/ConfiguratorApp.h"
#include "configurator/shell/ConfiguratorContext.h"
#include "configurator/shell/MainWindow.h"
#include "core/link/ConnectionManager.h"
#include "core/network/NetworkSubsystem.h"
#include "core/platform/Prompts.h"
#include "widgets/FlatButton.h"
#include "widgets/WindowClock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>

using namespace brisa;

namespace {

constexpr int Luminaires = 16;
constexpr double GoalMs = 50.0;

void runFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs the event loop until `done` holds (looked at every millisecond) or the guard runs out.
void runUntil(const std::function<bool()>& done, int guardMs = 300000)
{
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(1);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(guardMs, &loop, &QEventLoop::quit);
    poll.start();
    loop.exec();
}

// The longest gap between the ticks of a 1 ms timer on the window thread while it runs.
class StallProbe {
public:
    StallProbe()
    {
        timer_.setInterval(1);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, static_cast<double>(since_.nsecsElapsed()) / 1e6);
            since_.restart();
        });
    }
    void start()
    {
        longest_ = 0;
        since_.start();
        timer_.start();
    }
    double stop()
    {
        timer_.stop();
        return longest_;
    }

private:
    QTimer timer_;
    QElapsedTimer since_;
    double longest_ = 0;
};

int report(const char* job, double ms, double stall, bool ok)
{
    const bool met = ok && stall <= GoalMs;
    std::printf("  %-8s %9.0f ms   longest stall %6.1f ms %s%s\n", job, ms, stall, met ? "" : "!",
                ok ? "" : " (job failed)");
    return met ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir data;
    qputenv("BRISA_DATA_DIR", data.path().toUtf8());
    QApplication qapp(argc, argv);

    bench::BenchSimulator sim;
    const QByteArray scenario = QStringLiteral(R"({"timing": {"mode": "real"}, "devices": [)"
                                               R"({"kind": "gear", "count": %1, "shortAddress": 0, "deviceType": 6}]})")
                                    .arg(Luminaires)
                                    .toLatin1();
    if (!sim.start(scenario)) {
        std::fprintf(stderr, "cannot start the simulator\n");
        return 1;
    }
    WindowClock clock;
    RecordingPrompts prompts;
    ConfiguratorApp app(clock, prompts, {QStringLiteral("/nonexistent"), [](const QUrl&) {}, nullptr, nullptr});
    app.start();
    ConnectionInputs inputs;
    inputs.ip = {127, 0, 0, 1};
    inputs.tcpPort = static_cast<int>(sim.port.toUInt());
    inputs.tcpUnitId = 1;
    if (app.context().connections->connectTcp(inputs) != ConnectionMode::Tcp) {
        std::fprintf(stderr, "cannot connect to the simulator\n");
        return 1;
    }
    runFor(700);
    MainWindow& window = app.mainWindow();
    StallProbe probe;
    int failures = 0;
    std::printf("window thread during the long jobs, %d luminaires, real timing (goal: longest stall <= %.0f ms; ! "
                "marks a miss)\n",
                Luminaires, GoalMs);

    // The device search from "Обновить".
    window.pageControl()->setCurrentWidget(window.workPage(WorkPage::NetworkConstructor));
    runFor(300);
    network::NetworkSubsystem& net = app.network().network();
    auto* search = app.network().page().findChild<FlatButton*>(QStringLiteral("bDevSearch"));
    QElapsedTimer t;
    probe.start();
    t.start();
    emit search->clicked();
    runUntil([&] { return !net.search.running(); });
    const double searchMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
    failures += report("search", searchMs, probe.stop(),
                       static_cast<int>(net.model.presentAddresses().size()) == Luminaires);

    // Each luminaire selected and read on the luminaire page.
    window.pageControl()->setCurrentWidget(window.workPage(WorkPage::Luminaires));
    runFor(300);
    LuminairePage& page = app.luminaires().page();
    probe.start();
    t.start();
    for (int row = 0; row < Luminaires; ++row) {
        page.selectRow(row);
        page.startReadout();
        runUntil([&] { return !page.running(); });
    }
    const double readoutMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
    failures += report("readout", readoutMs, probe.stop(), true);

    // The profile save to a file.
    QTemporaryDir out;
    prompts.files.push_back(out.filePath(QStringLiteral("bench.json")));
    probe.start();
    t.start();
    app.profiles().startSave();
    runUntil([&] { return !app.profiles().save().running(); });
    const double saveMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
    failures += report("save", saveMs, probe.stop(),
                       app.profiles().save().outcome() == profiles::ProfileSave::Outcome::Written);

    // A network compilation, started as the constructor page starts it, and its search.
    window.pageControl()->setCurrentWidget(window.workPage(WorkPage::NetworkConstructor));
    runFor(300);
    prompts.answers.push_back(true);
    probe.start();
    t.start();
    if (net.compilation.startCompilation())
        net.compilation.runInBackground();
    runUntil([&] { return !net.compilation.running() && !net.search.running(); });
    const double compileMs = static_cast<double>(t.nsecsElapsed()) / 1e6;
    failures += report("compile", compileMs, probe.stop(),
                       static_cast<int>(net.model.presentAddresses().size()) == Luminaires);
    return failures == 0 ? 0 : 1;
}
