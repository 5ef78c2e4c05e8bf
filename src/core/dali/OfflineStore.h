#pragma once

#include <optional>

namespace brisa {

// What the DALI channel needs from the offline device store in editor mode: the store answers the
// queries and keeps the settings instead of the bus. The profiles code provides the real store
// (backed by the store file); until one is plugged in, EmptyOfflineStore stands in for it.
class OfflineStore {
public:
    // Result codes of storeSetting.
    static constexpr int Done = 0;
    static constexpr int NotEmulated = 252;
    static constexpr int NoSuchDevice = 253;
    static constexpr int NotAvailable = 254;

    virtual ~OfflineStore() = default;

    // Query emulation: the answer 0..255, or nothing when the store holds no value for it.
    virtual std::optional<int> storeQuery(int address, int command) = 0;
    // Setting emulation: Done, NotEmulated, NoSuchDevice or NotAvailable.
    virtual int storeSetting(int address, int command, int value) = 0;
};

// A store that holds no device: every query is unanswered and nothing is written.
class EmptyOfflineStore final : public OfflineStore {
public:
    std::optional<int> storeQuery(int, int) override { return std::nullopt; }
    int storeSetting(int, int, int) override { return NotAvailable; }
};

} // namespace brisa
