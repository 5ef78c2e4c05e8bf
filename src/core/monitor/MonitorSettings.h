#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>

namespace brisa {
class Prompts;
}

namespace brisa::monitor {

// The monitor's settings: ten little-endian signed 32-bit integers (40 bytes) in "mconfig.dat",
// kept in memory for the whole run and always written whole.
struct MonitorSettings {
    // The gateway address a.b.c.d is stored as octet3.octet2.octet1.octet0 (octet0 = last).
    std::array<std::int32_t, 4> octets{1, 6, 0, 10};
    std::int32_t tcpReconnect = 0;   // 1 after a successful TCP connect, 0 after a failed one
    std::int32_t tcpAutoConnect = 0; // "Подключаться при запуске" of the TCP group
    std::int32_t port = 5000;
    std::int32_t usbReconnect = 0;
    std::int32_t usbAutoConnect = 0;
    std::int32_t comIndex = 0;       // index of the chosen entry of the COM port list

    static constexpr int ByteSize = 40;

    QByteArray toBytes() const;
    // Reads 40 bytes (missing bytes count as 0) without applying the bounds.
    static MonitorSettings fromBytes(const QByteArray& bytes);
    // The bounds applied after loading: octets above 255 become 255, a port above 65535 65535;
    // a negative octet becomes 255 and a negative port 5000, as the connection dialog corrects
    // a bad box.
    void applyBounds();
    // "eIP3.eIP2.eIP1.eIP0".
    QString host() const;

    friend bool operator==(const MonitorSettings&, const MonitorSettings&) = default;
};

// "mconfig.dat" in the shared data folder, or in the current directory when the folder (or a
// file in it) cannot be used. Load and save report failures through the prompts and leave the
// settings in memory unchanged.
class MonitorSettingsFile {
public:
    // preferredPath empty: the data folder's "mconfig.dat". fallbackPath: "mconfig.dat" in the
    // current directory.
    explicit MonitorSettingsFile(QString preferredPath = {}, QString fallbackPath = {});

    // Loads into `settings`; a new file gets the defaults, written at once. false on failure.
    bool load(MonitorSettings& settings, Prompts& prompts);
    bool save(const MonitorSettings& settings, Prompts& prompts);

    // The file last used (empty before the first load or save).
    const QString& usedPath() const { return usedPath_; }

private:
    QString preferredPath_;
    QString fallbackPath_;
    QString usedPath_;
};

} // namespace brisa::monitor
