/*
 * Builds the filter controls for decoded traffic and turns their current state into a
 * TrafficFilter. Every edit, selection or toggle emits changed. filter() reads the widgets afresh
 * each time, so the bar keeps no state of its own beyond the widgets.
 */
#include "monitor/TrafficFilterBar.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace brisa::monitor {

TrafficFilterBar::TrafficFilterBar(QWidget* parent) : QWidget(parent)
{
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setHorizontalSpacing(6);
    layout->setVerticalSpacing(2);

    address_ = new QComboBox(this);
    address_->setObjectName(QStringLiteral("cbFilterAddress"));
    // Index 0 means no address. filter() tests the index and not its data, so -2 never goes into a
    // filter. Items 1 to 64 are short addresses 0 to 63, and item 65 is the broadcast.
    address_->addItem(QStringLiteral("все"), -2);
    for (int a = 0; a <= 63; ++a)
        address_->addItem(targetText(target::shortAddress(a)), target::shortAddress(a));
    address_->addItem(QStringLiteral("ALL"), target::Broadcast);
    group_ = new QComboBox(this);
    group_->setObjectName(QStringLiteral("cbFilterGroup"));
    // As with addresses, index 0 means no group; items 1 to 16 are groups 0 to 15.
    group_->addItem(QStringLiteral("все"), -2);
    for (int g = 0; g <= 15; ++g)
        group_->addItem(targetText(target::group(g)), target::group(g));
    command_ = new QLineEdit(this);
    command_->setObjectName(QStringLiteral("eFilterCommand"));
    command_->setPlaceholderText(QStringLiteral("часть имени команды"));
    command_->setClearButtonEnabled(true);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("eFilterSearch"));
    search_->setPlaceholderText(QStringLiteral("поиск по тексту"));
    search_->setClearButtonEnabled(true);
    answers_ = new QCheckBox(QStringLiteral("Только ответы"), this);
    answers_->setObjectName(QStringLiteral("cbFilterAnswers"));
    collisions_ = new QCheckBox(QStringLiteral("Только коллизии"), this);
    collisions_->setObjectName(QStringLiteral("cbFilterCollisions"));

    layout->addWidget(new QLabel(QStringLiteral("Адрес:"), this), 0, 0);
    layout->addWidget(address_, 0, 1);
    layout->addWidget(new QLabel(QStringLiteral("Группа:"), this), 0, 2);
    layout->addWidget(group_, 0, 3);
    layout->addWidget(new QLabel(QStringLiteral("Команда:"), this), 0, 4);
    layout->addWidget(command_, 0, 5);
    layout->addWidget(answers_, 1, 0, 1, 2);
    layout->addWidget(collisions_, 1, 2, 1, 2);
    layout->addWidget(new QLabel(QStringLiteral("Поиск:"), this), 1, 4);
    layout->addWidget(search_, 1, 5);
    layout->setColumnStretch(5, 1);

    // One target at a time: choosing an address clears the group and the other way round.
    connect(address_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Choosing address 5 while group 3 is set resets the group to index 0 with its signals
        // blocked. The group's handler therefore does not run and reset the address, and a single
        // changed signal is emitted. Choosing "все" leaves the group as it is.
        if (index > 0 && group_->currentIndex() != 0) {
            const QSignalBlocker block(group_);
            group_->setCurrentIndex(0);
        }
        emit changed();
    });
    connect(group_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index > 0 && address_->currentIndex() != 0) {
            const QSignalBlocker block(address_);
            address_->setCurrentIndex(0);
        }
        emit changed();
    });
    connect(command_, &QLineEdit::textChanged, this, &TrafficFilterBar::changed);
    connect(search_, &QLineEdit::textChanged, this, &TrafficFilterBar::changed);
    connect(answers_, &QCheckBox::toggled, this, &TrafficFilterBar::changed);
    connect(collisions_, &QCheckBox::toggled, this, &TrafficFilterBar::changed);
}

TrafficFilter TrafficFilterBar::filter() const
{
    TrafficFilter f;
    // The address is tested first, so it wins if both boxes were set from code; when neither is
    // set, target keeps the TrafficFilter default.
    if (address_->currentIndex() > 0)
        f.target = address_->currentData().toInt();
    else if (group_->currentIndex() > 0)
        f.target = group_->currentData().toInt();
    // Surrounding spaces are trimmed: "  abc " filters on "abc", and spaces alone give an empty
    // string.
    f.command = command_->text().trimmed();
    f.text = search_->text().trimmed();
    f.answersOnly = answers_->isChecked();
    f.collisionsOnly = collisions_->isChecked();
    return f;
}

} // namespace brisa::monitor
