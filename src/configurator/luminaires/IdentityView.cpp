/*
 * Builds the identity page as a scroll area holding three group boxes, and fills it from a core
 * reading. show() writes the bank 0 identity labels and passes each diagnostics bank to
 * showBank(), which shows or hides one row per field of healthFields(). The rows are created once,
 * in the constructor. names_ and values_ hold them in healthFields() order, so the same index i
 * names a field in the constructor, in showBank() and in healthLabel().
 */
#include "configurator/luminaires/IdentityView.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace brisa {

using namespace luminaires;

namespace {

const QString NotSupported = QStringLiteral("не поддерживается");
const QString Unknown = QStringLiteral("--");

// Value labels start at "--" and can be selected with the mouse for copying.
QLabel* valueLabel(const char* objectName, QWidget* parent)
{
    auto* l = new QLabel(Unknown, parent);
    l->setObjectName(QString::fromLatin1(objectName));
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

} // namespace

IdentityView::IdentityView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("tsCGIdentity"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* inner = new QWidget(scroll);
    auto* page = new QVBoxLayout(inner);
    scroll->setWidget(inner);
    outer->addWidget(scroll);

    auto* id = new QGroupBox(QStringLiteral("ИДЕНТИФИКАЦИЯ (БАНК ПАМЯТИ 0)"), inner);
    auto* il = new QGridLayout(id);
    gtin_ = valueLabel("lIdGtin", id);
    serial_ = valueLabel("lIdSerial", id);
    firmware_ = valueLabel("lIdFirmware", id);
    hardware_ = valueLabel("lIdHardware", id);
    standards_ = valueLabel("lIdStandards", id);
    const std::pair<const char*, QLabel*> rows[] = {{"GTIN:", gtin_},
                                                    {"Серийный номер:", serial_},
                                                    {"Версия ПО:", firmware_},
                                                    {"Версия аппаратуры:", hardware_},
                                                    {"IEC 62386-101 / 102 / 103:", standards_}};
    int r = 0;
    // Each row is a caption in column 0 and its value in column 1.
    for (const auto& [caption, label] : rows) {
        il->addWidget(new QLabel(QString::fromUtf8(caption), id), r, 0);
        il->addWidget(label, r++, 1);
    }
    il->setColumnStretch(1, 1);
    page->addWidget(id);

    gearBox_ = new QGroupBox(QStringLiteral("ДИАГНОСТИКА УСТРОЙСТВА (БАНК 205)"), inner);
    lightBox_ = new QGroupBox(QStringLiteral("ДИАГНОСТИКА ИСТОЧНИКА СВЕТА (БАНК 206)"), inner);
    auto* gl = new QGridLayout(gearBox_);
    auto* ll = new QGridLayout(lightBox_);
    gearSupport_ = valueLabel("lDiagGearSupport", gearBox_);
    lightSupport_ = valueLabel("lDiagLightSupport", lightBox_);
    // Row 0 of each diagnostics box holds the support note across both columns, and the fields
    // follow from row 1.
    gl->addWidget(gearSupport_, 0, 0, 1, 2);
    ll->addWidget(lightSupport_, 0, 0, 1, 2);
    int gearRow = 1, lightRow = 1;
    // Each field goes into the box of its bank. Rows are counted separately per box, through the
    // reference row.
    for (const HealthField& f : healthFields()) {
        QGroupBox* box = f.bank == GearDiagnosticsBank ? gearBox_ : lightBox_;
        QGridLayout* layout = f.bank == GearDiagnosticsBank ? gl : ll;
        int& row = f.bank == GearDiagnosticsBank ? gearRow : lightRow;
        auto* name = new QLabel(QString::fromUtf8(f.label) + QLatin1Char(':'), box);
        auto* value = new QLabel(Unknown, box);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        layout->addWidget(name, row, 0);
        layout->addWidget(value, row++, 1);
        names_.push_back(name);
        values_.push_back(value);
    }
    gl->setColumnStretch(1, 1);
    ll->setColumnStretch(1, 1);
    page->addWidget(gearBox_);
    page->addWidget(lightBox_);
    page->addStretch();
    // The constructor finishes through the same path as a reading, with default-constructed
    // identity and health.
    clear();
}

void IdentityView::clear()
{
    show(GearIdentity{}, GearHealth{});
}

void IdentityView::show(const GearIdentity& identity, const GearHealth& health)
{
    gtin_->setText(gtinText(identity));
    serial_->setText(serialText(identity));
    firmware_->setText(identityText(identity.firmware()));
    hardware_->setText(identity.edition2009() ? QStringLiteral("нет (IEC 62386-102:2009)") : identityText(identity.hardware()));
    // Gear of the 2009 edition gets the fixed text in place of the part versions, as it does for
    // the hardware version above.
    if (identity.edition2009())
        standards_->setText(QStringLiteral("нет (IEC 62386-102:2009)"));
    else
        standards_->setText(QStringLiteral("%1 / %2 / %3")
                                .arg(identityText(identity.partVersion(101)), identityText(identity.partVersion(102)),
                                     identityText(identity.partVersion(103))));
    showBank(GearDiagnosticsBank, health.gearBank, health);
    // The light source bank is shown with its own state only when the gear bank exists. Otherwise
    // it takes the gear bank's state, unknown or not supported, and its rows stay hidden.
    showBank(LightSourceDiagnosticsBank, health.gearBank == true ? health.lightBank : health.gearBank, health);
}

void IdentityView::showBank(int bank, const std::optional<bool>& exists, const GearHealth& health)
{
    QLabel* support = bank == GearDiagnosticsBank ? gearSupport_ : lightSupport_;
    // The note reads "--" when the bank did not answer and "не поддерживается" when the bank is
    // absent. It is hidden when the bank exists, since the rows then speak for it.
    support->setText(!exists ? Unknown : *exists ? QString() : NotSupported);
    support->setVisible(!exists || !*exists);
    const auto& fields = healthFields();
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].bank != bank)
            continue;
        const HealthValue* found = nullptr;
        // Values are matched to fields by address, so each value's field must point into the
        // container that healthFields() returns. If several values match, the last one wins.
        for (const HealthValue& v : health.values)
            if (v.field == &fields[i])
                found = &v;
        // A row appears only for an existing bank and a value that was found and supported.
        // Otherwise it is hidden and set back to "--".
        const bool shown = exists == true && found && found->supported;
        names_[i]->setVisible(shown);
        values_[i]->setVisible(shown);
        values_[i]->setText(shown ? found->pageText() : Unknown);
        // A failure flag that is set stands out.
        const bool alarm = shown && fields[i].unit == HealthUnit::Flag && found->raw && *found->raw != 0 && !found->unknown();
        // An empty style sheet removes the alarm colour again when a later reading clears the
        // flag.
        values_[i]->setStyleSheet(alarm ? QStringLiteral("color:#C61800; font-weight:bold") : QString());
    }
}

} // namespace brisa
