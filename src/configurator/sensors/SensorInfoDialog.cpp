/*
 * Builds the sensor information dialog: the picture beside six caption and value rows in a grid.
 * setTexts() finds each value label again by its object name. The picture can be hidden for one
 * showing; hideEvent() shows it again, so the next showing has it unless it is hidden anew.
 */
#include "configurator/sensors/SensorInfoDialog.h"
#include "configurator/sensors/SensorPicture.h"

#include "widgets/FlatButton.h"

#include <QGridLayout>
#include <QLabel>

namespace brisa {

SensorInfoDialog::SensorInfoDialog(QWidget* parent) : Dialog(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("TForm6"));
    setWindowTitle(QStringLiteral("  О датчике"));
    setMinimumWidth(320); // the caption and the longest serial number fit
    auto* grid = new QGridLayout(this);
    picture_ = new QLabel(this);
    picture_->setObjectName(QStringLiteral("iQDSg"));
    picture_->setPixmap(sensorPicture(64));
    picture_->setAlignment(Qt::AlignTop);
    grid->addWidget(picture_, 0, 0, 6, 1);
    // Each value starts as "--" and can be selected with the mouse. The picture spans all six
    // rows.
    const std::pair<const char*, const char*> rows[] = {
        {"Модель:", "lModel"},          {"Модификация", "lModif"}, {"Версия бутлоадера:", "lBootVer"},
        {"Версия прошивки:", "lFWVer"}, {"Версия ИМ:", "lIMVer"},  {"Серийный номер:", "lSN"}};
    int r = 0;
    for (const auto& [caption, name] : rows) {
        grid->addWidget(new QLabel(QString::fromUtf8(caption), this), r, 1);
        auto* value = new QLabel(QStringLiteral("--"), this);
        value->setObjectName(QString::fromLatin1(name));
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        grid->addWidget(value, r++, 2);
    }
    auto* ok = new FlatButton(QStringLiteral("Ok"), this);
    ok->setObjectName(QStringLiteral("bOk"));
    ok->setColours(0x804000, colours::Gray);
    ok->setMinimumHeight(26);
    // After the loop r is 6, so the button spans both text columns below the last row.
    grid->addWidget(ok, r, 1, 1, 2);
    setDefaultButton(ok);
    connect(ok, &FlatButton::clicked, this, &QDialog::accept);
}

// findChild gives null for a name not created in the constructor. setTexts() uses only those
// names.
QLabel* SensorInfoDialog::field(const char* objectName) const
{
    return findChild<QLabel*>(QString::fromLatin1(objectName));
}

void SensorInfoDialog::setTexts(const Texts& t)
{
    field("lModel")->setText(t.model);
    field("lModif")->setText(t.modification);
    field("lBootVer")->setText(t.bootLoader);
    field("lFWVer")->setText(t.firmware);
    field("lIMVer")->setText(t.im);
    field("lSN")->setText(t.serial);
}

void SensorInfoDialog::setPictureVisible(bool visible) { picture_->setVisible(visible); }

// isHidden reports the picture's own flag, so the answer holds while the dialog itself is hidden.
bool SensorInfoDialog::pictureVisible() const { return !picture_->isHidden(); }

void SensorInfoDialog::hideEvent(QHideEvent* event)
{
    picture_->show();
    Dialog::hideEvent(event);
}

} // namespace brisa
