#pragma once

#include "core/platform/Prompts.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace brisa {

struct OpenedSettingsFile;

// The link settings record of "config.dat": 28 little-endian int32 in this order (112 bytes),
// no header. Field comments give the byte offset.
struct LinkSettingsRecord {
    std::int32_t tcpOctet0 = 0;         //   0  fourth octet (eIP0)
    std::int32_t tcpOctet1 = 0;         //   4  third octet (eIP1)
    std::int32_t tcpOctet2 = 0;         //   8  second octet (eIP2)
    std::int32_t tcpOctet3 = 0;         //  12  first octet (eIP3)
    std::int32_t retryIntervalMs = 0;   //  16
    std::int32_t retryCount = 0;        //  20  N
    std::int32_t tcpSuccess = 0;        //  24
    std::int32_t tcpAutoConnect = 0;    //  28
    std::int32_t tcpUnitId = 0;         //  32
    std::int32_t tcpPort = 0;           //  36
    std::int32_t tcpTimeout = 0;        //  40  T, number of 1 ms polls
    std::int32_t rtuSuccess = 0;        //  44
    std::int32_t rtuAutoConnect = 0;    //  48
    std::int32_t rtuComIndex = 0;       //  52
    std::int32_t rtuAddress = 0;        //  56
    std::int32_t rtuBaudIndex = 0;      //  60
    std::int32_t rtuStopBitsIndex = 0;  //  64
    std::int32_t rtuParityIndex = 0;    //  68
    std::int32_t serialAnswerTimeoutMs = 0; // 72
    std::int32_t serialSendTimeoutMs = 0;   // 76
    std::int32_t usbSuccess = 0;        //  80
    std::int32_t usbAutoConnect = 0;    //  84
    std::int32_t usbComIndex = 0;       //  88
    std::int32_t showHints = 0;         //  92
    std::int32_t showCalculator = 0;    //  96
    std::int32_t showFerrumPage = 0;    // 100
    std::int32_t showGatewayPage = 0;   // 104
    std::int32_t editorAutoStart = 0;   // 108

    static constexpr int FieldCount = 28;
    static constexpr int ByteSize = FieldCount * 4;

    // The values a new file gets.
    static LinkSettingsRecord defaults();
    // Applies the load checks (out-of-range values replaced as the file format prescribes).
    void applyLoadChecks();

    // 112 bytes, little-endian.
    QByteArray toBytes() const;
    // Overwrites the fields covered by `bytes` (a shorter block leaves the remaining fields).
    void assignFromBytes(const QByteArray& bytes);

    friend bool operator==(const LinkSettingsRecord&, const LinkSettingsRecord&) = default;
};
static_assert(sizeof(LinkSettingsRecord) == LinkSettingsRecord::ByteSize);

// A serial device as the connection dialog last used it: the device path (a listed port or a
// typed path such as /dev/ttyUSB0 or a pseudo-terminal) and the list index config.dat got at
// the same time.
struct StoredDevicePath {
    int comIndex = 0;
    QString path;
    friend bool operator==(const StoredDevicePath&, const StoredDevicePath&) = default;
};

// The serial device paths of modes RTU and USB. config.dat has only list indexes, which cannot
// name a typed path and point elsewhere when the list of ports changes, and its 28 values stay
// as they are; the paths are kept beside it in a small text file, one line per mode:
// "rtu INDEX PATH" and "usb INDEX PATH".
struct SerialDevicePaths {
    std::optional<StoredDevicePath> rtu;
    std::optional<StoredDevicePath> usb;

    static constexpr const char* FileName = "config-ports.txt";
    QByteArray toText() const;
    // Lines that do not parse are skipped; trailing white space is not part of a path.
    static SerialDevicePaths fromText(const QByteArray& text);
    friend bool operator==(const SerialDevicePaths&, const SerialDevicePaths&) = default;
};

// The settings file: finds it (data folder first, then the current directory), loads and saves
// the record with the program's messages. Bytes beyond the first 112 are never touched.
class LinkSettingsFile {
public:
    // fileName is normally "config.dat"; it is looked for in the preferred data folder
    // (core/platform/DataFolder.h), then in the current directory.
    explicit LinkSettingsFile(Prompts& prompts, QString fileName = QStringLiteral("config.dat"));
    // The same with explicit candidate paths, tried in order (tests, tools).
    LinkSettingsFile(Prompts& prompts, QStringList candidatePaths);

    // LoadSettings: 1 on success, -1 on failure after its message box; record keeps its values
    // on failure.
    int load(LinkSettingsRecord& record);
    // SaveSettings: 1 on success, -1 on failure after its message box.
    int save(const LinkSettingsRecord& record);

    // The path used by the last load or save (empty before the first).
    QString lastPath() const { return lastPath_; }

    // The device paths file beside config.dat (SerialDevicePaths::FileName in its folder).
    // Loading gives nothing when the file is missing or unreadable; saving reports a failure
    // with the program's save message and returns false.
    QString devicePathsFile() const;
    SerialDevicePaths loadDevicePaths() const;
    bool saveDevicePaths(const SerialDevicePaths& paths);

private:
    QStringList candidates() const;
    void noteFallback(const OpenedSettingsFile& opened);

    Prompts& prompts_;
    QString fileName_;
    QStringList candidatePaths_;
    QString lastPath_;
};

} // namespace brisa
