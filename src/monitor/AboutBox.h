#pragma once

#include "widgets/Dialog.h"

class QLabel;

namespace brisa::monitor {

// "О программе": program name, picture, version "2.04", the maker's site (opens the browser when
// clicked) and "Ok".
class AboutBox final : public Dialog {
    Q_OBJECT
public:
    static const QString Version;
    static const QString SiteAddress;

    explicit AboutBox(QWidget* parent = nullptr);
    // Sets the version label and shows the box.
    void showAbout();
    QLabel* versionLabel() const { return version_; }

private:
    QLabel* version_ = nullptr;
};

} // namespace brisa::monitor
