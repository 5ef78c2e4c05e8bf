#pragma once

#include "core/luminaires/GearHealth.h"
#include "core/luminaires/GearIdentity.h"

#include <QWidget>

#include <vector>

class QGroupBox;
class QLabel;

namespace brisa {

// The luminaire page "Идентификация": which device this is (GTIN, serial number, firmware,
// hardware, the versions of IEC 62386-101/102/103, from memory bank 0) and how it is doing (the
// DALI-2 diagnostics banks 205 and 206, read-only, or "не поддерживается"). It shows a reading;
// the exchanges are the core's (readGearIdentityAndHealth). Values that did not answer show "--".
class IdentityView final : public QWidget {
    Q_OBJECT
public:
    explicit IdentityView(QWidget* parent = nullptr);

    void show(const luminaires::GearIdentity& identity, const luminaires::GearHealth& health);
    // Every value "--" (before a reading of another luminaire).
    void clear();

    QLabel* gtinLabel() const { return gtin_; }
    QLabel* serialLabel() const { return serial_; }
    QLabel* firmwareLabel() const { return firmware_; }
    QLabel* hardwareLabel() const { return hardware_; }
    QLabel* standardsLabel() const { return standards_; }
    QLabel* gearSupportLabel() const { return gearSupport_; }
    QLabel* lightSupportLabel() const { return lightSupport_; }
    // The value label of a diagnostics field (in healthFields() order).
    QLabel* healthLabel(std::size_t index) const { return values_.at(index); }

private:
    void showBank(int bank, const std::optional<bool>& exists, const luminaires::GearHealth& health);

    QLabel* gtin_ = nullptr;
    QLabel* serial_ = nullptr;
    QLabel* firmware_ = nullptr;
    QLabel* hardware_ = nullptr;
    QLabel* standards_ = nullptr;
    QLabel* gearSupport_ = nullptr;
    QLabel* lightSupport_ = nullptr;
    QGroupBox* gearBox_ = nullptr;
    QGroupBox* lightBox_ = nullptr;
    std::vector<QLabel*> names_;
    std::vector<QLabel*> values_;
};

} // namespace brisa
