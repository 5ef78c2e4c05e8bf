#pragma once

#include "core/commands/CommandManager.h"
#include "core/platform/Colours.h"
#include "core/procedure/ExchangeRunner.h"
#include "core/procedure/ProcedureRun.h"

#include "widgets/Dialog.h"
#include <QTimer>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

namespace brisa {

class ColourPanel;
class DaliChannel;
struct ChannelFlags;
class FlatButton;
class Prompts;

// "Менеджер команд DALI" (TForm4): composes a DALI frame from the address choice, a command of
// the command list or typed by number, an optional value and the send-twice box, sends it on the
// given channel (the Quadris channel in the program) and shows the answer read once. The send
// runs in the background: the button is disabled and the channel busy until it has ended.
// Opened without blocking; created once and shown and hidden.
class CommandManagerWindow final : public Dialog {
    Q_OBJECT
public:
    // The address panels' own colours (scroll bar, application workspace, button shadow).
    static constexpr WinColour AllPanelColour = 0xC8C8C8;
    static constexpr WinColour GroupPanelColour = 0xABABAB;
    static constexpr WinColour AddressPanelColour = 0xA0A0A0;

    CommandManagerWindow(DaliChannel& channel, Prompts& prompts, QWidget* parent = nullptr);
    // The program's operation lock: held while a send runs, and no send while another job has it.
    void setOperationLock(ChannelFlags& lock) { lock_ = &lock; }

    dali::ManagerAddressMode addressMode() const { return mode_; }
    void setAddressMode(dali::ManagerAddressMode mode);

    // The 100 ms timer's work: the send button only in modes TCP, RTU and USB.
    void updateConnectionState();
    // bCmdSend: the send starts in the background.
    void send();
    bool sending() const { return run_.active(); }
    // Until the send in the background has ended (tests).
    void waitForSend() { run_.runToEnd(); }

    QLineEdit* groupEdit() const { return eGNum_; }
    QLineEdit* addressEdit() const { return eAdrNum_; }
    QLineEdit* commandEdit() const { return eCmdNum_; }
    QLineEdit* valueEdit() const { return eVal_; }
    QComboBox* commandList() const { return list_; }
    QCheckBox* sendTwiceBox() const { return twice_; }
    QLabel* valueLabel() const { return lVal2_; }
    ColourPanel* replyPanel() const { return reply_; }
    ColourPanel* addressPanel(int index) const { return panels_[index]; }
    FlatButton* sendButton() const { return send_; }
    QTimer& timer() { return timer_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void prepareForShow();
    void commandNumberChanged(const QString& text);
    void listChanged(int item);
    void groupChanged(const QString& text);
    void addressChanged(const QString& text);
    void valueChanged(const QString& text);
    bool gatewayConnected() const;
    bool takeLocks();
    void finishSend();

    DaliChannel& channel_;
    Prompts& prompts_;
    dali::ManagerAddressMode mode_ = dali::ManagerAddressMode::All;
    bool modeChosen_ = false; // the first showing starts with "Всем"
    ColourPanel* panels_[3] = {};
    QLineEdit* eGNum_ = nullptr;
    QLineEdit* eAdrNum_ = nullptr;
    QLineEdit* eCmdNum_ = nullptr;
    QLineEdit* eVal_ = nullptr;
    QComboBox* list_ = nullptr;
    QLabel* lVal2_ = nullptr;
    QCheckBox* twice_ = nullptr;
    QLabel* lTwice_ = nullptr;
    ColourPanel* reply_ = nullptr;
    FlatButton* send_ = nullptr;
    ColourPanel* notConnected_ = nullptr;
    QTimer timer_;
    ChannelFlags* lock_ = nullptr;
    dali::ManagerOutcome outcome_;
    // Declared last: the send in flight ends before the outcome it fills goes.
    procedure::ChannelRunner runner_{channel_};
    procedure::ProcedureRun run_{runner_};
};

} // namespace brisa
