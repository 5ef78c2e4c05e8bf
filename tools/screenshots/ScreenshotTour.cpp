// A tour of every window of Brisa Configurator and Brisa Monitor, connected to a running gateway
// simulator on 127.0.0.1: each work page, each dialog the main windows own (found at run time,
// so new dialogs are visited without changes here) and a message box, saved as PNG pictures of
// the whole screen (with the window manager's frames).
//
//   brisa-screenshots --out DIR --tcp-port N --monitor-port M [--keyboard]
//
// With --keyboard it makes the keyboard tour instead: the configurator driven with Tab, Enter and
// Esc (and Ctrl+Tab between pages, the arrows in lists and menus) from the start screen to a
// connection, a search, a readout, a store, a paste and a saved profile, pictured at each step so
// that the pictures show where the focus is. Message boxes are answered with their default button.
#include "configurator/link/ConnectionDialog.h"
#include "configurator/ConfiguratorApp.h"
#include "configurator/shell/MainWindow.h"
#include "core/monitor/MonitorSettings.h"
#include "core/monitor/StreamSource.h"
#include "core/platform/Clock.h"
#include "monitor/ConnectionDialog.h"
#include "monitor/MonitorWindow.h"
#include "widgets/FlatButton.h"
#include "widgets/GuardedApplication.h"
#include "widgets/ProgramFont.h"
#include "widgets/QtPrompts.h"
#include "widgets/Translations.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMenu>
#include <QTest>
#include <QWindow>
#include <QCommandLineParser>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QAbstractItemView>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <functional>

using namespace brisa;

namespace {

const QString Loopback = QStringLiteral("127.0.0.1");

// Lets the windows paint and the window manager place them (real time: this is a tool).
void settle(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

class Camera {
public:
    explicit Camera(QString folder) : folder_(std::move(folder)) {}

    void shoot(const QString& name)
    {
        settle(350);
        const QString file = QDir(folder_).filePath(QStringLiteral("%1-%2.png").arg(++count_, 2, 10, QLatin1Char('0')).arg(name));
        const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
        if (!screen.save(file))
            std::fprintf(stderr, "screenshots: cannot write %s\n", qPrintable(file));
        else
            std::printf("%s\n", qPrintable(file));
        std::fflush(stdout);
    }

private:
    QString folder_;
    int count_ = 0;
};

QString nameOf(const QObject* o)
{
    QString name = o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className()) : o->objectName();
    name.replace(QLatin1String("::"), QLatin1String("-"));
    return name;
}

// Every dialog a window owns, each shown over it, pictured and closed again.
void visitDialogs(Camera& camera, QWidget* window, const QString& prefix, const QList<QDialog*>& skip = {})
{
    for (QDialog* dialog : window->findChildren<QDialog*>(Qt::FindDirectChildrenOnly)) {
        if (skip.contains(dialog))
            continue;
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
        settle(500);
        camera.shoot(prefix + QStringLiteral("-dialog-") + nameOf(dialog));
        dialog->reject();
        dialog->hide();
    }
}

void setText(QWidget* root, const char* name, const QString& text)
{
    if (auto* edit = root->findChild<QLineEdit*>(QString::fromLatin1(name)))
        edit->setText(text);
}

// Keys as the user types them: through the window that has the focus (or the open popup menu),
// so that shortcuts and the menu key work as they do for the user.
void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWindow* target = QGuiApplication::focusWindow();
    if (QWidget* popup = QApplication::activePopupWidget())
        target = popup->windowHandle();
    if (!target && QApplication::activeWindow())
        target = QApplication::activeWindow()->windowHandle();
    if (target)
        QTest::keyClick(target, k, modifiers);
    settle(250);
}

QString focusName()
{
    const QWidget* w = QApplication::focusWidget();
    return w ? nameOf(w) : QStringLiteral("(none)");
}

// Tab until the control named `name` has the focus; false when it is not reached.
bool tabTo(const char* name, int most = 160)
{
    for (int i = 0; i < most; ++i) {
        if (QApplication::focusWidget() && QApplication::focusWidget()->objectName() == QLatin1String(name))
            return true;
        key(Qt::Key_Tab);
    }
    std::fprintf(stderr, "keyboard tour: %s not reached by Tab (focus on %s)\n", name, qPrintable(focusName()));
    return false;
}

// To another work page as the user does with the keyboard: Tab to the row of page tabs, the
// arrows to the page, Tab into it.
void pageTo(MainWindow& main, WorkPage page)
{
    for (int i = 0; i < 80 && !qobject_cast<QTabBar*>(QApplication::focusWidget()); ++i)
        key(Qt::Key_Tab);
    QTabWidget* pages = main.pageControl();
    for (int i = 0; i < WorkPageCount && pages->currentIndex() != static_cast<int>(page); ++i)
        key(pages->currentIndex() < static_cast<int>(page) ? Qt::Key_Right : Qt::Key_Left);
    key(Qt::Key_Tab);
    settle(400);
}

// Down in the open popup menu until the entry `text` is the active one (a menu opened from the
// keyboard may already show its first entry active); false when it is not reached.
bool menuDownTo(const QString& text)
{
    for (int i = 0; i < 16; ++i) {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            break;
        if (menu->activeAction() && menu->activeAction()->text().trimmed() == text)
            return true;
        key(Qt::Key_Down);
    }
    std::fprintf(stderr, "keyboard tour: menu entry %s not reached\n", qPrintable(text));
    return false;
}

// What must happen while a modal window (a popup menu, a file dialog) waits for the user: run
// once it is up.
void whenModal(int ms, std::function<void()> step)
{
    QTimer::singleShot(ms, qApp, std::move(step));
}

int keyboardTour(Camera& camera, ConfiguratorApp& configurator, int tcpPort, const QString& folder)
{
    MainWindow& main = configurator.mainWindow();
    // A tour that waits on a window it does not know ends instead of hanging.
    QTimer::singleShot(240000, qApp, [] {
        std::fprintf(stderr, "keyboard tour: stopped after 4 minutes (focus on %s)\n", qPrintable(focusName()));
        std::exit(3);
    });
    main.activateWindow();
    settle(500);
    tabTo("bConn", 4);
    camera.shoot(QStringLiteral("keys-start-focus-") + focusName());

    key(Qt::Key_Return); // "Подключиться": the connection dialog
    ConnectionDialog& connection = configurator.connectionDialog();
    settle(500);
    camera.shoot(QStringLiteral("keys-connection-dialog-focus-") + focusName());
    const QStringList octets = Loopback.split(QLatin1Char('.'));
    setText(&connection, "eIP3", octets[0]);
    setText(&connection, "eIP2", octets[1]);
    setText(&connection, "eIP1", octets[2]);
    setText(&connection, "eIP0", octets[3]);
    setText(&connection, "EPort_gw", QString::number(tcpPort));
    setText(&connection, "eSlaveID", QStringLiteral("1"));
    key(Qt::Key_Return); // Enter in the address presses "Подключиться" of the TCP group
    settle(2000);
    camera.shoot(QStringLiteral("keys-connected-focus-") + focusName());

    // Search: the constructor page, Tab to "Обновить", Enter.
    configurator.context().settings.showFerrumPage = 1;
    pageTo(main, WorkPage::NetworkConstructor);
    camera.shoot(QStringLiteral("keys-constructor-focus-") + focusName());
    if (tabTo("bDevSearch"))
        key(Qt::Key_Return);
    const auto* searchProgress = main.findChild<QWidget*>(QStringLiteral("pbDevSearch"));
    for (int waited = 0; waited < 30000
                         && (!main.isWorkPageVisible(WorkPage::Luminaires) || (searchProgress && searchProgress->isVisible()));
         waited += 250)
        settle(250);
    settle(500);
    camera.shoot(QStringLiteral("keys-searched"));

    // Read the first luminaire: its row and Enter.
    pageTo(main, WorkPage::Luminaires);
    tabTo("lbLEDList");
    key(Qt::Key_Down);
    key(Qt::Key_Home);
    key(Qt::Key_Return);
    settle(4000);
    camera.shoot(QStringLiteral("keys-read-focus-") + focusName());

    // Copy its settings with the list's menu (the menu key), then store them with "Сохранить".
    tabTo("lbLEDList");
    whenModal(800, [&camera] {
        camera.shoot(QStringLiteral("keys-menu"));
        if (!QApplication::activePopupWidget()) {
            std::fprintf(stderr, "keyboard tour: the menu key opened no menu (focus on %s)\n", qPrintable(focusName()));
            return;
        }
        if (menuDownTo(QStringLiteral("Скопировать настройки")))
            key(Qt::Key_Return);
        else
            key(Qt::Key_Escape);
    });
    key(Qt::Key_Menu);
    settle(500);
    if (tabTo("bLEDSave")) {
        camera.shoot(QStringLiteral("keys-store-button"));
        key(Qt::Key_Return);
    }
    settle(8000); // the store and its read-back
    camera.shoot(QStringLiteral("keys-stored"));

    // Paste into the second luminaire: its row, Enter (read), the menu, "Вставить" > all.
    tabTo("lbLEDList");
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    settle(4000);
    tabTo("lbLEDList");
    whenModal(800, [&camera] {
        if (!QApplication::activePopupWidget()) {
            std::fprintf(stderr, "keyboard tour: the menu key opened no menu (focus on %s)\n", qPrintable(focusName()));
            return;
        }
        if (!menuDownTo(QStringLiteral("Вставить"))) {
            key(Qt::Key_Escape);
            return;
        }
        key(Qt::Key_Right); // the submenu: "Все настройки светильника"
        camera.shoot(QStringLiteral("keys-paste-menu"));
        key(Qt::Key_Return);
    });
    key(Qt::Key_Menu);
    settle(800);
    camera.shoot(QStringLiteral("keys-pasted-not-written"));

    // Save the network profile: Ctrl+S, then the file dialog: a name and Enter.
    // The save reads every device first (the progress row), then asks for the file.
    const QString profile = QDir(folder).filePath(QStringLiteral("keyboard-tour"));
    QFile::remove(profile + QStringLiteral(".dnp")); // a file of an earlier tour proves nothing
    auto* poll = new QTimer(qApp);
    poll->setInterval(500);
    QObject::connect(poll, &QTimer::timeout, qApp, [&camera, profile, poll] {
        if (!qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
            return;
        poll->stop();
        camera.shoot(QStringLiteral("keys-save-dialog"));
        if (QWidget* field = QApplication::focusWidget())
            QTest::keyClicks(field, profile);
        settle(300);
        key(Qt::Key_Return);
    });
    poll->start();
    key(Qt::Key_S, Qt::ControlModifier);
    for (int waited = 0; waited < 90000 && !QFile::exists(profile + QStringLiteral(".dnp")); waited += 500)
        settle(500);
    poll->stop();
    settle(500);
    camera.shoot(QStringLiteral("keys-profile-saved"));
    key(Qt::Key_Escape);
    return QFile::exists(profile + QStringLiteral(".dnp")) ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    preferRussianSystemLocale();
    GuardedApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vantor DALI Configurator"));
    QApplication::setFont(programFont());
    useRussianLocale(app);

    QCommandLineParser args;
    args.addOption({QStringLiteral("out"), QStringLiteral("folder for the pictures"), QStringLiteral("DIR")});
    args.addOption({QStringLiteral("tcp-port"), QStringLiteral("simulator Modbus TCP port"), QStringLiteral("N")});
    args.addOption({QStringLiteral("monitor-port"), QStringLiteral("simulator monitor port"), QStringLiteral("N")});
    args.addOption({QStringLiteral("keyboard"), QStringLiteral("the keyboard tour of the configurator")});
    args.addHelpOption();
    args.process(app);
    const QString out = args.value(QStringLiteral("out"));
    const int tcpPort = args.value(QStringLiteral("tcp-port")).toInt();
    const int monitorPort = args.value(QStringLiteral("monitor-port")).toInt();
    if (out.isEmpty() || tcpPort <= 0 || monitorPort <= 0) {
        std::fprintf(stderr, "usage: brisa-screenshots --out DIR --tcp-port N --monitor-port M\n");
        return 2;
    }
    QDir().mkpath(out);
    Camera camera(out);

    // Message boxes are pictured over the window that raised them, then answered with their
    // default button.
    SystemClock clock;
    QtPrompts prompts(nullptr, QStringLiteral("Vantor DALI Configurator"));
    int boxes = 0;
    prompts.setBoxRunner([&](QMessageBox& box) -> QMessageBox::StandardButton {
        box.show();
        settle(400);
        camera.shoot(QStringLiteral("message-box-%1").arg(++boxes));
        box.hide();
        return box.standardButton(box.defaultButton());
    });

    // Brisa Configurator.
    ConfiguratorApp configurator(clock, prompts, {QCoreApplication::applicationDirPath(), {}});
    MainWindow& main = configurator.mainWindow();
    prompts.setParent(&main);
    configurator.start();
    if (args.isSet(QStringLiteral("keyboard"))) {
        const int result = keyboardTour(camera, configurator, tcpPort, out);
        main.close();
        return result;
    }
    camera.shoot(QStringLiteral("configurator-start-screen"));

    if (auto* connect = main.findChild<FlatButton*>(QStringLiteral("bConn")))
        connect->click();
    ConnectionDialog& connection = configurator.connectionDialog();
    settle(400);
    camera.shoot(QStringLiteral("configurator-connection-dialog"));
    setText(&connection, "eIP3", QStringLiteral("300")); // the octet warning over the dialog
    const QStringList octets = Loopback.split(QLatin1Char('.'));
    setText(&connection, "eIP3", octets[0]);
    setText(&connection, "eIP2", octets[1]);
    setText(&connection, "eIP1", octets[2]);
    setText(&connection, "eIP0", octets[3]);
    setText(&connection, "EPort_gw", QString::number(tcpPort));
    setText(&connection, "eSlaveID", QStringLiteral("1"));
    connection.clickTcp();
    settle(1500);
    camera.shoot(QStringLiteral("configurator-connected"));

    // The pages of the luminaires and sensors appear once the line has been searched: "Обновить"
    // on the constructor, then wait until the search has put the devices into the model.
    // The Ferrum page as well, as with its link setting on (held in memory only, not saved).
    configurator.context().settings.showFerrumPage = 1;
    QTabWidget* pages = main.pageControl();
    pages->setCurrentIndex(static_cast<int>(WorkPage::NetworkConstructor));
    settle(500);
    if (auto* search = main.findChild<FlatButton*>(QStringLiteral("bDevSearch")))
        search->click();
    // The search shows its progress bar while it runs.
    const auto* searchProgress = main.findChild<QWidget*>(QStringLiteral("pbDevSearch"));
    const auto searching = [&] {
        return !main.isWorkPageVisible(WorkPage::Luminaires) || (searchProgress && searchProgress->isVisible());
    };
    for (int waited = 0; waited < 30000 && searching(); waited += 250)
        settle(250);
    settle(500);
    camera.shoot(QStringLiteral("configurator-searched"));
    for (int i = 0; i < pages->count(); ++i) {
        if (!pages->isTabVisible(i))
            continue;
        pages->setCurrentIndex(i);
        settle(800);
        camera.shoot(QStringLiteral("configurator-page-") + nameOf(pages->widget(i)));
        // Its lists scrolled to their ends: the last row must show whole.
        bool scrolled = false;
        for (QAbstractItemView* view : pages->widget(i)->findChildren<QAbstractItemView*>()) {
            if (view->isVisible() && view->verticalScrollBar()->maximum() > 0) {
                view->scrollToBottom();
                scrolled = true;
            }
        }
        if (scrolled) {
            settle(300);
            camera.shoot(QStringLiteral("configurator-page-") + nameOf(pages->widget(i)) + QStringLiteral("-list-end"));
            for (QAbstractItemView* view : pages->widget(i)->findChildren<QAbstractItemView*>())
                view->scrollToTop();
        }
        // The device pages once more with their first device clicked and read.
        const bool devicePage = i == static_cast<int>(WorkPage::Sensors) || i == static_cast<int>(WorkPage::Luminaires)
                                || i == static_cast<int>(WorkPage::Photix) || i == static_cast<int>(WorkPage::Ferrum)
                                || i == static_cast<int>(WorkPage::Emergency);
        auto* list = devicePage ? pages->widget(i)->findChild<QAbstractItemView*>() : nullptr;
        if (list && list->model() && list->model()->rowCount() > 0) {
            const QModelIndex first = list->model()->index(0, 0);
            list->setCurrentIndex(first);
            emit list->clicked(first);
            settle(4000);
            camera.shoot(QStringLiteral("configurator-page-") + nameOf(pages->widget(i)) + QStringLiteral("-device"));
            // The page's own tabs after the first, each with its lists scrolled to their ends.
            for (QTabWidget* inner : pages->widget(i)->findChildren<QTabWidget*>()) {
                if (!inner->isVisible())
                    continue;
                for (int t = 1; t < inner->count(); ++t) {
                    if (!inner->isTabVisible(t))
                        continue;
                    inner->setCurrentIndex(t);
                    for (QAbstractItemView* view : inner->widget(t)->findChildren<QAbstractItemView*>())
                        view->scrollToBottom();
                    // The identity tab reads memory banks 0, 205 and 206 when shown: a few seconds in real timing.
                    settle(inner->widget(t)->objectName() == QLatin1String("tsCGIdentity") ? 8000 : 600);
                    camera.shoot(QStringLiteral("configurator-page-") + nameOf(pages->widget(i)) + QStringLiteral("-tab%1").arg(t));
                }
                inner->setCurrentIndex(0);
            }
        }
    }
    pages->setCurrentIndex(0);
    visitDialogs(camera, &main, QStringLiteral("configurator"), {&connection});

    // Brisa Monitor, connected to the simulator's monitor port, with some traffic on the line.
    main.hide();
    monitor::SystemStreamOpener opener;
    monitor::MonitorSettingsFile settingsFile;
    monitor::MonitorWindow monitorWindow(
        monitor::MonitorServices{prompts, clock, monitor::systemLocalNow(), opener, settingsFile,
                                 &monitor::availableSerialPorts});
    monitorWindow.show();
    settle(800);
    camera.shoot(QStringLiteral("monitor-start"));
    monitor::ConnectionDialog* monitorConnection = monitorWindow.connectionDialog();
    for (int i = 0; i < 4; ++i)
        monitorConnection->octetField(i)->setText(octets[3 - i]);
    monitorConnection->portField()->setText(QString::number(monitorPort));
    monitorConnection->tcpButtonClicked();
    settle(1000);
    if (RegisterAccess* registers = configurator.context().registers) {
        for (const std::uint16_t frame : {0xFE80, 0xFF90, 0x01A0, 0xFF05, 0xFE00})
            registers->writeRegister(25, frame, false);
    }
    settle(1500);
    camera.shoot(QStringLiteral("monitor-traffic"));
    visitDialogs(camera, &monitorWindow, QStringLiteral("monitor"));

    monitorWindow.close();
    main.close();
    return 0;
}
