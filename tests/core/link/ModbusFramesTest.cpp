/*
 * Tests the Modbus helpers: CRC-16, a 16-bit transaction counter, byte-exact builders of TCP and
 * RTU requests, and checkers that classify a received buffer against the request that produced it.
 * Each checker returns Accepted, Incomplete (wait for more bytes), Rejected (a wrong answer) or
 * Exception (a device exception reply). The TCP checkers scan past stray bytes and late answers of
 * other transactions but reject surplus bytes after the matching answer. The RTU checkers verify
 * the CRC and the device address instead.
 */
#include "common/TestSupport.h"
#include "core/link/ModbusFrames.h"

#include <gtest/gtest.h>

using namespace brisa;
using namespace brisa::modbus;
using brisa::test::hex;
using brisa::test::toHex;

TEST(Crc16Modbus, CheckValueAndFrameProperty)
{
    // The nine-digit string is the usual CRC check input; an empty input returns the initial value
    // 0xFFFF.
    EXPECT_EQ(Crc16Modbus(QByteArray("123456789")), 0x4B37);
    EXPECT_EQ(Crc16Modbus(QByteArray()), 0xFFFF);
    // Appending the CRC low byte first makes the CRC over the whole frame zero; 84 0A is the CRC
    // of 01 03 00 00 00 01.
    EXPECT_EQ(Crc16Modbus(hex("01 03 00 00 00 01 84 0A")), 0); // a frame with its own CRC gives 0
}

// The counter hands out 1 first and wraps from 65535 to 0, so zero appears only after a wrap.
TEST(TransactionCounter, StartsAtOneAndWrapsToZero)
{
    TransactionCounter counter;
    EXPECT_EQ(counter.next(), 1);
    EXPECT_EQ(counter.next(), 2);
    for (int i = 3; i < 65535; ++i)
        counter.next();
    EXPECT_EQ(counter.next(), 65535);
    EXPECT_EQ(counter.next(), 0);
    EXPECT_EQ(counter.next(), 1);
}

TEST(ModbusFrames, RequestsByteForByte)
{
    // MBAP header: transaction id, protocol 0, length 6 (unit byte plus five PDU bytes), then unit
    // 1, function 06, register 0x0019 = 25 and value FE00.
    EXPECT_EQ(toHex(tcpWriteRequest(1, 1, 25, 0xFE00)), "00 01 00 00 00 06 01 06 00 19 FE 00");
    EXPECT_EQ(toHex(tcpReadRequest(0x1234, 5, 24)), "12 34 00 00 00 06 05 03 00 18 00 01");
    // A block request reads 0x40 = 64 registers from address 0 at unit 0x3F = 63.
    EXPECT_EQ(toHex(tcpBlockRequest(0, 63)), "00 00 00 00 00 06 3F 03 00 00 00 40");
    // RTU frames carry address, function, register, and value or count, followed by the CRC low
    // byte first.
    EXPECT_EQ(toHex(rtuWriteRequest(1, 25, 1)), "01 06 00 19 00 01 99 CD");
    EXPECT_EQ(toHex(rtuReadRequest(1, 0)), "01 03 00 00 00 01 84 0A");
    EXPECT_EQ(toHex(rtuBlockRequest(1)), "01 03 00 00 00 40 44 3A");
}

namespace {
// Ends a frame the way the RTU builders do, so hand-made answers pass the CRC check.
QByteArray withCrc(QByteArray frame)
{
    const std::uint16_t crc = Crc16Modbus(frame);
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));
    return frame;
}
} // namespace

TEST(ModbusFrames, TcpWriteEcho)
{
    const QByteArray request = tcpWriteRequest(7, 1, 25, 0xFE00);
    // The answer to a write is an exact echo of the request.
    EXPECT_EQ(checkTcpWriteEcho(request, request), AnswerState::Accepted);
    EXPECT_EQ(checkTcpWriteEcho(request, request.left(5)), AnswerState::Incomplete);
    QByteArray otherTransaction = request;
    otherTransaction[1] = 8;
    // An echo of another transaction is a late answer: skipped, never taken for this one.
    EXPECT_EQ(checkTcpWriteEcho(request, otherTransaction), AnswerState::Incomplete);
    // A late echo that comes before the real one is skipped, and the real one is then accepted.
    EXPECT_EQ(checkTcpWriteEcho(request, otherTransaction + request), AnswerState::Accepted);
    EXPECT_EQ(checkTcpWriteEcho(request, otherTransaction.left(7)), AnswerState::Incomplete);
    // Surplus bytes after the matching echo are rejected, unlike the RTU echo, which ignores them.
    EXPECT_EQ(checkTcpWriteEcho(request, otherTransaction + request + hex("00")), AnswerState::Rejected);
    EXPECT_EQ(checkTcpWriteEcho(request, hex("FF 03") + request), AnswerState::Accepted); // the tail of a late answer
    // The same transaction header with a different value is a wrong answer, so it is rejected
    // rather than waited on.
    EXPECT_EQ(checkTcpWriteEcho(request, request.left(6) + hex("01 06 00 19 FE 01")), AnswerState::Rejected); // not the echo
    EXPECT_EQ(checkTcpWriteEcho(request, request + hex("00")), AnswerState::Rejected);
    // Function 0x86 is 0x06 with its high bit set, which marks an exception reply carrying code
    // 02.
    EXPECT_EQ(checkTcpWriteEcho(request, hex("00 07 00 00 00 03 01 86 02")), AnswerState::Exception);
}

TEST(ModbusFrames, TcpReadAnswerIsCheckedFieldByField)
{
    const QByteArray request = tcpReadRequest(9, 1, 3);
    struct Case {
        const char* received;
        AnswerState state;
        int value;
    };
    // An accepted answer has length 5 and byte count 2, and its value is read big-endian: 12 34
    // gives 0x1234. A mismatched unit, protocol or byte count is treated as not this answer, so
    // the checker keeps waiting instead of rejecting.
    const Case cases[] = {
        {"00 09 00 00 00 05 01 03 02 12 34", AnswerState::Accepted, 0x1234},
        {"00 09 00 00 00 05 01 03 02 12", AnswerState::Incomplete, 0},
        {"00 08 00 00 00 05 01 03 02 AA AA", AnswerState::Incomplete, 0},              // late answer
        {"00 08 00 00 00 05 01 03 02 AA AA 00 09 00 00 00 05 01 03 02 00 05", AnswerState::Accepted, 5},
        {"00 09 00 00 00 05 02 03 02 AA AA", AnswerState::Incomplete, 0},              // other unit
        {"00 09 00 01 00 05 01 03 02 AA AA", AnswerState::Incomplete, 0},              // other protocol
        {"00 09 00 00 00 07 01 03 04 AA AA BB BB", AnswerState::Incomplete, 0},        // byte count 4
        {"00 09 00 00 00 03 01 83 02", AnswerState::Exception, 0},
        {"FF 00 09 00 00 00 05 01 03 02 00 07", AnswerState::Accepted, 7},             // stray byte first
    };
    for (const Case& c : cases) {
        const ReadAnswer answer = checkTcpReadAnswer(request, hex(c.received));
        EXPECT_EQ(answer.state, c.state) << c.received;
        if (c.state == AnswerState::Accepted)
            EXPECT_EQ(answer.value, c.value) << c.received;
    }
}

// 137 bytes are a 9-byte header (6 MBAP bytes plus unit, function and byte count 0x80 = 128) and
// 128 data bytes; MBAP length 0x83 = 131 = 3 + 128.
TEST(ModbusFrames, TcpBlockNeedsExactly137Bytes)
{
    const QByteArray request = tcpBlockRequest(3, 1);
    QByteArray answer = hex("00 03 00 00 00 83 01 03 80");
    for (int i = 0; i < 64; ++i)
        answer += QByteArray(1, char(0)) + QByteArray(1, char(i));
    ASSERT_EQ(answer.size(), 137);
    const BlockAnswer ok = checkTcpBlockAnswer(request, answer);
    ASSERT_EQ(ok.state, AnswerState::Accepted);
    EXPECT_EQ(ok.values[0], 0);
    EXPECT_EQ(ok.values[63], 63);
    EXPECT_EQ(checkTcpBlockAnswer(request, answer.left(100)).state, AnswerState::Incomplete); // piece
    EXPECT_EQ(checkTcpBlockAnswer(request, answer + hex("00")).state, AnswerState::Rejected);
    EXPECT_EQ(checkTcpBlockAnswer(request, hex("00 03 00 00 00 03 01 83 02")).state, AnswerState::Exception);
    QByteArray stale = answer;
    stale[1] = 2;
    EXPECT_EQ(checkTcpBlockAnswer(request, stale).state, AnswerState::Incomplete); // a late answer alone
    EXPECT_EQ(checkTcpBlockAnswer(request, stale + answer).state, AnswerState::Accepted);
    EXPECT_EQ(checkTcpBlockAnswer(request, stale.left(60)).state, AnswerState::Incomplete);
    EXPECT_EQ(checkTcpBlockAnswer(request, stale + answer + hex("00")).state, AnswerState::Rejected);
    // Only the last 97 bytes of a stale answer come before the real one, and the scan still finds
    // the real answer.
    EXPECT_EQ(checkTcpBlockAnswer(request, stale.mid(40) + answer).state, AnswerState::Accepted); // a late tail
}

// Junk on the line is scanned in place: every check reads a buffer of any size once, whatever
// precedes the answer.
TEST(ModbusFrames, JunkBeforeAndInsteadOfTcpAnswers)
{
    const QByteArray read = tcpReadRequest(9, 1, 3);
    // The probe targets unit 4, so tcpOtherUnitAnswer reports the unit id of any answer from a
    // different unit.
    const QByteArray probe = tcpReadRequest(9, 4, 0);
    const QByteArray answer = hex("00 09 00 00 00 05 01 03 02 12 34");
    const QByteArray exception = hex("00 09 00 00 00 03 01 83 02");
    const QByteArray otherUnit = hex("00 09 00 00 00 05 07 03 02 00 01");
    struct Case {
        const char* name;
        QByteArray received;
        AnswerState read;
        std::optional<std::uint8_t> exception;
        std::optional<std::uint8_t> otherUnit; // of the probe at unit 4
    };
    // These 64 KiB buffers run the single-pass scan on input far longer than any answer.
    const QByteArray junk64k(64 * 1024, char(0xFF));
    const Case cases[] = {
        {"junk before the answer", QByteArray(100, char(0xFF)) + answer, AnswerState::Accepted, {}, 1},
        {"junk only", QByteArray(100, char(0xFF)), AnswerState::Incomplete, {}, {}},
        {"64 KiB of junk", junk64k, AnswerState::Incomplete, {}, {}},
        {"64 KiB of junk, then the answer", junk64k + answer, AnswerState::Accepted, {}, 1},
        {"64 KiB of junk, then an exception", junk64k + exception, AnswerState::Exception, 2, 1},
        {"64 KiB of junk, then another unit", junk64k + otherUnit, AnswerState::Incomplete, {}, 7},
        {"64 KiB of zeros", QByteArray(64 * 1024, char(0)), AnswerState::Incomplete, {}, {}},
        // Zeros before the answer form a frame header with the answer's transaction id as its
        // length: jumping over that "frame" would miss the answer.
        {"zeros, then the answer", QByteArray(40, char(0)) + answer, AnswerState::Accepted, {}, 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(checkTcpReadAnswer(read, c.received).state, c.read) << c.name;
        EXPECT_EQ(tcpExceptionCode(read, c.received), c.exception) << c.name;
        // The answer and the exception both come from unit 1, which differs from the probe's unit
        // 4, so 1 is reported; the junk-only cases report nothing.
        EXPECT_EQ(tcpOtherUnitAnswer(probe, c.received), c.otherUnit) << c.name;
    }
    EXPECT_EQ(checkTcpReadAnswer(read, junk64k + answer).value, 0x1234);
}

TEST(ModbusFrames, RtuAnswers)
{
    const QByteArray write = rtuWriteRequest(1, 25, 1);
    EXPECT_EQ(checkRtuWriteEcho(write, write), AnswerState::Accepted);
    // Only the first 8 bytes are compared with the request.
    EXPECT_EQ(checkRtuWriteEcho(write, write + hex("55")), AnswerState::Accepted); // bytes beyond 8 ignored
    EXPECT_EQ(checkRtuWriteEcho(write, withCrc(hex("02 06 00 19 00 01"))), AnswerState::Rejected);
    EXPECT_EQ(checkRtuWriteEcho(write, withCrc(hex("01 86 02"))), AnswerState::Exception);

    const QByteArray read = rtuReadRequest(21, 0);
    // Address 0x15 = 21, byte count 2, value 02 01 read big-endian as 0x0201.
    const ReadAnswer good = checkRtuReadAnswer(read, withCrc(hex("15 03 02 02 01")));
    EXPECT_EQ(good.state, AnswerState::Accepted);
    EXPECT_EQ(good.value, 0x0201);
    QByteArray badCrc = withCrc(hex("15 03 02 02 01"));
    // Index 6 is the CRC high byte; flipping one of its bits must cause rejection.
    badCrc[6] = char(badCrc[6] ^ 1);
    EXPECT_EQ(checkRtuReadAnswer(read, badCrc).state, AnswerState::Rejected);
    EXPECT_EQ(checkRtuReadAnswer(read, withCrc(hex("16 03 02 02 01"))).state, AnswerState::Rejected); // other device
    EXPECT_EQ(checkRtuReadAnswer(read, withCrc(hex("15 83 02"))).state, AnswerState::Exception);
    // A frame without its CRC yet is still incomplete, not rejected.
    EXPECT_EQ(checkRtuReadAnswer(read, hex("15 03 02")).state, AnswerState::Incomplete);

    const QByteArray block = rtuBlockRequest(1);
    QByteArray data = hex("01 03 80");
    for (int i = 0; i < 64; ++i)
        data += QByteArray(1, char(i)) + QByteArray(1, char(0));
    const BlockAnswer answer = checkRtuBlockAnswer(block, withCrc(data));
    ASSERT_EQ(answer.state, AnswerState::Accepted);
    EXPECT_EQ(answer.values[1], 0x0100);
    // A full frame is 3 + 128 + 2 = 133 bytes, so 132 is one byte short.
    EXPECT_EQ(checkRtuBlockAnswer(block, withCrc(data).left(132)).state, AnswerState::Incomplete);
}
