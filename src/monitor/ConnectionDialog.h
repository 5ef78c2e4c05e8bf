#pragma once

#include "widgets/Dialog.h"
#include <QTimer>

#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;

namespace brisa {
class ColourPanel;
class FlatButton;
class Prompts;
}

namespace brisa::monitor {

class MonitorSession;

// "Подключение к монитору": the connection type ("ZX3: Modbus-TCP" / "DALI-USB"), the gateway's
// address and port with their checks, the COM port list, the auto-connect boxes (saved at once),
// the connect buttons and status panels; closes itself 500 ms after a successful connect and
// connects on its own 200 ms after start when the settings ask for it.
class ConnectionDialog final : public Dialog {
    Q_OBJECT
public:
    static constexpr int CloseDelayMs = 500;
    static constexpr int AutoConnectDelayMs = 200;

    ConnectionDialog(MonitorSession& session, Prompts& prompts, std::function<QStringList()> listPorts,
                     QWidget* parent = nullptr);

    // Puts the stored address, port and auto-connect boxes into the fields.
    void fillFromSettings();
    // Lists the COM ports again, selecting the remembered entry.
    void listPorts();
    // Start-up: fills the fields, starts the auto-connect timer when due, lists the ports.
    void prepareAtStart();

    // The handlers (public so that tests drive them without real clicks or waiting).
    void tcpButtonClicked();
    void usbButtonClicked();
    void closeTimerFired();
    void autoConnectTimerFired();
    void connectionTypeChanged(int index);

    QTimer& closeTimer() { return closeTimer_; }
    QTimer& autoConnectTimer() { return autoConnectTimer_; }
    QComboBox* connectionType() const { return connType_; }
    QLineEdit* octetField(int octet) const { return octets_[octet]; }   // 0 = eIP0 (last)
    QLineEdit* portField() const { return port_; }
    QCheckBox* tcpAutoConnectBox() const { return tcpAuto_; }
    QCheckBox* usbAutoConnectBox() const { return usbAuto_; }
    QComboBox* comPorts() const { return comPorts_; }
    FlatButton* tcpButton() const { return tcpButton_; }
    FlatButton* usbButton() const { return usbButton_; }
    ColourPanel* tcpStatus() const { return tcpStatus_; }
    ColourPanel* usbStatus() const { return usbStatus_; }
    QGroupBox* tcpGroup() const { return tcpGroup_; }
    QGroupBox* usbGroup() const { return usbGroup_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showGroup(int index);
    void showAttempt(ColourPanel* panel);
    void refreshState();
    void checkOctet(QLineEdit* field);
    void checkPort();
    void updateUsbButton();

    MonitorSession& session_;
    Prompts& prompts_;
    std::function<QStringList()> listPortNames_;
    QComboBox* connType_ = nullptr;
    QGroupBox* tcpGroup_ = nullptr;
    QGroupBox* usbGroup_ = nullptr;
    QLineEdit* octets_[4] = {};
    QLineEdit* port_ = nullptr;
    QCheckBox* tcpAuto_ = nullptr;
    QCheckBox* usbAuto_ = nullptr;
    QComboBox* comPorts_ = nullptr;
    FlatButton* tcpButton_ = nullptr;
    FlatButton* usbButton_ = nullptr;
    ColourPanel* tcpStatus_ = nullptr;
    ColourPanel* usbStatus_ = nullptr;
    QTimer closeTimer_;
    QTimer autoConnectTimer_;
    bool portsFound_ = false;
};

} // namespace brisa::monitor
