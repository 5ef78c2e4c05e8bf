#pragma once

#include "simulator/BusTiming.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace brisa::sim {

// Command line of brisa-gateway-sim.
struct SimOptions {
    QString scenario;               // --scenario FILE
    QString listen = QStringLiteral("127.0.0.1"); // --listen ADDR
    int tcpPort = 1502;             // --tcp-port N (0 = a free port); -1 with --no-tcp
    int monitorPort = 5000;         // --monitor-port N (0 = a free port); -1 with --no-monitor
    QString rtuPath;                // --rtu PATH: the symlink to the pseudo-terminal
    bool programmer = false;        // --programmer
    QString monitorPtyPath;         // --monitor-pty PATH (programmer mode)
    std::optional<BusTiming::Mode> timing; // --timing instant|real (default: the scenario's)
    std::optional<double> speed;    // --speed F
    int controlPort = -1;           // --control-port N (0 = a free port); off by default
    bool stdinControl = true;       // --no-stdin turns the stdin commands off
    bool help = false;

    static QString usage();
};

// Parses argv[1..]; on a bad option returns nullopt and sets `error`.
std::optional<SimOptions> parseSimOptions(const QStringList& args, QString* error);

} // namespace brisa::sim
