/*
 * Turns the simulator's command line into a SimOptions value and supplies the matching help text.
 * parseSimOptions walks the arguments once. Small helpers take the next argument as an option's
 * value and check port ranges. Any unknown option or bad value stops the walk with a message.
 * After the walk, programmer mode fills in its default pseudo-terminal paths and turns both TCP
 * services off, so it overrides any --tcp-port or --monitor-port given on the same line.
 */
#include "simulator/server/SimOptions.h"

namespace brisa::sim {

QString SimOptions::usage()
{
    return QStringLiteral(
        "usage: brisa-gateway-sim [options]\n"
        "  --scenario FILE      installation to simulate (JSON; default: a gateway with no devices)\n"
        "  --tcp-port N         Modbus TCP port (default 1502; 0 = any free port)\n"
        "  --no-tcp             no Modbus TCP server\n"
        "  --monitor-port N     DALI monitor stream port (default 5000; 0 = any free port)\n"
        "  --no-monitor         no monitor stream server\n"
        "  --listen ADDR        address to listen on (default 127.0.0.1)\n"
        "  --rtu PATH           Modbus RTU on a pseudo-terminal, reachable through the symlink PATH\n"
        "  --programmer         act as the DALI-USB programmer: register 0 = 0x0301, RTU address 1,\n"
        "                       115200 8N1 on --rtu PATH (default /tmp/brisa-usb), monitor stream on\n"
        "                       a second pseudo-terminal (--monitor-pty, default PATH-monitor), no TCP\n"
        "  --monitor-pty PATH   symlink of the programmer's monitor pseudo-terminal\n"
        "  --timing MODE        instant | real (DALI frames at 1200 bit/s); default: the scenario's\n"
        "  --speed F            speed factor of real timing (2 = twice as fast)\n"
        "  --control-port N     loopback port for control commands (0 = any free port)\n"
        "  --no-stdin           do not read control commands from stdin\n"
        "  --version            print the version\n"
        "  --help               this text\n");
}

std::optional<SimOptions> parseSimOptions(const QStringList& args, QString* error)
{
    SimOptions o;
    // Every error path returns through here, so `error` may be null and the caller still gets
    // nullopt.
    auto fail = [&](const QString& text) -> std::optional<SimOptions> {
        if (error)
            *error = text;
        return std::nullopt;
    };
    for (int i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Takes the next argument by advancing the outer loop's index itself, so the outer loop
        // skips it; returns false without touching `out` when the option is the last argument.
        auto value = [&](QString* out) {
            if (i + 1 >= args.size())
                return false;
            *out = args[++i];
            return true;
        };
        // Accepts only whole numbers in range. allowZero lets 0 through, which the usage text
        // describes as any free port. Every caller here passes true, so the 1..65535 lower bound
        // applies only if one stops doing so.
        auto port = [&](int* out, bool allowZero) {
            QString v;
            if (!value(&v))
                return false;
            bool ok = false;
            const int n = v.toInt(&ok);
            if (!ok || n < (allowZero ? 0 : 1) || n > 65535)
                return false;
            *out = n;
            return true;
        };
        // Options are handled in order, so a later one overrides an earlier one: --tcp-port 0
        // --no-tcp leaves tcpPort at -1, while --no-tcp --tcp-port 0 turns TCP back on with port
        // 0.
        if (a == QStringLiteral("--help") || a == QStringLiteral("-h")) {
            o.help = true;
        } else if (a == QStringLiteral("--scenario")) {
            if (!value(&o.scenario))
                return fail(QStringLiteral("--scenario needs a file name"));
        } else if (a == QStringLiteral("--tcp-port")) {
            if (!port(&o.tcpPort, true))
                return fail(QStringLiteral("--tcp-port needs a port 0..65535"));
        } else if (a == QStringLiteral("--no-tcp")) {
            o.tcpPort = -1;
        } else if (a == QStringLiteral("--monitor-port")) {
            if (!port(&o.monitorPort, true))
                return fail(QStringLiteral("--monitor-port needs a port 0..65535"));
        } else if (a == QStringLiteral("--no-monitor")) {
            o.monitorPort = -1;
        } else if (a == QStringLiteral("--control-port")) {
            if (!port(&o.controlPort, true))
                return fail(QStringLiteral("--control-port needs a port 0..65535"));
        } else if (a == QStringLiteral("--listen")) {
            if (!value(&o.listen))
                return fail(QStringLiteral("--listen needs an IPv4 address"));
        } else if (a == QStringLiteral("--rtu")) {
            // An explicitly empty value is refused as well as a missing one, since an empty
            // rtuPath is what leaves the RTU server off.
            if (!value(&o.rtuPath) || o.rtuPath.isEmpty())
                return fail(QStringLiteral("--rtu needs a path for the pseudo-terminal's symlink"));
        } else if (a == QStringLiteral("--monitor-pty")) {
            if (!value(&o.monitorPtyPath) || o.monitorPtyPath.isEmpty())
                return fail(QStringLiteral("--monitor-pty needs a path"));
        } else if (a == QStringLiteral("--programmer")) {
            o.programmer = true;
        } else if (a == QStringLiteral("--timing")) {
            QString v;
            if (!value(&v) || (v != QStringLiteral("instant") && v != QStringLiteral("real")))
                return fail(QStringLiteral("--timing needs instant or real"));
            o.timing = v == QStringLiteral("real") ? BusTiming::Mode::Real : BusTiming::Mode::Instant;
        } else if (a == QStringLiteral("--speed")) {
            QString v;
            bool ok = false;
            // A missing value leaves ok false, so the check below fails; the negated comparison
            // also refuses NaN, which compares false with everything.
            const double s = value(&v) ? v.toDouble(&ok) : 0;
            if (!ok || !(s > 0 && s <= 1000))
                return fail(QStringLiteral("--speed needs a number above 0 and at most 1000"));
            o.speed = s;
        } else if (a == QStringLiteral("--no-stdin")) {
            o.stdinControl = false;
        } else {
            return fail(QStringLiteral("unknown option %1").arg(a));
        }
    }
    // Programmer defaults: with no --rtu the RTU symlink is /tmp/brisa-usb, and the monitor
    // symlink is that path plus "-monitor", e.g. --rtu /tmp/x gives /tmp/x-monitor.
    if (o.programmer) {
        if (o.rtuPath.isEmpty())
            o.rtuPath = QStringLiteral("/tmp/brisa-usb");
        if (o.monitorPtyPath.isEmpty())
            o.monitorPtyPath = o.rtuPath + QStringLiteral("-monitor");
        // Both TCP services are forced off whatever ports were given, as the usage text for
        // --programmer says.
        o.tcpPort = -1;
        o.monitorPort = -1;
    } else if (!o.monitorPtyPath.isEmpty()) {
        return fail(QStringLiteral("--monitor-pty is only for --programmer"));
    }
    return o;
}

} // namespace brisa::sim
