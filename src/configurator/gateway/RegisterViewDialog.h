#pragma once

#include "core/link/RegisterAccess.h"

#include "widgets/Dialog.h"
#include <QTimer>

class QTableWidget;

namespace brisa {

// "  Состояние регистров": registers 0..63 in four column pairs (number, value), refreshed by a
// block read every 250 ms while shown; only the cells of changed registers are rewritten.
class RegisterViewDialog final : public Dialog {
    Q_OBJECT
public:
    explicit RegisterViewDialog(RegisterAccess& registers, QWidget* parent = nullptr);

    // tUpd: block read, then rewrite the value cells that changed.
    void tick();
    QTableWidget* grid() const { return grid_; }
    QTimer& timer() { return timer_; }
    // Value cells written since the dialog was shown (the initial fill counts 64).
    int cellWrites() const { return cellWrites_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void writeValue(int reg, std::int32_t value);

    RegisterAccess& registers_;
    QTableWidget* grid_ = nullptr;
    RegisterImage shown_{};
    QTimer timer_;
    int cellWrites_ = 0;
};

} // namespace brisa
