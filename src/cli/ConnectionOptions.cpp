/*
 * Turns the connection options of a command line into a GatewayLink that is ready to use.
 * takeConnectionOptions reads and checks the arguments. CliConnection::open builds the link over a
 * TCP socket or serial line, with settings from the data folder's config.dat plus any overrides.
 * The constructor decides the fast reply poll. When the connection is destroyed, it checks the
 * DALI bus fault register if frames were sent. It sets a file-level flag that runCli reads through
 * failedAfterCommand. StreamPrompts answers the link's prompts on stderr and declines every
 * question.
 */
#include "cli/ConnectionOptions.h"

#include <utility>

#include "core/dali/DaliChannel.h"
#include "core/link/ConnectionManager.h"
#include "core/link/LinkOptions.h"
#include "core/platform/DataFolder.h"
#include "core/platform/SettingsFileOpener.h"

#include <QFile>
#include <QFileInfo>
#include <QHostAddress>

#include <ostream>

namespace brisa::cli {

const char* const ConnectionOptionsUsage =
    "connection (exactly one):\n"
    "  --tcp HOST[:PORT]   Modbus TCP to the gateway (port 502 by default), with --unit N (0..63, default 1)\n"
    "  --rtu DEVICE        Modbus RTU on a serial device (COM3, /dev/ttyUSB0, a pseudo-terminal path), with\n"
    "                      --baud B (default 19200) --parity none|even|odd (none) --stop 1|2 (1) --addr N (0..63, 21)\n"
    "  --usb DEVICE        the DALI-USB programmer on a serial device (115200 8N1, address 1)\n"
    "link settings: the data folder's config.dat (defaults when there is none), or\n"
    "  --retries N         attempts per operation (1..10)\n"
    "  --timeout MS        answer timeout: TCP 10..800 ms, serial 20..5000 ms; the ceiling of the timeout that\n"
    "                      follows the measured round trips\n"
    "  --fixed-timeout     every attempt waits the whole answer timeout (no adaptation to the round trips)\n"
    "  --fast-poll         look at the DALI reply in short steps from the earliest end of the exchange\n"
    "                      instead of the fixed 25 + 25 ms (also on when the data folder's options say so)\n"
    "  --no-fast-poll      the fixed waits, even when the data folder's options switch the fast poll on\n";

ConnectionOptions takeConnectionOptions(Args& args)
{
    ConnectionOptions o;
    const auto tcp = args.option(QStringLiteral("--tcp"));
    const auto rtu = args.option(QStringLiteral("--rtu"));
    const auto usb = args.option(QStringLiteral("--usb"));
    const int given = int(tcp.has_value()) + int(rtu.has_value()) + int(usb.has_value());
    if (given != 1)
        throw UsageError(given == 0 ? "a connection is needed: --tcp HOST[:PORT], --rtu DEVICE or --usb DEVICE"
                                    : "give only one of --tcp, --rtu and --usb");
    // Every option is taken here, whatever the mode, so the checks below can refuse those that
    // belong to another transport with a clear message instead of finish() calling them unknown.
    const auto unit = args.number(QStringLiteral("--unit"), 0, 63);
    const auto baud = args.option(QStringLiteral("--baud"));
    const auto parity = args.option(QStringLiteral("--parity"));
    const auto stop = args.option(QStringLiteral("--stop"));
    const auto address = args.number(QStringLiteral("--addr"), 0, 63);
    const auto retries = args.number(QStringLiteral("--retries"), 1, 10);
    const auto timeout = args.option(QStringLiteral("--timeout"));
    o.fixedTimeout = args.flag(QStringLiteral("--fixed-timeout"));
    const bool fast = args.flag(QStringLiteral("--fast-poll"));
    const bool fixed = args.flag(QStringLiteral("--no-fast-poll"));
    if (fast && fixed)
        throw UsageError("give only one of --fast-poll and --no-fast-poll");
    // When neither flag is given, fastPoll stays empty, and the constructor then falls back to the
    // data folder's link options.
    if (fast || fixed)
        o.fastPoll = fast;

    if (tcp) {
        o.mode = ConnectionMode::Tcp;
        QString host = *tcp;
        const int colon = host.lastIndexOf(QLatin1Char(':'));
        if (colon >= 0) {
            o.port = static_cast<quint16>(parseNumber(host.mid(colon + 1), 1, 65535, QStringLiteral("PORT")));
            host = host.left(colon);
        }
        QHostAddress ip;
        // QHostAddress parses literal addresses only, so a host name fails here just as an IPv6
        // address or an empty host like ":502" does.
        if (host.isEmpty() || !ip.setAddress(host) || ip.protocol() != QAbstractSocket::IPv4Protocol)
            throw UsageError(QStringLiteral("HOST must be an IPv4 address such as 127.0.0.1, not '%1'").arg(host).toStdString());
        // The address is stored in QHostAddress's normalised text form, not as typed.
        o.host = ip.toString();
        o.unit = static_cast<int>(unit.value_or(1));
        if (baud || parity || stop || address)
            throw UsageError("--baud, --parity, --stop and --addr are for --rtu");
    } else {
        o.mode = rtu ? ConnectionMode::Rtu : ConnectionMode::Usb;
        o.device = rtu ? *rtu : *usb;
        if (o.device.isEmpty())
            throw UsageError("DEVICE must not be empty");
        if (unit)
            throw UsageError("--unit is for --tcp; the RTU bus address is --addr");
        if (usb && (baud || parity || stop || address))
            throw UsageError("--usb always uses 115200 8N1 at address 1");
        // USB keeps the default parity and one stop bit; only the speed and the programmer's
        // address are set.
        if (usb) {
            o.baud = 115200;
            o.address = GatewayLink::ProgrammerAddress;
        } else {
            if (baud) {
                o.baud = static_cast<int>(parseNumber(*baud, 1, 4000000, QStringLiteral("--baud")));
            }
            if (parity) {
                if (*parity == QLatin1String("none"))
                    o.parity = SerialParity::None;
                else if (*parity == QLatin1String("even"))
                    o.parity = SerialParity::Even;
                else if (*parity == QLatin1String("odd"))
                    o.parity = SerialParity::Odd;
                else
                    throw UsageError(QStringLiteral("--parity must be none, even or odd, not '%1'").arg(*parity).toStdString());
            }
            if (stop)
                o.twoStopBits = parseNumber(*stop, 1, 2, QStringLiteral("--stop")) == 2;
            // Without --addr the RTU bus address defaults to 21.
            o.address = static_cast<int>(address.value_or(21));
        }
    }
    if (retries)
        o.retries = static_cast<int>(*retries);
    // The range depends on the mode, so it is checked only after the mode is known: "--timeout
    // 1000" passes with --rtu and is refused with --tcp.
    if (timeout) {
        o.timeoutMs = o.mode == ConnectionMode::Tcp ? int(parseNumber(*timeout, 10, 800, QStringLiteral("--timeout")))
                                                    : int(parseNumber(*timeout, 20, 5000, QStringLiteral("--timeout")));
    }
    return o;
}

LinkSettingsRecord commandLinkSettings(const ConnectionOptions& options, std::ostream* err)
{
    LinkSettingsRecord settings = LinkSettingsRecord::defaults();
    const QString path = dataFilePath(QStringLiteral("config.dat"));
    // Only a regular file is read: a pipe would block the command, a folder has nothing to give.
    const QString problem = path.isEmpty() ? QString() : nonRegularFileProblem(path);
    QFile file(path);
    if (!problem.isEmpty()) {
        if (err != nullptr)
            *err << problem.toStdString() << "; настройки связи по умолчанию\n";
    } else if (!path.isEmpty() && file.open(QIODevice::ReadOnly)) {
        // At most ByteSize bytes are read; the load checks then run over whatever assignFromBytes
        // made of them.
        settings.assignFromBytes(file.read(LinkSettingsRecord::ByteSize));
        settings.applyLoadChecks();
    }
    // Command-line values override the file. The timeout goes to the TCP or the serial field
    // according to the mode.
    if (options.retries)
        settings.retryCount = *options.retries;
    if (options.timeoutMs) {
        if (options.mode == ConnectionMode::Tcp)
            settings.tcpTimeout = *options.timeoutMs;
        else
            settings.serialAnswerTimeoutMs = *options.timeoutMs;
    }
    return settings;
}

void StreamPrompts::message(const PromptMessage& message)
{
    QString text = message.text;
    // The two-character line-break pairs become spaces so that each message prints as one stderr
    // line.
    text.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(QLatin1String("\n\r"), QLatin1String(" "));
    if (!message.caption.isEmpty())
        err_ << message.caption.toStdString() << ": ";
    err_ << text.toStdString() << '\n';
}

bool StreamPrompts::askYesNo(const PromptMessage& question)
{
    // The question is shown so the user sees what was declined, and the answer is always No.
    message(question);
    return false;
}

namespace {
// Set by a CliConnection destructor, then read and cleared by failedAfterCommand through
// std::exchange.
bool failedAfter = false;
} // namespace

bool failedAfterCommand() { return std::exchange(failedAfter, false); }

CliConnection::~CliConnection()
{
    if (!link_)
        return;
    // The check runs only when the tally has a "write 25" kind with at least one operation, that
    // is, when frames went out over this connection.
    const auto& kinds = link_->tally().kinds;
    const auto frames = kinds.find(QStringLiteral("write 25"));
    if (frames == kinds.end() || frames->second.operations == 0)
        return;
    const ConnectionMode m = link_->mode();
    if (m != ConnectionMode::Tcp && m != ConnectionMode::Rtu && m != ConnectionMode::Usb)
        return;
    // 0 in register 29 means no fault and ends quietly. A nonzero value prints the bus fault
    // message, and a failed read prints the "not known" message; both set the flag.
    const auto fault = link_->tryReadRegister(29);
    if (fault && *fault == 0)
        return;
    err_ << (fault ? "шина DALI неисправна во время отправки"
                   : "the bus fault register could not be read after the frames: their result is not known")
         << '\n';
    failedAfter = true;
}

CliConnection::CliConnection(const ConnectionOptions& options, Output& io)
    : options_(options), settings_(commandLinkSettings(options, &io.err)), prompts_(io.err), err_(io.err)
{
    // status_ serves as both the status line and the transmission indicator of the link.
    link_ = std::make_unique<GatewayLink>(LinkServices{clock_, prompts_, status_, status_, transactions_}, settings_, tcp_,
                                          serial_);
    link_->setFixedTimeouts(options.fixedTimeout);
    // The command-line choice wins. Otherwise only a regular file of link options is read, at most
    // 64 KiB, and the poll stays off when that file is missing.
    if (options.fastPoll) {
        fastPoll_ = *options.fastPoll;
    } else {
        const QString stored = dataFilePath(QString::fromLatin1(LinkOptions::FileName));
        QFile file(stored);
        if (!stored.isEmpty() && QFileInfo(stored).isFile() && file.open(QIODevice::ReadOnly))
            fastPoll_ = LinkOptions::fromText(file.read(64 * 1024)).fastReplyPoll;
    }
}

void CliConnection::paceChannel(DaliChannel& channel)
{
    channel.setClock(clock_);
    channel.setStatusLine(&status_);
    // The fast reply poll is given a condition that always holds, so it is on for every exchange
    // of the channel.
    if (fastPoll_)
        channel.setFastReplyPoll(clock_, [] { return true; });
}

std::unique_ptr<CliConnection> CliConnection::open(const ConnectionOptions& options, Output& io)
{
    // The constructor is private, so the object is made with new inside this static function.
    std::unique_ptr<CliConnection> c(new CliConnection(options, io));
    if (options.mode == ConnectionMode::Tcp) {
        const ConnectOutcome outcome =
            c->tcp_.connectToHost(options.host, options.port, ConnectionManager::TcpConnectTimeout);
        // On failure the reason is printed and the partly built connection is destroyed when the
        // returned null replaces it.
        if (outcome != ConnectOutcome::Connected) {
            io.err << "Не удалось подключиться (" << options.host.toStdString() << ':' << options.port << ": "
                   << c->tcp_.errorText().toStdString() << ")\n";
            return nullptr;
        }
        c->link_->setTcpEndpoint(options.host, options.port);
        c->link_->setTcpUnitId(options.unit);
    } else {
        SerialLineSettings line;
        line.baudRate = options.baud;
        line.parity = options.parity;
        line.twoStopBits = options.twoStopBits;
        const SerialOpenOutcome opened = c->serial_.open(options.device, line);
        if (!opened.opened) {
            io.err << "Не удалось открыть порт! " << options.device.toStdString() << ": " << opened.errorText.toStdString()
                   << '\n';
            return nullptr;
        }
        // A port that opens but rejects its line settings is refused as well, with the settings
        // code in the message.
        if (opened.settingsCode != 0) {
            io.err << "Ошибка настройки COM-порта (Код: 0x0" << opened.settingsCode << ") " << options.device.toStdString()
                   << ": " << opened.errorText.toStdString() << '\n';
            return nullptr;
        }
        c->link_->setSerialBaudRate(options.baud);
        c->link_->setRtuAddress(options.address);
    }
    // The mode is set last, after the endpoint or the serial speed and address have been set.
    c->link_->setMode(options.mode);
    return c;
}

bool CliConnection::probe()
{
    if (options_.mode == ConnectionMode::Tcp)
        return link_->probeDevice(options_.unit, GatewayLink::Carrier::Tcp);
    // USB always probes the programmer's address, whatever --addr would say; RTU probes the
    // address from the options.
    return link_->probeDevice(options_.mode == ConnectionMode::Usb ? GatewayLink::ProgrammerAddress : options_.address,
                              GatewayLink::Carrier::Serial);
}

} // namespace brisa::cli
