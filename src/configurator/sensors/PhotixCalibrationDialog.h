#pragma once

#include "widgets/Dialog.h"

class QLineEdit;

namespace brisa {

class FlatButton;
class Prompts;

// "Калибровка Photix" (TForm20): the user enters what the lux meter shows (0..65535 lx);
// "Ввести" hands the value on and closes the dialog. While it is open the main window is hidden
// (the installation does that on shown() and closed()).
class PhotixCalibrationDialog final : public Dialog {
    Q_OBJECT
public:
    explicit PhotixCalibrationDialog(Prompts& prompts, QWidget* parent = nullptr);

    QLineEdit* luxEdit() const { return lux_; }
    FlatButton* enterButton() const { return enter_; }
    // "Ввести" (also Enter): emits luxEntered for an integer entry, then closes.
    void enter();

signals:
    void shown();
    void closed();
    void luxEntered(int lux);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void checkLux();

    Prompts& prompts_;
    QLineEdit* lux_ = nullptr;
    FlatButton* enter_ = nullptr;
};

} // namespace brisa
