#pragma once

#include "widgets/Dialog.h"
#include <QUrl>

#include <functional>

class QLabel;

namespace brisa {

// "О программе": program title, version, the maker's site (opened in the default browser by the
// injected opener), year and icon.
class AboutDialog final : public Dialog {
    Q_OBJECT
public:
    using UrlOpener = std::function<void(const QUrl&)>;
    static const QString SiteAddress;

    explicit AboutDialog(QWidget* parent = nullptr, UrlOpener opener = {});

    // Shows the box centred on its parent with the version set again.
    void showCentred();
    void openSite();

private:
    UrlOpener opener_;
    QLabel* version_ = nullptr;
};

} // namespace brisa
