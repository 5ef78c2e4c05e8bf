/*
 * Tests RecordSplitter, which gathers incoming byte pieces and passes each record to a callback
 * when a carriage return ends it. Unfinished bytes wait in pending() for the next piece,
 * recordCount() counts each record passed on, pausing drops new bytes, and a run longer than
 * MaxRecordLength is passed on once as OverlongMarker.
 */
#include "core/monitor/RecordSplitter.h"

#include <gtest/gtest.h>

#include <QStringList>

namespace brisa::monitor {
namespace {

struct SplitCase {
    const char* name;
    std::vector<QByteArray> pieces;
    QStringList records;
    QByteArray pending;
};

// Feeds the pieces in order and collects the records as Latin-1, so each byte becomes one
// character.
QStringList feedAll(RecordSplitter& splitter, const std::vector<QByteArray>& pieces)
{
    QStringList records;
    for (const QByteArray& piece : pieces)
        splitter.feed(piece, [&](QByteArrayView r) { records.push_back(QString::fromLatin1(r)); });
    return records;
}

class RecordSplitterCases : public testing::TestWithParam<SplitCase> {};

TEST_P(RecordSplitterCases, CutsAtCarriageReturn)
{
    const SplitCase& c = GetParam();
    RecordSplitter splitter;
    EXPECT_EQ(feedAll(splitter, c.pieces), c.records);
    EXPECT_EQ(splitter.pending(), c.pending);
    EXPECT_EQ(splitter.recordCount(), static_cast<std::uint64_t>(c.records.size()));
}

// A line feed after the carriage return is not dropped but starts the next record, so CR LF input
// gives \nB and a final lone LF stays pending; two carriage returns in a row give two empty
// records.
INSTANTIATE_TEST_SUITE_P(
    Stream, RecordSplitterCases,
    testing::Values(
        SplitCase{"TwoPieces", {"OF", "F\r"}, {"OFF"}, ""},
        SplitCase{"CrLfKeepsLfAtStartOfNext", {"A\r\nB\r\n"}, {"A", "\nB"}, "\n"},
        SplitCase{"EmptyRecords", {"\r\r"}, {"", ""}, ""},
        SplitCase{"ManyInOnePiece", {"x1\rx2\rx3"}, {"x1", "x2"}, "x3"},
        SplitCase{"HighBytesAreCharacters", {QByteArray("\xC0\xFF\r", 3)}, {QString::fromLatin1("\xC0\xFF")}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordSplitter, PauseDropsBytesButKeepsRecordBegunBefore)
{
    RecordSplitter splitter;
    QStringList records;
    const auto sink = [&](QByteArrayView r) { records.push_back(QString::fromLatin1(r)); };
    splitter.feed("UP", sink);
    splitter.setPaused(true);
    // Bytes fed while paused are lost, carriage returns included, so no record is cut and UP stays
    // pending.
    splitter.feed("DOWN\rOFF\r", sink);
    EXPECT_TRUE(records.isEmpty());
    EXPECT_EQ(splitter.recordCount(), 0u);
    EXPECT_EQ(splitter.pending(), "UP");
    splitter.setPaused(false);
    // After resuming, the new bytes join the record begun before the pause.
    splitter.feed("X\r", sink);
    EXPECT_EQ(records, QStringList{"UPX"});
    EXPECT_EQ(splitter.recordCount(), 1u);
}

TEST(RecordSplitter, AnOverlongRunBecomesOneMarkedRecordAndIsDroppedUpToItsEnd)
{
    // A record of exactly MaxRecordLength bytes is accepted; one byte more makes it overlong.
    const QByteArray full(RecordSplitter::MaxRecordLength, 'a');
    const QString marker = QString::fromLatin1(RecordSplitter::OverlongMarker);
    struct Case {
        const char* name;
        std::vector<QByteArray> pieces;
        QStringList records;
        QByteArray pending;
    };
    // Nine thousand bytes with no end, in 1000-byte pieces: the marker is sent once and nothing
    // stays pending.
    const std::vector<QByteArray> nineThousand(9, QByteArray(1000, 'a'));
    std::vector<QByteArray> longThenMore = nineThousand;
    // tail\r ends the overlong run and is dropped with it; OK then splits as usual and U waits.
    longThenMore.push_back("tail\rOK\rU");
    const Case cases[] = {
        {"LongestRecordInOnePiece", {full + "\r"}, {QString::fromLatin1(full)}, ""},
        {"LongestRecordEndInNextPiece", {full, "\rX"}, {QString::fromLatin1(full)}, "X"},
        {"OneCharacterTooMany", {full + "b\rOK\r"}, {marker, "OK"}, ""},
        {"RunInPiecesWithoutEnd", nineThousand, {marker}, ""},
        {"RunThenRecords", longThenMore, {marker, "OK"}, "U"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordSplitter splitter;
        EXPECT_EQ(feedAll(splitter, c.pieces), c.records);
        EXPECT_EQ(splitter.pending(), c.pending);
        // The marker counts as a record.
        EXPECT_EQ(splitter.recordCount(), static_cast<std::uint64_t>(c.records.size()));
    }
}

} // namespace
} // namespace brisa::monitor
