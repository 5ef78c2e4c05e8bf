/*
 * Checks brisa-cli's crc and frame subcommands in process through runCliCommand. Each well-formed
 * case must exit 0 and print exactly one expected hex line. Each malformed case must exit 2, print
 * nothing on stdout and put a usage message on stderr.
 */
#include "cli/link/CliRun.h"

#include <gtest/gtest.h>

using brisa::test::CliResult;
using brisa::test::runCliCommand;

TEST(FrameCommands, PrintsCrcAndFrames)
{
    struct Case {
        QStringList args;
        std::string out;
    };
    // Hex bytes may come as one argument or spread over several with spaces, and both crc cases go
    // through the same parser. In the rtu write case, register 25 appears as 00 19 and value 1 as
    // 00 01. The tcp frames begin with a transaction id that is 00 01 when none is given and FF FF
    // for --transaction 65535.
    const Case cases[] = {
        {{"crc", "313233343536373839"}, "0x4B37\n"},
        {{"crc", "31 32", "33"}, "0x7A75\n"},
        {{"frame", "rtu", "write", "25", "1", "--addr", "1"}, "01 06 00 19 00 01 99 CD\n"},
        {{"frame", "rtu", "read", "0"}, "01 03 00 00 00 01 84 0A\n"},
        {{"frame", "rtu", "block", "--addr", "0x01"}, "01 03 00 00 00 40 44 3A\n"},
        {{"frame", "tcp", "write", "25", "0xFE00"}, "00 01 00 00 00 06 01 06 00 19 FE 00\n"},
        {{"frame", "tcp", "read", "24", "--unit", "5", "--transaction", "65535"}, "FF FF 00 00 00 06 05 03 00 18 00 01\n"},
        {{"frame", "tcp", "block", "--unit", "2"}, "00 01 00 00 00 06 02 03 00 00 00 40\n"},
    };
    for (const Case& c : cases) {
        const CliResult r = runCliCommand(c.args);
        // The arguments and stderr are streamed into the failure message, so a failing case names
        // itself.
        EXPECT_EQ(r.status, 0) << c.args.join(' ').toStdString() << r.err;
        EXPECT_EQ(r.out, c.out) << c.args.join(' ').toStdString();
    }
}

TEST(FrameCommands, BadArgumentsExitTwoWithAMessage)
{
    // Each case breaks one rule: a non-hex digit, an odd digit count, no bytes, register 256,
    // value 65536, transaction 70000, an unknown transport, a missing register, --unit given to
    // rtu (which takes --addr), and a register with a letter in it.
    const QStringList cases[] = {
        {"crc", "12G4"},
        {"crc", "123"},
        {"crc"},
        {"frame", "rtu", "write", "256", "1"},
        {"frame", "rtu", "write", "25", "65536"},
        {"frame", "tcp", "read", "1", "--transaction", "70000"},
        {"frame", "udp", "read", "1"},
        {"frame", "tcp", "read"},
        {"frame", "rtu", "read", "1", "--unit", "1"},
        {"frame", "tcp", "read", "x1"},
    };
    for (const QStringList& args : cases) {
        const CliResult r = runCliCommand(args);
        EXPECT_EQ(r.status, 2) << args.join(' ').toStdString();
        // A usage error must not leave a partial frame on stdout.
        EXPECT_TRUE(r.out.empty()) << args.join(' ').toStdString();
        EXPECT_NE(r.err.find("usage:"), std::string::npos) << args.join(' ').toStdString();
    }
}
