#pragma once

#include "core/link/GatewayLink.h"
#include "core/link/LinkSettings.h"
#include "core/link/Transport.h"
#include "core/link/ConnectionWatch.h"

#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <optional>

namespace brisa {

// The connection dialog's fields as plain values. The windows fill it from their controls; the
// command line and start-up fill it from the stored settings (fromSettings).
struct ConnectionInputs {
    std::array<int, 4> ip{10, 0, 6, 1};   // first octet first (eIP3, eIP2, eIP1, eIP0)
    int tcpPort = 502;
    int tcpUnitId = 1;
    QString rtuPort;                      // the COM selection text: "COM3", "/dev/ttyUSB0", a typed path
    int rtuComIndex = 0;                  // its index in the listed ports (stored as is)
    int rtuAddress = 21;
    int rtuBaudIndex = 6;                 // index into baudRates(): 6 = 19200
    int rtuParityIndex = 0;               // 0 none, 1 even, 2 odd
    int rtuStopBitsIndex = 0;             // 0 one, 1 two
    QString usbPort;
    int usbComIndex = 0;
    bool tcpAutoConnect = false;
    bool rtuAutoConnect = false;
    bool usbAutoConnect = false;
    bool editorAutoStart = false;

    // The fields as the program fills them at start-up. A COM text is the device path stored
    // beside config.dat when it was stored with config.dat's present index (so a typed path
    // comes back, and a listed one is found again where the list now has it); otherwise the
    // port of `ports` at the stored index (empty when the index is not in the list).
    static ConnectionInputs fromSettings(const LinkSettingsRecord& settings, const QStringList& ports,
                                         const SerialDevicePaths& paths = {});
    QString host() const;
};

// The baud rates of the RTU list, by index.
const std::array<int, 11>& baudRates();

// Result of listing the COM ports (ListComPorts).
struct ComListing {
    QStringList ports;       // Windows: "COM1".."COM256"; elsewhere device paths ("/dev/ttyUSB0")
    int rtuSelection = -1;   // the stored RTU index, or -1: nothing selected
    int usbSelection = -1;
    bool rtuButtonVisible = false;   // false uncovers "COM-порты заняты"
};

// What a dialog field check decided: the message to show and the value the box is set to.
struct FieldCorrection {
    QString message;
    int value;
};
std::optional<FieldCorrection> checkOctetField(qint64 value);   // above 255 -> 255
std::optional<FieldCorrection> checkPortField(qint64 value);    // 65536 or more -> 502
std::optional<FieldCorrection> checkUnitIdField(qint64 value);  // 64 or more -> 1

// One group of the connection dialog (and its main-window indicator) as it should look.
struct GroupView {
    QString buttonText;   // "Подключиться" / "Отключиться", editor "Запустить" / "Закрыть"
    QString panelText;    // "Отключен" / "Подключен", editor "Запущен"
    bool active = false;  // panel and indicator green (colours::Connected) when true, else
                          // silver panel and clWindowFrame indicator
};

// The hooks through which the connection manager drives the windows. Every hook may be empty.
struct ConnectionHooks {
    std::function<void()> showStartScreen;          // switch the main window to the start screen
    std::function<void()> stateChanged;             // mode, groups or indicators changed: redraw
    std::function<void()> closeDialogSoon;          // start tClose (close the dialog 500 ms later)
    std::function<void()> cancelDialogClose;        // stop tClose
    std::function<void()> fillGatewayPage;          // read the gateway's TCP and RTU settings fields
    std::function<void()> markDeviceListForSearch;  // the next device search starts afresh
    std::function<void()> loadOfflineStore;         // editor mode: load the store, rebuild the list
    std::function<void()> stopAutoConnectTimer;
    std::function<void(const ComListing&)> comPortsListed;
};

// ConnectionMode and everything that changes it: connecting and disconnecting over TCP, RTU and
// USB, editor mode, device identification, the success flags and stored values, automatic
// connection at start-up and the rules of the 200 ms watch. Headless: all windows are reached
// through the hooks, the prompts and the status line, all pauses through the clock.
class ConnectionManager {
public:
    static constexpr Milliseconds TcpConnectTimeout{3000};

    ConnectionManager(LinkServices services, LinkSettingsRecord& settings, LinkSettingsFile& settingsFile,
                      GatewayLink& link, TcpClient& tcp, SerialLine& serial, ConnectionHooks hooks = {});

    ConnectionMode mode() const { return link_.mode(); }
    // The TCP address text of the client ("10.0.6.1" until a connection attempt builds it).
    QString tcpAddress() const { return tcpAddress_; }
    GroupView group(ConnectionMode groupMode) const;

    // The system's serial ports (Qt's enumeration; replaceable for tests).
    std::function<QStringList()> enumeratePorts;
    ComListing listComPorts();

    // Each returns the mode afterwards.
    ConnectionMode connectTcp(const ConnectionInputs& in);
    void disconnectTcp();
    ConnectionMode connectRtu(const ConnectionInputs& in);
    void disconnectRtu();
    ConnectionMode connectUsb(const ConnectionInputs& in);
    void disconnectUsb();
    void startEditor();
    void stopEditor();

    // The dialog's toggle buttons.
    void toggleTcp(const ConnectionInputs& in);
    void toggleRtu(const ConnectionInputs& in);
    void toggleUsb(const ConnectionInputs& in);
    void toggleEditor();

    // AutoConnect: picks the mode by the stored flags (nullopt: none), lists the ports and runs it.
    std::optional<ConnectionMode> autoConnectChoice() const;
    std::optional<ConnectionMode> autoConnect();

    // WatchConnection: the shared watch rule (decideWatch) applied to this connection and its
    // settings; startScreenShown tells whether the main window still shows the start screen. In
    // mode none it also clears entry 29 of the register image.
    WatchDecision watchConnection(bool startScreenShown);

    // The stored connection values with the stored device paths, for the dialog at start-up.
    ConnectionInputs storedInputs(const QStringList& ports) const;

    // Dialog support. Loading for the dialog: false (after "Не удалось считать настройки") when
    // the settings could not be read; `in` then keeps its values.
    bool loadInto(ConnectionInputs& in, bool startUp);
    // Clicking into a TCP box: the TCP address is being edited, so no automatic TCP connection
    // at the next start.
    void tcpFieldEntered();
    // An auto-connect box was clicked.
    void setAutoConnect(ConnectionMode boxMode, bool checked);

private:
    void leavePreviousModes(ConnectionMode self);
    void rememberDevicePath(ConnectionMode serialMode, const StoredDevicePath& device);
    void dropSerialMode();
    void showStatus(const QString& text);
    void save();
    void changed();
    void call(const std::function<void()>& hook);
    struct SerialAttempt;
    ConnectionMode connectSerial(const SerialAttempt& attempt);
    ConnectionMode failSerialOpen(ConnectionMode target, const SerialOpenOutcome& outcome);
    ConnectionMode failTcpConnect(const QString& statusText, const QString& messageText);

    LinkServices s_;
    LinkSettingsRecord& settings_;
    LinkSettingsFile& file_;
    GatewayLink& link_;
    TcpClient& tcp_;
    SerialLine& serial_;
    ConnectionHooks hooks_;
    QString tcpAddress_ = QStringLiteral("10.0.6.1");
};

} // namespace brisa
