/*
 * Shows a fixed-size tool window with the device's type and name, plus its firmware and board
 * versions. Each time the window is shown it fills its labels, either at once or after an
 * asynchronous refresh it was given. In editor mode the versions and their captions are hidden,
 * and the names come from the editor device type.
 */
#include "configurator/gateway/DeviceInfoDialog.h"

#include "core/gateway/GatewayInfo.h"
#include "core/link/ConnectionMode.h"
#include "core/link/RegisterAccess.h"
#include "core/platform/Colours.h"
#include "widgets/FlatButton.h"

#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace brisa {

DeviceInfoDialog::DeviceInfoDialog(RegisterAccess& registers, Refresh refresh, QWidget* parent)
    : Dialog(parent, Qt::Tool)
    , registers_(registers)
    , refresh_(std::move(refresh))
{
    // Fixed at 245 by 371 with a white background. The picture is scaled to 200 pixels wide.
    setWindowTitle(QStringLiteral(" Об устройстве"));
    setFixedSize(245, 371);
    setStyleSheet(QStringLiteral("QDialog { background: white; }"));
    auto* layout = new QVBoxLayout(this);
    auto* picture = new QLabel(this);
    picture->setPixmap(QPixmap(QStringLiteral(":/images/bmp_vantor.png")).scaledToWidth(200, Qt::SmoothTransformation));
    picture->setAlignment(Qt::AlignCenter);
    layout->addWidget(picture);
    lDevType_ = new QLabel(this);
    lDevType_->setObjectName(QStringLiteral("lDevType"));
    lDevType_->setAlignment(Qt::AlignCenter);
    lDevType_->setStyleSheet(QStringLiteral("font-size: 12pt;"));
    layout->addWidget(lDevType_);
    lDevName_ = new QLabel(this);
    lDevName_->setObjectName(QStringLiteral("lDevName"));
    lDevName_->setAlignment(Qt::AlignCenter);
    lDevName_->setStyleSheet(QStringLiteral("font-size: 16pt; color: blue;"));
    layout->addWidget(lDevName_);
    auto* grid = new QGridLayout;
    swCaption_ = new QLabel(QStringLiteral("Версия прошивки:"), this);
    lSWVer_ = new QLabel(QStringLiteral("v0.00"), this);
    lSWVer_->setObjectName(QStringLiteral("lSWVer"));
    hwCaption_ = new QLabel(QStringLiteral("Версия платы:"), this);
    lDevVer_ = new QLabel(QStringLiteral("v0.00"), this);
    lDevVer_->setObjectName(QStringLiteral("lDevVer"));
    grid->addWidget(swCaption_, 0, 0);
    grid->addWidget(lSWVer_, 0, 1);
    grid->addWidget(hwCaption_, 1, 0);
    grid->addWidget(lDevVer_, 1, 1);
    layout->addLayout(grid);
    auto* ok = new FlatButton(QStringLiteral("Ok"), this);
    ok->setObjectName(QStringLiteral("bOk"));
    ok->setToolTip(QStringLiteral("Обновить информацию об устройствах без внесения изменений"));
    ok->setColours(colours::Maroon, colours::GrayText);
    ok->setMinimumHeight(30);
    // Ok only closes the window, and it is the default button.
    connect(ok, &FlatButton::clicked, this, &QDialog::close);
    layout->addWidget(ok);
    setDefaultButton(ok);
}

void DeviceInfoDialog::showEvent(QShowEvent* event)
{
    // The base class runs first, then fill. Every show reads the lines again, not only the first
    // one.
    Dialog::showEvent(event);
    fill();
}

void DeviceInfoDialog::fill()
{
    // With no refresh function the lines are filled at once from the registers as they stand.
    if (!refresh_) {
        showLines();
        return;
    }
    // The callback may run after the window is gone. The QPointer then reads null, and the
    // callback does nothing.
    refresh_([box = QPointer<DeviceInfoDialog>(this)] {
        if (box)
            box->showLines();
    });
}

void DeviceInfoDialog::showLines()
{
    // In editor mode nothing comes from the register image. The version labels and their captions
    // are hidden, and the editor names are shown.
    const bool editor = registers_.deviceType() == device_types::Editor;
    for (QLabel* l : {swCaption_, lSWVer_, hwCaption_, lDevVer_})
        l->setVisible(!editor);
    if (editor) {
        const auto names = gateway::deviceNames(device_types::Editor);
        lDevType_->setText(names.type);
        lDevName_->setText(names.name);
        return;
    }
    const auto info = gateway::GatewayInfo::fromImage(registers_.image());
    lSWVer_->setText(info.firmwareText());
    lDevVer_->setText(info.boardText());
    // An image that reports the editor type is looked up as -1, not as the editor type.
    const auto names = gateway::deviceNames(info.deviceType == device_types::Editor ? -1 : info.deviceType);
    lDevType_->setText(names.type);
    lDevName_->setText(names.name);
}

} // namespace brisa
