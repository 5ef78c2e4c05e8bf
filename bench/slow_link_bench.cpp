// Luminaire stores over a slow link: the store of 16 luminaires (levels, fade, groups, scenes: a
// configuration pair each, then the read-back) against the simulator, every Modbus answer made
// late by the simulator ("delay D"), over Modbus TCP and Modbus RTU, adaptive and fixed answer
// timeout. Prints per round trip how many luminaires read back as stored and the time, and per
// carrier the largest round trip at which all of them did.
//
// Goal: at least 60 ms (TCP) and 40 ms answer delay (RTU).
//
// A store is slow by nature on a slow link (about six round trips per setting): the delays
// tried are BRISA_BENCH_TCP_DELAYS and BRISA_BENCH_RTU_DELAYS (comma-separated milliseconds,
// default 0,60,80 and 0,40,60), the luminaires BRISA_BENCH_LUMINAIRES (default 16);
// BRISA_BENCH_ADAPTIVE_ONLY=1 leaves out the fixed timeout.

#include "BenchSimulator.h"
#include "cli/ConnectionOptions.h"
#include "core/dali/DaliChannel.h"
#include "core/luminaires/GearReadBack.h"
#include "core/luminaires/GearWrite.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <iostream>
#include <sstream>

using namespace brisa;

namespace {

std::vector<int> delays(const char* variable, std::vector<int> fallback)
{
    const QString text = qEnvironmentVariable(variable);
    if (text.isEmpty())
        return fallback;
    std::vector<int> out;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts))
        out.push_back(part.trimmed().toInt());
    return out;
}

QByteArray scenario(int luminaires)
{
    return QStringLiteral(R"({"gateway": {"rtuAddress": 21, "rtuBaud": 6}, "timing": {"mode": "real"},
        "devices": [{"kind": "gear", "count": %1, "shortAddress": 0, "deviceType": 6}]})")
        .arg(luminaires)
        .toUtf8();
}

// The settings stored: every value off its default, a few groups and scenes.
luminaires::GearSettings wanted(int round)
{
    luminaires::GearSettings s;
    s.maxLevel = 240 - round;
    s.minLevel = 90;
    s.systemFailureLevel = 200;
    s.powerOnLevel = 180;
    s.fadeTime = 3;
    s.fadeRate = 9;
    for (int g = 0; g < luminaires::GroupCount; ++g)
        s.groups[static_cast<std::size_t>(g)] = (g + round) % 3 == 0;
    for (int n = 0; n < luminaires::SceneCount; ++n)
        s.scenes[static_cast<std::size_t>(n)] = n % 4 == 0 ? 255 : 100 + n + round;
    return s;
}

struct Figure {
    int stored = 0;
    double seconds = 0;
    QString slowLink; // what the status line said about the pairs, if anything
};

Figure storeAll(bench::BenchSimulator& sim, const QString& rtuPath, bool rtu, bool fixed, int luminaires, int round)
{
    std::ostringstream sink;
    cli::Output io{std::cout, sink};
    cli::ConnectionOptions options;
    if (rtu) {
        options.mode = ConnectionMode::Rtu;
        options.device = rtuPath;
        options.address = 21;
    } else {
        options.mode = ConnectionMode::Tcp;
        options.host = QStringLiteral("127.0.0.1");
        options.port = static_cast<quint16>(sim.port.toUInt());
    }
    options.fixedTimeout = fixed;
    auto connection = cli::CliConnection::open(options, io);
    Figure f;
    if (!connection || !connection->probe())
        return f;
    RecordingPrompts prompts;
    EmptyOfflineStore store;
    DaliChannel channel(connection->access(), prompts, store, [] { return 3; });
    connection->paceChannel(channel);
    const luminaires::GearSettings settings = wanted(round);
    QElapsedTimer elapsed;
    elapsed.start();
    for (int a = 0; a < luminaires; ++a) {
        luminaires::GearStore sequence(channel, a, settings);
        sequence.steps().runToEnd();
        luminaires::GearReadBack back(channel, a, 6, settings, 3);
        back.steps().runToEnd();
        if (back.result().stored())
            ++f.stored;
    }
    f.seconds = static_cast<double>(elapsed.elapsed()) / 1000.0;
    if (const auto slow = channel.lastSlowPair())
        f.slowLink = DaliChannel::slowLinkText(*slow);
    return f;
}

} // namespace

int main(int argc, char* argv[])
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    QTemporaryDir data;
    qputenv("BRISA_DATA_DIR", data.path().toUtf8());
    QCoreApplication app(argc, argv);
    const int luminaires = qEnvironmentVariableIsSet("BRISA_BENCH_LUMINAIRES")
                               ? std::clamp(qEnvironmentVariableIntValue("BRISA_BENCH_LUMINAIRES"), 1, 64) : 16;
    const bool adaptiveOnly = qEnvironmentVariableIntValue("BRISA_BENCH_ADAPTIVE_ONLY") == 1;

    bench::BenchSimulator sim;
    QTemporaryDir dir;
    const QString rtuPath = dir.filePath(QStringLiteral("gw"));
    {
        QFile file(sim.dir.filePath(QStringLiteral("line.json")));
        const QByteArray text = scenario(luminaires);
        if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
            return 1;
        file.close();
        if (!sim.process.start({QStringLiteral("--scenario"), file.fileName(), QStringLiteral("--no-monitor"),
                                QStringLiteral("--rtu"), rtuPath})) {
            std::cerr << "cannot start the simulator\n";
            return 1;
        }
        sim.port = QString::number(sim.process.tcpPort());
    }
    std::printf("store of %d luminaires with read-back, every Modbus answer late by D ms\n", luminaires);
    int missed = 0;
    int round = 0;
    for (const bool rtu : {false, true}) {
        const std::vector<int> tried = rtu ? delays("BRISA_BENCH_RTU_DELAYS", {0, 40, 60})
                                           : delays("BRISA_BENCH_TCP_DELAYS", {0, 60, 80});
        const int goal = rtu ? 40 : 60;
        std::printf("%s (goal: all stored at %d ms)\n", rtu ? "Modbus RTU, 19200 baud" : "Modbus TCP", goal);
        std::printf("  delay ms | adaptive: stored  seconds | fixed: stored  seconds\n");
        int largest[2] = {-1, -1};
        for (const int d : tried) {
            Figure figures[2];
            for (int fixed = 0; fixed < (adaptiveOnly ? 1 : 2); ++fixed) {
                sim.process.command(QStringLiteral("delay %1").arg(d));
                figures[fixed] = storeAll(sim, rtuPath, rtu, fixed == 1, luminaires, ++round);
                sim.process.command(QStringLiteral("delay 0"));
                if (figures[fixed].stored == luminaires && d > largest[fixed])
                    largest[fixed] = d;
            }
            std::printf("  %8d | %15d %8.1f | %12d %8.1f\n", d, figures[0].stored, figures[0].seconds, figures[1].stored,
                        figures[1].seconds);
            for (const Figure& f : figures)
                if (!f.slowLink.isEmpty())
                    std::printf("             %s\n", qPrintable(f.slowLink));
        }
        const bool met = largest[0] >= goal;
        missed += met ? 0 : 1;
        std::printf("  largest round trip with every luminaire stored: adaptive %d ms%s, fixed %d ms\n", largest[0],
                    met ? "" : " (goal missed)", largest[1]);
    }
    return missed == 0 ? 0 : 1;
}
