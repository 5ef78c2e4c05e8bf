/*
 * Plays a DALI gateway by decoding each frame written to register 25 against a device map keyed by
 * short address. A frame can leave a one-shot reply, which registers 24 and 26 expose. Registers
 * 30 and 31 pop scripted values and fall back to defaults. The mode is checked first on every
 * exchange, so a closed or editor-mode connection neither logs nor counts anything. A down link is
 * reported through the optional status line.
 */
#pragma once

#include "core/link/RegisterAccess.h"
#include "core/platform/StatusLine.h"

#include <deque>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace brisa::test {

// A gateway as the network tools see it: the DALI mailbox (registers 24, 25, 26, bus fault 29)
// answered by a small table of devices, and the compilation registers 30 and 31 played from
// scripts. Every write is logged, so tests can check the frames on the line.
class FakeGateway final : public RegisterAccess {
public:
    // One bus device. Its type answers data 153, and its groups form a 16-bit membership mask that
    // data 96–127 change.
    struct Device {
        int type = 6;
        std::uint16_t groups = 0;
        // When false, group queries 192 and 193 get no reply, so register 24 stays at 0.
        bool answersGroups = true;
    };

    ConnectionMode currentMode = ConnectionMode::Tcp;
    std::map<int, Device> devices; // by short address
    // Devices land here through data 128 while DTR is 255. Nothing ever takes them out.
    std::vector<Device> unaddressed;
    bool linkDown = false;          // every exchange fails
    std::uint16_t busFault = 0;
    std::deque<std::optional<std::uint16_t>> reg30; // reads of register 30; nullopt = failed read
    std::deque<std::optional<std::uint16_t>> reg31;
    // Returned once the script is used up, so with an empty script register 30 reads 1 forever.
    // The compilation tests treat that as still running.
    std::uint16_t reg30Default = 1;
    std::uint16_t reg31Default = 0;
    std::vector<std::pair<int, std::uint16_t>> writes; // (register, value)
    StatusLine* status = nullptr; // link failures go here, as the real access does
    // Counts reads of register 30 made in a gateway mode, failed ones included, because it is
    // bumped before the link check.
    int reads30 = 0;

    ConnectionMode mode() const override { return currentMode; }

    std::vector<std::uint16_t> frames() const
    {
        std::vector<std::uint16_t> result;
        for (const auto& [reg, value] : writes)
            if (reg == 25)
                result.push_back(value);
        return result;
    }

    // Returns 1 when the write is logged and 0 on a down link. A closed or editor connection logs
    // nothing and returns the mode's own value.
    int writeRegister(std::uint8_t reg, std::uint16_t value, bool) override
    {
        if (currentMode == ConnectionMode::None || currentMode == ConnectionMode::Editor)
            return static_cast<int>(currentMode);
        if (linkDown) {
            fail();
            return 0;
        }
        writes.emplace_back(reg, value);
        if (reg == 25)
            forwardFrame(value);
        return 1;
    }

    std::optional<std::uint16_t> tryReadRegister(std::uint8_t reg) override
    {
        if (currentMode == ConnectionMode::None || currentMode == ConnectionMode::Editor)
            return std::nullopt;
        if (reg == 30)
            ++reads30;
        if (linkDown) {
            fail();
            return std::nullopt;
        }
        switch (reg) {
        // Reads 3 only while the last frame produced a reply. Any later frame resets it.
        case 24: return replyReady_ ? 3 : 0;
        case 25: return lastFrame_;
        case 26: return answer_;
        case 29: return busFault;
        // A nullopt script entry fails the read without calling fail(), unlike linkDown.
        case 30: return next(reg30, reg30Default);
        case 31: return next(reg31, reg31Default);
        default: return 0;
        }
    }

    // Reports success only; the image is never filled.
    bool readRegisterImage() override { return !linkDown; }
    const RegisterImage& image() const override { return image_; }
    RegisterImage& image() override { return image_; }
    int deviceType() const override { return 0x0201; }

private:
    // Pops one scripted answer, which may be nullopt. Once the script is empty it gives the
    // fallback and consumes nothing.
    static std::optional<std::uint16_t> next(std::deque<std::optional<std::uint16_t>>& script, std::uint16_t fallback)
    {
        if (script.empty())
            return fallback;
        auto value = script.front();
        script.pop_front();
        return value;
    }

    void fail()
    {
        if (status)
            status->showStatus(QStringLiteral("Нет ответа"), 6342);
    }

    // The high byte is the address and the low byte is the command or data. Example: frame 0x0999
    // has address byte 0x09, so short address 4, and data 153, so device 4's type becomes the
    // reply.
    void forwardFrame(std::uint16_t frame)
    {
        lastFrame_ = frame;
        // Cleared on every frame, so a frame with no reply never leaves the previous answer
        // looking fresh.
        replyReady_ = false;
        const int addressByte = frame >> 8;
        const int data = frame & 0xFF;
        if (addressByte == 0xA3) {
            dtr_ = data;
            return;
        }
        // Keeps address bytes with bit 7 clear and bit 0 set, which makes the address range 0–63.
        // Every other form falls through.
        if ((addressByte & 0x81) != 0x01)
            return; // only commands to short addresses matter here
        const int address = addressByte >> 1;
        auto it = devices.find(address);
        if (it == devices.end())
            return;
        Device& d = it->second;
        if (data == 153) {
            reply(d.type);
        } else if (data == 192 || data == 193) {
            if (d.answersGroups)
                reply(data == 192 ? (d.groups & 0xFF) : (d.groups >> 8));
        } else if (data >= 96 && data < 112) {
            // Data 96+g adds group g and 112+g removes it; for example, 101 sets bit 5.
            d.groups |= static_cast<std::uint16_t>(1u << (data - 96));
        } else if (data >= 112 && data < 128) {
            d.groups &= static_cast<std::uint16_t>(~(1u << (data - 112)));
        } else if (data == 128) {
            // Copied before the erase because d refers into the map. With DTR 11 the device moves
            // to (11>>1)&63 = 5, replacing any device already there.
            Device moved = d;
            devices.erase(it);
            if (dtr_ == 255)
                unaddressed.push_back(moved);
            else
                devices[(dtr_ >> 1) & 63] = moved;
        }
    }

    void reply(int value)
    {
        replyReady_ = true;
        answer_ = static_cast<std::uint16_t>(value);
    }

    RegisterImage image_{};
    std::uint16_t lastFrame_ = 0;
    std::uint16_t answer_ = 0;
    bool replyReady_ = false;
    int dtr_ = 0;
};

} // namespace brisa::test
