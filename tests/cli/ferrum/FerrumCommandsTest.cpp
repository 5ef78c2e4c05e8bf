/*
 * Runs the ferrum build and decode commands in process, against one simulated control gear and a
 * temporary directory. build turns an address, group or broadcast selection plus a gateway
 * endpoint into a code line saved as a .fmr file. decode reads that file back, prints the gateway
 * and the listing, and checks the CRC. The tests cover round trips and reading the endpoint from
 * gateway registers. They also cover damaged, foreign, oversized and non-regular input, a digit
 * substitution table, and parse errors that map to exit status 2.
 */
#include "core/platform/Clock.h"
#include "core/platform/Prompts.h"
#include "cli/FerrumCommands.h"
#include "core/ferrum/FerrumBuilder.h"
#include "simulator/InMemoryGatewayAccess.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sstream>

#include <sys/stat.h>

using namespace brisa;

namespace {

// Exit status plus the captured stdout and stderr of one invocation.
struct CliOutcome {
    int status;
    std::string out;
    std::string err;
};

// Files built in one run land in this fixture's directory and are decoded in later runs of the
// same fixture. The directory is removed together with the fixture.
struct FerrumCli {
    ManualClock clock;
    sim::InMemoryGatewayAccess access = sim::InMemoryGatewayAccess::withControlGear(1, 6, true, &clock);
    QTemporaryDir dir;

    CliOutcome run(const QStringList& args)
    {
        std::ostringstream out;
        std::ostringstream err;
        cli::Output io{out, err};
        // Whatever endpoint the command names, the link handed back always points at the simulated
        // gateway.
        const cli::LinkOpener opener = [this](cli::Args& a, cli::Output&) {
            a.option("--tcp"); // the connection option the test names
            auto link = std::make_unique<cli::OpenedLink>();
            link->access = &access;
            return link;
        };
        int status = 0;
        try {
            status = cli::runFerrumCommand(args, opener, io);
        } catch (const cli::UsageError& e) {
            err << e.what();
            status = 2;
        }
        return {status, out.str(), err.str()};
    }
    QString file(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }
};

TEST(FerrumCli, BuildThenDecodeRoundTrips)
{
    FerrumCli cli;
    struct Case {
        QStringList selection;
        std::string listing;
    };
    // Short addresses and groups print as two digits. A blank line follows the address block, so a
    // groups-only selection has none. With --broadcast, the explicit --addr 1 is not listed.
    const Case cases[] = {
        {{"--addr", "0,63", "--group", "15"}, "Короткий адрес 00\nКороткий адрес 63\n\nГруппа 15\n"},
        {{"--addr", "3-5"}, "Короткий адрес 03\nКороткий адрес 04\nКороткий адрес 05\n\n"},
        {{"--group", "0,2"}, "Группа 00\nГруппа 02\n"},
        {{"--broadcast", "--addr", "1"}, "Все устройства сети DALI\n"},
    };
    for (const Case& c : cases) {
        QStringList args{"build"};
        // -o names the file without an extension; build appends .fmr, as the "saved" line and the
        // decode call show.
        args << c.selection << QStringList{"--ip", "192.168.0.100", "--port", "502", "-o", cli.file("p")};
        const CliOutcome built = cli.run(args);
        ASSERT_EQ(built.status, 0) << built.err;
        EXPECT_NE(built.out.find("saved " + cli.file("p.fmr").toStdString()), std::string::npos) << built.out;
        const CliOutcome decoded = cli.run({"decode", cli.file("p.fmr")});
        ASSERT_EQ(decoded.status, 0) << decoded.err;
        // Only the text before "crc " is compared exactly; the CRC line is then only required to
        // contain " ok".
        EXPECT_EQ(decoded.out.substr(0, decoded.out.find("crc ")), "gateway 192.168.0.100:502\n" + c.listing);
        EXPECT_NE(decoded.out.find(" ok\n"), std::string::npos);
    }
}

TEST(FerrumCli, BuildReadsTheGatewaysAddressAndPort)
{
    FerrumCli cli;
    // Registers 7 and 8 each hold two octets, high byte first, so these writes make the address
    // 10.20.30.40.
    cli.access.gateway().writeRegister(7, (10 << 8) | 20);
    cli.access.gateway().writeRegister(8, (30 << 8) | 40);
    // With --tcp in place of --ip and --port, build takes the saved endpoint from the gateway's
    // registers.
    const CliOutcome built = cli.run({"build", "--addr", "7", "--tcp", "127.0.0.1:1502", "-o", cli.file("g.fmr")});
    ASSERT_EQ(built.status, 0) << built.err;
    const CliOutcome decoded = cli.run({"decode", cli.file("g.fmr")});
    // The expected port is whatever register 15 holds after the build.
    const int port = cli.access.gateway().readRegister(15).value_or(0);
    EXPECT_EQ(decoded.out.substr(0, decoded.out.find('\n')), "gateway 10.20.30.40:" + std::to_string(port));

    // When register reads fail, build exits 1 and no .fmr file is created.
    cli.access.setReadsFail(true);
    const CliOutcome failed = cli.run({"build", "--addr", "7", "--tcp", "127.0.0.1:1502", "-o", cli.file("h")});
    EXPECT_EQ(failed.status, 1);
    EXPECT_FALSE(QFile::exists(cli.file("h.fmr")));
}

TEST(FerrumCli, DamagedOrForeignFilesAreRefused)
{
    FerrumCli cli;
    ASSERT_EQ(cli.run({"build", "--addr", "1", "--ip", "1.2.3.4", "--port", "502", "-o", cli.file("p.fmr")}).status, 0);
    QFile file(cli.file("p.fmr"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray code = file.readAll();
    file.close();
    code[53] = code[53] == '9' ? '8' : '9'; // a CRC digit
    QFile damaged(cli.file("damaged.fmr"));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write(code);
    damaged.close();
    // A single changed digit makes decode exit 1 with a CRC message on stderr and nothing on
    // stdout.
    CliOutcome r = cli.run({"decode", cli.file("damaged.fmr")});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("CRC"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());

    QFile foreign(cli.file("foreign.fmr"));
    ASSERT_TRUE(foreign.open(QIODevice::WriteOnly));
    // Text that is not a code line and a path that does not exist are both refused with exit 1.
    foreign.write("hello\r\n");
    foreign.close();
    EXPECT_EQ(cli.run({"decode", cli.file("foreign.fmr")}).status, 1);
    EXPECT_EQ(cli.run({"decode", cli.file("missing.fmr")}).status, 1);
}

TEST(FerrumCli, DecodeRefusesPipesAndFilesThatAreMoreThanTheCodeLine)
{
    FerrumCli cli;
    ASSERT_EQ(cli.run({"build", "--addr", "1", "--ip", "1.2.3.4", "--port", "502", "-o", cli.file("p.fmr")}).status, 0);
    QFile good(cli.file("p.fmr"));
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    const QByteArray code = good.readAll();
    // With a size, resize extends the file to that length after the bytes, giving a large sparse
    // file cheaply.
    const auto write = [&](const char* name, const QByteArray& bytes, qint64 size = -1) {
        QFile f(cli.file(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        if (size > 0)
            EXPECT_TRUE(f.resize(size)); // sparse: nothing more is written
    };
    // A trailing empty line is accepted. Extra text on a second line is not, and a 100 MiB file is
    // refused by its size.
    write("blank-after.fmr", code + "\r\n");
    write("two-lines.fmr", code + "0123\r\n");
    write("huge.fmr", code, 100LL * 1024 * 1024);
    // mkfifo returns 0 on success. No process ever opens this pipe for writing.
    ASSERT_EQ(::mkfifo(cli.file("pipe.fmr").toLocal8Bit().constData(), 0600), 0);

    struct Case {
        const char* name;
        int status;
        const char* message; // in the error output
    };
    const Case cases[] = {
        {"blank-after.fmr", 0, ""},
        {"two-lines.fmr", 1, "more than one line"},
        {"huge.fmr", 1, "too large"},
        {"pipe.fmr", 1, "not a regular file"}, // refused at once: a pipe without a writer is never opened
        {"folder", 1, "no such file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const CliOutcome r = cli.run({"decode", cli.file(c.name)});
        EXPECT_EQ(r.status, c.status) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // A refused file must not print a passing CRC line.
        if (c.status != 0)
            EXPECT_EQ(r.out.find("crc ok"), std::string::npos);
    }
}

TEST(FerrumCli, DigitTableAppliesAndReverses)
{
    FerrumCli cli;
    QFile table(cli.file("digits.txt"));
    ASSERT_TRUE(table.open(QIODevice::WriteOnly));
    // Each digit d is replaced by 9 - d, so the same table both applies and reverses the
    // substitution.
    table.write("9876543210");
    table.close();
    const CliOutcome built = cli.run({"build", "--group", "1", "--ip", "1.2.3.4", "--port", "502", "-o", cli.file("t"),
                               "--digits", cli.file("digits.txt")});
    ASSERT_EQ(built.status, 0) << built.err;
    // Under 9 - d, 6 becomes 3 and 1 becomes 8.
    EXPECT_EQ(built.out.substr(0, 2), "38"); // "61" through the table
    EXPECT_EQ(cli.run({"decode", cli.file("t.fmr"), "--digits", cli.file("digits.txt")}).status, 0);
    EXPECT_EQ(cli.run({"decode", cli.file("t.fmr")}).status, 1); // the identity does not read it

    ASSERT_TRUE(table.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // A table that maps every digit to 1 cannot be reversed, so decoding with it fails with exit
    // 1.
    table.write("1111111111");
    table.close();
    EXPECT_EQ(cli.run({"decode", cli.file("t.fmr"), "--digits", cli.file("digits.txt")}).status, 1);
}

TEST(FerrumCli, UsageErrors)
{
    FerrumCli cli;
    // Each entry must be a parse error with exit 2. The cases are an empty command, no selection,
    // an address past 63, --ip without --port, an address with three octets, no -o, decode with no
    // file, and an unknown subcommand.
    const QStringList bad[] = {
        {},
        {"build", "--ip", "1.2.3.4", "--port", "502", "-o", "x"},              // nothing selected
        {"build", "--addr", "64", "--ip", "1.2.3.4", "--port", "502", "-o", "x"}, // address out of range
        {"build", "--addr", "1", "--ip", "1.2.3.4", "-o", "x"},                   // --ip without --port
        {"build", "--addr", "1", "--ip", "1.2.3", "--port", "502", "-o", "x"},
        {"build", "--addr", "1", "--ip", "1.2.3.4", "--port", "502"},             // no -o
        {"decode"},
        {"unpack", "x"},
    };
    for (const QStringList& args : bad)
        EXPECT_EQ(cli.run(args).status, 2) << args.join(' ').toStdString();
}

} // namespace
