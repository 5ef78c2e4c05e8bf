// The keyboard, placement and language conventions that the shared widget pieces give every
// window of both programs.
#include "widgets/Dialog.h"
#include "widgets/FlatButton.h"
#include "widgets/Hints.h"
#include "widgets/KeyboardContextMenu.h"
#include "widgets/QtPrompts.h"
#include "widgets/Translations.h"
#include "widgets/WaitCursor.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QListView>
#include <QStringListModel>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTranslator>
#include <QVBoxLayout>

using namespace brisa;

namespace {

// Waits until the window system made window the focus window (tool windows included).
[[nodiscard]] bool waitActive(QWidget* window)
{
    return QTest::qWaitFor([window] { return QGuiApplication::focusWindow() == window->windowHandle(); });
}

// A small dialog as the programs build them: a caption label, two fields, a text area, a flat
// "Ok" (the default button) and a flat "Отмена".
struct SampleDialog {
    Dialog dialog;
    QLabel* caption = new QLabel(QStringLiteral("Введите название устройства:"), &dialog);
    QLineEdit* name = new QLineEdit(&dialog);
    QSpinBox* number = new QSpinBox(&dialog);
    QPlainTextEdit* notes = new QPlainTextEdit(&dialog);
    FlatButton* ok = new FlatButton(QStringLiteral("Ok"), &dialog);
    FlatButton* cancel = new FlatButton(QStringLiteral("Отмена"), &dialog);
    int oks = 0;
    int cancels = 0;
    QWidget elsewhere;

    SampleDialog()
    {
        auto* layout = new QVBoxLayout(&dialog);
        for (QWidget* w : std::initializer_list<QWidget*>{caption, name, number, notes, ok, cancel})
            layout->addWidget(w);
        ok->setColours(colours::Maroon, colours::Gray);
        notes->setTabChangesFocus(true);
        dialog.setDefaultButton(ok);
        QObject::connect(ok, &FlatButton::clicked, [this] { ++oks; });
        QObject::connect(cancel, &FlatButton::clicked, [this] { ++cancels; });
        QObject::connect(&dialog, &QDialog::rejected, [this] { ++cancels; });
    }

    // Shows it the way the programs do and waits until the window system made it active.
    void open()
    {
        // The offscreen platform keeps a hidden window as its focus window: another window takes
        // the focus first, as under a window manager.
        if (QGuiApplication::focusWindow() == dialog.windowHandle()) {
            elsewhere.show();
            elsewhere.activateWindow();
            ASSERT_TRUE(waitActive(&elsewhere));
        }
        dialog.showOver();
        ASSERT_TRUE(waitActive(&dialog));
    }

    // A key as the user types it: delivered to the focused control, passed up when unused.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &dialog;
        QTest::keyClick(target, key, modifiers);
    }
};

} // namespace

TEST(DialogConventions, EveryShowFocusesTheFirstInputWithItsTextSelected)
{
    SampleDialog s;
    s.name->setText(QStringLiteral("LED-светильник"));
    s.open();
    EXPECT_EQ(QApplication::focusWidget(), s.name);
    EXPECT_EQ(s.name->selectedText(), QStringLiteral("LED-светильник"));

    // Typing replaces the whole name at once: nothing typed into a fresh dialog is lost.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Hall 2"));
    EXPECT_EQ(s.name->text(), QStringLiteral("Hall 2"));

    // Focus left elsewhere; hidden and shown again, the dialog starts over at its first input.
    s.cancel->setFocus();
    s.dialog.hide();
    s.open();
    EXPECT_EQ(QApplication::focusWidget(), s.name);
    EXPECT_EQ(s.name->selectedText(), QStringLiteral("Hall 2"));

    // A chosen first input wins; a spin box gets its value selected too.
    s.dialog.hide();
    s.dialog.setFirstInput(s.number);
    s.number->setValue(42);
    s.open();
    EXPECT_TRUE(s.number->hasFocus());
    EXPECT_EQ(s.number->findChild<QLineEdit*>()->selectedText(), QStringLiteral("42"));

    // Without inputs the first button takes the focus, so Enter, Space and Esc still work.
    Dialog buttonsOnly;
    auto* layout = new QVBoxLayout(&buttonsOnly);
    auto* only = new FlatButton(QStringLiteral("Ok"), &buttonsOnly);
    layout->addWidget(new QLabel(QStringLiteral("Версия прошивки:"), &buttonsOnly));
    layout->addWidget(only);
    buttonsOnly.showOver();
    ASSERT_TRUE(waitActive(&buttonsOnly));
    EXPECT_EQ(QApplication::focusWidget(), only);
}

TEST(DialogConventions, EnterPressesTheDefaultButtonUnlessTheFocusedControlUsesIt)
{
    SampleDialog s;
    s.open();
    s.key(Qt::Key_Return); // in the name field
    EXPECT_EQ(s.oks, 1);
    s.number->setFocus();
    s.key(Qt::Key_Enter, Qt::KeypadModifier); // keypad Enter in the spin box
    EXPECT_EQ(s.oks, 2);

    // A focused button presses itself; a text area takes Enter as a line break.
    s.cancel->setFocus();
    s.key(Qt::Key_Return);
    EXPECT_EQ(s.oks, 2);
    EXPECT_EQ(s.cancels, 1);
    s.notes->setFocus();
    s.key(Qt::Key_Return);
    EXPECT_EQ(s.oks, 2);
    EXPECT_EQ(s.notes->toPlainText(), QStringLiteral("\n"));

    // A disabled default button is not pressed.
    s.ok->setEnabled(false);
    s.name->setFocus();
    s.key(Qt::Key_Return);
    EXPECT_EQ(s.oks, 2);

    // A standard push button can be the default button as well.
    Dialog plain;
    auto* layout = new QVBoxLayout(&plain);
    auto* edit = new QLineEdit(&plain);
    auto* push = new QPushButton(QStringLiteral("Ok"), &plain);
    layout->addWidget(edit);
    layout->addWidget(push);
    plain.setDefaultButton(push);
    int pushed = 0;
    QObject::connect(push, &QPushButton::clicked, [&] { ++pushed; });
    plain.showOver();
    ASSERT_TRUE(waitActive(&plain));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(pushed, 1);
}

TEST(DialogConventions, EscCancelsAndClosesFromAnyControl)
{
    SampleDialog s;
    for (QWidget* from : std::initializer_list<QWidget*>{s.name, s.notes, s.ok}) {
        s.open();
        from->setFocus();
        s.key(Qt::Key_Escape);
        EXPECT_FALSE(s.dialog.isVisible());
    }
    EXPECT_EQ(s.cancels, 3);
    EXPECT_EQ(s.oks, 0);
    EXPECT_EQ(s.dialog.result(), QDialog::Rejected);
}

TEST(DialogConventions, ShowOverCentresOnTheOwnerAndBringsItToTheFront)
{
    QWidget owner;
    owner.setGeometry(100, 100, 846, 629);
    owner.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&owner));
    Dialog dialog(&owner, Qt::Tool);
    dialog.resize(245, 100);
    dialog.showOver();
    ASSERT_TRUE(waitActive(&dialog));
    EXPECT_LE((dialog.frameGeometry().center() - owner.frameGeometry().center()).manhattanLength(), 4);
    EXPECT_EQ(QApplication::activeWindow(), &dialog);
}

TEST(FlatButtonKeyboard, TabReachesFlatButtonsAndEnterOrSpacePressThem)
{
    SampleDialog s;
    s.open();
    s.notes->setFocus();
    s.key(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), s.ok);
    s.key(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), s.cancel);
    s.key(Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), s.ok);

    // Held down, the key shows the pressed colour; released, the normal colour and one click.
    QTest::keyPress(s.ok, Qt::Key_Space);
    EXPECT_EQ(s.ok->currentColour(), colours::Gray);
    EXPECT_EQ(s.oks, 0);
    QTest::keyRelease(s.ok, Qt::Key_Space);
    EXPECT_EQ(s.ok->currentColour(), colours::Maroon);
    EXPECT_EQ(s.oks, 1);
    s.key(Qt::Key_Return);
    EXPECT_EQ(s.oks, 2);

    // A key held while the focus moves away presses nothing.
    QTest::keyPress(s.ok, Qt::Key_Space);
    s.cancel->setFocus();
    QTest::keyRelease(s.ok, Qt::Key_Space);
    EXPECT_EQ(s.oks, 2);
    EXPECT_EQ(s.ok->currentColour(), colours::Maroon);

    // The focus mark is drawn: the focused button looks different from the same button unfocused.
    s.ok->setFocus();
    const QImage focused = s.ok->grab().toImage();
    s.cancel->setFocus();
    const QImage unfocused = s.ok->grab().toImage();
    EXPECT_NE(focused, unfocused);

    // Disabled, it is passed over by Tab.
    s.ok->setEnabled(false);
    s.notes->setFocus();
    s.key(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), s.cancel);
}

TEST(QtPromptsOwner, MessageBoxBelongsToTheWindowThatRaisedItAndFocusReturns)
{
    QWidget mainWindow;
    mainWindow.resize(846, 629);
    mainWindow.show();
    SampleDialog s; // a dialog of its own, as the connection dialog is
    s.open();
    s.number->setFocus();

    QtPrompts prompts(&mainWindow, QStringLiteral("Vantor DALI Configurator"));
    QWidget* boxParent = nullptr;
    QString caption;
    prompts.setBoxRunner([&](QMessageBox& box) {
        boxParent = box.parentWidget();
        caption = box.windowTitle();
        box.setFocus(); // the box takes the focus while it is up
        return QMessageBox::Ok;
    });
    prompts.message(QStringLiteral("Неверно указан IP-адрес"));
    EXPECT_EQ(boxParent, &s.dialog);
    EXPECT_EQ(caption, QStringLiteral("Vantor DALI Configurator"));
    EXPECT_EQ(QApplication::focusWidget(), s.number);

    // With none of the program's windows active the box goes to the main window.
    s.dialog.hide();
    QApplication::setActiveWindow(nullptr);
    prompts.message(QStringLiteral("Соединение потеряно"));
    EXPECT_EQ(boxParent, &mainWindow);
}

TEST(QtPromptsButtons, StandardButtonsReadInRussianAndEscapeMeansNoOrCancel)
{
    QtPrompts prompts;
    QStringList texts;
    QMessageBox::StandardButton escape = QMessageBox::NoButton;
    QMessageBox::StandardButton answer = QMessageBox::NoButton;
    prompts.setBoxRunner([&](QMessageBox& box) {
        texts.clear();
        for (QAbstractButton* b : box.buttons())
            texts << b->text();
        texts.sort();
        escape = box.standardButton(box.escapeButton());
        return answer;
    });

    prompts.message(QStringLiteral("Готово"));
    EXPECT_EQ(texts, QStringList{QStringLiteral("OK")});

    answer = QMessageBox::Yes;
    EXPECT_TRUE(prompts.askYesNo({QStringLiteral("Перезагрузить шлюз?"), {}, PromptIcon::Question}));
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Да"), QStringLiteral("Нет")}));
    EXPECT_EQ(escape, QMessageBox::No);
    answer = QMessageBox::No;
    EXPECT_FALSE(prompts.askYesNo({QStringLiteral("Перезагрузить шлюз?"), {}, PromptIcon::Question}));

    answer = QMessageBox::Ok;
    EXPECT_TRUE(prompts.askOkCancel({QStringLiteral("Вы уверены, что хотите запустить сбор сети DALI?"), {}, PromptIcon::Question}));
    EXPECT_EQ(texts, (QStringList{QStringLiteral("OK"), QStringLiteral("Отмена")}));
    EXPECT_EQ(escape, QMessageBox::Cancel);
    answer = QMessageBox::Cancel;
    EXPECT_FALSE(prompts.askOkCancel({QStringLiteral("Вы уверены, что хотите запустить сбор сети DALI?"), {}, PromptIcon::Question}));
}

TEST(QtPromptsButtons, EnterPressesNoOrCancelWhenYesWouldChangeTheDevices)
{
    QtPrompts prompts;
    QMessageBox::StandardButton byDefault = QMessageBox::NoButton;
    prompts.setBoxRunner([&](QMessageBox& box) {
        byDefault = box.standardButton(box.defaultButton());
        return byDefault; // Enter
    });
    struct Case {
        bool okCancel;
        bool defaultNo;
        QMessageBox::StandardButton expected;
    };
    const Case cases[] = {
        {false, false, QMessageBox::Yes},
        {false, true, QMessageBox::No},
        {true, false, QMessageBox::Ok},
        {true, true, QMessageBox::Cancel},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.okCancel << c.defaultNo);
        const PromptMessage question{QStringLiteral("Вы уверены, что хотите осуществить перезагрузку?"),
                                     QStringLiteral("Предупреждение"), PromptIcon::Warning, c.defaultNo};
        const bool answer = c.okCancel ? prompts.askOkCancel(question) : prompts.askYesNo(question);
        EXPECT_EQ(byDefault, c.expected);
        EXPECT_EQ(answer, !c.defaultNo);
    }
}

TEST(QtPromptsCaption, ABoxWithAShortTextIsWideEnoughForItsCaption)
{
    QtPrompts prompts(nullptr, QStringLiteral("Vantor DALI Configurator"));
    int hint = 0;
    int needed = 0;
    prompts.setBoxRunner([&](QMessageBox& box) {
        hint = box.sizeHint().width();
        needed = captionFitWidth(&box);
        return QMessageBox::Ok;
    });
    prompts.message(QStringLiteral("Готово"));
    EXPECT_GT(needed, 110);
    EXPECT_GE(hint, needed);
}

TEST(RussianTranslations, ProgramLocaleIsRussian)
{
    const QLocale before;
    QTranslator* translator = useRussianLocale(*QCoreApplication::instance());
    ASSERT_NE(translator, nullptr);
    EXPECT_EQ(QLocale().language(), QLocale::Russian);
    EXPECT_EQ(QLocale().toString(QDate(2026, 12, 16), QStringLiteral("d MMMM")), QStringLiteral("16 декабря"));
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));
    // The file dialog's type column, which Qt's own catalogue leaves in English.
    EXPECT_EQ(QCoreApplication::translate("QAbstractFileIconProvider", "Folder"), QStringLiteral("Папка"));
    EXPECT_EQ(QCoreApplication::translate("QAbstractFileIconProvider", "%1 File").arg("txt"), QStringLiteral("Файл txt"));
    EXPECT_EQ(std::strtod("1.5", nullptr), 1.5); // the C library still reads numbers with a point
    QCoreApplication::removeTranslator(translator);
    delete translator;
    QLocale::setDefault(before);
}

TEST(RussianTranslations, QtStandardTextsReadInRussianOnceLoaded)
{
    QTranslator* translator = installRussianTranslations(*QCoreApplication::instance());
    ASSERT_NE(translator, nullptr) << "Qt's Russian translations are missing: run scripts/setup.sh";
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("Отмена"));
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "File &name:"), QStringLiteral("&Имя файла:"));
    QCoreApplication::removeTranslator(translator);
    delete translator;
}

TEST(QtPromptsPointer, BoxRaisedDuringAnOperationShowsTheNormalPointer)
{
    QtPrompts prompts;
    const QCursor* during = reinterpret_cast<const QCursor*>(1);
    prompts.setBoxRunner([&](QMessageBox&) {
        during = QApplication::overrideCursor();
        return QMessageBox::Ok;
    });
    {
        WaitCursor wait;
        prompts.message(QStringLiteral("Не удалось подключиться"));
        EXPECT_EQ(during, nullptr);
        ASSERT_NE(QApplication::overrideCursor(), nullptr);
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(SwitchableHints, FollowTheSettingInTheWindowAndTheDialogsItOwns)
{
    QWidget window;
    auto* button = new FlatButton(QStringLiteral("Обновить"), &window);
    Dialog dialog(&window, Qt::Tool);
    auto* edit = new QLineEdit(&dialog);
    auto* plain = new QLabel(QStringLiteral("Ответ"), &window);
    setHint(button, QStringLiteral("Обновить информацию о шлюзе"));
    setHint(edit, QStringLiteral("Номер команды"));
    plain->setToolTip(QStringLiteral("always"));
    EXPECT_EQ(button->toolTip(), QStringLiteral("Обновить информацию о шлюзе"));

    showHints(&window, false);
    EXPECT_TRUE(button->toolTip().isEmpty());
    EXPECT_TRUE(edit->toolTip().isEmpty());
    EXPECT_EQ(plain->toolTip(), QStringLiteral("always")); // only switchable hints are touched
    // A hint set while hints are off waits for them to be switched on.
    auto* late = new QLineEdit(&window);
    setHint(late, QStringLiteral("[0...15]"));
    EXPECT_TRUE(late->toolTip().isEmpty());

    showHints(&window, true);
    EXPECT_EQ(edit->toolTip(), QStringLiteral("Номер команды"));
    EXPECT_EQ(late->toolTip(), QStringLiteral("[0...15]"));
    EXPECT_EQ(hintOf(late), QStringLiteral("[0...15]"));
}

TEST(KeyboardContextMenu, MenuKeyAndShiftF10AskForTheMenuAtTheCurrentRow)
{
    QStringListModel model({QStringLiteral("A0"), QStringLiteral("A1"), QStringLiteral("A2")});
    QListView view;
    view.setModel(&model);
    view.setContextMenuPolicy(Qt::CustomContextMenu);
    openContextMenuFromKeyboard(&view);
    view.resize(200, 150);
    view.show();
    std::vector<QPoint> asked;
    QObject::connect(&view, &QWidget::customContextMenuRequested, [&](const QPoint& at) { asked.push_back(at); });

    // An empty selection asks at the top of the list.
    QTest::keyClick(&view, Qt::Key_Menu);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_TRUE(view.viewport()->rect().contains(asked[0]));

    const QModelIndex row = model.index(1, 0);
    view.setCurrentIndex(row);
    const QRect rowRect = view.visualRect(row);
    QTest::keyClick(&view, Qt::Key_Menu);
    QTest::keyClick(&view, Qt::Key_F10, Qt::ShiftModifier);
    // The window system's keyboard request (at the mouse pointer) is moved to the row as well.
    QContextMenuEvent fromSystem(QContextMenuEvent::Keyboard, QPoint(500, 500), view.mapToGlobal(QPoint(500, 500)));
    QApplication::sendEvent(&view, &fromSystem);
    ASSERT_EQ(asked.size(), 4u);
    for (std::size_t i = 1; i < asked.size(); ++i)
        EXPECT_TRUE(rowRect.contains(asked[i])) << i;

    // Other keys and plain F10 ask for nothing.
    QTest::keyClick(&view, Qt::Key_F10);
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(asked.size(), 4u);
}
