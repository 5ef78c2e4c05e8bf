#pragma once

#include "core/monitor/TrafficFilter.h"

#include <QWidget>

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace brisa::monitor {

// The filter bar of the decoded view and of the journal: address, group, a part of the command's
// name, answers only, collisions only and a text search.
class TrafficFilterBar final : public QWidget {
    Q_OBJECT
public:
    explicit TrafficFilterBar(QWidget* parent = nullptr);

    // The filter the bar shows (no period).
    TrafficFilter filter() const;

    QComboBox* addressBox() const { return address_; }
    QComboBox* groupBox() const { return group_; }
    QLineEdit* commandField() const { return command_; }
    QCheckBox* answersBox() const { return answers_; }
    QCheckBox* collisionsBox() const { return collisions_; }
    QLineEdit* searchField() const { return search_; }

signals:
    void changed();

private:
    QComboBox* address_ = nullptr;   // "все", "A0".."A63", "ALL"
    QComboBox* group_ = nullptr;     // "все", "G0".."G15"
    QLineEdit* command_ = nullptr;
    QCheckBox* answers_ = nullptr;
    QCheckBox* collisions_ = nullptr;
    QLineEdit* search_ = nullptr;
};

} // namespace brisa::monitor
