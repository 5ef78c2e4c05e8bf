/*
 * Checks runRegister, which carries register reads and writes to a fake gateway and turns each
 * outcome into a DaliReply, across the connection modes.
 */
#include "core/procedure/ExchangeRunner.h"
#include "core/dali/FakeGateway.h"

#include <gtest/gtest.h>

using namespace brisa;
using namespace brisa::procedure;
using Kind = DaliReply::Kind;

// Register exchanges carry the whole 16-bit word, tell a failed access from a register holding
// 0, and send nothing in the modes without exchanges.
TEST(RegisterExchange, RepliesFollowTheAccessAndTheMode)
{
    struct Case {
        const char* name;
        ConnectionMode mode;
        Exchange exchange;
        bool failRead;
        bool failWrite;
        DaliReply expected;
    };
    const Case cases[] = {
        {"word read", ConnectionMode::Tcp, Exchange::readRegister(31), false, false, DaliReply::registerValue(0x1234)},
        {"zero read", ConnectionMode::Tcp, Exchange::readRegister(30), false, false, DaliReply::registerValue(0)},
        {"failed read", ConnectionMode::Tcp, Exchange::readRegister(31), true, false, DaliReply::of(Kind::LinkFailure)},
        {"write", ConnectionMode::Rtu, Exchange::writeRegister(30, 2), false, false, DaliReply::sent()},
        {"failed write", ConnectionMode::Tcp, Exchange::writeRegister(30, 2), false, true, DaliReply::of(Kind::LinkFailure)},
        {"editor", ConnectionMode::Editor, Exchange::readRegister(31), false, false, DaliReply::of(Kind::NotSent)},
        {"no connection", ConnectionMode::None, Exchange::writeRegister(30, 3), false, false, DaliReply::of(Kind::NotSent)},
        {"value too wide", ConnectionMode::Tcp, Exchange::writeRegister(30, 0x10000), false, false, DaliReply::of(Kind::NotSent)},
        {"image", ConnectionMode::Tcp, Exchange::readImage(), false, false, DaliReply::sent()},
    };
    // Each row gets a fresh gateway with register 31 at 0x1234 and register 30 at 0. A zero read
    // must therefore come back as registerValue(0), not as the LinkFailure of a failing read.
    // 0x10000 is one past 16 bits and is not sent.
    for (const Case& c : cases) {
        test::FakeGateway gw;
        gw.mode_ = c.mode;
        gw.registers[31] = 0x1234;
        gw.registers[30] = 0;
        if (c.failRead)
            gw.failingReads.insert(31);
        if (c.failWrite)
            gw.failWritesFrom = 1;
        EXPECT_EQ(runRegister(gw, c.exchange), c.expected) << c.name;
        // Run a second time on the same gateway, the value is compared on its own as well as the
        // whole reply.
        EXPECT_EQ(runRegister(gw, c.exchange).value(), c.expected.value()) << c.name;
    }
}
