// The decoded view, its filter bar and colours, the pause that keeps storing, the statistics
// panel and the paged "Журнал" window.
#include "core/monitor/DecodedTable.h"
#include "core/monitor/MonitorJournal.h"
#include "core/monitor/MonitorSession.h"
#include "core/monitor/MonitorSettings.h"
#include "core/monitor/MonitorTable.h"
#include "core/monitor/StreamSource.h"
#include "core/platform/Clock.h"
#include "core/platform/Prompts.h"
#include "monitor/BusStatisticsChart.h"
#include "monitor/DecodedPane.h"
#include "monitor/JournalDialog.h"
#include "monitor/MonitorWindow.h"
#include "monitor/TrafficFilterBar.h"

#include <gtest/gtest.h>

#include <QScreen>

#include <QBrush>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QSpinBox>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimeZone>

namespace brisa::monitor {
namespace {

class DecodedViewTest : public testing::Test {
protected:
    // Builds and shows the window. Its time source returns the fixture's `now`, so tests move time
    // by changing that field, and the journal writes into the temp dir.
    std::unique_ptr<MonitorWindow> start()
    {
        auto window = std::make_unique<MonitorWindow>(MonitorServices{
            prompts, clock, [this] { return now; }, opener, settingsFile, [] { return QStringList{}; }, dir.path()});
        window->show();
        return window;
    }
    // The decoded view's cells, row by row: "address|command|value|answer".
    static QStringList rows(MonitorWindow& window)
    {
        // Reads the view's model after filtering, so the rows follow the filter bar.
        QAbstractItemModel* model = window.decodedPane()->view()->model();
        QStringList list;
        for (int r = 0; r < model->rowCount(); ++r) {
            QStringList cells;
            for (int c = DecodedTable::AddressColumn; c <= DecodedTable::AnswerColumn; ++c)
                cells << model->index(r, c).data().toString();
            list << cells.join('|');
        }
        return list;
    }
    // Stages the bytes, publishes them to the table and decoded view, then publishes the journal,
    // so all of them reflect the bytes before the next check.
    static void feed(MonitorWindow& window, const QByteArray& bytes)
    {
        window.session().ingest(bytes);
        window.session().publishStaged();
        window.journal().publish();
    }

    QTemporaryDir dir;
    MonitorSettingsFile settingsFile{dir.filePath("mconfig.dat"), dir.filePath("fallback.dat")};
    RecordingPrompts prompts;
    ManualClock clock;
    SystemStreamOpener opener;
    // A fixed start time that tests advance by hand.
    QDateTime now{QDate(2026, 12, 16), QTime(14, 5, 9)};
};

TEST_F(DecodedViewTest, RecordsAreDecodedFilteredAndColoured)
{
    auto window = start();
    // Records are separated by \r. "XX" and "HELLO" are not hex frames.
    feed(*window, "07A1\rFE\r8505\rFF99\rXX\r0B99\r0B05\rHELLO\r06C8\r");
    // An answer gets its own row after its query. XX after a query becomes a collision answer. A
    // query followed by another frame is marked нет ответа. Text that is not a frame appears only
    // in the command column.
    EXPECT_EQ(rows(*window).join('\n').toStdString(),
              QStringList({"A3|QUERY MAX LEVEL||", "A3|QUERY MAX LEVEL||254", "G2|RECALL MAX LEVEL||",
                           "ALL|QUERY DEVICE TYPE||", "ALL|QUERY DEVICE TYPE||collision", "A5|QUERY DEVICE TYPE||нет ответа",
                           "A5|RECALL MAX LEVEL||", "|HELLO||", "A3|DAPC|200|"})
                  .join('\n')
                  .toStdString());
    // The record table is untouched: the records as they came.
    EXPECT_EQ(window->table().command(window->table().rowCount() - 1), "06C8");

    QAbstractItemModel* model = window->decodedPane()->view()->model();
    // Colour of a row's first cell, taken from BackgroundRole.
    const auto background = [&](int row) { return model->index(row, 0).data(Qt::BackgroundRole).value<QBrush>().color(); };
    EXPECT_EQ(background(1), QColor(0xD8, 0xF5, 0xD0));   // an answer
    EXPECT_EQ(background(4), QColor(0xFF, 0xC8, 0xC0));   // a collision
    EXPECT_EQ(background(5), QColor(0xFF, 0xF0, 0xB0));   // a query without answer
    // A plain frame row sets no background at all.
    EXPECT_FALSE(model->index(0, 0).data(Qt::BackgroundRole).isValid());

    TrafficFilterBar* bar = window->decodedPane()->filterBar();
    struct Step {
        std::function<void()> set;
        QStringList expected;
    };
    // The steps are cumulative: each changes the bar state left by the one before.
    const std::vector<Step> steps{
        {[&] { bar->addressBox()->setCurrentIndex(bar->addressBox()->findText("A3")); },
         {"A3|QUERY MAX LEVEL||", "A3|QUERY MAX LEVEL||254", "A3|DAPC|200|"}},
        {[&] { bar->groupBox()->setCurrentIndex(bar->groupBox()->findText("G2")); }, {"G2|RECALL MAX LEVEL||"}},
        {[&] {
             bar->groupBox()->setCurrentIndex(0);
             // With the group reset, answers only leaves the 254 reply and the collision.
             bar->answersBox()->setChecked(true);
         },
         {"A3|QUERY MAX LEVEL||254", "ALL|QUERY DEVICE TYPE||collision"}},
        {[&] { bar->collisionsBox()->setChecked(true); }, {"ALL|QUERY DEVICE TYPE||collision"}},
        {[&] {
             bar->answersBox()->setChecked(false);
             bar->collisionsBox()->setChecked(false);
             // The command filter ignores case: "recall" finds RECALL MAX LEVEL.
             bar->commandField()->setText("recall");
         },
         {"G2|RECALL MAX LEVEL||", "A5|RECALL MAX LEVEL||"}},
        {[&] {
             bar->commandField()->clear();
             // The search field matches record text, here the unparsed HELLO.
             bar->searchField()->setText("hel");
         },
         {"|HELLO||"}},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        steps[i].set();
        EXPECT_EQ(rows(*window).join('\n').toStdString(), steps[i].expected.join('\n').toStdString()) << "step " << i;
    }
    EXPECT_EQ(bar->addressBox()->currentIndex(), 0);   // choosing a group cleared the address

    // New records respect the filter in force.
    feed(*window, "FF00\rHELLO AGAIN\r");
    // The "hel" search is still set, so only HELLO AGAIN joins HELLO and FF00 stays hidden.
    EXPECT_EQ(rows(*window).size(), 2);
}

TEST_F(DecodedViewTest, QueryLeftWithoutAnswerOnAQuietLineIsMarked)
{
    auto window = start();
    feed(*window, "07A1\r"); // A3 QUERY MAX LEVEL, then nothing more on the line
    EXPECT_EQ(rows(*window), QStringList({"A3|QUERY MAX LEVEL||"}));
    // At half the quiet time the query stays unmarked.
    now = now.addMSecs(MonitorJournal::QuietQueryMs / 2);
    window->journal().closeQuietQuery();
    EXPECT_EQ(rows(*window), QStringList({"A3|QUERY MAX LEVEL||"})); // an answer may still come
    // By now 1.5 times the quiet time has passed since the query.
    now = now.addMSecs(MonitorJournal::QuietQueryMs);
    window->journal().closeQuietQuery();
    EXPECT_EQ(rows(*window), QStringList({"A3|QUERY MAX LEVEL||нет ответа"}));
    // The next frame shows the same query unanswered: it is marked once, and the frame is its own row.
    feed(*window, "8505\r");
    EXPECT_EQ(rows(*window), QStringList({"A3|QUERY MAX LEVEL||нет ответа", "G2|RECALL MAX LEVEL||"}));
    // An answer that comes in time is never overtaken by the mark.
    feed(*window, "07A1\rFE\r");
    now = now.addMSecs(MonitorJournal::QuietQueryMs * 2);
    window->journal().closeQuietQuery();
    // mid(2) skips the two earlier rows. The answered query gets no mark.
    EXPECT_EQ(rows(*window).mid(2), QStringList({"A3|QUERY MAX LEVEL||", "A3|QUERY MAX LEVEL||254"}));
}

TEST_F(DecodedViewTest, PauseKeepsStoringAndCounting)
{
    auto window = start();
    feed(*window, "0B05\r");
    const int tableRows = window->table().rowCount();
    window->togglePause();
    // Pausing appends one status row to the record table.
    const int pausedRows = window->table().rowCount();   // the status row "Монитор на паузе"
    EXPECT_EQ(pausedRows, tableRows + 1);
    // Three records arrive during the pause: two frames and one answer.
    feed(*window, "0B99\r06\rFF00\r");
    EXPECT_EQ(window->table().rowCount(), pausedRows);
    // The session and decoded view still hold only the record from before the pause.
    EXPECT_EQ(window->session().recordCount(), 1u);
    EXPECT_EQ(rows(*window).size(), 1);
    ASSERT_TRUE(window->journal().flush());
    // The journal kept storing: 1 record before plus 3 during the pause gives 4.
    EXPECT_EQ(window->journal().store().storedRecords(), 4);
    const qint64 second = toWallSeconds(now);
    // The paused traffic is counted too: 3 frames (0B05, 0B99, FF00) and 1 answer in the last 60
    // s.
    EXPECT_EQ(window->journal().statistics().total(second, 60).frames, 3);
    EXPECT_EQ(window->journal().statistics().total(second, 60).answers, 1);

    window->togglePause();
    feed(*window, "0BA0\r");
    EXPECT_EQ(rows(*window).size(), 2);
    EXPECT_EQ(window->session().recordCount(), 2u);

    // After resuming, 0BA0 is the fourth frame. All four share one second because `now` never
    // moved, so the chart's last point is 4.
    window->decodedPane()->refreshStatistics();
    // Three of the four frames went to A5.
    EXPECT_TRUE(window->decodedPane()->busiest()->text().contains("A5: 3")) << window->decodedPane()->busiest()->text().toStdString();
    const QList<QPointF> frames = window->decodedPane()->chart()->frames()->points();
    ASSERT_EQ(frames.size(), BusStatisticsChart::ShownSeconds);
    EXPECT_EQ(frames.back().y(), 4);
}

TEST_F(DecodedViewTest, JournalPagesExportsAndKeepsDays)
{
    auto window = start();
    QByteArray burst;
    // Record i carries command byte i % 256, written as four uppercase hex digits.
    for (int i = 0; i < 1200; ++i)
        burst += QByteArray::number(0x0B00 | (i % 256), 16).toUpper().rightJustified(4, '0') + '\r';
    feed(*window, burst);
    window->move(0, 0); // a journal centred over the smaller window would begin left of the screen
    window->openJournal();
    JournalDialog* journal = window->journalDialog();
    ASSERT_TRUE(journal->isVisible());
    const QRect screen = window->screen()->availableGeometry();
    EXPECT_GE(journal->x(), screen.left());
    EXPECT_GE(journal->y(), screen.top());
    // Pages hold 500 rows, so the 1200 records split into 500, 500 and 200.
    EXPECT_EQ(journal->page().rows().size(), 500u);
    EXPECT_EQ(journal->pageLabel()->text(), "Страница 1");
    journal->nextPage();
    journal->nextPage();
    EXPECT_EQ(journal->page().rows().size(), 200u);
    EXPECT_EQ(journal->pageLabel()->text(), "Страница 3");
    journal->nextPage();   // no page after the last
    EXPECT_EQ(journal->pageNumber(), 3);
    // Back to page 2, which starts at record 500.
    journal->previousPage();
    ASSERT_EQ(journal->page().rows().size(), 500u);
    EXPECT_EQ(journal->page().rows().front().event.raw, "0BF4");   // record 500 (500 % 256 = 244)

    journal->filterBar()->commandField()->setText("GO TO SCENE");
    // The filter applies from page 1 again.
    journal->showFirstPage();
    // 1200 / 256 = 4 full rounds of 16 scene commands gives 64. The partial round adds 16 more,
    // for 80 on one page.
    EXPECT_EQ(journal->page().rows().size(), 1200u / 256 * 16 + 16);   // 16 scenes in each of the 4.7 rounds

    const QString text = dir.filePath("scenes");
    // The queued path answers the next file dialog, and the export adds ".txt".
    prompts.files.push_back(text);
    journal->exportText();
    QFile file(text + ".txt");
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromLocal8Bit(file.readAll()).contains("Общее количество команд: 80\r\n"));
    ASSERT_FALSE(prompts.messages.empty());
    EXPECT_EQ(prompts.messages.back().text, "Записей сохранено в " + text + ".txt: 80");
    prompts.files.push_back(std::nullopt);   // a cancelled dialog writes nothing and says nothing
    const size_t said = prompts.messages.size();
    journal->exportCsv();
    EXPECT_EQ(prompts.messages.size(), said);

    // Retention goes to its own text file, so mconfig.dat keeps its ByteSize.
    journal->retentionField()->setValue(30);
    journal->saveRetention();
    QFile options(dir.filePath("mconfig-journal.txt"));
    ASSERT_TRUE(options.open(QIODevice::ReadOnly));
    EXPECT_EQ(options.readAll(), "retention-days 30\n");
    EXPECT_EQ(window->journal().retentionDays(), 30);
    // mconfig.dat keeps its 40 bytes.
    EXPECT_EQ(QFile(dir.filePath("mconfig.dat")).size(), MonitorSettings::ByteSize);
}

TEST_F(DecodedViewTest, FullJournalIsShownAndTheLiveViewGoesOn)
{
    // A journal that cannot be opened (its folder is a file): said in the pane, records still shown.
    QFile blocker(dir.filePath("blocked"));
    // A file sits where the journal folder should be, so the journal cannot open.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto window = std::make_unique<MonitorWindow>(MonitorServices{
        prompts, clock, [this] { return now; }, opener, settingsFile, [] { return QStringList{}; },
        dir.filePath("blocked")});
    window->show();
    EXPECT_FALSE(window->journal().problem().isEmpty());
    EXPECT_EQ(window->decodedPane()->journalState()->text(), window->journal().problem());
    feed(*window, "0B05\r");
    EXPECT_EQ(rows(*window).size(), 1);
    // Flush fails and the record counts as unwritten, without raising a message box.
    EXPECT_FALSE(window->journal().flush());
    EXPECT_EQ(window->journal().unwritten(), 1);
    EXPECT_TRUE(prompts.messages.empty());   // no box in the way of the live view
}

} // namespace
} // namespace brisa::monitor
