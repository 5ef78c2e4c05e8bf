#pragma once

#include "core/link/RegisterAccess.h"
#include "core/procedure/ExchangeRunner.h"
#include "core/procedure/ProcedureRun.h"

#include "widgets/Dialog.h"
#include <QTimer>

#include <optional>

class QTableWidget;

namespace brisa {

// "  Состояние регистров": registers 0..63 in four column pairs (number, value), refreshed by a
// block read every 250 ms while shown; only the cells of changed registers are rewritten. The
// read runs in the background, so a slow serial line never holds up the window. A value cell
// shows "--" until a read of this showing answered; a failed read keeps what this showing read.
class RegisterViewDialog final : public Dialog {
    Q_OBJECT
public:
    explicit RegisterViewDialog(RegisterAccess& registers, QWidget* parent = nullptr);

    // tUpd: starts a block read (none while the last one runs); the value cells that changed are
    // rewritten when it ends.
    void tick();
    // Waits for the read in progress (tests).
    void waitForRead() { run_.runToEnd(); }
    QTableWidget* grid() const { return grid_; }
    QTimer& timer() { return timer_; }
    // Value cells written since the dialog was shown (the initial fill counts 64).
    int cellWrites() const { return cellWrites_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void writeValue(int reg, std::int32_t value);
    void readEnded();

    RegisterAccess& registers_;
    procedure::RegisterRunner runner_;
    procedure::ProcedureRun run_{runner_};
    std::optional<RegisterImage> read_;
    bool anyShown_ = false; // a read of this showing has filled the cells
    QTableWidget* grid_ = nullptr;
    RegisterImage shown_{};
    QTimer timer_;
    int cellWrites_ = 0;
};

} // namespace brisa
