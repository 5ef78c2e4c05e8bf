#pragma once

#include "core/link/RegisterAccess.h"
#include "simulator/Gateway.h"
#include "simulator/RequestFaults.h"
#include "simulator/Scenario.h"

#include <memory>
#include <vector>

namespace brisa::sim {

// RegisterAccess over an in-process simulated gateway, for tests of the layers above the link:
// no Modbus framing, no sockets, instant DALI timing unless the gateway was built otherwise.
// Every register write and read is logged in order; reads and writes can be made to fail.
//
//   auto access = brisa::sim::InMemoryGatewayAccess::withControlGear(3); // gear at A0..A2, type 6
//   access.writeRegister(25, 0x0199, true);   // QUERY DEVICE TYPE to A0
//   access.readRegister(24) == 3; access.readRegister(26) == 6;
//   access.writtenValues(25) -> every frame written, in order
class InMemoryGatewayAccess final : public RegisterAccess {
public:
    // One logged register access.
    struct Access {
        enum class Kind : std::uint8_t { Write, Read, ReadImage };
        Kind kind;
        std::uint8_t reg;       // 0 for image reads
        std::uint16_t value;    // written value, or the value read (0 when the read failed)
        bool ok;
        bool operator==(const Access&) const = default;
    };

    // Uses a gateway owned elsewhere (it must outlive this object).
    explicit InMemoryGatewayAccess(Gateway& gateway);
    // Owns the gateway.
    explicit InMemoryGatewayAccess(std::unique_ptr<Gateway> gateway);

    // A gateway with `count` control gear of one device type at short addresses 0..count-1
    // (or without short addresses). `clock` (optional, must outlive the object) is the time base
    // of the send-twice rule; pass the ManualClock the code under test sleeps on.
    static InMemoryGatewayAccess withControlGear(int count, int deviceType = 6, bool addressed = true,
                                                 Clock* clock = nullptr);
    static InMemoryGatewayAccess fromScenario(const Scenario& scenario, Clock* clock = nullptr);

    Gateway& gateway() { return *gateway_; }
    // The first control gear at a short address, or null (for checking what the code under test
    // did to a device: gearAt(5)->settings().maxLevel, ->actualLevel()).
    ControlGear* gearAt(int shortAddress);

    // RegisterAccess
    ConnectionMode mode() const override { return mode_; }
    int writeRegister(std::uint8_t reg, std::uint16_t value, bool verify) override;
    std::optional<std::uint16_t> tryReadRegister(std::uint8_t reg) override;
    bool readRegisterImage() override;
    const RegisterImage& image() const override { return image_; }
    RegisterImage& image() override { return image_; }
    int deviceType() const override { return deviceType_; }

    void setMode(ConnectionMode mode) { mode_ = mode; }
    void setDeviceType(int type) { deviceType_ = type; }

    // Failure switches: every write / read fails while set; or only the next n.
    void setWritesFail(bool fail) { writesFail_ = fail; }
    void setReadsFail(bool fail) { readsFail_ = fail; }
    void failNextWrites(int n) { failWrites_ = n; }
    void failNextReads(int n) { failReads_ = n; }
    // Faults of single requests chosen by register and value (as the simulator's `lose` and
    // `busy` commands): faults().loseWrites(25, 0xA3FF, 1, RequestFaults::WritePart::Request)
    // makes the next DTR0 := 255 frame fail without reaching the gateway; a lost answer
    // (WritePart::Answer) reaches the gateway and still fails. faults().answerBusy(3): the next
    // three reads of register 24 give 2.
    RequestFaults& faults() { return *faults_; }

    const std::vector<Access>& log() const { return log_; }
    void clearLog() { log_.clear(); }
    // The values written to one register, in order (register 25: the DALI frames sent).
    std::vector<std::uint16_t> writtenValues(std::uint8_t reg) const;
    // How many reads of one register were made.
    int readCount(std::uint8_t reg) const;

private:
    bool takeFailure(bool always, int& next);

    std::unique_ptr<Gateway> owned_;
    Gateway* gateway_;
    ConnectionMode mode_ = ConnectionMode::Tcp;
    int deviceType_ = 0x0201;
    RegisterImage image_{};
    std::vector<Access> log_;
    bool writesFail_ = false;
    bool readsFail_ = false;
    int failWrites_ = 0;
    int failReads_ = 0;
    std::unique_ptr<RequestFaults> faults_ = std::make_unique<RequestFaults>();
};

} // namespace brisa::sim
