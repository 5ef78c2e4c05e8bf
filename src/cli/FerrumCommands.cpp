/*
 * Implements the two "ferrum" subcommands. build packs a selection of short addresses, groups and
 * the broadcast flag together with a gateway endpoint into a code, passes its digits through a
 * substitution table and writes it to a file. decode reads such a file back through the same kind
 * of table and checks its CRC. build takes the endpoint from --ip/--port or, when both are absent,
 * reads it from the gateway's registers over a link from the opener, run to completion by a
 * blocking driver. Bad arguments throw UsageError; a refused table, link or file ends the command
 * with exit 1.
 */
#include "cli/FerrumCommands.h"

#include "cli/ConnectionOptions.h"
#include "core/ferrum/FerrumBuilder.h"
#include "core/procedure/BlockingDriver.h"
#include "core/link/RegisterAccess.h"

#include <ostream>

namespace brisa::cli {

const char* const FerrumUsage =
    "usage: brisa-cli ferrum build [--addr LIST] [--group LIST] [--broadcast]\n"
    "                              (--ip A.B.C.D --port N | connection options) -o FILE [--digits TABLE]\n"
    "       brisa-cli ferrum decode FILE [--digits TABLE]\n"
    "build: writes the Ferrum profile of the short addresses (LIST: 0..63, as 1,5,10-12), groups\n"
    "       (0..15) and/or the whole network; the gateway's IP address and Modbus TCP port are given\n"
    "       or read from the gateway (registers 7, 8 and 15). \".fmr\" is appended to FILE unless it\n"
    "       ends in it. Prints the code and the file written.\n"
    "decode: reverses the digit substitution, checks the code and its CRC and prints the gateway\n"
    "       and the profile's content; exit 1 on a damaged or foreign file.\n"
    "The digit table is ferrum-digits.txt in the data folder (the identity without it), or --digits\n"
    "TABLE (a file holding the ten images of 0..9).\n";

namespace {

// Lets the QString values below be streamed into io.out and io.err; it is visible only in this
// file.
std::ostream& operator<<(std::ostream& out, const QString& text) { return out << text.toStdString(); }

// "1,5,10-12" -> bit mask of numbers 0..max.
std::uint64_t parseList(const QString& text, int max, const QString& what)
{
    // A part is either one number or a from-to pair, and both ends go through parseNumber bounded
    // to 0..max, so a single number is a range of one. For example, "1,5,10-12" sets bits 1, 5,
    // 10, 11 and 12. Repeated or overlapping numbers just set the same bits again.
    std::uint64_t mask = 0;
    for (const QString& part : text.split(QLatin1Char(','))) {
        const QStringList range = part.split(QLatin1Char('-'));
        // "1-2-3" splits into three pieces, and an empty part (from "1,,2" or a trailing comma) is
        // refused here before parseNumber sees it.
        if (range.size() > 2 || part.isEmpty())
            throw UsageError(QStringLiteral("%1 must list numbers and ranges like 1,5,10-12, not '%2'").arg(what, text).toStdString());
        const auto first = parseNumber(range.front(), 0, max, what);
        const auto last = parseNumber(range.back(), 0, max, what);
        if (last < first)
            throw UsageError(QStringLiteral("%1: range %2 runs backwards").arg(what, part).toStdString());
        for (auto n = first; n <= last; ++n)
            mask |= std::uint64_t{1} << n;
    }
    return mask;
}

// The digit table: --digits FILE, else the data folder's. nullopt after printing why a table
// file was refused.
std::optional<ferrum::LoadedSubstitution> digitTable(Args& args, Output& io)
{
    const auto file = args.option(QStringLiteral("--digits"));
    ferrum::LoadedSubstitution table = file ? ferrum::loadDigitSubstitution(*file) : ferrum::loadDigitSubstitution();
    // An empty source normally means the identity table. With an explicit --digits it means the
    // named file was not read, so it becomes an error instead of silently falling back to the
    // identity.
    if (file && table.source.isEmpty() && !table.error)
        table.error = QStringLiteral("%1: no such file").arg(*file);
    if (table.error) {
        io.err << "digit table refused: " << *table.error << "\n";
        return std::nullopt;
    }
    return table;
}

QString tableName(const ferrum::LoadedSubstitution& table)
{
    return table.source.isEmpty() ? QStringLiteral("identity") : table.source;
}

int build(Args& args, const LinkOpener& opener, Output& io)
{
    ferrum::FerrumSelection selection;
    if (const auto list = args.option(QStringLiteral("--addr")))
        selection.addresses = parseList(*list, 63, QStringLiteral("--addr"));
    if (const auto list = args.option(QStringLiteral("--group")))
        selection.groups = static_cast<std::uint16_t>(parseList(*list, 15, QStringLiteral("--group")));
    selection.broadcast = args.flag(QStringLiteral("--broadcast"));
    const auto out = args.option(QStringLiteral("-o"));
    if (!out || out->isEmpty())
        throw UsageError("build needs -o FILE");
    const auto ip = args.option(QStringLiteral("--ip"));
    const auto port = args.number(QStringLiteral("--port"), 0, 65535);
    // Either both are given, or neither and the endpoint is read from the gateway.
    if (ip.has_value() != port.has_value())
        throw UsageError("--ip and --port go together");
    if (selection.empty())
        throw UsageError("nothing selected: give --addr, --group or --broadcast");
    // The table is loaded before any link is opened, so a refused table fails without talking to
    // the gateway.
    const auto table = digitTable(args, io);
    if (!table)
        return 1;

    ferrum::GatewayEndpoint gateway;
    std::unique_ptr<OpenedLink> link;
    if (ip) {
        const auto octets = ferrum::GatewayEndpoint::parseIp(*ip);
        if (!octets)
            throw UsageError(QStringLiteral("--ip must be an IPv4 address A.B.C.D, not '%1'").arg(*ip).toStdString());
        if (!args.positionals().isEmpty())
            throw UsageError("build takes no further arguments");
        args.finish();
        gateway.ip = *octets;
        gateway.port = static_cast<int>(*port);
    } else {
        // The opener takes its own connection options from args; finish is called only after that.
        link = opener(args, io);
        if (!link)
            return 1;
        args.finish();
        if (!args.positionals().isEmpty())
            throw UsageError("build takes no further arguments");
        std::optional<ferrum::GatewayEndpoint> read;
        procedure::RegisterRunner runner(*link->access);
        // After the driver has run the procedure to its end, an empty `read` means the registers
        // could not be read.
        procedure::BlockingDriver(runner).run(ferrum::fetchGatewayEndpoint(*link->access, read));
        if (!read) {
            io.err << "cannot read the gateway's registers: no profile written\n";
            return 1;
        }
        gateway = *read;
    }
    const ferrum::PackedBytes bytes = ferrum::packSelection(selection);
    // The plain code built from the endpoint and the packed selection goes through the digit table
    // before it is saved. profileFileName adds ".fmr" where needed.
    const QString code = table->table.apply(ferrum::plainProfileCode(gateway, bytes), ferrum::SubstitutedDigits);
    const QString path = ferrum::profileFileName(*out);
    QString why;
    if (!ferrum::writeProfileFile(path, code, &why)) {
        io.err << "cannot write " << path << ": " << why << "\n";
        return 1;
    }
    io.out << code << "\n"
           << "saved " << path << " (gateway " << gateway.ipText() << ":" << gateway.port << ", digit table "
           << tableName(*table) << ")\n";
    return 0;
}

int decode(Args& args, Output& io)
{
    // A refused table is reported at once, but its exit 1 waits until FILE has been checked, so a
    // missing FILE still raises a usage error.
    const auto table = digitTable(args, io);
    args.finish();
    const QStringList p = args.positionals();
    if (p.size() != 1)
        throw UsageError("decode needs FILE");
    if (!table)
        return 1;
    QString why;
    const auto profile = ferrum::decodeProfileFile(p.front(), table->table, &why);
    if (!profile) {
        io.err << p.front() << ": not a Ferrum profile: " << why << "\n";
        return 1;
    }
    // The stored CRC is little-endian in bytes 11 and 12; for example, 0x37 and 0x4B give 0x4B37.
    // It is printed on both the failure and the success path.
    const unsigned crc = profile->bytes[11] | (profile->bytes[12] << 8);
    if (!profile->crcValid) {
        io.err << p.front() << ": CRC 0x" << QStringLiteral("%1").arg(crc, 4, 16, QLatin1Char('0')).toUpper()
               << " does not match the content: the file is damaged (or made with another digit table)\n";
        return 1;
    }
    io.out << "gateway " << profile->gateway.ipText() << ":" << profile->gateway.port << "\n";
    for (const QString& line : profile->selection.listing())
        io.out << line << "\n";
    io.out << "crc 0x" << QStringLiteral("%1").arg(crc, 4, 16, QLatin1Char('0')).toUpper() << " ok\n";
    return 0;
}

} // namespace

// The first argument picks the subcommand; the remaining arguments are parsed by Args.
int runFerrumCommand(const QStringList& arguments, const LinkOpener& opener, Output& io)
{
    if (arguments.isEmpty())
        throw UsageError("ferrum needs build or decode");
    Args args(arguments.mid(1));
    if (arguments.front() == QLatin1String("build"))
        return build(args, opener, io);
    if (arguments.front() == QLatin1String("decode"))
        return decode(args, io);
    throw UsageError(QStringLiteral("unknown ferrum command '%1'").arg(arguments.front()).toStdString());
}

void registerFerrumCommands(CommandTable& table)
{
    table.add({QStringLiteral("ferrum"), QStringLiteral("build or check a Ferrum profile file (.fmr)"),
               QString::fromUtf8(FerrumUsage) + QString::fromUtf8(ConnectionOptionsUsage),
               [](const QStringList& args, Output& io) { return runFerrumCommand(args, connectionOpener(), io); }});
}

} // namespace brisa::cli
