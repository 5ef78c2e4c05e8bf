/*
 * Builds the emergency page widgets and moves readings in and user choices out. A list on the left
 * shows one row per unit, with the unit's address kept in the row's UserRole data, and a read-only
 * journal sits below it. On the right, name-keyed value labels show one unit, and spin boxes hold
 * its settings. Each spin box keeps one value below its real range as a "--" sentinel, meaning not
 * read. Buttons only emit signals. showUnit records which address the pane shows, clearUnit
 * forgets it, and settings() turns sentinel fields into empty optionals.
 */
#include "configurator/emergency/EmergencyPage.h"

#include "widgets/FlatButton.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace brisa {

using namespace emergency;

namespace {

// The object name is the key that showUnit and clearUnit later use to find this label with
// findChild.
QLabel* valueLabel(const char* name, QWidget* parent)
{
    auto* l = new QLabel(QStringLiteral("--"), parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

// A spin box whose lowest value shows "--": nothing read and nothing chosen.
QSpinBox* settingField(const char* name, int lo, int hi, const QString& suffix, QWidget* parent)
{
    // The range starts one below lo so that lo - 1 can act as the "--" sentinel. For example, the
    // level (lo 1, hi 254) gets 0..254 and shows "--" at 0, and the function interval (lo 0) gets
    // -1..255.
    auto* s = new QSpinBox(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(lo - 1, hi);
    s->setSpecialValueText(QStringLiteral("--"));
    s->setSuffix(suffix);
    s->setValue(lo - 1);
    return s;
}

// Maps the sentinel to empty. The level at 0 gives nullopt, and the level at 120 gives 120.
std::optional<int> fieldValue(const QSpinBox* s)
{
    return s->value() == s->minimum() ? std::nullopt : std::optional<int>(s->value());
}

void setField(QSpinBox* s, const std::optional<int>& v)
{
    // A value is kept only when it lies in (minimum, maximum]. Anything else shows "--": an empty
    // reading, a level of 255 against a maximum of 254, or a level of 0, which equals the
    // sentinel.
    s->setValue(v && *v > s->minimum() && *v <= s->maximum() ? *v : s->minimum());
}

FlatButton* makeButton(const QString& text, const char* name, QWidget* parent)
{
    auto* b = new FlatButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setAlignment(Qt::AlignCenter);
    b->setMinimumWidth(120);
    return b;
}

// A unit whose state was not read gets "нет ответа" with only its address. Otherwise the row shows
// mode, battery charge and health text, separated by spaces.
QString unitRow(int address, const Reading& r)
{
    if (!r.stateRead())
        return QStringLiteral("A%1   нет ответа").arg(address);
    return QStringLiteral("A%1   %2   %3   %4").arg(address).arg(modeText(r.mode), chargeText(r.batteryCharge), healthText(r));
}

// With no logged test the text is "нет данных". Otherwise it is the result text plus the end time
// in day.month.year hours:minutes.
QString testText(const std::optional<TestRecord>& t)
{
    if (!t)
        return QStringLiteral("нет данных");
    return resultText(t->kind, t->result) + QStringLiteral(" (") + t->ended.toString(QStringLiteral("dd.MM.yyyy HH:mm"))
        + QLatin1Char(')');
}

} // namespace

// Builds the two columns, then connects buttons to signals and the list to unitChosen. It ends
// with clearUnit so every field starts at "--".
EmergencyPage::EmergencyPage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pcEmergencyContent"));
    auto* page = new QHBoxLayout(this);

    auto* left = new QVBoxLayout;
    list_ = new QListWidget(this);
    list_->setObjectName(QStringLiteral("lbEmergency"));
    list_->setMinimumWidth(300);
    left->addWidget(new QLabel(QStringLiteral("Аварийные светильники:"), this));
    left->addWidget(list_, 1);
    auto* refresh = makeButton(QStringLiteral("Обновить"), "bEmRefresh", this);
    refresh->setToolTip(QStringLiteral("Прочитать состояние всех аварийных светильников"));
    left->addWidget(refresh);
    journal_ = new QPlainTextEdit(this);
    journal_->setObjectName(QStringLiteral("mEmJournal"));
    journal_->setReadOnly(true);
    journal_->setMaximumHeight(120);
    left->addWidget(new QLabel(QStringLiteral("Ход тестов:"), this));
    left->addWidget(journal_);
    page->addLayout(left, 1);

    auto* right = new QVBoxLayout;
    auto* state = new QGroupBox(QStringLiteral("СОСТОЯНИЕ"), this);
    auto* sl = new QGridLayout(state);
    // Each pair is a caption and an object name. The "lEm" prefix is what clearUnit matches, and
    // showUnit sets the labels by these names.
    const std::pair<const char*, const char*> rows[] = {
        {"Светильник:", "lEmUnit"},           {"Режим:", "lEmMode"},
        {"Заряд батареи:", "lEmCharge"},      {"Неисправности:", "lEmFailures"},
        {"Функциональный тест:", "lEmFunction"}, {"Тест продолжительности:", "lEmDuration"},
        {"Номинальное время:", "lEmRated"},   {"Следующий функциональный:", "lEmNextFunction"},
        {"Следующий продолжительности:", "lEmNextDuration"},
    };
    int row = 0;
    for (const auto& [caption, name] : rows) {
        sl->addWidget(new QLabel(QString::fromUtf8(caption), state), row, 0);
        sl->addWidget(brisa::valueLabel(name, state), row, 1);
        ++row;
    }
    sl->setColumnStretch(1, 1);
    right->addWidget(state);

    auto* tests = new QGroupBox(QStringLiteral("ТЕСТЫ"), this);
    auto* tl = new QGridLayout(tests);
    scope_ = new QComboBox(tests);
    scope_->setObjectName(QStringLiteral("cbEmScope"));
    scope_->addItems({QStringLiteral("Этот светильник"), QStringLiteral("Группа"), QStringLiteral("Все")});
    group_ = new QComboBox(tests);
    group_->setObjectName(QStringLiteral("cbEmGroup"));
    // Groups 0..15 are added in order, so the combo index equals the group number that chosenGroup
    // returns.
    for (int g = 0; g < 16; ++g)
        group_->addItem(QString::number(g));
    group_->setEnabled(false);
    // The group chooser is enabled only when scope index 1 ("Группа") is chosen.
    connect(scope_, &QComboBox::currentIndexChanged, group_, [this](int i) { group_->setEnabled(i == 1); });
    tl->addWidget(new QLabel(QStringLiteral("Для:"), tests), 0, 0);
    tl->addWidget(scope_, 0, 1);
    tl->addWidget(group_, 0, 2);
    auto* function = makeButton(QStringLiteral("Функциональный тест"), "bEmFunction", tests);
    auto* duration = makeButton(QStringLiteral("Тест продолжительности"), "bEmDuration", tests);
    auto* stop = makeButton(QStringLiteral("Остановить тесты"), "bEmStop", tests);
    auto* identify = makeButton(QStringLiteral("Найти светильник"), "bEmIdentify", tests);
    function->setToolTip(QStringLiteral("Короткая проверка лампы и батареи"));
    duration->setToolTip(QStringLiteral("Проверка батареи на полное время: разряжает батареи на часы"));
    identify->setToolTip(QStringLiteral("Светильник, показанный справа, мигает"));
    tl->addWidget(function, 1, 0, 1, 2);
    tl->addWidget(duration, 1, 2);
    tl->addWidget(stop, 2, 0, 1, 2);
    tl->addWidget(identify, 2, 2);
    right->addWidget(tests);

    auto* settings = new QGroupBox(QStringLiteral("НАСТРОЙКИ"), this);
    auto* gl = new QGridLayout(settings);
    level_ = settingField("eEmLevel", 1, 254, QString(), settings);
    functionInterval_ = settingField("eEmFunctionInterval", 0, 255, QStringLiteral(" дн"), settings);
    durationInterval_ = settingField("eEmDurationInterval", 0, 97, QStringLiteral(" нед"), settings);
    prolong_ = settingField("eEmProlong", 0, 255, QStringLiteral(" x 30 с"), settings);
    gl->addWidget(new QLabel(QStringLiteral("Аварийный уровень:"), settings), 0, 0);
    gl->addWidget(level_, 0, 1);
    gl->addWidget(new QLabel(QStringLiteral("Интервал функционального теста:"), settings), 1, 0);
    gl->addWidget(functionInterval_, 1, 1);
    gl->addWidget(new QLabel(QStringLiteral("Интервал теста продолжительности:"), settings), 2, 0);
    gl->addWidget(durationInterval_, 2, 1);
    gl->addWidget(new QLabel(QStringLiteral("Время продления:"), settings), 3, 0);
    gl->addWidget(prolong_, 3, 1);
    auto* write = makeButton(QStringLiteral("Записать"), "bEmWrite", settings);
    write->setToolTip(QStringLiteral("Записать настройки в светильник, показанный справа"));
    gl->addWidget(write, 4, 1);
    right->addWidget(settings);
    right->addStretch(1);
    page->addLayout(right, 1);

    // The page only forwards clicks as signals. The panel connected to them decides what to run.
    connect(refresh, &FlatButton::clicked, this, &EmergencyPage::refreshRequested);
    connect(function, &FlatButton::clicked, this, &EmergencyPage::functionTestRequested);
    connect(duration, &FlatButton::clicked, this, &EmergencyPage::durationTestRequested);
    connect(stop, &FlatButton::clicked, this, &EmergencyPage::stopRequested);
    connect(identify, &FlatButton::clicked, this, &EmergencyPage::identifyRequested);
    connect(write, &FlatButton::clicked, this, &EmergencyPage::writeRequested);
    // The row's UserRole data holds the unit address. A null item is ignored.
    const auto choose = [this](QListWidgetItem* item) {
        if (item)
            emit unitChosen(item->data(Qt::UserRole).toInt());
    };
    connect(list_, &QListWidget::itemClicked, this, choose);
    // Activation (Enter or a double click) chooses the unit just like a single click.
    connect(list_, &QListWidget::itemActivated, this, choose);
    clearUnit();
}

void EmergencyPage::showUnits(const std::vector<std::pair<int, Reading>>& units)
{
    // List signals are blocked while the rows are rebuilt and the row is restored.
    const QSignalBlocker block(list_);
    // The selection is kept by row index, not by address. If row 5 was current and the new list
    // has 3 rows, nothing stays selected.
    const int current = list_->currentRow();
    list_->clear();
    for (const auto& [address, reading] : units) {
        auto* item = new QListWidgetItem(unitRow(address, reading), list_);
        item->setData(Qt::UserRole, address);
        // A row turns red when the failure state was not read or when any bit under
        // failure::Faults is set.
        const bool bad = !reading.failure || (*reading.failure & failure::Faults) != 0;
        if (bad)
            item->setForeground(QColor(0xC6, 0x18, 0x00));
    }
    if (current >= 0 && current < list_->count())
        list_->setCurrentRow(current);
}

void EmergencyPage::showUnit(int address, const Reading& r, const std::optional<TestRecord>& function,
                             const std::optional<TestRecord>& duration)
{
    // The address is recorded first. Writes and identification use shownUnit(), not the list
    // selection.
    shown_ = address;
    const auto set = [this](const char* name, const QString& text) {
        if (QLabel* l = valueLabel(name))
            l->setText(text);
    };
    set("lEmUnit", QStringLiteral("A%1").arg(address));
    set("lEmMode", r.mode ? modeTexts(*r.mode).join(QStringLiteral(", ")) : QStringLiteral("--"));
    set("lEmCharge", chargeText(r.batteryCharge));
    set("lEmFailures", healthText(r));
    set("lEmFunction", testText(function));
    set("lEmDuration", testText(duration));
    set("lEmRated", minutesText(r.ratedDuration));
    set("lEmNextFunction", nextTestText(r.nextFunctionTest));
    set("lEmNextDuration", nextTestText(r.nextDurationTest));
    QLabel* failures = valueLabel("lEmFailures");
    // The failure label turns red when failure was not read or any failure bit is set, and its
    // style is cleared otherwise.
    const bool bad = !r.failure || *r.failure != 0;
    failures->setStyleSheet(bad ? QStringLiteral("color:#C61800") : QString());
    // Each field shows the read value when it fits its range, else "--" (see setField).
    setField(level_, r.emergencyLevel);
    setField(functionInterval_, r.functionInterval);
    setField(durationInterval_, r.durationInterval);
    setField(prolong_, r.prolongTime);
}

void EmergencyPage::clearUnit()
{
    shown_.reset();
    // Only labels whose object name starts with "lEm" are reset. The captions keep their text.
    for (QLabel* l : findChildren<QLabel*>())
        if (l->objectName().startsWith(QLatin1String("lEm")))
            l->setText(QStringLiteral("--"));
    // All four setting fields go back to their sentinel, so settings() returns empty for each.
    for (QSpinBox* s : {level_, functionInterval_, durationInterval_, prolong_})
        s->setValue(s->minimum());
}

void EmergencyPage::addLine(const QString& text) { journal_->appendPlainText(text); }

// The index equals the group number, because items 0..15 were added in order.
int EmergencyPage::chosenGroup() const { return group_->currentIndex(); }

EmergencyPage::Scope EmergencyPage::chosenScope() const
{
    // Indexes 1 and 2 map to Group and All. Index 0, or any other index such as -1 with no
    // selection, means Unit.
    switch (scope_->currentIndex()) {
    case 1: return Scope::Group;
    case 2: return Scope::All;
    default: return Scope::Unit;
    }
}

EmergencyPage::Settings EmergencyPage::settings() const
{
    // Each field still at its sentinel becomes an empty optional, which write() then skips.
    return {fieldValue(level_), fieldValue(functionInterval_), fieldValue(durationInterval_), fieldValue(prolong_)};
}

QLabel* EmergencyPage::valueLabel(const char* objectName) const
{
    return findChild<QLabel*>(QString::fromLatin1(objectName));
}

FlatButton* EmergencyPage::button(const char* objectName) const
{
    return findChild<FlatButton*>(QString::fromLatin1(objectName));
}

QList<QWidget*> EmergencyPage::lockables() const
{
    QList<QWidget*> out;
    // findChildren searches recursively, so buttons inside the group boxes are included as well as
    // the refresh button.
    for (FlatButton* b : findChildren<FlatButton*>())
        out << b;
    return out;
}

} // namespace brisa
