// brisa-cli probe, read, write, image and settings: the gateway link from the command line.
#include "cli/Args.h"
#include "cli/CommandTable.h"
#include "cli/ConnectionOptions.h"
#include "core/link/LinkSettings.h"

#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <ostream>

namespace brisa::cli {

namespace {

// Joins a command's own usage head with the shared connection-options text, so every link
// command's help ends the same way.
QString withConnectionUsage(const char* head)
{
    return QString::fromLatin1(head) + QString::fromLatin1(ConnectionOptionsUsage);
}

// Prints the status-line text of a failed operation and returns the failure status.
int failed(CliConnection& connection, Output& io, const char* fallback)
{
    // An empty status line means the connection gave no reason, so the caller's fallback text is
    // printed instead; the result is always 1, the failure exit status.
    const QString text = connection.lastStatus();
    io.err << (text.isEmpty() ? std::string(fallback) : text.toStdString()) << '\n';
    return 1;
}

int runProbe(const QStringList& arguments, Output& io)
{
    // Connection options are taken out of args first, so that after finish() only this command's
    // own positionals are left.
    Args args(arguments);
    const ConnectionOptions options = takeConnectionOptions(args);
    args.finish();
    if (!args.positionals().isEmpty())
        throw UsageError("probe takes no arguments");
    // The open reports its own error, so a null connection just returns the failure status.
    auto connection = CliConnection::open(options, io);
    if (!connection)
        return 1;
    if (!connection->probe()) {
        // Over TCP the link tells why the probe failed, and each outcome gets its own message; an
        // answer that still failed is reported as no answer, the same as silence.
        if (options.mode == ConnectionMode::Tcp) {
            switch (connection->link().lastProbe()) {
            case GatewayLink::ProbeOutcome::OtherUnit:
                io.err << "Не удалось подключиться: неверный SlaveID (TCP)\n";
                break;
            case GatewayLink::ProbeOutcome::ConnectionLost:
                io.err << "Не удалось подключиться: соединение закрыто (TCP)\n";
                break;
            case GatewayLink::ProbeOutcome::Answered:
            case GatewayLink::ProbeOutcome::Silent:
                io.err << "Не удалось подключиться: шлюз не отвечает (TCP, unit " << options.unit << ")\n";
                break;
            }
        } else
            io.err << "no answer from address "
                   << (options.mode == ConnectionMode::Usb ? GatewayLink::ProgrammerAddress : options.address) << '\n';
        return 1;
    }
    // Register 0 gives the device type, shown as four hex digits plus a kind; for example 0x0201
    // prints "0x0201 gateway" when isGatewayType accepts it, and any type that is neither gateway
    // nor programmer prints "unknown".
    const int type = connection->link().deviceType();
    const char* kind = isGatewayType(type) ? "gateway" : type == device_types::Programmer ? "programmer" : "unknown";
    io.out << QString::asprintf("0x%04X %s", type, kind).toStdString() << '\n';
    return 0;
}

// The gateway has registers 0..63 only; others are refused here instead of being sent.
std::uint8_t takeRegister(const QString& text)
{
    return static_cast<std::uint8_t>(parseNumber(text, 0, 63, QStringLiteral("REG")));
}

int runRead(const QStringList& arguments, Output& io)
{
    Args args(arguments);
    const ConnectionOptions options = takeConnectionOptions(args);
    args.finish();
    // The register number is parsed before the connection is opened, so a bad REG is a usage error
    // without touching the link.
    const QStringList pos = args.positionals();
    if (pos.size() != 1)
        throw UsageError("read takes one register number");
    const std::uint8_t reg = takeRegister(pos.at(0));
    auto connection = CliConnection::open(options, io);
    if (!connection)
        return 1;
    const auto value = connection->access().tryReadRegister(reg);
    // tryReadRegister gives no value on failure; the status line then says why.
    if (!value)
        return failed(*connection, io, "read failed");
    io.out << *value << '\n';
    return 0;
}

int runWrite(const QStringList& arguments, Output& io)
{
    Args args(arguments);
    const ConnectionOptions options = takeConnectionOptions(args);
    // --verify is passed to writeRegister, which reads the register back; only a result of exactly
    // 1 counts as success.
    const bool verify = args.flag(QStringLiteral("--verify"));
    args.finish();
    const QStringList pos = args.positionals();
    if (pos.size() != 2)
        throw UsageError("write takes a register number and a value");
    const std::uint8_t reg = takeRegister(pos.at(0));
    // Both numbers are range-checked before connecting; 0..65535 fits the register's 16 bits, so
    // the cast loses nothing.
    const auto value = static_cast<std::uint16_t>(parseNumber(pos.at(1), 0, 65535, QStringLiteral("VALUE")));
    auto connection = CliConnection::open(options, io);
    if (!connection)
        return 1;
    if (connection->access().writeRegister(reg, value, verify) != 1)
        return failed(*connection, io, "write failed");
    return 0;
}

int runImage(const QStringList& arguments, Output& io)
{
    Args args(arguments);
    const ConnectionOptions options = takeConnectionOptions(args);
    const bool json = args.flag(QStringLiteral("--json"));
    args.finish();
    if (!args.positionals().isEmpty())
        throw UsageError("image takes no arguments");
    auto connection = CliConnection::open(options, io);
    if (!connection)
        return 1;
    // The whole image is fetched in one block read; image() is only read after it succeeded.
    if (!connection->access().readRegisterImage())
        return failed(*connection, io, "block read failed");
    const RegisterImage& image = connection->access().image();
    if (json) {
        QJsonArray values;
        for (const std::int32_t v : image)
            values.append(v);
        // JSON output is one compact line, {"registers":[v0,v1,...]}, in register order.
        io.out << QJsonDocument(QJsonObject{{QStringLiteral("registers"), values}}).toJson(QJsonDocument::Compact).toStdString()
               << '\n';
    } else {
        // The plain form prints one "index value" line per register, starting at 0.
        for (std::size_t i = 0; i < image.size(); ++i)
            io.out << i << ' ' << image[i] << '\n';
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// settings

struct FieldName {
    // The name printed by "settings show" for this field.
    const char* name;
    // A pointer to the record's member, so one loop can print every field through record.*field.
    std::int32_t LinkSettingsRecord::*field;
};

// The order of this table is the order of the lines that "settings show" prints.
const FieldName Fields[] = {
    {"tcpOctet0", &LinkSettingsRecord::tcpOctet0},
    {"tcpOctet1", &LinkSettingsRecord::tcpOctet1},
    {"tcpOctet2", &LinkSettingsRecord::tcpOctet2},
    {"tcpOctet3", &LinkSettingsRecord::tcpOctet3},
    {"retryIntervalMs", &LinkSettingsRecord::retryIntervalMs},
    {"retryCount", &LinkSettingsRecord::retryCount},
    {"tcpSuccess", &LinkSettingsRecord::tcpSuccess},
    {"tcpAutoConnect", &LinkSettingsRecord::tcpAutoConnect},
    {"tcpUnitId", &LinkSettingsRecord::tcpUnitId},
    {"tcpPort", &LinkSettingsRecord::tcpPort},
    {"tcpTimeout", &LinkSettingsRecord::tcpTimeout},
    {"rtuSuccess", &LinkSettingsRecord::rtuSuccess},
    {"rtuAutoConnect", &LinkSettingsRecord::rtuAutoConnect},
    {"rtuComIndex", &LinkSettingsRecord::rtuComIndex},
    {"rtuAddress", &LinkSettingsRecord::rtuAddress},
    {"rtuBaudIndex", &LinkSettingsRecord::rtuBaudIndex},
    {"rtuStopBitsIndex", &LinkSettingsRecord::rtuStopBitsIndex},
    {"rtuParityIndex", &LinkSettingsRecord::rtuParityIndex},
    {"serialAnswerTimeoutMs", &LinkSettingsRecord::serialAnswerTimeoutMs},
    {"serialSendTimeoutMs", &LinkSettingsRecord::serialSendTimeoutMs},
    {"usbSuccess", &LinkSettingsRecord::usbSuccess},
    {"usbAutoConnect", &LinkSettingsRecord::usbAutoConnect},
    {"usbComIndex", &LinkSettingsRecord::usbComIndex},
    {"showHints", &LinkSettingsRecord::showHints},
    {"showCalculator", &LinkSettingsRecord::showCalculator},
    {"showFerrumPage", &LinkSettingsRecord::showFerrumPage},
    {"showGatewayPage", &LinkSettingsRecord::showGatewayPage},
    {"editorAutoStart", &LinkSettingsRecord::editorAutoStart},
};

const char* const SettingsUsage =
    "usage: brisa-cli settings show\n"
    "       brisa-cli settings set [--tcp HOST:PORT] [--unit N] [--auto-connect tcp|rtu|usb|editor|none]\n"
    "                              [--retries N] [--timeout MS] [--retry-interval MS] [--send-timeout MS]\n"
    "                              [--answer-timeout MS] [--rtu-address N] [--rtu-com-index N] [--usb-com-index N]\n"
    "  The link settings of the data folder's config.dat (created with the defaults when missing;\n"
    "  bytes after the first 112 are kept). show prints one 'field value' line per field.\n"
    "  --tcp HOST:PORT    IPv4 address and port of the gateway (port optional, default 502)\n"
    "  --unit N           TCP unit id 0..63\n"
    "  --auto-connect M   connect automatically at start-up in mode M: sets that mode's auto-connect\n"
    "                     and success flags and clears the other auto-connect flags; none clears them all\n"
    "  --retries N 1..10, --timeout MS 10..800 (TCP), --retry-interval MS 10..500,\n"
    "  --send-timeout MS 5..2000, --answer-timeout MS 20..5000 (serial), --rtu-address N 0..63\n"
    "  example: brisa-cli settings set --tcp 127.0.0.1:1502 --unit 1 --auto-connect tcp\n";

void printSettings(const LinkSettingsRecord& record, Output& io)
{
    // Prints one "name value" line per table entry, in table order.
    for (const FieldName& f : Fields)
        io.out << f.name << ' ' << record.*f.field << '\n';
}

int runSettings(const QStringList& arguments, Output& io)
{
    Args args(arguments);
    // The first positional picks the action, show or set; the count of positionals is checked in
    // each branch.
    const QStringList all = args.positionals();
    if (all.isEmpty())
        throw UsageError("settings show or settings set");
    const QString action = all.front();
    StreamPrompts prompts(io.err);
    LinkSettingsFile file(prompts);
    // The record starts from the defaults; load fills it from config.dat and returns 1 on success.
    LinkSettingsRecord record = LinkSettingsRecord::defaults();

    if (action == QLatin1String("show")) {
        args.finish();
        // all holds "show" itself, so any second positional is refused.
        if (all.size() != 1)
            throw UsageError("settings show takes no arguments");
        if (file.load(record) != 1)
            return 1;
        printSettings(record, io);
        return 0;
    }
    if (action != QLatin1String("set"))
        throw UsageError(QStringLiteral("unknown settings action '%1'").arg(action).toStdString());

    // Every option is parsed and range-checked before config.dat is loaded, so a usage error
    // leaves the file unchanged.
    const auto tcp = args.option(QStringLiteral("--tcp"));
    const auto unit = args.number(QStringLiteral("--unit"), 0, 63);
    const auto autoConnect = args.option(QStringLiteral("--auto-connect"));
    const auto retries = args.number(QStringLiteral("--retries"), 1, 10);
    const auto timeout = args.number(QStringLiteral("--timeout"), 10, 800);
    const auto interval = args.number(QStringLiteral("--retry-interval"), 10, 500);
    const auto sendTimeout = args.number(QStringLiteral("--send-timeout"), 5, 2000);
    const auto answerTimeout = args.number(QStringLiteral("--answer-timeout"), 20, 5000);
    const auto rtuAddress = args.number(QStringLiteral("--rtu-address"), 0, 63);
    const auto rtuCom = args.number(QStringLiteral("--rtu-com-index"), 0, 255);
    const auto usbCom = args.number(QStringLiteral("--usb-com-index"), 0, 255);
    args.finish();
    // The single positional left is "set" itself.
    if (args.positionals().size() != 1)
        throw UsageError("settings set takes options only");

    std::optional<quint32> ip;
    std::optional<int> port;
    if (tcp) {
        QString host = *tcp;
        // The last colon splits off the port. Without a colon only the address changes and the
        // stored port is kept.
        const int colon = host.lastIndexOf(QLatin1Char(':'));
        if (colon >= 0) {
            port = static_cast<int>(parseNumber(host.mid(colon + 1), 0, 65535, QStringLiteral("PORT")));
            host = host.left(colon);
        }
        QHostAddress address;
        // Only a literal IPv4 address is accepted; a host name or an IPv6 address fails here.
        if (!address.setAddress(host) || address.protocol() != QAbstractSocket::IPv4Protocol)
            throw UsageError(QStringLiteral("--tcp needs an IPv4 address, not '%1'").arg(host).toStdString());
        ip = address.toIPv4Address();
    }
    static const QStringList modes{"tcp", "rtu", "usb", "editor", "none"};
    // The mode name is checked before the file is loaded, like the other options.
    if (autoConnect && !modes.contains(*autoConnect))
        throw UsageError(QStringLiteral("--auto-connect must be tcp, rtu, usb, editor or none, not '%1'")
                             .arg(*autoConnect)
                             .toStdString());

    // The loaded record is the base, so only the options given overwrite fields.
    if (file.load(record) != 1)
        return 1;
    if (ip) {
        // 0x7F000001 gives tcpOctet3 = 127, tcpOctet2 = 0, tcpOctet1 = 0, tcpOctet0 = 1: octet 3
        // holds the first number of the dotted form.
        record.tcpOctet3 = int((*ip >> 24) & 0xFF);
        record.tcpOctet2 = int((*ip >> 16) & 0xFF);
        record.tcpOctet1 = int((*ip >> 8) & 0xFF);
        record.tcpOctet0 = int(*ip & 0xFF);
    }
    if (port)
        record.tcpPort = *port;
    if (unit)
        record.tcpUnitId = int(*unit);
    if (retries)
        record.retryCount = int(*retries);
    if (timeout)
        record.tcpTimeout = int(*timeout);
    if (interval)
        record.retryIntervalMs = int(*interval);
    if (sendTimeout)
        record.serialSendTimeoutMs = int(*sendTimeout);
    if (answerTimeout)
        record.serialAnswerTimeoutMs = int(*answerTimeout);
    if (rtuAddress)
        record.rtuAddress = int(*rtuAddress);
    if (rtuCom)
        record.rtuComIndex = int(*rtuCom);
    if (usbCom)
        record.usbComIndex = int(*usbCom);
    if (autoConnect) {
        // All four auto-start flags are cleared first, so at most one mode starts automatically;
        // none stops here with all cleared. The success flags of the other modes are left as they
        // were.
        record.tcpAutoConnect = record.rtuAutoConnect = record.usbAutoConnect = record.editorAutoStart = 0;
        if (*autoConnect == QLatin1String("tcp"))
            record.tcpAutoConnect = record.tcpSuccess = 1;
        else if (*autoConnect == QLatin1String("rtu"))
            record.rtuAutoConnect = record.rtuSuccess = 1;
        else if (*autoConnect == QLatin1String("usb"))
            record.usbAutoConnect = record.usbSuccess = 1;
        else if (*autoConnect == QLatin1String("editor"))
            record.editorAutoStart = 1;
    }
    // save returns 1 on success, which maps to exit status 0.
    return file.save(record) == 1 ? 0 : 1;
}

} // namespace

void registerLinkCommands(CommandTable& table)
{
    // Each entry gives the command name, the one-line summary, the full usage text and the
    // handler.
    table.add({QStringLiteral("probe"), QStringLiteral("identify the device (register 0)"),
               withConnectionUsage("usage: brisa-cli probe CONNECTION\n"
                                   "  Prints register 0 as '0x0201 gateway', '0x0301 programmer' or '0xNNNN unknown'.\n"),
               runProbe});
    table.add({QStringLiteral("read"), QStringLiteral("read one holding register"),
               withConnectionUsage("usage: brisa-cli read REG CONNECTION\n"
                                   "  Prints the value of register REG (0..63) in decimal.\n"),
               runRead});
    table.add({QStringLiteral("write"), QStringLiteral("write one holding register"),
               withConnectionUsage("usage: brisa-cli write REG VALUE [--verify] CONNECTION\n"
                                   "  Writes VALUE (0..65535) into REG (0..63); --verify reads it back and fails when it differs.\n"),
               runWrite});
    table.add({QStringLiteral("image"), QStringLiteral("read registers 0..63 in one request"),
               withConnectionUsage("usage: brisa-cli image [--json] CONNECTION\n"
                                   "  Prints 'REG VALUE' per line, or {\"registers\":[64 values]} with --json.\n"),
               runImage});
    // settings opens no connection, so its usage has no connection options appended.
    table.add({QStringLiteral("settings"), QStringLiteral("show or change the link settings (config.dat)"),
               QString::fromLatin1(SettingsUsage), runSettings});
}

} // namespace brisa::cli
