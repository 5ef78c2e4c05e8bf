#pragma once

#include <QStringList>
#include <QWidget>

class QLabel;

namespace brisa {

class FlatButton;

// The network page's "Замена устройства": two buttons that ask for a replacement of failed
// devices (the plan from a network profile, or the network as the last search found it) and
// what the last replacement did, line by line. It shows a result; the workflow is the core's
// (DeviceReplacement), run by the network installation in the background.
class ReplacementView final : public QWidget {
    Q_OBJECT
public:
    explicit ReplacementView(QWidget* parent = nullptr);

    // The lines of a finished replacement; `ok` when every replaced device read back as planned.
    void showResult(const QStringList& lines, bool ok);
    // While a replacement runs: the buttons are off and the text says so.
    void showRunning();

    FlatButton* fromProfileButton() const { return fromProfile_; }
    FlatButton* fromNetworkButton() const { return fromNetwork_; }
    QLabel* resultLabel() const { return result_; }

signals:
    void fromProfileRequested();
    void fromNetworkRequested();

private:
    FlatButton* fromProfile_ = nullptr;
    FlatButton* fromNetwork_ = nullptr;
    QLabel* result_ = nullptr;
};

} // namespace brisa
