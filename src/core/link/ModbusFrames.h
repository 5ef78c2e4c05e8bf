#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace brisa {

// CRC-16/MODBUS: initial 0xFFFF, reflected polynomial 0xA001, no final xor.
// In an RTU frame the low byte of the result goes first. The CRC over a whole frame including
// its own two CRC bytes is 0.
std::uint16_t Crc16Modbus(const std::uint8_t* data, std::size_t length);
std::uint16_t Crc16Modbus(const QByteArray& bytes);

// The program's Modbus TCP transaction identifier: 1, 2, ..., 65535, 0, 1, ... One object per
// program (shared by every TCP request kind), never reset on reconnection.
class TransactionCounter {
public:
    // The identifier for the next request; advances the counter.
    std::uint16_t next()
    {
        const std::uint16_t value = value_;
        value_ = static_cast<std::uint16_t>(value_ + 1); // 65535 + 1 wraps to 0
        return value;
    }
    std::uint16_t peek() const { return value_; }

private:
    std::uint16_t value_ = 1;
};

namespace modbus {

inline constexpr std::uint8_t FunctionRead = 0x03;
inline constexpr std::uint8_t FunctionWrite = 0x06;
inline constexpr std::uint16_t BlockQuantity = 64;
inline constexpr int TcpRequestSize = 12;
inline constexpr int TcpBlockAnswerSize = 137;   // 7 MBAP + function + count + 128 data
inline constexpr int RtuRequestSize = 8;
inline constexpr int RtuReadAnswerSize = 7;
inline constexpr int RtuWriteAnswerSize = 8;
inline constexpr int RtuBlockAnswerSize = 133;   // address, function, count, 128 data, CRC

// Request builders. Register numbers are 8-bit: the high byte of the address field is 0.
QByteArray tcpWriteRequest(std::uint16_t transaction, std::uint8_t unit, std::uint8_t reg, std::uint16_t value);
QByteArray tcpReadRequest(std::uint16_t transaction, std::uint8_t unit, std::uint8_t reg);
QByteArray tcpBlockRequest(std::uint16_t transaction, std::uint8_t unit);
QByteArray rtuWriteRequest(std::uint8_t address, std::uint8_t reg, std::uint16_t value);
QByteArray rtuReadRequest(std::uint8_t address, std::uint8_t reg);
QByteArray rtuBlockRequest(std::uint8_t address);

// What an answer check makes of the bytes received so far for one request.
enum class AnswerState {
    Incomplete, // not (yet) an acceptable answer: keep waiting within this attempt
    Accepted,   // the expected answer; values are filled for reads
    Rejected,   // can no longer become acceptable in this attempt (e.g. too many bytes, bad echo)
    Exception,  // a Modbus exception answer to this request: the attempt has failed
};

struct ReadAnswer {
    AnswerState state = AnswerState::Incomplete;
    std::uint16_t value = 0;
};

struct BlockAnswer {
    AnswerState state = AnswerState::Incomplete;
    std::array<std::uint16_t, 64> values{};
};

// Over TCP every check looks for the frame of the request's transaction: junk before it and whole
// frames of other transactions (late answers to earlier requests) are skipped, scanning in place
// in time linear in the bytes received; bytes after it spoil a write echo or a block answer.
// TCP write: the 12 bytes of the request (the standard echo, transaction included).
AnswerState checkTcpWriteEcho(const QByteArray& request, const QByteArray& received);
// TCP one-register read or probe: frames are taken from the front of `received`; a frame whose
// transaction, protocol, unit, function or byte count does not fit the request is skipped.
ReadAnswer checkTcpReadAnswer(const QByteArray& request, const QByteArray& received);
// TCP block read: a 137-byte answer to this request.
BlockAnswer checkTcpBlockAnswer(const QByteArray& request, const QByteArray& received);

// TCP write: true when the request's echo stands whole among the received bytes, behind anything
// and followed only by whole frames (answers to other requests of the operation's retries), never
// by stray bytes.
bool tcpEchoAmong(const QByteArray& request, const QByteArray& received);

// RTU write: the first 8 bytes have a zero CRC and equal the request.
AnswerState checkRtuWriteEcho(const QByteArray& request, const QByteArray& received);
// RTU one-register read or probe: 7 bytes, zero CRC, same address, function 3, byte count 2.
ReadAnswer checkRtuReadAnswer(const QByteArray& request, const QByteArray& received);
// RTU block read: 133 bytes, zero CRC, same address, function 3, byte count 128.
BlockAnswer checkRtuBlockAnswer(const QByteArray& request, const QByteArray& received);

// The exception code of a Modbus exception answer to `request` among the bytes received
// (TCP: any frame answering this transaction and unit; RTU: the 5-byte frame at the front), or
// nullopt when there is none.
std::optional<std::uint8_t> tcpExceptionCode(const QByteArray& request, const QByteArray& received);
std::optional<std::uint8_t> rtuExceptionCode(const QByteArray& request, const QByteArray& received);
// The unit id of a TCP answer to this request's transaction that came from another unit (a
// gateway whose unit id is not the one asked for), or nullopt.
std::optional<std::uint8_t> tcpOtherUnitAnswer(const QByteArray& request, const QByteArray& received);
// Exceptions 05 (acknowledge) and 06 (device busy) ask to try again later; the others are final.
bool exceptionIsFinal(std::uint8_t code);
// "02 (недопустимый адрес данных)": the code in hexadecimal and its meaning.
QString exceptionText(std::uint8_t code);

} // namespace modbus
} // namespace brisa
