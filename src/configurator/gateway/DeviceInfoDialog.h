#pragma once

#include "widgets/Dialog.h"

#include <functional>

class QLabel;

namespace brisa {

class GatewayPage;
class RegisterAccess;

// " Об устройстве": the device's type and name lines from register 0, its firmware and board
// versions; in editor mode "Оффлайн" / "редактор" without versions.
class DeviceInfoDialog final : public Dialog {
    Q_OBJECT
public:
    // `refresh` runs RefreshGatewayInfo before the box is filled (the gateway page's refresh).
    DeviceInfoDialog(RegisterAccess& registers, std::function<void()> refresh, QWidget* parent = nullptr);

    void fill();
    QLabel* typeLine() const { return lDevType_; }
    QLabel* nameLine() const { return lDevName_; }
    QLabel* firmwareLine() const { return lSWVer_; }
    QLabel* boardLine() const { return lDevVer_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    RegisterAccess& registers_;
    std::function<void()> refresh_;
    QLabel* lDevType_ = nullptr;
    QLabel* lDevName_ = nullptr;
    QLabel* swCaption_ = nullptr;
    QLabel* lSWVer_ = nullptr;
    QLabel* hwCaption_ = nullptr;
    QLabel* lDevVer_ = nullptr;
};

} // namespace brisa
