#pragma once

#include "core/gateway/GatewayAdmin.h"
#include "core/platform/Colours.h"
#include "core/procedure/ActionRunner.h"
#include "core/procedure/ExchangeRunner.h"
#include "core/procedure/ProcedureRun.h"

#include <QHash>
#include <QTimer>
#include <QWidget>

#include <array>
#include <deque>
#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace brisa {

class DaliChannel;
class FlatButton;
class Prompts;

// The gateway page (pcGW): relays, "ОБ УСТРОЙСТВЕ" from the register image, the TCP and RTU
// settings groups with their checks and colours, the transparent DALI mode, and the 1 s bus
// fault watch of the main channel. The page's operations run through GatewayAdmin, each in the
// background: the window never waits for the gateway. They run one at a time, in the order they
// were asked for.
class GatewayPage final : public QWidget {
    Q_OBJECT
public:
    GatewayPage(gateway::GatewayAdmin& admin, DaliChannel& mainChannel, Prompts& prompts, QWidget* parent = nullptr);

    // How the connection of the current mode is ended after the reboot command.
    void setDropConnection(std::function<void()> drop) { dropConnection_ = std::move(drop); }

    // What an operation calls when it has ended: true when it did what it was for.
    using Then = std::function<void(bool)>;
    // RefreshGatewayInfo: reads the image and shows the information, relays and Ferrum ports.
    // Not read (labels unchanged, the failure on the status line): `then(false)`.
    void refreshGatewayInfo(Then then = {});
    // "Считать": the refresh, then the gateway's settings into the fields, light green for a
    // second. When the refresh failed the fields keep what they held.
    void readTcpSettings(Then then = {});
    void readRtuSettings(Then then = {});
    void saveTcpSettings();
    void saveRtuSettings();
    void resetTcpFields();
    void resetRtuFields();
    void toggleRelay(int relay);
    // Until every operation asked for has ended (tests).
    void waitForOperations();
    // bReset "Перезагрузка" of the main window: asks, then reboots and drops the connection.
    void rebootGateway();
    // tResetColorGW / tResetColorRTU: the read fields back to white.
    void resetTcpColour() { setTcpFieldsColour(colours::White); }
    void resetRtuColour() { setRtuFieldsColour(colours::White); }
    // tRegUpd: one look at the bus fault flag, in the background.
    void watchBusFault();
    // Until the look in the background has ended (tests).
    void waitForWatch() { watchRun_.runToEnd(); }
    // bDirect: the frame goes out in the background under the operation lock; the labels show
    // the result when it has ended.
    void sendTransparent();
    // Until the transparent frame in the background has ended (tests).
    void waitForTransparent() { transparentRun_.waitForIdle(); }

    // The colour a field shows now (white, pink when edited, money green after a read).
    WinColour fieldColour(const QWidget* field) const { return colours_.value(field, colours::White); }
    QTimer& busFaultTimer() { return tRegUpd_; }
    QTimer& tcpColourTimer() { return tResetColorGW_; }
    QTimer& rtuColourTimer() { return tResetColorRTU_; }

signals:
    // The main window flashes bReset after a settings save and on reboot.
    void resetButtonFlashRequested();
    void commandManagerRequested();
    void registerViewRequested();

private:
    void runOperation(procedure::Procedure procedure, Then then);
    void startNextOperation();
    void operationEnded();
    void build();
    void showInfo();
    void setFieldColour(QWidget* field, WinColour colour);
    void setTcpFieldsColour(WinColour colour);
    void setRtuFieldsColour(WinColour colour);
    void fillTcp(const gateway::TcpSettings& s);
    void fillRtu(const gateway::RtuSettings& s);
    std::optional<gateway::TcpSettings> tcpFromFields();
    std::optional<gateway::RtuSettings> rtuFromFields();
    // Saves one settings group when all its fields hold numbers (else warns and leaves the fields as
    // typed), then shows the fields as saved and the gateway's information again.
    template <typename Settings>
    void saveSettings(const std::optional<Settings>& settings, const QString& warning, const QString& caption,
                      procedure::Procedure (gateway::GatewayAdmin::*save)(Settings, bool&),
                      void (GatewayPage::*setColour)(WinColour));
    QLineEdit* numberEdit(const QString& name, gateway::FieldKind kind, const QString& text);
    QLabel* valueLabel(const QString& name, const QString& text);

    gateway::GatewayAdmin& admin_;
    DaliChannel& main_;
    Prompts& prompts_;
    std::function<void()> dropConnection_;
    QHash<const QWidget*, WinColour> colours_;

    FlatButton* relays_[2] = {};
    QLabel *lSWver_{}, *lHWver_{}, *lMAC_{}, *lIPcur_{}, *lMaskCur_{}, *lMainGWCur_{}, *lGWPort_{}, *lGWMonPort_{};
    QLabel *lSlaveIDTCP_{}, *lSlaveIDRTU_{}, *lBaudrate_{}, *lParity_{}, *lStopBits_{}, *lDelay_{}, *lMonMode_{};
    std::array<QLineEdit*, 4> ip_{}, mask_{}, gw_{}; // first octet first
    QLineEdit *eGWPort_{}, *eMonPort_{}, *eSlaveID_{};
    QRadioButton *rbMonMode1_{}, *rbMonMode2_{};
    std::array<QLabel*, 5> ferrum_{};
    QLineEdit *eRTUAddr_{}, *eRTUDelay_{};
    QComboBox *cbRTUBaudRate_{}, *cbRTUParity_{}, *cbRTUStopBits_{};
    QLineEdit* eDirDALICmd_{};
    QLabel *lDALIDirStatus_{}, *lDALIDirReply_{};
    QTimer tRegUpd_;
    QTimer tResetColorGW_;
    QTimer tResetColorRTU_;
    gateway::TransparentResult transparent_;
    // Declared last: the frame in flight ends before the result it fills goes.
    procedure::ChannelRunner runner_;
    procedure::ActionRunner transparentRun_;
    procedure::ProcedureRun watchRun_; // the bus fault watch's look at register 29
    procedure::ProcedureRun adminRun_; // refresh, settings save, relay
    bool adminResult_ = false;
    Then adminThen_;
    struct Operation {
        procedure::Procedure procedure;
        Then then;
    };
    std::deque<Operation> operations_; // asked for while another one runs
};

} // namespace brisa
