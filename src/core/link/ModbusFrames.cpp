/*
 * Builds Modbus TCP and RTU requests that write one register, read one register or read a
 * 64-register block, and judges the bytes received so far against the request that produced them.
 * tcpRequest and rtuRequest lay out the big-endian fields, and RTU frames end with the
 * table-driven Crc16Modbus. The TCP checks scan the received buffer in place from each byte
 * offset: tcpFrameSizeAt recognises an MBAP header, and ownTcpFrame finds the first whole frame of
 * the request's transaction. The RTU checks look only at the front of the buffer. Every check
 * reads fields of `request`, so callers pass the exact bytes they sent.
 */
#include "core/link/ModbusFrames.h"

namespace brisa {

namespace {

// Entry i is the CRC state after shifting byte value i through eight reflected steps with 0xA001,
// so Crc16Modbus handles a byte with one lookup instead of eight bit steps.
constexpr std::array<std::uint16_t, 256> makeCrcTable()
{
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        std::uint16_t crc = static_cast<std::uint16_t>(i);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<std::uint16_t>((crc >> 1) ^ 0xA001) : static_cast<std::uint16_t>(crc >> 1);
        table[i] = crc;
    }
    return table;
}

// makeCrcTable is constexpr, so the table is filled at compile time.
constexpr auto CrcTable = makeCrcTable();

// The cast goes through uint8_t so bytes 0x80..0xFF give 128..255 rather than negative chars,
// which would sign-extend when shifted or compared with function | 0x80.
std::uint8_t byteAt(const QByteArray& bytes, qsizetype index)
{
    return static_cast<std::uint8_t>(bytes.at(index));
}

// Modbus fields are big-endian: bytes 0x01 0x2C give 0x012C = 300. Callers check the buffer size
// before reading index and index + 1.
std::uint16_t wordAt(const QByteArray& bytes, qsizetype index)
{
    return static_cast<std::uint16_t>((byteAt(bytes, index) << 8) | byteAt(bytes, index + 1));
}

void appendWord(QByteArray& bytes, std::uint16_t value)
{
    bytes.append(static_cast<char>(value >> 8));
    bytes.append(static_cast<char>(value & 0xFF));
}

// The 12-byte layout is transaction, protocol 0, length 6, unit, function, register, value. For
// example, transaction 7, unit 1, writing 300 to register 5 gives 00 07 00 00 00 06 01 06 00 05 01
// 2C. Since reg is 8-bit, appendWord always writes 0 as the register's high byte.
QByteArray tcpRequest(std::uint16_t transaction, std::uint8_t unit, std::uint8_t function, std::uint8_t reg,
                      std::uint16_t value)
{
    QByteArray frame;
    frame.reserve(modbus::TcpRequestSize);
    appendWord(frame, transaction);
    appendWord(frame, 0x0000);   // protocol identifier
    appendWord(frame, 0x0006);   // unit id + 5-byte PDU
    frame.append(static_cast<char>(unit));
    frame.append(static_cast<char>(function));
    appendWord(frame, reg);
    appendWord(frame, value);
    return frame;
}

// The 8-byte layout is address, function, register (high byte 0), value, then the CRC over those
// first 6 bytes.
QByteArray rtuRequest(std::uint8_t address, std::uint8_t function, std::uint8_t reg, std::uint16_t value)
{
    QByteArray frame;
    frame.reserve(modbus::RtuRequestSize);
    frame.append(static_cast<char>(address));
    frame.append(static_cast<char>(function));
    appendWord(frame, reg);
    appendWord(frame, value);
    const std::uint16_t crc = Crc16Modbus(frame);
    // Putting the low byte first is what makes the CRC over the whole 8-byte frame come out 0, the
    // property crcZero tests in answers.
    frame.append(static_cast<char>(crc & 0xFF));
    frame.append(static_cast<char>(crc >> 8));
    return frame;
}

// True when at least `length` bytes are there and the CRC over exactly the first `length` of them
// is 0, meaning the frame's trailing CRC matches. Bytes beyond `length` are not looked at.
bool crcZero(const QByteArray& bytes, int length)
{
    return bytes.size() >= length
        && Crc16Modbus(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(length)) == 0;
}

// An RTU exception answer to `request`: address, function | 0x80, code, CRC (5 bytes).
bool isRtuException(const QByteArray& request, const QByteArray& received)
{
    // Only the first 5 bytes are checked, so an exception followed by further bytes still counts.
    // The address is compared as char, and the function as an unsigned byte with bit 0x80 set.
    return received.size() >= 5 && received.at(0) == request.at(0)
        && byteAt(received, 1) == (byteAt(request, 1) | 0x80) && crcZero(received, 5);
}

// A TCP exception answer to `request` at offset `pos` of `received` (9 bytes: MBAP with length
// 3, function | 0x80, code).
bool isTcpException(const QByteArray& request, const QByteArray& received, qsizetype pos = 0)
{
    // The exception code at pos + 8 is not tested, so any code passes. The unit at pos + 6 must
    // match the request's.
    return received.size() - pos >= 9 && wordAt(received, pos) == wordAt(request, 0) && wordAt(received, pos + 2) == 0
        && wordAt(received, pos + 4) == 3 && received.at(pos + 6) == request.at(6)
        && byteAt(received, pos + 7) == (byteAt(request, 7) | 0x80);
}

// The size of the MBAP frame whose header starts at `pos` (protocol 0, length 2..254), or 0 when
// the bytes there are no frame header. The frame itself may not have arrived in full yet.
// Everything below reads `received` in place: skipping junk byte by byte never copies the rest.
qsizetype tcpFrameSizeAt(const QByteArray& received, qsizetype pos)
{
    // Fewer than 7 bytes cannot hold a header. The length field counts the unit id plus the PDU,
    // so the frame size is 6 + length: length 6 gives 12, and length 131 gives 137. Lengths
    // outside 2..254 are taken as no header.
    if (received.size() - pos < 7 || wordAt(received, pos + 2) != 0)
        return 0;
    const std::uint16_t length = wordAt(received, pos + 4);
    return length < 2 || length > 254 ? 0 : 6 + length;
}

struct TcpFrame {
    qsizetype pos;
    qsizetype size;
};

// The first whole frame in `received` that answers this request's transaction. Everything before
// it (junk, the rest of a late answer whose start was discarded, whole late answers to earlier
// requests) is stepped over byte by byte: jumping over a frame by its length field could land
// behind the answer when that field was formed by junk. nullopt while no such frame has arrived
// in full.
std::optional<TcpFrame> ownTcpFrame(const QByteArray& request, const QByteArray& received)
{
    const std::uint16_t transaction = wordAt(request, 0);
    // The scan ends once fewer than 7 bytes remain, since no header can start there.
    for (qsizetype pos = 0; received.size() - pos >= 7; ++pos) {
        const qsizetype size = tcpFrameSizeAt(received, pos);
        if (size == 0 || wordAt(received, pos) != transaction)
            continue;
        // The first header with this transaction decides. If its frame is still partial, the
        // function waits rather than looking further, so a later whole frame is never chosen over
        // it. The unit is not checked here.
        if (received.size() - pos < size)
            return std::nullopt;
        return TcpFrame{pos, size};
    }
    return std::nullopt;
}

} // namespace

// Each step XORs the low byte of the state with the data byte, looks that up and XORs the result
// with the state shifted right by 8. Empty input returns 0xFFFF.
std::uint16_t Crc16Modbus(const std::uint8_t* data, std::size_t length)
{
    std::uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i)
        crc = static_cast<std::uint16_t>((crc >> 8) ^ CrcTable[(crc ^ data[i]) & 0xFF]);
    return crc;
}

std::uint16_t Crc16Modbus(const QByteArray& bytes)
{
    return Crc16Modbus(reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size()));
}

namespace modbus {

QByteArray tcpWriteRequest(std::uint16_t transaction, std::uint8_t unit, std::uint8_t reg, std::uint16_t value)
{
    return tcpRequest(transaction, unit, FunctionWrite, reg, value);
}

QByteArray tcpReadRequest(std::uint16_t transaction, std::uint8_t unit, std::uint8_t reg)
{
    // For a read, the value field carries the quantity, here one register.
    return tcpRequest(transaction, unit, FunctionRead, reg, 1);
}

QByteArray tcpBlockRequest(std::uint16_t transaction, std::uint8_t unit)
{
    // The block starts at register 0 and asks for 64 registers, which gives 128 data bytes in the
    // answer.
    return tcpRequest(transaction, unit, FunctionRead, 0, BlockQuantity);
}

QByteArray rtuWriteRequest(std::uint8_t address, std::uint8_t reg, std::uint16_t value)
{
    return rtuRequest(address, FunctionWrite, reg, value);
}

QByteArray rtuReadRequest(std::uint8_t address, std::uint8_t reg)
{
    return rtuRequest(address, FunctionRead, reg, 1);
}

QByteArray rtuBlockRequest(std::uint8_t address)
{
    return rtuRequest(address, FunctionRead, 0, BlockQuantity);
}

// Without a whole frame of this transaction the result is Incomplete, and an exception is tested
// before the echo. Junk before the echo is fine, but Accepted needs the frame to equal the request
// byte for byte and be the last thing received: the echo followed by one stray byte is Rejected.
AnswerState checkTcpWriteEcho(const QByteArray& request, const QByteArray& received)
{
    const std::optional<TcpFrame> frame = ownTcpFrame(request, received);
    if (!frame)
        return AnswerState::Incomplete;
    if (isTcpException(request, received, frame->pos))
        return AnswerState::Exception;
    if (frame->size == TcpRequestSize && frame->pos + frame->size == received.size()
        && QByteArrayView(received).sliced(frame->pos) == QByteArrayView(request))
        return AnswerState::Accepted;
    return AnswerState::Rejected; // another frame of this transaction, or bytes after it
}

// Unlike checkTcpWriteEcho, any occurrence of the request bytes may count, not only the first
// frame of this transaction, and whole frames may follow it. Each occurrence is tried in turn.
bool tcpEchoAmong(const QByteArray& request, const QByteArray& received)
{
    if (request.size() != TcpRequestSize)
        return false;
    for (qsizetype pos = received.indexOf(request); pos >= 0; pos = received.indexOf(request, pos + 1)) {
        // What follows the echo must be whole frames (answers to other requests that came
        // after it), never stray bytes.
        qsizetype next = pos + TcpRequestSize;
        while (next < received.size()) {
            const qsizetype size = tcpFrameSizeAt(received, next);
            // A partial or unrecognised frame after the echo stops the walk short of the end, so
            // this occurrence fails and the next one is tried.
            if (size == 0 || received.size() - next < size)
                break;
            next += size;
        }
        if (next == received.size())
            return true;
    }
    return false;
}

// Unlike ownTcpFrame, this also filters on the unit. A matching frame that is neither an exception
// nor a well-formed answer is skipped and the scan goes on, so this check never returns Rejected.
ReadAnswer checkTcpReadAnswer(const QByteArray& request, const QByteArray& received)
{
    const std::uint16_t transaction = wordAt(request, 0);
    const char unit = request.at(6);
    for (qsizetype pos = 0; received.size() - pos >= 7; ++pos) {
        const qsizetype frameSize = tcpFrameSizeAt(received, pos);
        if (frameSize == 0 || wordAt(received, pos) != transaction || received.at(pos + 6) != unit)
            continue; // junk, or an answer to something else: look on from the next byte
        // A partial frame of this transaction and unit means the answer is Incomplete.
        if (received.size() - pos < frameSize)
            return {};
        if (isTcpException(request, received, pos))
            return {AnswerState::Exception, 0};
        // Size 11 is the 7-byte MBAP plus function, count and 2 data bytes. The register value is
        // big-endian at pos + 9.
        if (byteAt(received, pos + 7) == FunctionRead && frameSize == 11 && byteAt(received, pos + 8) == 2)
            return {AnswerState::Accepted, wordAt(received, pos + 9)};
    }
    return {};
}

BlockAnswer checkTcpBlockAnswer(const QByteArray& request, const QByteArray& received)
{
    BlockAnswer answer;
    const std::optional<TcpFrame> frame = ownTcpFrame(request, received);
    if (!frame)
        return answer;
    const qsizetype p = frame->pos;
    if (isTcpException(request, received, p)) {
        answer.state = AnswerState::Exception;
        return answer;
    }
    // The unit is checked here, not in ownTcpFrame. The frame must be exactly 137 bytes with count
    // 128 and be the last thing received; anything else is Rejected.
    if (frame->size != TcpBlockAnswerSize || p + frame->size != received.size() || received.at(p + 6) != request.at(6)
        || byteAt(received, p + 7) != FunctionRead || byteAt(received, p + 8) != 128) {
        answer.state = AnswerState::Rejected;
        return answer;
    }
    answer.state = AnswerState::Accepted;
    // The 64 registers are read big-endian from p + 9 onwards.
    for (int i = 0; i < 64; ++i)
        answer.values[static_cast<std::size_t>(i)] = wordAt(received, p + 9 + 2 * i);
    return answer;
}

AnswerState checkRtuWriteEcho(const QByteArray& request, const QByteArray& received)
{
    // The exception is tested before the size, so a 5-byte exception does not wait for 8 bytes
    // that will never come.
    if (isRtuException(request, received))
        return AnswerState::Exception;
    if (received.size() < RtuWriteAnswerSize)
        return AnswerState::Incomplete;
    // The first 8 bytes must equal the request, CRC included. Any bytes after them are not
    // compared.
    if (crcZero(received, RtuWriteAnswerSize) && received.left(RtuWriteAnswerSize) == request)
        return AnswerState::Accepted;
    return AnswerState::Rejected;
}

ReadAnswer checkRtuReadAnswer(const QByteArray& request, const QByteArray& received)
{
    if (isRtuException(request, received))
        return {AnswerState::Exception, 0};
    if (received.size() < RtuReadAnswerSize)
        return {};
    // The 7-byte answer is address, function 3, count 2, value, CRC. Any mismatch in these is
    // Rejected, which ends the attempt.
    if (crcZero(received, RtuReadAnswerSize) && received.at(0) == request.at(0) && byteAt(received, 1) == FunctionRead
        && byteAt(received, 2) == 2)
        return {AnswerState::Accepted, wordAt(received, 3)};
    return {AnswerState::Rejected, 0};
}

BlockAnswer checkRtuBlockAnswer(const QByteArray& request, const QByteArray& received)
{
    BlockAnswer answer;
    if (isRtuException(request, received)) {
        answer.state = AnswerState::Exception;
        return answer;
    }
    // 133 bytes is 3 header bytes, 128 data bytes and 2 CRC bytes. Fewer than that keeps the
    // answer Incomplete.
    if (received.size() < RtuBlockAnswerSize)
        return answer;
    if (!crcZero(received, RtuBlockAnswerSize) || received.at(0) != request.at(0) || byteAt(received, 1) != FunctionRead
        || byteAt(received, 2) != 128) {
        answer.state = AnswerState::Rejected;
        return answer;
    }
    answer.state = AnswerState::Accepted;
    for (int i = 0; i < 64; ++i)
        answer.values[static_cast<std::size_t>(i)] = wordAt(received, 3 + 2 * i);
    return answer;
}

std::optional<std::uint8_t> tcpExceptionCode(const QByteArray& request, const QByteArray& received)
{
    // This returns the code of the first exception frame, at any offset, that matches this
    // transaction and unit.
    for (qsizetype pos = 0; received.size() - pos >= 9; ++pos) {
        if (isTcpException(request, received, pos))
            return byteAt(received, pos + 8);
    }
    return std::nullopt;
}

std::optional<std::uint8_t> rtuExceptionCode(const QByteArray& request, const QByteArray& received)
{
    if (isRtuException(request, received))
        return byteAt(received, 2);
    return std::nullopt;
}

std::optional<std::uint8_t> tcpOtherUnitAnswer(const QByteArray& request, const QByteArray& received)
{
    for (qsizetype pos = 0; received.size() - pos >= 8; ++pos) {
        // The transaction must match and the function must match with or without the exception
        // bit, but the unit must differ. The first such unit id is returned.
        if (tcpFrameSizeAt(received, pos) != 0 && wordAt(received, pos) == wordAt(request, 0)
            && received.at(pos + 6) != request.at(6) && (byteAt(received, pos + 7) & 0x7F) == byteAt(request, 7))
            return byteAt(received, pos + 6);
    }
    return std::nullopt;
}

bool exceptionIsFinal(std::uint8_t code)
{
    // Only 05 and 06 count as not final. Every other code is final, including codes exceptionText
    // has no meaning for.
    return code != 0x05 && code != 0x06;
}

QString exceptionText(std::uint8_t code)
{
    const char* meaning = nullptr;
    switch (code) {
    case 0x01: meaning = "недопустимая функция"; break;
    case 0x02: meaning = "недопустимый адрес данных"; break;
    case 0x03: meaning = "недопустимое значение"; break;
    case 0x04: meaning = "сбой устройства"; break;
    case 0x05: meaning = "запрос принят, выполняется"; break;
    case 0x06: meaning = "устройство занято"; break;
    default: break;
    }
    // The code is written as two uppercase, zero-padded hex digits: 2 gives "02" and 0xAB gives
    // "AB". An unknown code returns just this number.
    const QString number = QStringLiteral("%1").arg(code, 2, 16, QLatin1Char('0')).toUpper();
    return meaning ? QStringLiteral("%1 (%2)").arg(number, QString::fromUtf8(meaning)) : number;
}

} // namespace modbus
} // namespace brisa
