// The window clock repaints the windows during a wait on the window thread, and runs nothing
// else there: no timer, no queued call (the operation that waits must never be re-entered).
#include "widgets/FlatButton.h"
#include "widgets/WindowClock.h"
#include "widgets/WinColours.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPaintEvent>
#include <QTest>
#include <QTimer>
#include <QWidget>


using namespace brisa;

namespace {

class CountingWidget final : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

} // namespace

TEST(WindowClock, RepaintsDuringAWaitAndRunsNothingElse)
{
    CountingWidget widget;
    widget.resize(50, 50);
    widget.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    QApplication::processEvents();
    const int before = widget.paints;

    bool timerRan = false;
    bool queuedCallRan = false;
    QTimer::singleShot(0, &widget, [&] { timerRan = true; });
    QMetaObject::invokeMethod(&widget, [&] { queuedCallRan = true; }, Qt::QueuedConnection);
    widget.update();

    WindowClock clock;
    clock.sleep(WindowClock::MinimumForRepaint);
    EXPECT_GT(widget.paints, before);
    EXPECT_FALSE(timerRan);
    EXPECT_FALSE(queuedCallRan);

    QApplication::processEvents();
    EXPECT_TRUE(queuedCallRan);
}

// Colour changes go through the palette: the indicator repaints itself without a re-polish.
TEST(ColourPanel, ShowsItsColourThroughThePalette)
{
    ColourPanel panel(QStringLiteral("1"));
    panel.setColour(colours::Connected);
    EXPECT_EQ(panel.palette().color(QPalette::Window), toQColor(colours::Connected));
    EXPECT_TRUE(panel.styleSheet().isEmpty());
    FlatButton button(QStringLiteral("Обновить"));
    button.setColours(colours::Maroon, colours::GrayText);
    EXPECT_EQ(button.palette().color(QPalette::Window), toQColor(colours::Maroon));
    // Disabled, it is drawn grey, whatever its colour; enabled again, it has its colour back.
    button.setEnabled(false);
    EXPECT_EQ(button.palette().color(QPalette::WindowText), QColor(0x80, 0x80, 0x80));
    const QColor fill = button.palette().color(QPalette::Window);
    EXPECT_EQ(fill, disabledFill(colours::Maroon));
    EXPECT_EQ(fill.red(), fill.green());
    EXPECT_EQ(fill.green(), fill.blue());
    EXPECT_GE(fill.red(), 200);
    button.setEnabled(true);
    EXPECT_EQ(button.palette().color(QPalette::Window), toQColor(colours::Maroon));
}
