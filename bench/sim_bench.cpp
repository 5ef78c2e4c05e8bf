// Throughput of brisa-gateway-sim in instant timing: Modbus TCP transactions per second with one
// and with several clients, over the pseudo-terminal, and DALI frames per second in process.
// Prints figures; the goal is at least 5,000 Modbus transactions per second on loopback.
#include "simulator/InMemoryGatewayAccess.h"
#include "simulator/SimulatorProcess.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <modbus/modbus.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

using Clock = std::chrono::steady_clock;

namespace {

// Runs `clients` masters for `seconds`, alternating a one-register read, a DALI frame write and
// a block read of registers 0..63; returns transactions per second.
double runTcp(int port, int clients, double seconds, std::atomic<int>& failures)
{
    std::atomic<long> total{0};
    std::vector<std::thread> threads;
    // Each thread reads this shared deadline; the double count of seconds is converted to the
    // steady clock's own duration so it can be added to Clock::now().
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    for (int c = 0; c < clients; ++c) {
        // The lambda captures port, end, total and failures by reference; they stay alive because
        // every thread is joined before the function returns.
        threads.emplace_back([&] {
            modbus_t* ctx = modbus_new_tcp("127.0.0.1", port);
            modbus_set_slave(ctx, 1);
            // A client that cannot connect counts one failure and adds nothing to total.
            if (modbus_connect(ctx) != 0) {
                ++failures;
                modbus_free(ctx);
                return;
            }
            std::uint16_t regs[64];
            long n = 0;
            while (Clock::now() < end) {
                bool ok = true;
                // The cycle repeats every three transactions: n=0 reads register 24, n=1 writes
                // register 25, n=2 reads the 64-register block. Each libmodbus call returns the
                // number of registers handled, so success is 1, 1 or 64.
                switch (n % 3) {
                case 0: ok = modbus_read_registers(ctx, 24, 1, regs) == 1; break;
                case 1: ok = modbus_write_register(ctx, 25, 0x0199) == 1; break;
                default: ok = modbus_read_registers(ctx, 0, 64, regs) == 64; break;
                }
                // A failed transaction still advances n, so the rate includes failures.
                if (!ok)
                    ++failures;
                ++n;
            }
            total += n;
            modbus_close(ctx);
            modbus_free(ctx);
        });
    }
    for (auto& t : threads)
        t.join();
    // The rate uses the nominal duration, not the measured one. A transaction begun just before
    // the deadline finishes after it.
    return static_cast<double>(total) / seconds;
}

double runRtu(const QString& path, double seconds, std::atomic<int>& failures)
{
    modbus_t* ctx = modbus_new_rtu(path.toLocal8Bit().constData(), 115200, 'N', 8, 1);
    // The RTU master addresses slave 21 on the pseudo-terminal that the simulator opened with
    // --rtu.
    modbus_set_slave(ctx, 21);
    if (modbus_connect(ctx) != 0) {
        ++failures;
        modbus_free(ctx);
        return 0;
    }
    std::uint16_t v;
    long n = 0;
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
        if (modbus_read_registers(ctx, 0, 1, &v) != 1)
            ++failures;
        ++n;
    }
    modbus_close(ctx);
    modbus_free(ctx);
    return static_cast<double>(n) / seconds;
}

double inProcessFrames(double seconds)
{
    auto access = brisa::sim::InMemoryGatewayAccess::withControlGear(64);
    long n = 0;
    const auto start = Clock::now();
    // The clock is checked only once per thousand frames, so n is always a multiple of 1000 and
    // the loop may run past the deadline.
    while (Clock::now() - start < std::chrono::duration<double>(seconds)) {
        for (int i = 0; i < 1000; ++i, ++n) {
            // n%64 sits from bit 9 upward in the frame word: for n=3, 3<<9 is 0x0600, and ORed
            // with 0x0199 that gives 0x0799.
            access.writeRegister(25, static_cast<std::uint16_t>(((n % 64) << 9) | 0x0199), false);
            access.readRegister(26);
        }
        // The log is emptied once per batch of a thousand frames, not after each frame.
        access.clearLog();
    }
    return static_cast<double>(n) / seconds;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    brisa::sim::SimulatorProcess sim(QStringLiteral(BRISA_BIN_DIR "/brisa-gateway-sim"));
    if (!sim.start({QStringLiteral("--scenario"), QStringLiteral(BRISA_SOURCE_DIR "/scenarios/small.json"),
                    QStringLiteral("--timing"), QStringLiteral("instant"), QStringLiteral("--rtu"), dir.filePath(QStringLiteral("gw"))})) {
        std::fprintf(stderr, "sim_bench: %s\n", qPrintable(sim.errorText()));
        return 1;
    }
    std::atomic<int> failures{0};
    // The runs are sequential on the same simulator, and failures accumulate across all of them.
    const double one = runTcp(sim.tcpPort(), 1, 2.0, failures);
    const double four = runTcp(sim.tcpPort(), 4, 2.0, failures);
    const double rtu = runRtu(sim.rtuPath(), 2.0, failures);
    const double frames = inProcessFrames(1.0);
    std::printf("simulator, instant timing, loopback\n");
    std::printf("  Modbus TCP, 1 client:   %8.0f transactions/s\n", one);
    std::printf("  Modbus TCP, 4 clients:  %8.0f transactions/s\n", four);
    std::printf("  Modbus RTU over pty:    %8.0f transactions/s\n", rtu);
    std::printf("  in process (frame + answer read): %8.0f DALI queries/s\n", frames);
    std::printf("  failed transactions: %d\n", failures.load());
    // Only the single-client TCP rate is judged against the goal; the exit code below depends only
    // on failures.
    std::printf("  goal >= 5000 transactions/s over TCP: %s\n", one >= 5000 ? "met" : "NOT met");
    sim.stop();
    return failures == 0 ? 0 : 1;
}
