#pragma once

#include "core/link/LinkOptions.h"
#include "core/link/LinkSettings.h"
#include "core/platform/Prompts.h"

#include "widgets/Dialog.h"
#include <QTimer>

#include <functional>

class QCheckBox;
class QLineEdit;

namespace brisa {

class FlatButton;

// "Дополнительные настройки": retry count and interval, the TCP and serial timeouts and the
// display options of the settings record. Edits show pink until saved; "Сохранить" clamps,
// stores, saves and closes 500 ms later; "По умолчанию" stores the defaults at once;
// "Отмена" closes without storing. A click on a check box applies the hints at once and saves
// the record held in memory (the box states themselves are stored by "Сохранить").
// The fast reply poll box (cbFastPoll) and the fixed timeout box (cbFixedTimeout) are options
// kept beside config.dat (LinkOptions): stored by "Сохранить", switched off by "По умолчанию".
class LinkSettingsDialog final : public Dialog {
    Q_OBJECT
public:
    LinkSettingsDialog(LinkSettingsRecord& record, LinkSettingsFile& file, LinkOptions& options,
                       LinkOptionsFile& optionsFile, Prompts& prompts, std::function<void(bool)> setHintsShown,
                       QWidget* parent = nullptr);

    // Opening from the menu: show, load the settings, fill the controls, white boxes.
    void openDialog();
    void save();
    void restoreDefaults();
    void cancel();

    QTimer& closeTimer() { return close_; }

private:
    void showValues();
    void setBoxesWhite();
    void checkBoxClicked();

    LinkSettingsRecord& record_;
    LinkSettingsFile& file_;
    LinkOptions& options_;
    LinkOptionsFile& optionsFile_;
    Prompts& prompts_;
    std::function<void(bool)> setHintsShown_;
    QLineEdit* retryCount_ = nullptr;
    QLineEdit* retryWait_ = nullptr;
    QLineEdit* tcpTimeout_ = nullptr;
    QLineEdit* sendTimeout_ = nullptr;
    QLineEdit* replyTimeout_ = nullptr;
    QCheckBox* showHints_ = nullptr;
    QCheckBox* showCalc_ = nullptr;
    QCheckBox* showFerrum_ = nullptr;
    QCheckBox* gatewayPage_ = nullptr;
    QCheckBox* fastPoll_ = nullptr;
    QCheckBox* fixedTimeout_ = nullptr;
    QTimer close_;
};

} // namespace brisa
