/*
 * Builds a fixed-size, white "О программе" box from absolutely placed labels, a picture and an Ok
 * button that accepts the dialog. The version label is kept so showCentred can set its text again
 * before each showing. Clicking the site label passes the site URL to the opener given to the
 * constructor, or to the desktop's default URL handler when that opener is empty.
 */
#include "configurator/shell/AboutDialog.h"
#include "configurator/shell/ProgramVersion.h"

#include "widgets/FlatButton.h"
#include "widgets/Resources.h"

#include <QDesktopServices>
#include <QLabel>
#include <QMouseEvent>

namespace brisa {

const QString AboutDialog::SiteAddress = QStringLiteral("www.vantor.example");

namespace {

// A label that opens the site when clicked.
class SiteLabel final : public QLabel {
public:
    // The pointing-hand cursor marks the label as clickable; the callback is stored and only
    // called from mouseReleaseEvent.
    SiteLabel(const QString& text, QWidget* parent, std::function<void()> onClick)
        : QLabel(text, parent), onClick_(std::move(onClick))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Acts on the release of the left button only; other buttons do nothing, and the event is
        // not handed on to QLabel.
        if (event->button() == Qt::LeftButton)
            onClick_();
    }

private:
    std::function<void()> onClick_;
};

// Makes a child label with an object name, a fixed geometry and an alignment (centred unless
// given). The dialog has no layout, so the geometry is final.
QLabel* label(const QString& text, QWidget* parent, const char* name, QRect geometry, Qt::Alignment align = Qt::AlignCenter)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setGeometry(geometry);
    l->setAlignment(align);
    return l;
}

} // namespace

// An empty opener is replaced by one that calls QDesktopServices::openUrl, so opener_ is never
// empty and openSite can call it without a check.
AboutDialog::AboutDialog(QWidget* parent, UrlOpener opener)
    : Dialog(parent, Qt::Tool | Qt::MSWindowsFixedSizeDialogHint),
      opener_(opener ? std::move(opener) : UrlOpener([](const QUrl& url) { QDesktopServices::openUrl(url); }))
{
    // Called before any ":/images" path below is loaded.
    ensureResources();
    setObjectName(QStringLiteral("Form9"));
    setWindowTitle(QStringLiteral("О программе"));
    setFixedSize(245, 371);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);

    auto* picture = label({}, this, "imgProduct", QRect(52, 12, 140, 140));
    // Fits the image into 140×140 keeping its shape: for example, 280×200 becomes 140×100, centred
    // in the label.
    picture->setPixmap(QPixmap(QStringLiteral(":/images/bmp_vantor.png"))
                           .scaled(140, 140, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    auto* title = label(QStringLiteral("Vantor DALI Configurator"), this, "lSWName", QRect(5, 160, 235, 24));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    label(QStringLiteral("Версия программы:"), this, "lVerTitle", QRect(5, 196, 235, 20));
    // Kept in version_ so showCentred can refresh it; the other labels are fixed text and are not
    // kept.
    version_ = label(programVersionText(), this, "lProgVer", QRect(5, 216, 235, 20));
    label(QStringLiteral("Сайт разработчика:"), this, "lSiteTitle", QRect(5, 244, 235, 20));
    // The callback captures the dialog; the label is its child and goes with it.
    auto* site = new SiteLabel(SiteAddress, this, [this] { openSite(); });
    site->setObjectName(QStringLiteral("lOEMSite"));
    site->setGeometry(5, 264, 235, 20);
    site->setAlignment(Qt::AlignCenter);
    site->setStyleSheet(QStringLiteral("color: #0000C0; text-decoration: underline;"));
    label(QStringLiteral("2017 г."), this, "lYear", QRect(5, 292, 235, 20));

    auto* ok = new FlatButton(QStringLiteral("Ok"), this);
    ok->setObjectName(QStringLiteral("bOk"));
    ok->setGeometry(72, 326, 100, 30);
    ok->setColours(colours::Maroon, colours::Gray);
    connect(ok, &FlatButton::clicked, this, &QDialog::accept);
    setDefaultButton(ok);
}

void AboutDialog::showCentred()
{
    // Read again at every showing, so the box shows what programVersionText returns then, not at
    // construction.
    version_->setText(programVersionText());
    showOver();
}

void AboutDialog::openSite()
{
    opener_(QUrl(QStringLiteral("http://") + SiteAddress));
}

} // namespace brisa
