/*
 * Builds the monitor's about dialog in code as a tool window. It shows the name in a larger bold
 * font, the resource picture, the monitor's version and the Brisa package version. Below these
 * come a clickable site link and an OK button that accepts the dialog. showAbout refreshes the
 * version label before showing the box.
 */
#include "monitor/AboutBox.h"

#include "BrisaVersion.h"

#include "widgets/FlatButton.h"
#include "widgets/Resources.h"

#include <QDesktopServices>
#include <QLabel>
#include <QMouseEvent>
#include <QUrl>
#include <QVBoxLayout>

namespace brisa::monitor {

const QString AboutBox::Version = QStringLiteral("2.04");
const QString AboutBox::SiteAddress = QStringLiteral("www.vantor.example");

namespace {

class SiteLabel final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // The site opens only on a left-button release inside the label, so a press dragged off
        // the label opens nothing.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            QDesktopServices::openUrl(QUrl(QStringLiteral("http://") + AboutBox::SiteAddress));
    }
};

} // namespace

AboutBox::AboutBox(QWidget* parent) : Dialog(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("TForm3"));
    setWindowTitle(QStringLiteral("О программе"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(6);

    auto* name = new QLabel(QStringLiteral("Vantor DALI Monitor"), this);
    name->setObjectName(QStringLiteral("lSWName"));
    QFont big = name->font();
    // Four points larger than the label's default font.
    big.setPointSize(big.pointSize() + 4);
    big.setBold(true);
    name->setFont(big);
    name->setAlignment(Qt::AlignCenter);
    layout->addWidget(name);

    ensureResources();
    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("imgIco"));
    const QPixmap picture(QStringLiteral(":/images/bmp_vantor.png"));
    // Only pictures taller than 128 pixels are scaled down, keeping their aspect ratio; smaller
    // ones are shown as they are.
    icon->setPixmap(picture.height() > 128 ? picture.scaledToHeight(128, Qt::SmoothTransformation) : picture);
    icon->setAlignment(Qt::AlignCenter);
    layout->addWidget(icon);

    auto* versionRow = new QHBoxLayout;
    versionRow->addStretch();
    versionRow->addWidget(new QLabel(QStringLiteral("Версия программы:"), this));
    // The version is there however the box is shown.
    version_ = new QLabel(Version, this);
    version_->setObjectName(QStringLiteral("lProgVer"));
    versionRow->addWidget(version_);
    versionRow->addStretch();
    layout->addLayout(versionRow);
    // The monitor's own version above; the version of the Brisa tools it came with below.
    auto* package = new QLabel(QStringLiteral("Brisa " BRISA_VERSION), this);
    package->setObjectName(QStringLiteral("lPackageVer"));
    package->setAlignment(Qt::AlignCenter);
    layout->addWidget(package);

    auto* site = new SiteLabel(SiteAddress, this);
    site->setObjectName(QStringLiteral("lSiteName"));
    site->setCursor(Qt::PointingHandCursor);
    site->setStyleSheet(QStringLiteral("color: #0000C0; text-decoration: underline;"));
    site->setAlignment(Qt::AlignCenter);
    layout->addWidget(site);

    auto* ok = new FlatButton(QStringLiteral("Ok"), this);
    ok->setObjectName(QStringLiteral("bOk"));
    ok->setColours(0x24B6FF, colours::Gray);
    ok->setAlignment(Qt::AlignCenter);
    ok->setFixedSize(90, 26);
    connect(ok, &FlatButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    setDefaultButton(ok);
}

void AboutBox::showAbout()
{
    // Set again on every showing, so the label shows Version whatever was written to it since
    // construction.
    version_->setText(Version);
    showOver();
}

} // namespace brisa::monitor
