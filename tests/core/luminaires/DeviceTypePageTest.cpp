/*
 * Drives the device-type page read, the actual-level read and a frame-group send through a
 * ScriptedBus. The bus replays queued replies and records each request as text. Each case sets the
 * replies in order, then checks the requests logged and which fields of DeviceTypeReading were
 * filled. A query goes out only straight after its enable frame, a link failure or busy gateway
 * resends both together, and silence or a collision leaves the value empty.
 */
#include "core/luminaires/GearReadout.h"
#include "core/luminaires/GearWrite.h"
#include "core/procedure/BlockingDriver.h"
#include "core/procedure/ExchangeRunner.h"

#include <QStringList>

#include <deque>

#include "common/ScriptedBus.h"

#include <gtest/gtest.h>

using namespace brisa;
using brisa::test::ScriptedBus;
using namespace brisa::luminaires;
using brisa::procedure::BlockingDriver;
using brisa::procedure::Exchange;
using Kind = DaliReply::Kind;

namespace {


// These build scripted replies; answer narrows the int to the single data byte a reply carries.
DaliReply sent() { return DaliReply::sent(); }
DaliReply of(Kind k) { return DaliReply::of(k); }
DaliReply answer(int v) { return DaliReply::answer(static_cast<std::uint8_t>(v)); }

} // namespace

TEST(DeviceTypePage, EachQueryGoesWithItsEnableAndOnlyAnswersFillTheReading)
{
    const QString enable4 = "frame C104";
    const QString enable5 = "frame C105";
    struct Case {
        const char* name;
        int type;
        std::deque<DaliReply> replies;
        QStringList asked;
        std::optional<bool> linear;
        std::optional<int> load;
        std::optional<int> rms;
    };
    // Type 4 asks 238 for the curve, then 248 and 246, whose answers fill loadRating and
    // rmsCurrent. Type 5 asks only 238. An answer of 1 reads as a linear curve and 0 as not
    // linear.
    const Case cases[] = {
        {"dimmer answered", 4, {sent(), answer(1), sent(), answer(3), sent(), answer(101)},
         {enable4, "query-once A2 238", enable4, "query-once A2 248", enable4, "query-once A2 246"}, true, 3, 101},
        {"link failure: asked again with its enable", 5, {sent(), of(Kind::LinkFailure), sent(), answer(0)},
         {enable5, "query-once A2 238", enable5, "query-once A2 238"}, false, std::nullopt, std::nullopt},
        {"gateway busy: asked again", 5, {sent(), of(Kind::GatewayBusy), sent(), answer(1)},
         {enable5, "query-once A2 238", enable5, "query-once A2 238"}, true, std::nullopt, std::nullopt},
        {"silent: three tries, nothing filled", 5, {sent(), of(Kind::NoAnswer), sent(), of(Kind::NoAnswer), sent()},
         {enable5, "query-once A2 238", enable5, "query-once A2 238", enable5, "query-once A2 238"}, std::nullopt,
         std::nullopt, std::nullopt},
        {"enable not taken: the query is not sent alone", 5, {of(Kind::LinkFailure)}, {enable5}, std::nullopt,
         std::nullopt, std::nullopt},
        {"collision is no value", 5, {sent(), of(Kind::Collision)}, {enable5, "query-once A2 238"}, std::nullopt,
         std::nullopt, std::nullopt},
        {"other types ask nothing", 8, {}, {}, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        ScriptedBus bus;
        bus.replies = c.replies;
        DeviceTypeReading r;
        // Starting from filled values shows that the fetch clears whatever it could not read.
        r.linearCurve = true; // the previous luminaire's values go first
        r.loadRating = 7;
        r.rmsCurrent = 9;
        // run returns true even when every query failed; the failures show only as empty fields.
        EXPECT_TRUE(BlockingDriver(bus).run(fetchDeviceTypePage(2, c.type, r))) << c.name;
        EXPECT_EQ(bus.asked, c.asked) << c.name;
        EXPECT_EQ(r.linearCurve, c.linear) << c.name;
        EXPECT_EQ(r.loadRating, c.load) << c.name;
        EXPECT_EQ(r.rmsCurrent, c.rms) << c.name;
    }
}

TEST(DeviceTypePage, CancelledReadingTouchesNoBusAndFillsNothing)
{
    ScriptedBus bus;
    DeviceTypeReading r;
    BlockingDriver driver(bus);
    // Cancelling before run makes it return false with no request sent. The reading stays empty,
    // which loadText shows as --.
    driver.cancel();
    EXPECT_FALSE(driver.run(fetchDeviceTypePage(2, 4, r)));
    EXPECT_TRUE(bus.asked.isEmpty());
    EXPECT_FALSE(r.linearCurve || r.loadRating || r.rmsCurrent);
    EXPECT_EQ(r.loadText(), "--");
}

TEST(SingleActions, ActualLevelAndFrameGroup)
{
    ScriptedBus bus;
    // The first run gets the link failure, does not retry and clears the earlier 5. The second run
    // gets 77.
    bus.replies = {of(Kind::LinkFailure), answer(77)};
    std::optional<int> level = 5;
    EXPECT_TRUE(BlockingDriver(bus).run(fetchActualLevel(3, level)));
    EXPECT_FALSE(level); // a failed read is no level
    EXPECT_TRUE(BlockingDriver(bus).run(fetchActualLevel(3, level)));
    EXPECT_EQ(level, 77);
    DaliReply reply;
    bus.replies = {sent()};
    // sendFrameGroup sends both locate frames as one group request and stores the reply in reply.
    EXPECT_TRUE(BlockingDriver(bus).run(sendFrameGroup(locateFrames(3), reply)));
    EXPECT_EQ(reply.kind(), Kind::Sent);
    EXPECT_EQ(bus.asked.back(), "group FF06 0705");
}
