#pragma once

#include "core/link/ConnectionManager.h"
#include "core/platform/Prompts.h"
#include "core/platform/Colours.h"

#include "widgets/Dialog.h"
#include <QTimer>

#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;

namespace brisa {

class ColourPanel;
class FlatButton;

// "Подключение ": the four groups (Modbus-TCP, Modbus-RTU, DALI-USB, "Редактор профилей") over
// the connection manager. The dialog holds the fields and draws the manager's state; every
// rule (connect, disconnect, messages, stored values) is the manager's.
class ConnectionDialog final : public Dialog {
    Q_OBJECT
public:
    ConnectionDialog(ConnectionManager& manager, Prompts& prompts, QWidget* parent = nullptr);

    // Shows the dialog with the group of `groupMode` (TCP for none): fixed size, groups placed,
    // COM ports listed again, stored settings loaded into the TCP and RTU fields.
    void openFor(ConnectionMode groupMode);
    // Start-up: every field, the USB and editor boxes too, from the stored settings.
    void fillAtStartUp();

    // The fields as the manager takes them.
    ConnectionInputs inputs() const;
    void setInputs(const ConnectionInputs& in, bool includingUsbAndEditor);

    // Redraws the buttons and status panels from the manager (after every state change).
    void refreshGroups();
    void applyComListing(const ComListing& listing);
    ConnectionMode shownGroup() const;

    // The buttons (toggles); the connection watch is paused while they run.
    void clickTcp();
    void clickRtu();
    void clickUsb();
    void clickEditor();
    // The button of the group the type list shows.
    void pressShownGroup();

    QTimer& closeTimer() { return close_; }

    // What a group's status panel shows while its connection or start is under way.
    struct AttemptTexts {
        static inline const QString Connecting = QStringLiteral("Подключение...");
        static inline const QString Starting = QStringLiteral("Запуск...");
    };
    static constexpr WinColour AttemptColour = 0x80FFFF; // a light yellow: neither off nor on
    // Called with true before and false after each button's work.
    std::function<void(bool)> pauseWatch;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void build();
    void showGroup(int index);
    void checkField(QLineEdit* box, const std::function<std::optional<FieldCorrection>(qint64)>& check);
    // Runs a button's work with the connection watch paused, showing the attempt meanwhile.
    void runPaused(ConnectionMode mode, const std::function<void()>& work);
    void updateRtuButton();
    void showComPort(QComboBox* combo, const QString& port, int index);

    ConnectionManager& manager_;
    Prompts& prompts_;
    QComboBox* type_ = nullptr;
    std::array<ColourPanel*, 4> panels_{};
    std::array<QGroupBox*, 4> groups_{};
    std::array<QLineEdit*, 4> ip_{};   // eIP3, eIP2, eIP1, eIP0 (first octet first)
    QLineEdit* port_ = nullptr;
    QLineEdit* unitId_ = nullptr;
    QComboBox* rtuCom_ = nullptr;
    QLineEdit* rtuAddress_ = nullptr;
    QComboBox* baud_ = nullptr;
    QComboBox* parity_ = nullptr;
    QComboBox* stopBits_ = nullptr;
    QComboBox* usbCom_ = nullptr;
    QCheckBox* tcpAuto_ = nullptr;
    QCheckBox* rtuAuto_ = nullptr;
    QCheckBox* usbAuto_ = nullptr;
    QCheckBox* editorAuto_ = nullptr;
    FlatButton* tcpButton_ = nullptr;
    FlatButton* rtuButton_ = nullptr;
    FlatButton* usbButton_ = nullptr;
    FlatButton* editorButton_ = nullptr;
    bool rtuPortsFound_ = false;
    bool checking_ = false;
    QTimer close_;
};

} // namespace brisa
