/*
 * Answers Modbus requests against the shared gateway, using libmodbus only to parse requests and
 * encode replies, not to own the connection. receive() reads one request from the socket it is
 * given and filters it by RTU address or TCP unit id. apply() then updates the gateway and the
 * 64-register mapping_, and captureReply() lets modbus_reply write into a local socket pair and
 * collects the bytes. The caller gets the answer as bytes and sends it itself. The optional
 * RequestFaults can lose reads, mark single reads busy and decide for each write whether it is
 * applied and answered.
 */
#include "simulator/server/ModbusHandler.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace brisa::sim {

ModbusHandler::ModbusHandler(SharedGateway& gateway, Carrier carrier, RequestFaults* faults)
    : gateway_(gateway), carrier_(carrier), faults_(faults)
{
    // Neither context is ever connected; receive() and captureReply() set the socket each one
    // works on.
    ctx_ = carrier == Carrier::Tcp ? modbus_new_tcp("127.0.0.1", 0) : modbus_new_rtu("/dev/null", 115200, 'N', 8, 1);
    mapping_ = modbus_mapping_new(0, 0, 64, 0);
    // Up to 0.5 s may pass between the bytes of one request before modbus_receive gives up.
    modbus_set_byte_timeout(ctx_, 0, 500000);
    socketpair(AF_UNIX, SOCK_STREAM, 0, pair_);
    // Non-blocking so that the read loop in captureReply() ends once the reply has been drained
    // instead of waiting.
    fcntl(pair_[1], F_SETFL, O_NONBLOCK);
}

ModbusHandler::~ModbusHandler()
{
    modbus_mapping_free(mapping_);
    modbus_free(ctx_); // without modbus_close: the connection's socket belongs to the service
    ::close(pair_[0]);
    ::close(pair_[1]);
}

ModbusHandler::Outcome ModbusHandler::receive(int fd, QByteArray& answer)
{
    answer.clear();
    modbus_set_socket(ctx_, fd);
    if (carrier_ == Carrier::Rtu) {
        // Read on every request, so that a change to the address register takes effect with the
        // next request.
        const int address = gateway_.with([](Gateway& g) { return g.active(reg::RtuAddress) & 0xFF; });
        modbus_set_slave(ctx_, address);
    }
    std::uint8_t req[MODBUS_TCP_MAX_ADU_LENGTH];
    const int n = modbus_receive(ctx_, req);
    if (n < 0)
        return carrier_ == Carrier::Tcp ? Outcome::Closed : Outcome::Error; // RTU: CRC error, noise
    if (n == 0)
        return Outcome::Silence; // RTU: for another bus address
    const int header = modbus_get_header_length(ctx_);
    if (carrier_ == Carrier::Tcp) {
        const int unit = gateway_.with([](Gateway& g) { return g.active(reg::UnitId) & 0xFF; });
        // The unit id is the last byte of the TCP header.
        if (req[header - 1] != unit)
            return Outcome::Silence; // another unit id: nobody here
    }
    if (!apply(req, n))
        return Outcome::Silence; // lost on purpose by the fault injection
    answer = captureReply(req, n);
    return answer.isEmpty() ? Outcome::Silence : Outcome::Answer;
}

bool ModbusHandler::apply(const std::uint8_t* req, int length)
{
    const int h = modbus_get_header_length(ctx_);
    // Too short to hold a function, address and word: the gateway is not touched, and modbus_reply
    // answers from the mapping as it stands.
    if (length < h + 5)
        return true;
    const int function = req[h];
    const int address = (req[h + 1] << 8) | req[h + 2];
    const int word = (req[h + 3] << 8) | req[h + 4];
    if (faults_ && function == 0x03 && word == 1 && faults_->loseRead(address))
        return false;
    RequestFaults::WriteFate fate;
    if (faults_ && function == 0x06)
        fate = faults_->onWrite(address, static_cast<std::uint16_t>(word));
    if (!fate.apply)
        return false;
    gateway_.with([&](Gateway& g) {
        switch (function) {
        case 0x03:
            // Outside 1..125 registers, or past register 63, the mapping is not updated, and
            // modbus_reply checks the range against its 64 registers.
            if (word >= 1 && word <= 125 && address + word <= 64) {
                if (word == 1) {
                    mapping_->tab_registers[address] = g.readRegister(address).value_or(0);
                    if (faults_ && faults_->busyLook(address))
                        mapping_->tab_registers[address] = RequestFaults::Busy;
                } else {
                    const RegisterSet r = g.readRegisters();
                    for (int i = 0; i < 64; ++i)
                        mapping_->tab_registers[i] = r[static_cast<std::size_t>(i)];
                }
            }
            break;
        case 0x06:
            if (address < 64) {
                g.writeRegister(address, static_cast<std::uint16_t>(word));
                mapping_->tab_registers[address] = static_cast<std::uint16_t>(word);
            }
            break;
        case 0x10: {
            const int count = word;
            // The values begin after the byte-count byte at h+5, so a request for 2 registers must
            // hold at least h+10 bytes.
            if (count >= 1 && count <= 123 && address + count <= 64 && length >= h + 6 + 2 * count) {
                for (int i = 0; i < count; ++i) {
                    const auto v = static_cast<std::uint16_t>((req[h + 6 + 2 * i] << 8) | req[h + 7 + 2 * i]);
                    g.writeRegister(address + i, v);
                }
            }
            break;
        }
        default: break;
        }
        return 0;
    });
    // A write can be applied yet left unanswered, which receive() reports as Silence.
    return fate.answer;
}

QByteArray ModbusHandler::captureReply(const std::uint8_t* req, int length)
{
    modbus_set_socket(ctx_, pair_[0]);
    const int sent = modbus_reply(ctx_, req, length, mapping_);
    QByteArray out;
    if (sent > 0) {
        char buffer[512];
        for (;;) {
            // Each read takes at most 512 bytes; the loop keeps reading until the non-blocking
            // socket is empty.
            const ssize_t got = ::read(pair_[1], buffer, sizeof buffer);
            if (got <= 0)
                break;
            out.append(buffer, static_cast<int>(got));
        }
    }
    return out;
}

} // namespace brisa::sim
