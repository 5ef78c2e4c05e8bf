// Control commands of the running simulator (stdin and the control port).
#include "simulator/server/SimulatorServer.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>

namespace brisa::sim {

namespace {

// Returned verbatim by help. Its last line is "ok", so the reply ends the same way as other
// successful commands.
const char* const helpText =
    "commands:\n"
    "  busfault on|off           DALI bus fault (register 29); frames reach no device while on\n"
    "  add [key=value ...]       add a device, keys as in a scenario entry (kind=gear deviceType=6\n"
    "                            shortAddress=5|none randomAddress=0x123456 ...); answers its index\n"
    "  remove INDEX|A<n>         remove a device by index or every device at short address n\n"
    "  swap ADDR                 the control gear at short address ADDR leaves the line; a factory-new\n"
    "                            gear of its device type takes its place (no short address, new\n"
    "                            random address and serial number, factory levels, no groups or scenes)\n"
    "  lamp INDEX|A<n> on|off    lamp failure of a device\n"
    "  state INDEX|A<n> key=value  change a device's state (gear: lampFailure, actualLevel,\n"
    "                            shortAddress, randomAddress; emergency gear also\n"
    "                            emergencyFailures, batteryCharge, mains, inhibit; quadris: motion, lux, noise,\n"
    "                            stateCode, calibrated, motionAddress, lightAddress,\n"
    "                            motionMemory.N, lightMemory.N)\n"
    "  drop RATE                 leave out this share (0..1) of Modbus answers\n"
    "  delay MS                  delay every Modbus answer by MS milliseconds (0 = off)\n"
    "  split N                   send TCP answers in pieces of N bytes (0 = whole)\n"
    "  corrupt-crc on|off        spoil the CRC of every RTU answer\n"
    "  lose write REG [value=V] [count=N|all] [part=answer|request]\n"
    "                            the next N (default 1) writes of REG (of V only) are lost: their\n"
    "                            answer (the write is applied) or the request itself\n"
    "  lose read REG [count=N|all]  the next N (default 1) reads of REG get no answer\n"
    "  lose off                  forget every lose rule and busy look\n"
    "  busy N                    the next N reads of register 24 answer 2 (frame on the bus)\n"
    "  reset-tcp                 drop every Modbus TCP connection with a reset\n"
    "  after N COMMAND           run the control COMMAND (reset-tcp, busfault on, quit, ...) just\n"
    "                            before the answer to the Nth Modbus request from now goes out\n"
    "  set REG VALUE             set a register's value directly (0..63)\n"
    "  dump                      the line's state as one line of JSON\n"
    "  monitors                  how many clients the monitor stream port has accepted\n"
    "  quit                      end the simulator\n"
    "ok";

// Parses a decimal integer or a 0x/0X-prefixed hex one, e.g. "0x1F" and "31" both give 31;
// anything else, including trailing garbage, gives nullopt. Negative decimals such as "-1" pass,
// so every caller checks its own range.
std::optional<int> number(const QString& text)
{
    bool ok = false;
    const int n = text.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive) ? text.mid(2).toInt(&ok, 16) : text.toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

// Only the exact lowercase words on/off and the digits 1/0 are accepted.
std::optional<bool> onOff(const QString& text)
{
    if (text == QStringLiteral("on") || text == QStringLiteral("1"))
        return true;
    if (text == QStringLiteral("off") || text == QStringLiteral("0"))
        return false;
    return std::nullopt;
}

// Device indices chosen by "3" (an index) or "A5" (every device at short address 5).
std::optional<std::vector<std::size_t>> select(const Gateway& g, const QString& which)
{
    // The A is matched without regard to case, so a5 and A5 both select short address 5. The
    // address must lie in 0..63, and the result may be an empty list, which callers report as no
    // device.
    if (which.startsWith(QLatin1Char('A'), Qt::CaseInsensitive)) {
        const auto a = number(which.mid(1));
        if (!a || *a < 0 || *a > 63)
            return std::nullopt;
        return g.line().devicesAt(*a);
    }
    // A plain index must name an existing device; the result is then a one-element list.
    const auto i = number(which);
    if (!i || *i < 0 || static_cast<std::size_t>(*i) >= g.line().deviceCount())
        return std::nullopt;
    return std::vector<std::size_t>{static_cast<std::size_t>(*i)};
}

} // namespace

// Runs one control line and returns one reply, mostly starting with ok or error; help, monitors
// and dump answer with their own text. Words are split on single spaces with empty parts dropped,
// so repeated spaces are harmless but a tab stays inside a word. Gateway changes run inside
// SharedGateway::with and so hold the gateway lock; fault settings go to faults_ and
// requestFaults_ directly.
QString SimulatorServer::execute(const QString& line)
{
    const QStringList w = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (w.isEmpty())
        return QStringLiteral("error empty command");
    const QString& c = w[0];
    auto bad = [&](const QString& form) { return QStringLiteral("error usage: %1").arg(form); };

    if (c == QStringLiteral("help"))
        return QString::fromLatin1(helpText);
    if (c == QStringLiteral("quit")) {
        // Only posts a stop request to the main loop through the wake pipe; the actual shutdown
        // happens there, not on this thread.
        requestStop();
        return QStringLiteral("ok");
    }
    if (c == QStringLiteral("busfault")) {
        const auto on = w.size() == 2 ? onOff(w[1]) : std::nullopt;
        if (!on)
            return bad(QStringLiteral("busfault on|off"));
        gateway_->with([&](Gateway& g) { g.setBusFault(*on); return 0; });
        return QStringLiteral("ok");
    }
    if (c == QStringLiteral("add")) {
        // The entry starts as control gear, so add with no keys makes a default gear; a kind= key
        // replaces it.
        QJsonObject entry{{QStringLiteral("kind"), QStringLiteral("gear")}};
        for (int i = 1; i < w.size(); ++i) {
            const int eq = w[i].indexOf(QLatin1Char('='));
            if (eq <= 0)
                return bad(QStringLiteral("add key=value ..."));
            const QString key = w[i].left(eq), value = w[i].mid(eq + 1);
            // Values are typed the way a JSON scenario would hold them: true/false become
            // booleans, decimal numbers become integers, and hex stays a string. For example,
            // shortAddress=5 gives 5, but randomAddress=0x123456 gives "0x123456". A word without
            // = or with an empty key is a usage error.
            if (value == QStringLiteral("true") || value == QStringLiteral("false"))
                entry[key] = value == QStringLiteral("true");
            else if (const auto n = number(value); n && !value.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive))
                entry[key] = *n;
            else
                entry[key] = value;
        }
        try {
            return gateway_->with([&](Gateway& g) {
                // Seed from the current device count and a counter that grows with every add and
                // swap. For example, with 2 devices and the counter going from 0 to 1, it is
                // 900001 + 14 + 1 = 900016.
                const auto seed = static_cast<std::uint32_t>(900001 + 7 * g.line().deviceCount() + static_cast<std::uint32_t>(++addedDevices_));
                auto device = DeviceFactory::standard().make(entry, seed);
                return QStringLiteral("ok device %1").arg(g.line().addDevice(std::move(device)));
            });
        } catch (const ScenarioError& e) {
            return QStringLiteral("error %1").arg(QString::fromStdString(e.what()));
        }
    }
    if (c == QStringLiteral("remove")) {
        if (w.size() != 2)
            return bad(QStringLiteral("remove INDEX|A<n>"));
        return gateway_->with([&](Gateway& g) {
            const auto chosen = select(g, w[1]);
            if (!chosen || chosen->empty())
                return QStringLiteral("error no device %1").arg(w[1]);
            // Walks the chosen indices from last to first, so that when they are ascending,
            // removing one cannot shift an index still waiting to be removed.
            for (auto it = chosen->rbegin(); it != chosen->rend(); ++it)
                g.line().removeDevice(*it);
            return QStringLiteral("ok removed %1").arg(chosen->size());
        });
    }
    if (c == QStringLiteral("swap")) {
        // Accepts both 5 and A5 for the address; any other number of words leaves it empty and
        // gives the usage reply.
        const auto a = w.size() == 2 && w[1].startsWith(QLatin1Char('A'), Qt::CaseInsensitive) ? number(w[1].mid(1))
                       : w.size() == 2                                                       ? number(w[1])
                                                                                             : std::nullopt;
        if (!a || *a < 0 || *a > 63)
            return bad(QStringLiteral("swap ADDR (0..63 or A<n>)"));
        return gateway_->with([&](Gateway& g) {
            // Seed for the replacement, from the add/swap counter and the address; e.g. the first
            // swap at A5 gives 700001 + 13*1 + 5 = 700019.
            const auto seed = static_cast<std::uint32_t>(700001 + 13 * static_cast<std::uint32_t>(++addedDevices_)
                                                         + static_cast<std::uint32_t>(*a));
            const auto index = g.line().replaceGear(*a, seed);
            // An empty result from replaceGear is reported as the address not holding a single
            // control gear.
            if (!index)
                return QStringLiteral("error no single control gear at A%1").arg(*a);
            return QStringLiteral("ok device %1").arg(*index);
        });
    }
    if (c == QStringLiteral("lamp")) {
        const auto on = w.size() == 3 ? onOff(w[2]) : std::nullopt;
        if (!on)
            return bad(QStringLiteral("lamp INDEX|A<n> on|off"));
        return gateway_->with([&](Gateway& g) {
            const auto chosen = select(g, w[1]);
            if (!chosen || chosen->empty())
                return QStringLiteral("error no device %1").arg(w[1]);
            // Every device the selector picked is changed, so A<n> affects all devices sharing
            // that short address.
            for (auto i : *chosen)
                g.line().device(i).setLampFailure(*on);
            return QStringLiteral("ok");
        });
    }
    if (c == QStringLiteral("state")) {
        // Exactly one key=value word is required, with a non-empty key; the value after = may be
        // empty.
        const int eq = w.size() == 3 ? w[2].indexOf(QLatin1Char('=')) : -1;
        if (eq <= 0)
            return bad(QStringLiteral("state INDEX|A<n> key=value"));
        return gateway_->with([&](Gateway& g) {
            const auto chosen = select(g, w[1]);
            if (!chosen || chosen->empty())
                return QStringLiteral("error no device %1").arg(w[1]);
            // Stops at the first device that refuses the change. Devices earlier in the list keep
            // the change already made.
            for (auto i : *chosen) {
                const QString refused = g.line().device(i).setState(w[2].left(eq), w[2].mid(eq + 1));
                if (!refused.isEmpty())
                    return QStringLiteral("error %1").arg(refused);
            }
            return QStringLiteral("ok");
        });
    }
    if (c == QStringLiteral("drop")) {
        bool ok = false;
        // Non-numbers and rates outside 0..1 are refused; a missing argument leaves ok false.
        const double rate = w.size() == 2 ? w[1].toDouble(&ok) : -1;
        if (!ok || rate < 0 || rate > 1)
            return bad(QStringLiteral("drop RATE (0..1)"));
        faults_.setDropRate(rate);
        return QStringLiteral("ok");
    }
    if (c == QStringLiteral("delay") || c == QStringLiteral("split")) {
        const auto n = w.size() == 2 ? number(w[1]) : std::nullopt;
        // delay and split share this parser and the same 0..60000 limit; only the usage text
        // differs.
        if (!n || *n < 0 || *n > 60000)
            return bad(c + (c == QStringLiteral("delay") ? QStringLiteral(" MS") : QStringLiteral(" BYTES")));
        if (c == QStringLiteral("delay"))
            faults_.setDelayMs(*n);
        else
            faults_.setSplitBytes(*n);
        return QStringLiteral("ok");
    }
    if (c == QStringLiteral("corrupt-crc")) {
        const auto on = w.size() == 2 ? onOff(w[1]) : std::nullopt;
        if (!on)
            return bad(QStringLiteral("corrupt-crc on|off"));
        faults_.setCorruptCrc(*on);
        return QStringLiteral("ok");
    }
    if (c == QStringLiteral("lose")) {
        const QString form = QStringLiteral("lose write REG [value=V] [count=N|all] [part=answer|request] | "
                                            "lose read REG [count=N|all] | lose off");
        // Clears every rule kept in requestFaults_ in one call.
        if (w.size() == 2 && w[1] == QStringLiteral("off")) {
            requestFaults_.clear();
            return QStringLiteral("ok");
        }
        const bool write = w.size() >= 3 && w[1] == QStringLiteral("write");
        const bool read = w.size() >= 3 && w[1] == QStringLiteral("read");
        const auto reg = (write || read) ? number(w[2]) : std::nullopt;
        if (!reg || *reg < 0 || *reg > 63)
            return bad(form);
        std::optional<std::uint16_t> value;
        int count = 1;
        auto part = RequestFaults::WritePart::Answer;
        // Options after the register may come in any order, and a repeated key overrides the
        // earlier one. value= or part= with lose read is a usage error, as is any unknown key or
        // part.
        for (int i = 3; i < w.size(); ++i) {
            const int eq = w[i].indexOf(QLatin1Char('='));
            const QString key = eq > 0 ? w[i].left(eq) : QString(), v = w[i].mid(eq + 1);
            if (key == QStringLiteral("count")) {
                // count=all maps to RequestFaults::Always, the only value below 1 that is let
                // through; count=0 is refused.
                const auto n = v == QStringLiteral("all") ? std::optional<int>(RequestFaults::Always) : number(v);
                if (!n || (*n < 1 && *n != RequestFaults::Always) || *n > 1000000)
                    return bad(form);
                count = *n;
            } else if (write && key == QStringLiteral("value")) {
                const auto n = number(v);
                if (!n || *n < 0 || *n > 0xFFFF)
                    return bad(form);
                value = static_cast<std::uint16_t>(*n);
            } else if (write && key == QStringLiteral("part")
                       && (v == QStringLiteral("answer") || v == QStringLiteral("request"))) {
                part = v == QStringLiteral("answer") ? RequestFaults::WritePart::Answer
                                                     : RequestFaults::WritePart::Request;
            } else {
                return bad(form);
            }
        }
        // value stays empty unless value= was given; per the help text, that makes the rule match
        // any written value of the register.
        if (write)
            requestFaults_.loseWrites(*reg, value, count, part);
        else
            requestFaults_.loseReads(*reg, count);
        return QStringLiteral("ok");
    }
    if (c == QStringLiteral("busy")) {
        const auto n = w.size() == 2 ? number(w[1]) : std::nullopt;
        // Unlike after and lose count, 0 is accepted here.
        if (!n || *n < 0 || *n > 1000000)
            return bad(QStringLiteral("busy N"));
        requestFaults_.answerBusy(*n);
        return QStringLiteral("ok");
    }
    if (c == QStringLiteral("after")) {
        const auto n = w.size() >= 3 ? number(w[1]) : std::nullopt;
        // The rest of the line, rejoined with single spaces, is stored unchecked. A bad deferred
        // command only shows when runDeferred executes it, and runDeferred discards its reply.
        if (!n || *n < 1)
            return bad(QStringLiteral("after N COMMAND"));
        // after_ needs afterMutex_ because runDeferred counts it down on the Modbus serving
        // threads.
        std::lock_guard lock(afterMutex_);
        after_.push_back({*n, w.mid(2).join(QLatin1Char(' '))});
        return QStringLiteral("ok");
    }
    if (c == QStringLiteral("reset-tcp")) {
        resetTcpClients();
        return QStringLiteral("ok");
    }
    if (c == QStringLiteral("set")) {
        const auto r = w.size() == 3 ? number(w[1]) : std::nullopt;
        const auto v = w.size() == 3 ? number(w[2]) : std::nullopt;
        // The register must be 0..63 and the value must fit in 16 bits; hex such as 0x0301 is
        // accepted through number().
        if (!r || !v || *r < 0 || *r > 63 || *v < 0 || *v > 0xFFFF)
            return bad(QStringLiteral("set REG(0..63) VALUE(0..65535)"));
        gateway_->with([&](Gateway& g) { g.setRegister(*r, static_cast<std::uint16_t>(*v)); return 0; });
        return QStringLiteral("ok");
    }
    if (c == QStringLiteral("monitors")) {
        // Counts the monitor sockets still held. broadcastMonitor drops clients whose send failed,
        // and acceptLoop adds new ones under the same mutex.
        std::lock_guard lock(monitorMutex_);
        return QString::number(monitorFds_.size());
    }
    if (c == QStringLiteral("dump")) {
        // Only building the JSON object happens under the gateway lock; serialising it comes after
        // the lock is released.
        const QJsonObject state = gateway_->with([](Gateway& g) { return g.dump(); });
        return QString::fromUtf8(QJsonDocument(state).toJson(QJsonDocument::Compact));
    }
    return QStringLiteral("error unknown command \"%1\"; try help").arg(c);
}

} // namespace brisa::sim
