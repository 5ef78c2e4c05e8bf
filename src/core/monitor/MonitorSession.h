#pragma once

#include "core/monitor/LocalTime.h"
#include "core/monitor/MonitorSettings.h"
#include "core/monitor/RecordSplitter.h"
#include "core/monitor/StreamSource.h"
#include "core/platform/Clock.h"
#include "core/platform/Colours.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace brisa {
class Clock;
class Prompts;
}

namespace brisa::monitor {

class MonitorTable;

// How the monitor is connected: none (0), TCP (1) or USB (3); 2 is not used.
enum class MonitorState { None = 0, Tcp = 1, Usb = 3 };

// The text and colour of a status panel ("Подключен по TCP (10.0.6.1)" in green, ...).
struct PanelText {
    QString text;
    WinColour colour = colours::Silver;
    friend bool operator==(const PanelText&, const PanelText&) = default;
};

// Status rows the monitor appends to its table.
namespace rows {
inline const QString Running = QStringLiteral("Монитор работает");
inline const QString Disconnected = QStringLiteral("Монитор отключен");
inline const QString Paused = QStringLiteral("Монитор на паузе");
inline const QString ConnectionLost = QStringLiteral("Связь с монитором потеряна");
} // namespace rows

// The view is scrolled after every append so that the last 25 rows are visible: the top row
// to show for a table of `rowCount` rows, or nullopt when it is not scrolled (25 rows or fewer).
std::optional<int> followTopRow(int rowCount);

// The monitor's connection and stream: connects and disconnects by TCP or USB, cuts the stream
// into records, stamps them with the local time and date and appends them to the table; keeps
// the pause flag, the record counter, the start line and the settings with their file.
// Everything runs on the thread that owns it (the user-interface thread).
class MonitorSession : public QObject {
    Q_OBJECT
public:
    static constexpr int TcpConnectTimeoutMs = 3000;
    static constexpr Milliseconds SwitchPause{200};

    struct Services {
        Prompts& prompts;
        Clock& clock;        // the 200 ms pause when switching between TCP and USB
        LocalNow now;        // time stamps of rows and of the start line
        StreamOpener& opener;
        MonitorSettingsFile& settingsFile;
    };

    MonitorSession(MonitorTable& table, Services services, QObject* parent = nullptr);
    ~MonitorSession() override;

    // Settings, loaded once at start and saved after each change.
    MonitorSettings& settings() { return settings_; }
    const MonitorSettings& settings() const { return settings_; }
    bool loadSettings();
    bool saveSettings();

    MonitorState state() const { return state_; }
    // The main window's status panel: "Отключен" (silver), "Подключен по TCP (host)" or
    // "Подключен по USB (Virtual port)" (green).
    PanelText statusPanel() const;

    // TCP: stores the address and port in the settings, saves them and connects (disconnecting
    // USB first, with a 200 ms pause). True on success.
    bool connectTcp(const std::array<int, 4>& octets, int port);
    void disconnectTcp();
    // USB: opens `portName`; on success remembers the list index and the auto-connect box.
    bool connectUsb(const QString& portName, int listIndex, bool autoConnect);
    void disconnectUsb();

    void setPaused(bool paused);
    bool paused() const { return splitter_.paused(); }

    // Cuts the table back to its empty first row and starts a new start line; the record counter
    // goes on.
    void clear();
    const QString& startLine() const { return startLine_; }
    std::uint64_t recordCount() const { return splitter_.recordCount(); }
    // What has been received of the next record.
    const QByteArray& pendingRecord() const { return splitter_.pending(); }
    // "Сохранить": asks for a file and writes the log; the path written, or nullopt.
    std::optional<QString> saveLog();

    // Received bytes: cut into records and appended (what the connection delivers).
    void ingest(QByteArrayView bytes);
    // With an interval, received records are handed to the table's views at most that often
    // (a window sets 20 ms so that a fast stream does not lay out and repaint per record); 0 (the
    // default) hands them over at once. Status rows are always shown at once, after any records
    // still waiting, so the order never changes.
    void setPublishInterval(int milliseconds);
    QTimer& publishTimer() { return publishTimer_; }
    // Hands waiting records to the views now.
    void publishStaged();
    // Appends a status row with the current time and date.
    void appendStatusRow(const QString& text);

    MonitorTable& table() { return table_; }

    // Every record of the stream, paused or not, with its stamp in wall ms (the traffic journal:
    // its records are cut from the stream independently of the table's pause).
    using RecordSink = std::function<void(QByteArrayView record, qint64 stampMs, bool paused)>;
    void setRecordSink(RecordSink sink) { recordSink_ = std::move(sink); }

signals:
    void stateChanged();
    // A connect succeeded: the dialog closes itself 500 ms later.
    void connected();
    // Rows were appended; views scroll to followTopRow().
    void rowsAppended();
    void pauseChanged(bool paused);
    // The COM ports should be listed again (after a USB disconnect).
    void portsChanged();

private:
    // Closes the current connection before connecting by `next` (with the pause when switching).
    void leaveConnectionFor(MonitorState next);
    // A connect failed: the reconnect flag of that kind is cleared and saved; false.
    bool connectFailed(std::int32_t& reconnect);
    // A connect succeeded: the state, the name for the status panel and the "running" row.
    void enterConnected(MonitorState state, const QString& name);
    // Saves the settings (with the reconnect flag the caller set) and tells the views; true.
    bool announceConnected();
    void attach(std::unique_ptr<StreamSource> source);
    void detach();
    void onLost(const QString& reason);
    void publish();

    MonitorTable& table_;
    Services services_;
    MonitorSettings settings_;
    RecordSplitter splitter_;
    RecordSplitter journalSplitter_;   // never paused
    RecordSink recordSink_;
    std::unique_ptr<StreamSource> source_;
    MonitorState state_ = MonitorState::None;
    QString connectedName_;
    QString startLine_;
    QTimer publishTimer_;
};

} // namespace brisa::monitor
