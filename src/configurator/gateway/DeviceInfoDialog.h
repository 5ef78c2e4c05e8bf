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
    // `refresh` starts RefreshGatewayInfo (the gateway page's refresh, in the background) and
    // calls the function it is given when the refresh has ended; the box is filled then.
    using Refresh = std::function<void(std::function<void()> done)>;
    DeviceInfoDialog(RegisterAccess& registers, Refresh refresh, QWidget* parent = nullptr);

    // Refreshes, then fills the lines.
    void fill();
    QLabel* typeLine() const { return lDevType_; }
    QLabel* nameLine() const { return lDevName_; }
    QLabel* firmwareLine() const { return lSWVer_; }
    QLabel* boardLine() const { return lDevVer_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showLines();

    RegisterAccess& registers_;
    Refresh refresh_;
    QLabel* lDevType_ = nullptr;
    QLabel* lDevName_ = nullptr;
    QLabel* swCaption_ = nullptr;
    QLabel* lSWVer_ = nullptr;
    QLabel* hwCaption_ = nullptr;
    QLabel* lDevVer_ = nullptr;
};

} // namespace brisa
