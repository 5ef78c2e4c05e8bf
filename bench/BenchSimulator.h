#pragma once

// What the benchmarks against the simulator share: the simulator started with a scenario on a
// free loopback port, and the bus time of one DALI exchange in real timing.

#include "simulator/BusTiming.h"
#include "simulator/SimulatorProcess.h"

#include <QFile>
#include <QTemporaryDir>

namespace brisa::bench {

// Bus time of one exchange in real timing, from the forward frame to the end of the settling
// time, in milliseconds: with the answer, or the wait for one that does not come.
inline double realBusMs(bool answered)
{
    sim::BusTiming timing;
    timing.mode = sim::BusTiming::Mode::Real;
    return static_cast<double>(timing.transaction(answered).count()) / 1000.0;
}

// brisa-gateway-sim with the scenario given as JSON, listening on 127.0.0.1 (port after start()).
struct BenchSimulator {
    QTemporaryDir dir;
    sim::SimulatorProcess process{QStringLiteral(BRISA_BIN_DIR "/brisa-gateway-sim")};
    QString port;

    bool start(const QByteArray& scenario)
    {
        QFile file(dir.filePath(QStringLiteral("line.json")));
        if (!file.open(QIODevice::WriteOnly) || file.write(scenario) != scenario.size())
            return false;
        file.close();
        if (!process.start({QStringLiteral("--scenario"), file.fileName(), QStringLiteral("--no-monitor")}))
            return false;
        port = QString::number(process.tcpPort());
        return process.tcpPort() > 0;
    }
};

} // namespace brisa::bench
