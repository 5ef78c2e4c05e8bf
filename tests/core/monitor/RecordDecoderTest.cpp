/*
 * Checks RecordDecoder, which turns one monitor record into a BusEvent, on both record forms: the
 * simple form of hex digits and the full form of spelled-out text. Cases run through read(), which
 * keeps one decoder for the whole run, so a query is matched with the answer after it, an enable
 * can carry a device type to the following command, and a frame can mark the query before it as
 * unanswered. The last test renders the same traffic with the simulator's formatter in both modes
 * and requires equal events once raw text and source are blanked.
 */
#include "core/monitor/RecordDecoder.h"

#include "simulator/MonitorFormat.h"

#include <gtest/gtest.h>

#include "core/dali/CommandFacts.h"

#include <QStringList>

namespace brisa::monitor {
namespace {

bool expectsAnswer(int c)
{
    // Command numbers without facts count as getting no answer.
    const dali::CommandFacts* facts = dali::commandFacts(c);
    return facts && facts->answer != dali::AnswerKind::None;
}

// What a run of records reads as: the decoded text of each, with the marks that matter.
QStringList read(const QStringList& records)
{
    RecordDecoder decoder;
    QStringList lines;
    for (const QString& r : records) {
        const BusEvent e = decoder.decode(r, 0);
        QString line = describe(e);
        // Answers and collisions name the query they answer or say they had none; targetText of a
        // special command is empty, which gives the double space in [to  COMPARE].
        if (e.kind == EventKind::Answer || e.kind == EventKind::Collision)
            line += e.orphanAnswer ? QStringLiteral(" [no query]")
                                   : QStringLiteral(" [to %1 %2]").arg(targetText(e.target), commandName(e.command));
        if (e.query)
            line += QStringLiteral(" [query]");
        if (e.closesUnanswered)
            line += QStringLiteral(" [previous unanswered]");
        // Undecoded events show their raw text so a case can check it was kept unchanged.
        if (e.kind == EventKind::Undecoded)
            line += QStringLiteral(" [") + e.raw + QLatin1Char(']');
        lines << line;
    }
    return lines;
}

// name labels the test instance; read holds the expected line for each record, in order.
struct DecodeCase {
    const char* name;
    QStringList records;
    QStringList read;
};

class DecoderCases : public testing::TestWithParam<DecodeCase> {};

// In the simple form four hex digits are a forward frame, address byte then command byte, two
// digits are an answer byte, and XX in either case is a collision. For example, 07A1 has an odd
// address byte, so it is a command to short address 7 >> 1 = 3, and 0xA1 is QUERY MAX LEVEL; 06C8
// has an even address byte, so it is DAPC 200.
TEST_P(DecoderCases, ReadsRecords)
{
    // Lines are joined and compared as one string so a failure prints the whole run side by side.
    EXPECT_EQ(read(GetParam().records).join('\n').toStdString(), GetParam().read.join('\n').toStdString());
}

// In QueryWithoutAnswer any new frame after an unanswered query carries the unanswered mark. In
// DeviceTypeCommands a repeated DT8 query reads as plain COMMAND 250 and marks the first one
// unanswered, while in SentTwice an identical repeat of a non-query keeps DT6 and only a third
// copy reads plain. Undecodable records leave a pending query in place, so the final FE still
// answers A5.
INSTANTIATE_TEST_SUITE_P(
    Simple, DecoderCases,
    testing::Values(
        DecodeCase{"QueryAndAnswer", {"07A1", "FE"}, {"A3 QUERY MAX LEVEL [query]", "answer 254 [to A3 QUERY MAX LEVEL]"}},
        DecodeCase{"GroupBroadcastDapcDtr",
                   {"8505", "FF00", "06C8", "A3C8", "FE05", "FFFF"},
                   {"G2 RECALL MAX LEVEL", "ALL OFF", "A3 DAPC 200", "DTR0 200", "ALL DAPC 5",
                    "ALL QUERY EXTENDED VERSION NUMBER [query]"}},
        DecodeCase{"SceneGroupAndStoreFamilies",
                   {"0B13", "0B2A", "0B2A", "0B4F", "0B62", "0B7F", "0BBF", "0BC1"},
                   {"A5 GO TO SCENE 3", "A5 STORE DTR AS MAX LEVEL", "A5 STORE DTR AS MAX LEVEL",
                    "A5 STORE DTR AS SCENE 15", "A5 ADD TO GROUP 2", "A5 REMOVE FROM GROUP 15",
                    "A5 QUERY SCENE LEVEL 15 [query]", "A5 QUERY GROUPS 8-15 [query] [previous unanswered]"}},
        DecodeCase{"Collision", {"FF99", "XX"}, {"ALL QUERY DEVICE TYPE [query]", "answer collision [to ALL QUERY DEVICE TYPE]"}},
        DecodeCase{"AnswerWithoutQuery", {"12", "0B05", "xx"}, {"answer 18 [no query]", "A5 RECALL MAX LEVEL", "answer collision [no query]"}},
        DecodeCase{"QueryWithoutAnswer", {"0B99", "0B05", "0B99", "0BA0", "00"},
                   {"A5 QUERY DEVICE TYPE [query]", "A5 RECALL MAX LEVEL [previous unanswered]",
                    "A5 QUERY DEVICE TYPE [query]", "A5 QUERY ACTUAL LEVEL [query] [previous unanswered]",
                    "answer 0 [to A5 QUERY ACTUAL LEVEL]"}},
        DecodeCase{"DeviceTypeCommands",
                   {"C106", "01EE", "00", "C108", "01FA", "01FA"},
                   {"ENABLE DEVICE TYPE 6", "A0 DT6 QUERY DIMMING CURVE [query]", "answer 0 [to A0 DT6 QUERY DIMMING CURVE]",
                    "ENABLE DEVICE TYPE 8", "A0 DT8 QUERY COLOUR VALUE [query]",
                    "A0 COMMAND 250 [previous unanswered]"}},
        DecodeCase{"SentTwiceKeepsDeviceType",
                   {"C106", "01E3", "01E3", "01E3"},
                   {"ENABLE DEVICE TYPE 6", "A0 DT6 SELECT DIMMING CURVE", "A0 DT6 SELECT DIMMING CURVE", "A0 COMMAND 227"}},
        DecodeCase{"DeviceTypeWithoutNamesAndSpecials",
                   {"C104", "01E1", "A500", "A500", "A9FF", "FF", "BB00", "0B", "AD00"},
                   {"ENABLE DEVICE TYPE 4", "A0 DT4 COMMAND 225", "INITIALISE 0", "INITIALISE 0",
                    "COMPARE 255 [query]", "answer 255 [to  COMPARE]", "QUERY SHORT ADDRESS 0 [query]",
                    "answer 11 [to  QUERY SHORT ADDRESS]", "PING 0"}},
        DecodeCase{"UndecodableKeptAsItCame",
                   {"0BA1", "HELLO", "0G12", "CB00", "12345", "", "  ", "FE"},
                   {"A5 QUERY MAX LEVEL [query]", "undecoded [HELLO]", "undecoded [0G12]", "undecoded [CB00]",
                    "undecoded [12345]", "undecoded []", "undecoded [  ]", "answer 254 [to A5 QUERY MAX LEVEL]"}},
        DecodeCase{"CrLfLineEnds", {"\n0BA1", "\nFE"}, {"A5 QUERY MAX LEVEL [query]", "answer 254 [to A5 QUERY MAX LEVEL]"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Full records start with REG25 or SEARCH for forward frames and ANSWER for answers. SET MAX LEVEL
// reads as STORE DTR AS MAX LEVEL, and once the collision answer has taken the query, the next
// answer has none. An unknown name, address A99, DAPC 300, a reserved frame, a non-numeric answer,
// a bare prefix and an unknown DT6 command are all left undecoded with their text.
INSTANTIATE_TEST_SUITE_P(
    Full, DecoderCases,
    testing::Values(
        DecodeCase{"QueryAndAnswer", {"REG25 A3 QUERY MAX LEVEL", "ANSWER A3 254 (0xFE)"},
                   {"A3 QUERY MAX LEVEL [query]", "answer 254 [to A3 QUERY MAX LEVEL]"}},
        DecodeCase{"Families",
                   {"REG25 G2 RECALL MAX LEVEL", "REG25 ALL OFF", "REG25 A3 DAPC 200", "REG25 DTR0 200",
                    "SEARCH SEARCHADDRH 255", "REG25 A5 SET MAX LEVEL", "REG25 A5 STORE DTR AS SCENE 3",
                    "REG25 A5 COMMAND 200"},
                   {"G2 RECALL MAX LEVEL", "ALL OFF", "A3 DAPC 200", "DTR0 200", "SEARCHADDRH 255",
                    "A5 STORE DTR AS MAX LEVEL", "A5 STORE DTR AS SCENE 3", "A5 COMMAND 200"}},
        DecodeCase{"CollisionAndOrphans",
                   {"REG25 ALL QUERY ACTUAL LEVEL", "ANSWER ALL COLLISION", "ANSWER A7 3 (0x03)", "ANSWER ALL COLLISION"},
                   {"ALL QUERY ACTUAL LEVEL [query]", "answer collision [to ALL QUERY ACTUAL LEVEL]",
                    "answer 3 [no query]", "answer collision [no query]"}},
        DecodeCase{"DeviceType",
                   {"REG25 ENABLE DEVICE TYPE 6", "REG25 A0 DT6 QUERY DIMMING CURVE", "ANSWER A0 0 (0x00)"},
                   {"ENABLE DEVICE TYPE 6", "A0 DT6 QUERY DIMMING CURVE [query]", "answer 0 [to A0 DT6 QUERY DIMMING CURVE]"}},
        DecodeCase{"Undecodable",
                   {"REG25 A5 FROBNICATE", "REG25 A99 OFF", "REG25 A5 DAPC 300", "REG25 RESERVED CB00", "ANSWER A5 x",
                    "REG25", "REG25 A5 DT6 NO SUCH COMMAND"},
                   {"undecoded [REG25 A5 FROBNICATE]", "undecoded [REG25 A99 OFF]", "undecoded [REG25 A5 DAPC 300]",
                    "undecoded [REG25 RESERVED CB00]", "undecoded [ANSWER A5 x]", "undecoded [REG25]",
                    "undecoded [REG25 A5 DT6 NO SUCH COMMAND]"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordDecoder, KeepsRawTextStampAndSource)
{
    RecordDecoder decoder;
    // The leading newline from a CR LF pair stays in raw, yet the record still decodes; SEARCH
    // gives the search source and command number 260.
    const BusEvent full = decoder.decode(QByteArrayView("\nSEARCH COMPARE 0"), 1234);
    EXPECT_EQ(full.raw, QStringLiteral("\nSEARCH COMPARE 0"));
    EXPECT_EQ(full.stampMs, 1234);
    EXPECT_EQ(full.source, FrameSource::Search);
    EXPECT_EQ(full.command, 260);
    EXPECT_EQ(decoder.decode(QStringLiteral("REG25 A1 OFF"), 0).source, FrameSource::Mailbox);
    // Simple records carry no source.
    EXPECT_EQ(decoder.decode(QStringLiteral("0300"), 0).source, FrameSource::Unknown);
    // Bytes above 127 are kept one to one.
    EXPECT_EQ(decoder.decode(QByteArrayView("\xE9\xFF"), 0).raw, QString::fromLatin1("\xE9\xFF"));
}

// The simulator renders the same traffic in both modes: every command family, with answers and
// collisions, reads as the same events (the source aside, which simple mode does not give).
TEST(RecordDecoder, BothModesGiveTheSameEvents)
{
    using sim::BackwardFrame;
    // Pairs of a 16-bit forward frame and the backward frame the simulator should give it.
    std::vector<std::pair<std::uint16_t, BackwardFrame>> traffic;
    // Every command byte to address byte 0x0B, answered with its own number when the command
    // expects an answer.
    for (int c = 0; c <= 255; ++c)
        traffic.push_back({static_cast<std::uint16_t>(0x0B00 | c),
                           expectsAnswer(c) ? BackwardFrame::byte(static_cast<std::uint8_t>(c)) : BackwardFrame::none()});
    // Address bytes 0x81, 0x83 and on to 0x9F cover each of the 16 group addresses, with command
    // 5.
    for (int g = 0; g < 16; ++g)
        traffic.push_back({static_cast<std::uint16_t>(((0x81 | (g << 1)) << 8) | 5), BackwardFrame::none()});
    // A garbled answer, which both modes show as a collision.
    traffic.push_back({0xFF99, BackwardFrame::garbled()});
    traffic.push_back({0xFE80, BackwardFrame::none()});
    traffic.push_back({0x0A40, BackwardFrame::none()});
    // Special commands 256 to 275 with data 7; only 269 is answered, with 9.
    for (int n = 256; n <= 275; ++n)
        traffic.push_back({sim::special::frame(n, 7), n == 269 ? BackwardFrame::byte(9) : BackwardFrame::none()});
    // For device types 4, 6 and 8, each extended command 224 to 255 follows its own special 272
    // frame carrying the type, and extended queries are answered with 1.
    for (const int type : {4, 6, 8})
        for (int c = 224; c <= 255; ++c) {
            traffic.push_back({sim::special::frame(272, static_cast<std::uint8_t>(type)), BackwardFrame::none()});
            const dali::CommandFacts* facts = dali::extendedCommandFacts(type, c);
            const bool query = facts && facts->answer != dali::AnswerKind::None;
            traffic.push_back({static_cast<std::uint16_t>(0x0100 | c), query ? BackwardFrame::byte(1) : BackwardFrame::none()});
        }
    traffic.push_back({0xAB00, BackwardFrame::byte(4)});   // an answer to no query

    sim::MonitorFormatter fullFormat;
    sim::MonitorFormatter simpleFormat;
    RecordDecoder fullDecoder;
    RecordDecoder simpleDecoder;
    int compared = 0;
    // Each mode has its own decoder so its query and device type state stays separate. The last
    // byte of each rendered record is dropped before decoding. Raw text differs between modes and
    // the simple form has no source, so both are blanked first; describe is compared before the
    // whole events so a failure reads clearly.
    const auto both = [&](const QByteArray& full, const QByteArray& simple) {
        BusEvent a = fullDecoder.decode(QByteArrayView(full).chopped(1), 0);
        BusEvent b = simpleDecoder.decode(QByteArrayView(simple).chopped(1), 0);
        EXPECT_NE(a.kind, EventKind::Undecoded) << full.toStdString();
        EXPECT_NE(b.kind, EventKind::Undecoded) << simple.toStdString();
        a.raw.clear();
        b.raw.clear();
        a.source = FrameSource::Unknown;
        EXPECT_EQ(describe(a), describe(b)) << full.toStdString() << " / " << simple.toStdString();
        EXPECT_TRUE(a == b) << full.toStdString() << " / " << simple.toStdString();
        ++compared;
    };
    for (const auto& [value, answer] : traffic) {
        const sim::ForwardFrame frame{value};
        // The last argument picks the mode: false renders the full form, true the simple form.
        both(fullFormat.forward(sim::FrameSource::Mailbox, frame, false), simpleFormat.forward(sim::FrameSource::Mailbox, frame, true));
        if (answer.answered())
            both(fullFormat.backward(frame, answer, false), simpleFormat.backward(frame, answer, true));
    }
    // Guards against the loop passing on a short run; the 256 command frames alone are half of
    // this.
    EXPECT_GT(compared, 500);
}

} // namespace
} // namespace brisa::monitor
