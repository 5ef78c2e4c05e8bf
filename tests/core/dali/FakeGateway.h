/*
 * A test double for the gateway's register link. Writes and reads go to an in-memory register map,
 * and each access is appended to a log for later checks. Public fields script the failures, the
 * queued reply states on register 24 and the per-write outcome of paired copies. Tests set these
 * fields before driving the code under test, then inspect log, framesWritten, count or
 * singleWrites. All three write paths share one write counter, so the 1-based indices in
 * failWritesFrom, failingWrites, singleWrites and copyWrite count the same sequence.
 */
#pragma once

#include "core/link/RegisterAccess.h"

#include <QString>

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace brisa::test {

// A scripted RegisterAccess that records every register access in order.
// Registers hold plain values; register 24 can be given a queue of values for successive reads.
class FakeGateway final : public RegisterAccess {
public:
    struct Access {
        bool write = false;
        std::uint8_t reg = 0;
        std::uint16_t value = 0;
        friend bool operator==(const Access&, const Access&) = default;
    };
    static Access W(std::uint8_t reg, std::uint16_t value) { return {true, reg, value}; }
    static Access R(std::uint8_t reg) { return {false, reg, 0}; }

    ConnectionMode mode() const override { return mode_; }

    // In None or Editor mode nothing is logged or counted, and the mode's integer value is
    // returned. A failing write is still logged and counted, but it leaves registers and onWrite
    // untouched and returns 0. With failWritesFrom = 3, writes 3, 4 and every later one fail.
    int writeRegister(std::uint8_t reg, std::uint16_t value, bool) override
    {
        if (mode_ == ConnectionMode::None || mode_ == ConnectionMode::Editor)
            return static_cast<int>(mode_);
        log.push_back(W(reg, value));
        ++writes;
        if ((failWritesFrom && writes >= *failWritesFrom) || failingWrites.contains(writes))
            return 0;
        if (onWrite)
            onWrite(reg, value);
        registers[reg] = value;
        return 1;
    }

    int writeRegisterSingle(std::uint8_t reg, std::uint16_t value, bool verify, bool) override
    {
        // Records the index the next write will take before delegating, because writeRegister only
        // increments the counter afterwards.
        singleWrites.insert(writes + 1);
        return writeRegister(reg, value, verify);
    }

    // With `copyWrite` set, the copies of a pair are written (and timed) as it says.
    CopyWrite writeRegisterCopy(std::uint8_t reg, std::uint16_t value, bool paced) override
    {
        if (!copyWrite)
            return RegisterAccess::writeRegisterCopy(reg, value, paced);
        log.push_back(W(reg, value));
        ++writes;
        singleWrites.insert(writes);
        // The callback picks the outcome from the value and the write index, and only an Echoed
        // outcome stores the value. This path checks neither the mode nor the failure fields.
        const CopyWrite w = copyWrite(value, writes);
        if (w.outcome == CopyWrite::Outcome::Echoed)
            registers[reg] = value;
        return w;
    }

    std::optional<std::uint16_t> tryReadRegister(std::uint8_t reg) override
    {
        if (mode_ == ConnectionMode::None || mode_ == ConnectionMode::Editor)
            return std::nullopt;
        log.push_back(R(reg));
        if (failingReads.contains(reg))
            return std::nullopt;
        // One failure is spent per read; once the count reaches zero the register reads normally
        // again, whereas a register in failingReads fails on every read.
        if (auto it = failNextReadsOf.find(reg); it != failNextReadsOf.end() && it->second > 0) {
            --it->second;
            return std::nullopt;
        }
        if (reg == 24 && !replyStates.empty()) {
            const auto v = replyStates.front();
            replyStates.pop_front();
            return v;
        }
        // operator[] creates an unseen register as zero, so an unset register reads 0 and from
        // then on appears in the map.
        return registers[reg];
    }

    bool readRegisterImage() override
    {
        if (failImage)
            return false;
        // Registers 0 to 63 are copied, with zero for any not yet set.
        for (int i = 0; i < 64; ++i)
            image_[i] = registers[static_cast<std::uint8_t>(i)];
        return true;
    }
    const RegisterImage& image() const override { return image_; }
    RegisterImage& image() override { return image_; }
    int deviceType() const override { return deviceType_; }

    // Register 25 carries the forward frames; failed writes are included, in the order they were
    // made.
    std::vector<std::uint16_t> framesWritten() const
    {
        std::vector<std::uint16_t> frames;
        for (const auto& a : log)
            if (a.write && a.reg == 25)
                frames.push_back(a.value);
        return frames;
    }
    int count(bool write, std::uint8_t reg) const
    {
        int n = 0;
        for (const auto& a : log)
            n += (a.write == write && a.reg == reg) ? 1 : 0;
        return n;
    }

    ConnectionMode mode_ = ConnectionMode::Tcp;
    int deviceType_ = 0x0201;
    std::map<std::uint8_t, std::uint16_t> registers;
    std::deque<std::uint16_t> replyStates;
    std::set<std::uint8_t> failingReads;
    std::map<std::uint8_t, int> failNextReadsOf; // register -> how many of its next reads fail
    std::optional<int> failWritesFrom; // 1-based index of the first write that fails
    std::set<int> failingWrites;       // 1-based indices of single writes that fail
    std::set<int> singleWrites;        // 1-based indices of the writes made with a single attempt
    bool failImage = false;
    std::function<void(std::uint8_t, std::uint16_t)> onWrite;
    std::function<CopyWrite(std::uint16_t value, int write)> copyWrite; // write: 1-based index
    std::vector<Access> log;
    int writes = 0;
    RegisterImage image_{};
};

} // namespace brisa::test
