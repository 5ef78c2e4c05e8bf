#pragma once

#include <mutex>
#include <random>

namespace brisa::sim {

// Fault injection of the Modbus services, switched by control commands.
class Faults {
public:
    struct Snapshot {
        bool drop = false;   // leave this answer out
        int delayMs = 0;     // wait before answering
        int splitBytes = 0;  // TCP: send the answer in pieces of this many bytes (0 = whole)
        bool corruptCrc = false; // RTU: spoil the answer's CRC
    };

    void setDropRate(double rate) { std::lock_guard l(m_); dropRate_ = rate; }
    void setDelayMs(int ms) { std::lock_guard l(m_); delayMs_ = ms; }
    void setSplitBytes(int n) { std::lock_guard l(m_); splitBytes_ = n; }
    void setCorruptCrc(bool on) { std::lock_guard l(m_); corruptCrc_ = on; }

    // The faults for the next answer.
    Snapshot next()
    {
        std::lock_guard l(m_);
        Snapshot s;
        s.drop = dropRate_ > 0 && std::uniform_real_distribution<double>(0, 1)(rng_) < dropRate_;
        s.delayMs = delayMs_;
        s.splitBytes = splitBytes_;
        s.corruptCrc = corruptCrc_;
        return s;
    }

private:
    std::mutex m_;
    double dropRate_ = 0;
    int delayMs_ = 0;
    int splitBytes_ = 0;
    bool corruptCrc_ = false;
    std::mt19937 rng_{20261216};
};

} // namespace brisa::sim
