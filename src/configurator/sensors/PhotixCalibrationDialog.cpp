/*
 * Asks the user for a lux-meter reading for a Photix calibration. The edit takes up to nine
 * digits; checkLux clamps anything from 65536 up to 65535 and says so. enter emits luxEntered with
 * the value and closes the dialog. shown and closed are emitted from the show and hide events, so
 * the owner can hide and restore other windows.
 */
#include "configurator/sensors/PhotixCalibrationDialog.h"
#include "configurator/sensors/SensorPicture.h"

#include "core/platform/Prompts.h"
#include "widgets/FlatButton.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace brisa {

PhotixCalibrationDialog::PhotixCalibrationDialog(Prompts& prompts, QWidget* parent)
    : Dialog(parent, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint), prompts_(prompts)
{
    setObjectName(QStringLiteral("TForm20"));
    setWindowTitle(QStringLiteral("Калибровка Photix"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Введите показания люксметра:"), this));
    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("imgLuxMeter"));
    picture->setPixmap(luxMeterPicture(96));
    picture->setAlignment(Qt::AlignCenter);
    layout->addWidget(picture);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QStringLiteral("Освещенность [0...65535лк]:"), this));
    lux_ = new QLineEdit(QStringLiteral("0"), this);
    lux_->setObjectName(QStringLiteral("eLux"));
    // Nine digits let a value above 65535 be typed at all, so that checkLux can name the range
    // instead of the validator silently refusing keys.
    lux_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), lux_));
    row->addWidget(lux_);
    layout->addLayout(row);
    enter_ = new FlatButton(QStringLiteral("Ввести"), this);
    enter_->setObjectName(QStringLiteral("bCal"));
    enter_->setColours(colours::Connected, colours::GrayText);
    enter_->setMinimumHeight(26);
    layout->addWidget(enter_);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    setFirstInput(lux_);
    setDefaultButton(enter_); // Enter in the field enters the value
    // textChanged also fires on setText. After clamping, checkLux runs again on "65535", which is
    // below 65536 and passes.
    connect(lux_, &QLineEdit::textChanged, this, &PhotixCalibrationDialog::checkLux);
    connect(enter_, &FlatButton::clicked, this, &PhotixCalibrationDialog::enter);
}

void PhotixCalibrationDialog::checkLux()
{
    bool ok = false;
    const qlonglong v = lux_->text().toLongLong(&ok);
    // For example, typing "70000" shows the range message and replaces the text with 65535. An
    // empty field fails the conversion and is left alone.
    if (ok && v >= 65536) {
        prompts_.message(QStringLiteral("Введите корректное значение: 0...65535 лк"),
                         QStringLiteral("Недопустимое значение"), PromptIcon::Information);
        lux_->setText(QStringLiteral("65535"));
    }
}

void PhotixCalibrationDialog::enter()
{
    bool ok = false;
    const int v = lux_->text().toInt(&ok);
    // An empty field fails toInt, so nothing is emitted and the dialog stays open.
    if (!ok || v < 0 || v > 65535)
        return; // not an integer: nothing is sent
    // The value is emitted before accept(). Listeners get luxEntered first, and then, as the
    // dialog hides, closed.
    emit luxEntered(v);
    accept();
}

void PhotixCalibrationDialog::showEvent(QShowEvent* event)
{
    Dialog::showEvent(event); // the lux field gets the focus with its text selected
    emit shown();
}

void PhotixCalibrationDialog::hideEvent(QHideEvent* event)
{
    Dialog::hideEvent(event);
    emit closed();
}

} // namespace brisa
