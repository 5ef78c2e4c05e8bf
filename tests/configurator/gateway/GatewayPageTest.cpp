/*
 * Tests the gateway settings page, its register view dialog and its device info dialog against a
 * fake gateway whose registers the tests set directly. The PageTest fixture builds the page on a
 * DaliChannel and a GatewayAdmin that share the fake gateway, the recording prompts and status
 * line, and the manual clock. It also seeds a register image before each test. Page operations are
 * queued and run in the background. Each test therefore starts one or more of them, waits with
 * waitForOperations, waitForTransparent or waitForWatch, and then checks widget texts, field
 * colours and the registers and log the fake recorded.
 */
#include "configurator/gateway/DeviceInfoDialog.h"
#include "configurator/gateway/GatewayPage.h"
#include "configurator/gateway/RegisterViewDialog.h"
#include "core/dali/DaliChannel.h"
#include "core/platform/Clock.h"
#include "core/platform/Prompts.h"
#include "core/platform/StatusLine.h"
#include "widgets/FlatButton.h"
#include "widgets/Hints.h"

#include "../../core/dali/FakeGateway.h"

#include <QComboBox>
#include <QFontInfo>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

using namespace brisa;
using brisa::test::FakeGateway;

namespace {
// Members are constructed in declaration order, so the fake gateway and the recording doubles must
// come before main, admin and page, which are built from them; page is last because it needs both
// admin and main.
struct PageTest : ::testing::Test {
    FakeGateway gw;
    RecordingStatusLine status;
    RecordingPrompts prompts;
    ManualClock clock;
    EmptyOfflineStore store;
    DaliChannel main{gw, prompts, store, [] { return 3; }};
    gateway::GatewayAdmin admin{gw, status, prompts, clock};
    GatewayPage page{admin, main, prompts};

    void SetUp() override
    {
        const std::map<std::uint8_t, std::uint16_t> regs{
            {0, 0x0201}, {1, 3},       {2, 0x0104}, {4, 0x001A}, {5, 0x2B3C}, {6, 0x4D5E}, {7, 0xC0A8},
            {8, 0x0105}, {9, 0xFFFF},  {10, 0xFF00}, {11, 0xC0A8}, {12, 0x0101}, {14, 7},   {15, 4999},
            {16, 5000},  {18, 1},      {19, 0x0C}, {20, 8},     {21, 2},     {22, 1},     {23, 0},   {27, 1}};
        for (const auto& [r, v] : regs)
            gw.registers[r] = v;
    }
    // Finds a page widget by object name. A missing name is reported without stopping the test,
    // and the null pointer is still returned to the caller.
    template <typename T>
    T* child(const char* name)
    {
        auto* w = page.findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QString text(const char* name) { return child<QLabel>(name)->text(); }

    // The page's operations run in the background: each of these waits for its end and says
    // whether the image was read.
    bool refreshed()
    {
        // Starts false, so a read whose callback reports no valid image leaves refreshed()
        // returning false.
        bool read = false;
        page.refreshGatewayInfo([&](bool valid) { read = valid; });
        page.waitForOperations();
        return read;
    }
    bool readTcp()
    {
        bool read = false;
        page.readTcpSettings([&](bool valid) { read = valid; });
        page.waitForOperations();
        return read;
    }
    bool readRtu()
    {
        bool read = false;
        page.readRtuSettings([&](bool valid) { read = valid; });
        page.waitForOperations();
        return read;
    }
};
} // namespace

// Checks what the page shows before any register is read: its own IP, port and RTU defaults, an
// all-zero MAC, the no-data transparent status, and the bus fault timer already running.
TEST_F(PageTest, DefaultsBeforeAnyRead)
{
    EXPECT_EQ(child<QLineEdit>("eNewIP3")->text(), "192");
    EXPECT_EQ(child<QLineEdit>("eNewIP0")->text(), "100");
    EXPECT_EQ(child<QLineEdit>("eMainGW0")->text(), "1");
    EXPECT_EQ(child<QLineEdit>("eGWPort")->text(), "502");
    EXPECT_EQ(child<QLineEdit>("eMonPort")->text(), "5000");
    EXPECT_EQ(child<QLineEdit>("eRTUAddr")->text(), "21");
    EXPECT_EQ(child<QComboBox>("cbRTUBaudRate")->currentText(), "19200");
    EXPECT_EQ(text("lMAC"), "00:00:00:00:00:00");
    EXPECT_EQ(text("lDALIDirStatus"), QString::fromUtf8("Нет данных"));
    EXPECT_EQ(child<QLineEdit>("eDirDALICmd")->text(), "65285");
    // The bus fault watch is driven by a one-second timer that is started when the page is built,
    // not by a read.
    EXPECT_EQ(page.busFaultTimer().interval(), 1000);
    EXPECT_TRUE(page.busFaultTimer().isActive());
}

TEST_F(PageTest, RefreshShowsTheInformation)
{
    // ASSERT stops the test here when the image was not read, so the label checks below only run
    // against a real read.
    ASSERT_TRUE(refreshed());
    EXPECT_EQ(text("lSWver"), "v1.4");
    EXPECT_EQ(text("lHWver"), "v3");
    EXPECT_EQ(text("lMAC"), "00:1A:2B:3C:4D:5E");
    EXPECT_EQ(text("lIPcur"), "192.168.1.5");
    EXPECT_EQ(text("lBaudrate"), "38400");
    EXPECT_EQ(text("lParity"), QString::fromUtf8("Нечетн."));
    EXPECT_EQ(text("lStopBits"), "2");
    EXPECT_EQ(text("lMonMode"), QString::fromUtf8("Простой"));
    EXPECT_EQ(text("lFMRPort1"), "--");
    EXPECT_EQ(text("lFMRPort2"), "5001");
    // Register 27 = 1 is shown as closed, both in the button text and in the Maroon colour.
    EXPECT_EQ(child<FlatButton>("bRelay1")->text(), QString::fromUtf8("Замкнуто"));
    EXPECT_EQ(child<FlatButton>("bRelay1")->normalColour(), colours::Maroon);
    EXPECT_EQ(child<FlatButton>("bRelay2")->text(), QString::fromUtf8("Разомкнуто"));
}

TEST_F(PageTest, ReadFillsTheFieldsGreenThenWhite)
{
    // Asked for together: the second runs after the first.
    page.readTcpSettings();
    // Both reads are queued without waiting in between, and a single waitForOperations covers the
    // two of them.
    page.readRtuSettings();
    page.waitForOperations();
    auto* port = child<QLineEdit>("eGWPort");
    EXPECT_EQ(port->text(), "4999");
    EXPECT_EQ(child<QLineEdit>("eNewIP0")->text(), "5");
    EXPECT_TRUE(child<QRadioButton>("rbMonMode2")->isChecked());
    EXPECT_EQ(child<QComboBox>("cbRTUParity")->currentIndex(), 2);
    // Freshly read fields turn MoneyGreen, and the TCP colour timer is started to turn them back
    // after one second.
    EXPECT_EQ(page.fieldColour(port), colours::MoneyGreen);
    EXPECT_TRUE(page.tcpColourTimer().isActive());
    EXPECT_EQ(page.tcpColourTimer().interval(), 1000);
    // Only the TCP fields go back to white. The RTU parity box keeps its green, because its colour
    // is reset separately.
    page.resetTcpColour(); // what the timer does
    EXPECT_EQ(page.fieldColour(port), colours::White);
    EXPECT_EQ(page.fieldColour(child<QComboBox>("cbRTUParity")), colours::MoneyGreen);
}

TEST_F(PageTest, TypingChecksAndMarksEdited)
{
    // Typing "300" into a mask octet is cut to the top of its range, 255. The box is marked as
    // edited in pink and the range message is prompted; the unit ID does the same with 64 and 63.
    auto* octet = child<QLineEdit>("eMask1");
    octet->clear();
    QTest::keyClicks(octet, "300");
    EXPECT_EQ(octet->text(), "255");
    EXPECT_EQ(page.fieldColour(octet), colours::EditedPink);
    ASSERT_FALSE(prompts.messages.empty());
    EXPECT_EQ(prompts.messages.back().text, QString::fromUtf8("Введите корректное значение: 0...255"));
    auto* unit = child<QLineEdit>("eSlaveID");
    unit->clear();
    QTest::keyClicks(unit, "64");
    EXPECT_EQ(unit->text(), "63");
    EXPECT_EQ(prompts.messages.back().text, QString::fromUtf8("Введите корректное значение: 0...63"));
}

TEST_F(PageTest, ResetChangesOnlyTheFields)
{
    // Resetting only refills the boxes. count(true, r) counts the writes to register r, so a zero
    // sum means that none of registers 7, 17 or 19 was written.
    page.resetTcpFields();
    page.resetRtuFields();
    page.waitForOperations();
    EXPECT_EQ(gw.count(true, 7) + gw.count(true, 17) + gw.count(true, 19), 0);
    EXPECT_EQ(child<QLineEdit>("eNewIP3")->text(), "10");
    EXPECT_EQ(child<QLineEdit>("eMainGW0")->text(), "0");
    EXPECT_EQ(page.fieldColour(child<QLineEdit>("eNewIP3")), colours::EditedPink);
    EXPECT_EQ(child<QComboBox>("cbRTUBaudRate")->currentIndex(), 6);
}

TEST_F(PageTest, SaveWritesTheFieldsAndTurnsThemWhite)
{
    int flashes = 0;
    // Counts the page's requests to flash the reset button, which come only after a completed
    // save.
    QObject::connect(&page, &GatewayPage::resetButtonFlashRequested, [&] { ++flashes; });
    page.resetTcpFields();
    // The save is queued behind the reset, so nothing has run yet and no flash has been requested
    // before the wait.
    page.saveTcpSettings(); // runs after the reset's refresh
    EXPECT_EQ(flashes, 0);
    page.waitForOperations();
    // After the wait, the reset fields are in the gateway: registers 7, 8 and 17 hold them, the
    // fields are white again and exactly one flash was requested.
    EXPECT_EQ(gw.registers[7], 0x0A00);
    EXPECT_EQ(gw.registers[8], 0x0601);
    EXPECT_EQ(gw.registers[17], 1);
    EXPECT_EQ(page.fieldColour(child<QLineEdit>("eNewIP3")), colours::White);
    EXPECT_EQ(flashes, 1);

    // An empty port fails the check before anything is queued. The log stays empty even without a
    // wait, and a warning is prompted.
    child<QLineEdit>("eGWPort")->setText("");
    gw.log.clear();
    page.saveTcpSettings();
    EXPECT_TRUE(gw.log.empty());
    EXPECT_EQ(prompts.messages.back().icon, PromptIcon::Warning);
}

TEST_F(PageTest, RelaysSwitchInTheBackgroundFromTheStateReadWhenTheirTurnComes)
{
    // Each toggle reads the relay state when its turn in the queue comes, not when it is asked
    // for. Relay 1 therefore goes closed, open, closed, with two writes to register 27 ending at
    // 1, while relay 2 goes from open to closed through register 28.
    ASSERT_TRUE(refreshed()); // relay 1 closed, relay 2 open
    page.toggleRelay(1);
    page.toggleRelay(1); // asked again before the first ended: toggles back from the new state
    page.toggleRelay(2);
    page.waitForOperations();
    EXPECT_EQ(gw.registers[27], 1);
    EXPECT_EQ(gw.registers[28], 1);
    EXPECT_EQ(gw.count(true, 27), 2);
    EXPECT_EQ(child<FlatButton>("bRelay1")->text(), QString::fromUtf8("Замкнуто"));
    EXPECT_EQ(child<FlatButton>("bRelay2")->text(), QString::fromUtf8("Замкнуто"));
}

TEST_F(PageTest, TransparentModeShowsStateAndAnswer)
{
    // Register 24 is shown as the transparent status and register 26 as the reply. The default
    // command 65285 goes out as 0xFF05 in register 25.
    gw.registers[24] = 3;
    gw.registers[26] = 17;
    page.sendTransparent();
    EXPECT_TRUE(main.IsBusy()); // the frame goes out in the background under the operation lock
    page.waitForTransparent();
    EXPECT_FALSE(main.IsBusy());
    EXPECT_EQ(gw.registers[25], 0xFF05);
    EXPECT_EQ(text("lDALIDirStatus"), "3");
    EXPECT_EQ(text("lDALIDirReply"), "17");
    // 70000 does not fit in 16 bits, so nothing is sent and the last reply stays on screen.
    child<QLineEdit>("eDirDALICmd")->setText("70000");
    gw.log.clear();
    page.sendTransparent();
    EXPECT_TRUE(gw.log.empty());
    EXPECT_EQ(text("lDALIDirReply"), "17");

    // While another job holds the bus nothing is sent.
    child<QLineEdit>("eDirDALICmd")->setText("65285");
    // SetBusy stands for another job holding the bus. The transparent send then skips the gateway
    // entirely, and the log stays empty.
    main.SetBusy();
    page.sendTransparent();
    page.waitForTransparent();
    EXPECT_TRUE(gw.log.empty());
    main.ClearBusy();

    // A failed read of the reply state is no state: the last state really read is shown.
    gw.registers[24] = 1;
    // Five failing reads of register 24 are queued on the fake, and both labels then fall back to
    // the no-data text.
    gw.failNextReadsOf[24] = 5;
    page.sendTransparent();
    page.waitForTransparent();
    EXPECT_EQ(text("lDALIDirStatus"), QString::fromUtf8("Нет данных"));
    EXPECT_EQ(text("lDALIDirReply"), QString::fromUtf8("Нет данных"));
}

TEST_F(PageTest, BusFaultWatchLooksInTheBackgroundAndKeepsTheFlagWhenTheReadFails)
{
    // Runs one background watch, waits for it, and returns the channel's shared busFault flag.
    const auto look = [this] {
        page.watchBusFault();
        page.waitForWatch();
        return main.flags().busFault.load();
    };
    // A nonzero register 29 raises the flag and puts the bus fault text on the status line.
    gw.registers[29] = 1;
    EXPECT_TRUE(look());
    EXPECT_EQ(status.lastText(), QString::fromUtf8(gateway::texts::BusFault));

    gw.registers[29] = 0;
    // With register 29 unreadable, the flag keeps its earlier true value even though the register
    // now holds 0.
    gw.failingReads.insert(29);
    EXPECT_TRUE(look()); // an unread register is no news about the bus

    gw.failingReads.clear();
    // While the bus is busy the watch reads nothing, so the flag stays true. Once the bus is free,
    // the value 0 is read and the flag clears.
    main.SetBusy(); // another job has the bus: no look at all
    gw.log.clear();
    EXPECT_TRUE(look());
    EXPECT_TRUE(gw.log.empty());
    main.ClearBusy();
    EXPECT_FALSE(look());
}

TEST_F(PageTest, RebootDropsTheConnectionAfterYes)
{
    int drops = 0;
    page.setDropConnection([&] { ++drops; });
    // Queues a yes answer for the confirmation prompt. Without it, no reboot write or drop is
    // expected.
    prompts.answers.push_back(true);
    page.rebootGateway();
    // The reboot is written synchronously, with the value 85 in register 32, and then the
    // drop-connection callback runs once.
    EXPECT_EQ(gw.registers[32], 85);
    EXPECT_EQ(drops, 1);
}

TEST_F(PageTest, RegisterButtonIsOutOfSightWhilePressedThenOpensTheView)
{
    auto* image5 = child<FlatButton>("Image5");
    ASSERT_NE(image5, nullptr);
    EXPECT_EQ(image5->toolTip(), QString::fromUtf8("Состояние регистров  шлюза"));
    QSignalSpy opened(&page, &GatewayPage::registerViewRequested);

    // Pressing hides the button with a zero-opacity effect and emits nothing yet. The view is
    // requested only on release, which also removes the effect.
    QTest::mousePress(image5, Qt::LeftButton);
    const auto* effect = qobject_cast<QGraphicsOpacityEffect*>(image5->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    EXPECT_EQ(effect->opacity(), 0.0);
    EXPECT_EQ(opened.count(), 0);

    QTest::mouseRelease(image5, Qt::LeftButton);
    EXPECT_EQ(image5->graphicsEffect(), nullptr);
    EXPECT_EQ(opened.count(), 1);
}

TEST_F(PageTest, HeadingSubHeadingsReadOnlyFieldAndSwitchableHints)
{
    QLabel* heading = child<QLabel>("lGWName");
    EXPECT_EQ(heading->text(), QString::fromUtf8("Настройка шлюза Vantor-GW"));
    const QLabel* fieldLabel = nullptr;
    const QLabel* sub = nullptr;
    for (const QLabel* l : page.findChildren<QLabel*>()) {
        if (l->text() == QString::fromUtf8("Версия ПО:"))
            fieldLabel = l;
        if (l->text() == QStringLiteral("Modbus TCP"))
            sub = l;
    }
    ASSERT_NE(fieldLabel, nullptr);
    ASSERT_NE(sub, nullptr);
    // The heading's pixel size must exceed the field labels' by more than 4, and the sub-headings
    // are bold while the field labels are not.
    EXPECT_GT(QFontInfo(heading->font()).pixelSize(), QFontInfo(fieldLabel->font()).pixelSize() + 4);
    EXPECT_TRUE(sub->font().bold());
    EXPECT_FALSE(fieldLabel->font().bold());

    // The answer delay cannot be edited and looks it: grey text, through every state colour.
    auto* delay = child<QLineEdit>("eRTUDelay");
    // The read-only delay box keeps its grey text rule through the read colouring, while the
    // editable address box has no colour rule.
    EXPECT_TRUE(delay->isReadOnly());
    EXPECT_TRUE(delay->styleSheet().contains(" color:")) << delay->styleSheet().toStdString();
    ASSERT_TRUE(readRtu());
    EXPECT_TRUE(delay->styleSheet().contains(" color:")) << delay->styleSheet().toStdString();
    EXPECT_FALSE(child<QLineEdit>("eRTUAddr")->styleSheet().contains(" color:"));

    // The page's hints are switched with the others.
    auto* update = child<FlatButton>("bUpdate");
    EXPECT_EQ(update->toolTip(), QString::fromUtf8("Обновить информацию о шлюзе"));
    // showHints(&page, false) empties the tooltips of the page's buttons and boxes, and true
    // brings them back.
    showHints(&page, false);
    EXPECT_TRUE(update->toolTip().isEmpty());
    EXPECT_TRUE(child<QLineEdit>("eDirDALICmd")->toolTip().isEmpty());
    showHints(&page, true);
    EXPECT_FALSE(child<QRadioButton>("rbMonMode1")->toolTip().isEmpty());
}

// The grid lays out register r at row r % 16, with its number in column 2·(r / 16) and its value
// in the next column. For example, 63 sits at row 15, with the number in column 6 and the value in
// column 7, and 20 sits at row 4, column 3. cellWrites counts the cells rewritten during the
// current showing.
TEST(RegisterView, ReadsInTheBackgroundAndRewritesOnlyChangedCells)
{
    FakeGateway gw;
    gw.registers[5] = 42;
    gw.registers[63] = 7;
    RegisterViewDialog view(gw);
    view.show();
    view.waitForRead();
    EXPECT_EQ(view.grid()->item(5, 1)->text(), "42");
    EXPECT_EQ(view.grid()->item(15, 7)->text(), "7");
    EXPECT_EQ(view.grid()->item(15, 6)->text(), "63");
    // The first read writes all 64 value cells, and the view then polls every 250 ms.
    EXPECT_EQ(view.cellWrites(), 64);
    EXPECT_EQ(view.timer().interval(), 250);
    EXPECT_TRUE(view.timer().isActive());

    gw.registers[20] = 9;
    view.tick();
    view.waitForRead();
    // Only register 20 changed, so the tick rewrites just one cell and the count goes from 64 to
    // 65.
    EXPECT_EQ(view.cellWrites(), 65);
    EXPECT_EQ(view.grid()->item(4, 3)->text(), "9");
    gw.failImage = true; // link down: the table keeps what this showing read
    view.tick();
    view.waitForRead();
    // A failed read writes nothing and keeps the values already shown, and closing the view stops
    // its polling timer.
    EXPECT_EQ(view.cellWrites(), 65);
    view.close();
    EXPECT_FALSE(view.timer().isActive());

    // Shown again with the link down: the earlier image is no value now.
    view.show();
    view.waitForRead();
    EXPECT_EQ(view.grid()->item(5, 1)->text(), "--");
    EXPECT_EQ(view.grid()->item(4, 3)->text(), "--");
    EXPECT_EQ(view.cellWrites(), 0);
    gw.failImage = false;
    view.tick();
    view.waitForRead();
    EXPECT_EQ(view.grid()->item(5, 1)->text(), "42");
    EXPECT_EQ(view.cellWrites(), 64);
    view.close();
}

TEST(DeviceInfo, NamesTheDevice)
{
    FakeGateway gw;
    int refreshes = 0;
    // The refresh callback reads the image and calls done. fill runs it once per call, before
    // naming the device from registers 0 to 2.
    DeviceInfoDialog box(gw, [&](const std::function<void()>& done) {
        gw.readRegisterImage();
        ++refreshes;
        done();
    });
    gw.registers[0] = 0x0301;
    gw.registers[1] = 2;
    gw.registers[2] = 0x0203;
    box.fill();
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(box.typeLine()->text(), QString::fromUtf8("Программатор"));
    EXPECT_EQ(box.nameLine()->text(), "DALI-USB");
    EXPECT_EQ(box.firmwareLine()->text(), "v2.3");
    EXPECT_EQ(box.boardLine()->text(), "v2");
    // Device type 61 switches the box to the offline editor names and hides the firmware line.
    gw.deviceType_ = 61;
    box.fill();
    EXPECT_EQ(box.typeLine()->text(), QString::fromUtf8("Оффлайн"));
    EXPECT_EQ(box.nameLine()->text(), QString::fromUtf8("редактор"));
    EXPECT_TRUE(box.firmwareLine()->isHidden());
}

TEST_F(PageTest, AFailedReadLeavesFieldsAndLabelsAsTheyWere)
{
    // Never read: the fields keep the page's own values and are not shown as read.
    gw.failImage = true;
    // With every image read failing, both reads report false. The fields keep the page's defaults
    // in white, the colour timer stays off, and the status line shows the read error.
    EXPECT_FALSE(readTcp());
    EXPECT_FALSE(readRtu());
    auto* port = child<QLineEdit>("eGWPort");
    auto* ip = child<QLineEdit>("eNewIP3");
    EXPECT_EQ(port->text(), "502");
    EXPECT_EQ(ip->text(), "192");
    EXPECT_EQ(child<QLineEdit>("eRTUAddr")->text(), "21");
    EXPECT_EQ(page.fieldColour(port), colours::White);
    EXPECT_EQ(page.fieldColour(child<QLineEdit>("eRTUAddr")), colours::White);
    EXPECT_FALSE(page.tcpColourTimer().isActive());
    EXPECT_EQ(text("lMAC"), "00:00:00:00:00:00");
    EXPECT_EQ(status.entries.back().text, QString::fromUtf8("Ошибка чтения! Не удалось обновить сведения о шлюзе"));

    // Read once, then the gateway goes silent: what was read stays, edits stay pink, and the
    // refresh does not claim success.
    gw.failImage = false;
    ASSERT_TRUE(readTcp());
    page.resetTcpColour();
    port->setText("6000");
    // setText does not emit textEdited, because Qt emits it only for user edits. The signal is
    // emitted here by hand so that the page marks the port as edited.
    emit port->textEdited("6000");
    gw.failImage = true;
    // Register 8 is changed while reads fail, and the unchanged "5" in eNewIP0 below shows that a
    // failed read applies nothing from the image.
    gw.registers[8] = 0x0909;
    EXPECT_FALSE(readTcp());
    EXPECT_FALSE(refreshed());
    EXPECT_EQ(port->text(), "6000");
    EXPECT_EQ(page.fieldColour(port), colours::EditedPink);
    EXPECT_EQ(child<QLineEdit>("eNewIP0")->text(), "5");
    EXPECT_EQ(text("lIPcur"), "192.168.1.5");
    EXPECT_NE(status.lastText(), QString::fromUtf8("Данные о шлюзе обновлены"));
}
