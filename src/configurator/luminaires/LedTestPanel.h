#pragma once

#include "core/dali/DaliReply.h"
#include "core/link/ConnectionMode.h"

#include "widgets/Dialog.h"

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QSlider;

namespace brisa {

class FlatButton;

namespace procedure {
class ActionRunner;
}

// "Тест светильника DALI (A5)": drives one luminaire directly. Each button sends one DALI frame
// to the target address (Off, On = MAX, UP, DOWN, Step UP/DOWN, MIN, the sixteen scenes, and a
// direct level from the field); nothing is stored in the luminaire. The level slider, field and
// percentage follow each other through the core's level curve. Closing it asks the page to read
// the luminaire again. The frames go out in the background through the luminaire page's single
// actions, one at a time: a level asked for while one is sent replaces the level still waiting.
class LedTestPanel final : public Dialog {
    Q_OBJECT
public:
    explicit LedTestPanel(procedure::ActionRunner& actions, QWidget* parent = nullptr);

    // Opens for a short address with the level the page shows (unknown: 254).
    void openFor(int address, std::optional<int> level);
    int address() const { return address_; }

    FlatButton* button(const char* objectName) const;
    QSlider* slider() const { return slider_; }
    QLineEdit* levelField() const { return field_; }
    QLabel* percentLabel() const { return percent_; }

signals:
    void closed();

protected:
    void done(int result) override;

private:
    // `kind` 0: every click is sent; a level replaces a waiting level.
    void send(std::uint16_t frame, int kind = 0);
    void onSlider(int position);
    void onField(const QString& text);

    procedure::ActionRunner& actions_;
    DaliReply reply_;
    int address_ = 0;
    QSlider* slider_ = nullptr;
    QLineEdit* field_ = nullptr;
    QLabel* percent_ = nullptr;
    bool syncing_ = false;
};

} // namespace brisa
