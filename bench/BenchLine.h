#pragma once

// What the luminaire benchmarks share: a brisa-cli connection to the simulator over loopback
// Modbus TCP, steps run one per event-loop turn as in the window, and the ratio line.

#include "BenchSimulator.h"
#include "cli/ConnectionOptions.h"
#include "core/luminaires/StepSequence.h"

#include <QEventLoop>
#include <QTimer>

#include <cstdio>
#include <iostream>
#include <memory>

namespace brisa::bench {

// Starts the simulator with `scenario` and opens a probed connection to it; nullptr (and a line
// on stderr) when either fails.
inline std::unique_ptr<cli::CliConnection> openLine(BenchSimulator& sim, const QByteArray& scenario, cli::Output& io)
{
    if (!sim.start(scenario)) {
        std::cerr << "cannot start the simulator\n";
        return nullptr;
    }
    cli::ConnectionOptions options;
    options.mode = ConnectionMode::Tcp;
    options.host = QStringLiteral("127.0.0.1");
    options.port = static_cast<quint16>(sim.port.toUInt());
    auto connection = cli::CliConnection::open(options, io);
    if (!connection || !connection->probe()) {
        std::cerr << "cannot connect to the simulator\n";
        return nullptr;
    }
    return connection;
}

// Runs a step sequence one step per 0 ms timer tick.
inline void runTicked(luminaires::StepSequence& steps)
{
    QTimer tick;
    tick.setInterval(0);
    QEventLoop loop;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (!steps.step())
            loop.quit();
    });
    tick.start();
    loop.exec();
}

// "what  measured … ms, floor … ms, ratio …  (goal <= 1.10 met)".
inline void reportRatio(const char* what, double measured, double floor, int width = 40)
{
    const double ratio = measured / floor;
    std::printf("%-*s measured %8.0f ms, floor %8.0f ms, ratio %.3f  (goal <= 1.10 %s)\n", width, what, measured,
                floor, ratio, ratio <= 1.10 ? "met" : "MISSED");
}

} // namespace brisa::bench
