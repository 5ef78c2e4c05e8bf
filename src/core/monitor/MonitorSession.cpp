/*
 * Runs one monitoring session. It opens a TCP or serial stream through the opener and feeds each
 * received block into the table, and into the record sink when one is set. It adds status rows
 * when the connection or pause state changes, and saves the connection settings. Records are
 * staged in the table and committed by publish(), either at once when the interval is zero or
 * later by a single-shot timer; each commit that adds rows emits rowsAppended. Connecting first
 * leaves any current connection. A failure clears the matching reconnect flag, while a lost
 * connection keeps the flags.
 */
#include "core/monitor/MonitorSession.h"

#include "core/monitor/MonitorLog.h"
#include "core/monitor/MonitorTable.h"
#include "core/platform/Clock.h"
#include "core/platform/Prompts.h"

namespace brisa::monitor {

std::optional<int> followTopRow(int rowCount)
{
    // Keeps the last 25 rows in view: 40 rows give top row 15; with 25 or fewer rows the view does
    // not scroll.
    constexpr int VisibleRows = 25;
    if (rowCount > VisibleRows)
        return rowCount - VisibleRows;
    return std::nullopt;
}

MonitorSession::MonitorSession(MonitorTable& table, Services services, QObject* parent)
    : QObject(parent), table_(table), services_(std::move(services))
{
    // The start line is fixed when the session begins and again in clear(); saveLog pairs it with
    // an end line stamped at saving time.
    startLine_ = monitor::startLine(services_.now());
    publishTimer_.setSingleShot(true);
    connect(&publishTimer_, &QTimer::timeout, this, &MonitorSession::publish);
}

void MonitorSession::setPublishInterval(int milliseconds)
{
    publishTimer_.setInterval(milliseconds);
}

void MonitorSession::publishStaged()
{
    publish();
}

MonitorSession::~MonitorSession()
{
    if (source_)
        source_->close();
}

bool MonitorSession::loadSettings()
{
    return services_.settingsFile.load(settings_, services_.prompts);
}

bool MonitorSession::saveSettings()
{
    return services_.settingsFile.save(settings_, services_.prompts);
}

PanelText MonitorSession::statusPanel() const
{
    switch (state_) {
    case MonitorState::Tcp:
        return {QStringLiteral("Подключен по TCP (%1)").arg(connectedName_), colours::Connected};
    case MonitorState::Usb:
        return {QStringLiteral("Подключен по USB (Virtual %1)").arg(connectedName_), colours::Connected};
    case MonitorState::None: break;
    }
    return {QStringLiteral("Отключен"), colours::Silver};
}

bool MonitorSession::connectTcp(const std::array<int, 4>& octets, int port)
{
    // Any current connection is dropped first, and the address is saved before opening, so the
    // entered values persist even when the connection fails.
    leaveConnectionFor(MonitorState::Tcp);
    for (int i = 0; i < 4; ++i)
        settings_.octets[static_cast<size_t>(i)] = octets[static_cast<size_t>(i)];
    settings_.port = port;
    saveSettings();

    const QString host = settings_.host();
    OpenResult opened = services_.opener.openTcp(host, static_cast<quint16>(port), TcpConnectTimeoutMs);
    if (!opened.source) {
        // Only a timeout gets a message; any other open error fails here without one.
        if (opened.error == OpenError::TimedOut)
            services_.prompts.message(
                QStringLiteral("Не удалось подключиться.\r\nПроверьте настройки подклчения к Монитору."));
        return connectFailed(settings_.tcpReconnect);
    }
    attach(std::move(opened.source));
    enterConnected(MonitorState::Tcp, host);
    // The reconnect flag is set only after a successful connection, and announceConnected saves
    // it.
    settings_.tcpReconnect = 1;
    return announceConnected();
}

void MonitorSession::disconnectTcp()
{
    if (state_ != MonitorState::Tcp)
        return;
    detach();
    state_ = MonitorState::None;
    appendStatusRow(rows::Disconnected);
    emit stateChanged();
}

bool MonitorSession::connectUsb(const QString& portName, int listIndex, bool autoConnect)
{
    leaveConnectionFor(MonitorState::Usb);
    OpenResult opened = services_.opener.openSerial(portName);
    if (!opened.source) {
        const int code = static_cast<int>(opened.error);
        // Codes 1 to 4 are shown in hex, so 3 appears as 0x03; any other code gets the general
        // port message.
        if (code < 1 || code > 4) {
            services_.prompts.message(
                QStringLiteral("Не удалось открыть порт! \n\rПожалуйста, проверьте настройки соединения"),
                QStringLiteral("Ошибка соединения USB"), PromptIcon::Error);
        } else {
            services_.prompts.message(QStringLiteral("Ошибка настройки COM-порта (Код: 0x%1)")
                                          .arg(code, 2, 16, QLatin1Char('0')));
        }
        return connectFailed(settings_.usbReconnect);
    }
    attach(std::move(opened.source));
    // The list index is stored only once the port has opened.
    settings_.comIndex = listIndex;
    saveSettings();
    enterConnected(MonitorState::Usb, portName);
    settings_.usbReconnect = 1;
    settings_.usbAutoConnect = autoConnect ? 1 : 0;
    return announceConnected();
}

void MonitorSession::leaveConnectionFor(MonitorState next)
{
    const MonitorState was = state_;
    if (was == MonitorState::Tcp)
        disconnectTcp();
    else if (was == MonitorState::Usb)
        disconnectUsb();
    // Switching between TCP and USB waits a moment between closing one and opening the other.
    if (was != MonitorState::None && was != next)
        services_.clock.sleep(SwitchPause);
}

bool MonitorSession::connectFailed(std::int32_t& reconnect)
{
    // Clearing the flag and saving it means autoConnectAction will not pick this link at the next
    // start.
    reconnect = 0;
    saveSettings();
    state_ = MonitorState::None;
    emit stateChanged();
    return false;
}

void MonitorSession::enterConnected(MonitorState state, const QString& name)
{
    state_ = state;
    connectedName_ = name;
    // The status row is staged and published here; stateChanged follows later, in
    // announceConnected.
    appendStatusRow(rows::Running);
}

bool MonitorSession::announceConnected()
{
    saveSettings();
    emit stateChanged();
    emit connected();
    return true;
}

void MonitorSession::disconnectUsb()
{
    if (state_ != MonitorState::Usb)
        return;
    detach();
    state_ = MonitorState::None;
    emit stateChanged();
    emit portsChanged();
    appendStatusRow(rows::Disconnected);
}

void MonitorSession::attach(std::unique_ptr<StreamSource> source)
{
    source_ = std::move(source);
    connect(source_.get(), &StreamSource::received, this, [this](const QByteArray& bytes) { ingest(bytes); });
    connect(source_.get(), &StreamSource::lost, this, &MonitorSession::onLost);
}

void MonitorSession::detach()
{
    if (!source_)
        return;
    // Signals are cut before closing, so nothing the source emits while closing reaches this
    // session.
    source_->disconnect(this);
    source_->close();
    // It may be the sender of the signal being handled: deleted once control is back in the loop.
    source_.release()->deleteLater();
}

void MonitorSession::onLost(const QString&)
{
    const bool wasUsb = state_ == MonitorState::Usb;
    detach();
    state_ = MonitorState::None;
    // The reconnect flags stay as they are: the next start connects again.
    appendStatusRow(rows::ConnectionLost);
    emit stateChanged();
    // Only a lost USB port changes the port list, so only that case emits portsChanged.
    if (wasUsb)
        emit portsChanged();
}

void MonitorSession::setPaused(bool paused)
{
    splitter_.setPaused(paused);
    appendStatusRow(paused ? rows::Paused : rows::Running);
    emit pauseChanged(paused);
}

void MonitorSession::clear()
{
    startLine_ = monitor::startLine(services_.now());
    publishTimer_.stop();
    // The table is cleared after stopping the timer, so no timed publish runs against the emptied
    // table.
    table_.clear();
    emit rowsAppended();
}

std::optional<QString> MonitorSession::saveLog()
{
    return monitor::saveLog(services_.prompts, startLine_, services_.now(), recordCount(), table_);
}

void MonitorSession::ingest(QByteArrayView bytes)
{
    if (recordSink_) {
        qint64 stampMs = 0;
        bool stamped = false;
        // The stamp is read lazily, once per call, when the first complete record appears; every
        // record of one block shares that millisecond stamp, and a block with no whole record
        // reads no clock.
        journalSplitter_.feed(bytes, [&](QByteArrayView record) {
            if (!stamped) {
                stampMs = toWallMs(services_.now());
                stamped = true;
            }
            recordSink_(record, stampMs, paused());
        });
    }
    WallSeconds stamp = NoStamp;
    splitter_.feed(bytes, [&](QByteArrayView record) {
        // The table's records of a block likewise share one stamp, to the second.
        if (stamp == NoStamp)
            stamp = toWallSeconds(services_.now());
        table_.stageRecord(record, stamp);
    });
    // With an interval of zero or less, rows are committed at once. Otherwise the timer starts
    // only while staged rows wait and is not restarted while running, so a steady stream is
    // published once per interval instead of being postponed.
    if (publishTimer_.interval() <= 0)
        publish();
    else if (table_.storedRows() != table_.rowCount() && !publishTimer_.isActive())
        publishTimer_.start();
}

void MonitorSession::appendStatusRow(const QString& text)
{
    table_.stageStatus(text, toWallSeconds(services_.now()));
    // Status rows are committed at once instead of waiting for the publish timer.
    publish();
}

void MonitorSession::publish()
{
    // Stopping the timer here keeps a direct call from being followed by a redundant timed
    // publish.
    publishTimer_.stop();
    if (table_.commit())
        emit rowsAppended();
}

} // namespace brisa::monitor
