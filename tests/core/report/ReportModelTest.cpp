/*
 * Runs a full report pass over the demo site on an in-process simulated gateway, through the
 * command line's session, and checks the assembled report, its CSV sections and the count of
 * unanswered values. MutingAccess sits between the session and the simulator so a test can silence
 * chosen queries or make the register image unreadable. Further tests build a report from a
 * profile file and compare a plan with the records found on a line. Each line test calls search()
 * before pass(), so the model holds the 25 addresses the report is checked against.
 */
#include "cli/LineSession.h"
#include "common/TestSupport.h"
#include "core/dali/DaliFrames.h"
#include "core/platform/Clock.h"
#include "core/profiles/NetworkProfile.h"
#include "core/report/CommissioningReport.h"
#include "core/report/LineReportPass.h"
#include "core/report/ReportCsv.h"
#include "simulator/InMemoryGatewayAccess.h"
#include "simulator/Scenario.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>

using namespace brisa;
using report::LineReportPass;

namespace {

// Passes the registers through; the answers to the listed forward frames cannot be read, so those
// queries go unanswered.
class MutingAccess final : public RegisterAccess {
public:
    explicit MutingAccess(RegisterAccess& inner) : inner_(inner) {}
    ConnectionMode mode() const override { return inner_.mode(); }
    // Each write to register 25 re-decides muting from the frame written, so only the answer to a
    // listed frame is lost and the next unlisted frame unmutes the reads.
    int writeRegister(std::uint8_t reg, std::uint16_t value, bool verify) override
    {
        if (reg == 25)
            muted_ = frames.count(value) > 0;
        return inner_.writeRegister(reg, value, verify);
    }
    std::optional<std::uint16_t> tryReadRegister(std::uint8_t reg) override
    {
        // Register 26 carries the answer; returning nullopt while muted makes the query look
        // unanswered.
        if (reg == 26 && muted_)
            return std::nullopt;
        return inner_.tryReadRegister(reg);
    }
    // Short-circuits: with imageFails set, the inner image is not read at all.
    bool readRegisterImage() override { return !imageFails && inner_.readRegisterImage(); }
    const RegisterImage& image() const override { return inner_.image(); }
    RegisterImage& image() override { return inner_.image(); }
    int deviceType() const override { return inner_.deviceType(); }

    // Forward frames whose answers are dropped, e.g. CommandToAddress(3,
    // dali::cmd::QueryMaxLevel).
    std::set<std::uint16_t> frames;
    bool imageFails = false;

private:
    RegisterAccess& inner_;
    bool muted_ = false;
};

// The demo site with instant bus timing (the clock is the test's).
sim::Scenario demoSite()
{
    sim::Scenario s = sim::Scenario::fromFile(test::sourcePath("scenarios/demo-site.json"));
    s.timing = sim::BusTiming{};
    return s;
}

// The demo site on the in-process simulated gateway, read through the command line's services.
struct DemoLine {
    // Members are built in declaration order: the clock before the gateway that takes its address,
    // the gateway before the muting wrapper, and the streams before the Output that refers to
    // them.
    ManualClock clock;
    sim::InMemoryGatewayAccess gateway{sim::InMemoryGatewayAccess::fromScenario(demoSite(), &clock)};
    MutingAccess access{gateway};
    std::ostringstream out, err;
    cli::Output io{out, err};
    // Created in the constructor body, once the access and the output it is given exist.
    std::unique_ptr<cli::Session> session;

    DemoLine() { session = std::make_unique<cli::Session>(cli::NetworkLink{&access, 3, nullptr, {}}, clock, io, false); }

    LineReportPass pass()
    {
        // Each call builds a fresh pass over the same session's model, channel, lock and status.
        return LineReportPass({session->net.model, session->channel, session->process, session->status, [] { return 3; }});
    }
    void search()
    {
        ASSERT_TRUE(session->net.search.start());
        session->net.search.runToEnd();
        // The demo site has 25 addresses; err carries the session's messages if the search found
        // another number.
        ASSERT_EQ(session->net.model.presentAddresses().size(), 25u) << err.str();
    }
};

// Linear search by short address; returns null when the report has no device there, so callers
// assert before dereferencing.
const report::ReportDevice* deviceAt(const report::CommissioningReport& r, int address)
{
    for (const auto& d : r.devices)
        if (d.settings.address == address)
            return &d;
    return nullptr;
}

// The returned value may itself be empty for an unanswered read. A missing label fails the test
// and also returns nullopt, so the two cases look the same to the caller.
std::optional<QString> fieldValue(const report::ReportDevice& d, const char* label)
{
    for (const auto& f : d.sensorSettings)
        if (f.label == QString::fromUtf8(label))
            return f.value;
    ADD_FAILURE() << "no field " << label;
    return std::nullopt;
}

} // namespace

TEST(LineReport, DemoSiteIsReadWhole)
{
    DemoLine line;
    line.search();
    LineReportPass pass = line.pass();
    ASSERT_TRUE(pass.start(QStringLiteral("Офис")));
    // start takes the operation lock, and runToEnd has to release it.
    EXPECT_TRUE(line.session->process.busy()); // under the operation lock
    pass.runToEnd();
    ASSERT_EQ(pass.outcome(), LineReportPass::Outcome::Done);
    EXPECT_FALSE(line.session->process.busy());
    EXPECT_EQ(pass.progress(), 100);

    const report::CommissioningReport& r = pass.report();
    EXPECT_EQ(r.site, QStringLiteral("Офис"));
    std::vector<int> addresses;
    for (const auto& d : r.devices)
        addresses.push_back(d.settings.address);
    // Address order, with the gaps the demo site leaves: 19, 22 to 29 and 31 to 39.
    EXPECT_EQ(addresses,
              (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 21, 30, 40, 41, 42}));

    // The emergency units: exactly the weak battery of A42 fails, in the CSV's section too.
    ASSERT_EQ(r.emergency.size(), 3u);
    EXPECT_FALSE(r.emergency[0].failed());
    EXPECT_FALSE(r.emergency[1].failed());
    EXPECT_TRUE(r.emergency[2].failed());
    EXPECT_EQ(r.emergency[2].address, 42);
    EXPECT_EQ(report::emergencyFailuresText(r.emergency[2]), QStringLiteral("неисправность батареи"));
    const QString csv = QString::fromUtf8(report::reportCsv(r));
    // The emergency section follows an empty line, that is, two CR LF in a row.
    EXPECT_TRUE(csv.contains(QStringLiteral("\r\n\r\nАварийное освещение\r\n"))) << csv.toStdString();
    EXPECT_TRUE(csv.contains(QStringLiteral("\r\n42;неисправность батареи;47 %;нет данных;нет данных\r\n")))
        << csv.toStdString();

    ASSERT_TRUE(r.gateway);
    EXPECT_EQ(r.gateway->mac, QStringLiteral("00:1A:2B:3C:4D:5E"));
    EXPECT_EQ(r.gateway->firmware, QStringLiteral("v1.4"));
    EXPECT_TRUE(r.gateway->ip && r.gateway->port);

    const auto* a0 = deviceAt(r, 0);
    ASSERT_TRUE(a0);
    EXPECT_EQ(a0->settings.maxLevel, 254);
    EXPECT_EQ(a0->settings.scenes[1], 170);
    EXPECT_EQ(a0->firmware, QStringLiteral("2.7"));
    EXPECT_TRUE(a0->sensorSettings.empty());
    EXPECT_FALSE(a0->colourTemperatureAsked);
    // Every driver by its GTIN and serial number (memory bank 0); 102:2009 gear with 8 digits.
    EXPECT_EQ(a0->gtin, QStringLiteral("4012345678901"));
    ASSERT_TRUE(a0->serialNumber);
    EXPECT_EQ(a0->serialNumber->size(), 16);
    const auto* a15 = deviceAt(r, 15);
    ASSERT_TRUE(a15);
    EXPECT_EQ(report::serialNumberText(*a15), QStringLiteral("0915A27C"));
    EXPECT_EQ(report::gtinText(*a15), QStringLiteral("8712345000019"));

    // Tunable-white gear: the current colour temperature (250 and 333 mirek).
    const auto* a17 = deviceAt(r, 17);
    const auto* a18 = deviceAt(r, 18);
    ASSERT_TRUE(a17 && a18);
    EXPECT_TRUE(a17->colourTemperatureAsked);
    EXPECT_EQ(a17->colourTemperatureKelvin, 4000);
    // Kelvin is 1,000,000 divided by mirek: 1,000,000 / 250 = 4000 and 1,000,000 / 333 =
    // 3003.003..., truncated to 3003.
    EXPECT_EQ(a18->colourTemperatureKelvin, 3003);
    EXPECT_EQ(report::colourTemperatureText(*a18), QStringLiteral("3003"));

    const auto* motion = deviceAt(r, 20);
    ASSERT_TRUE(motion);
    // A sensor: it gets no firmware query, and its values sit in sensorSettings instead.
    EXPECT_FALSE(motion->firmwareAsked);
    EXPECT_EQ(fieldValue(*motion, "Порог"), QStringLiteral("40"));
    EXPECT_EQ(fieldValue(*motion, "Пара"), QStringLiteral("A21"));
    const auto* photix = deviceAt(r, 30);
    ASSERT_TRUE(photix);
    EXPECT_EQ(fieldValue(*photix, "Уставка"), QStringLiteral("500 лк"));

    // The Photix does not answer QUERY POWER ON LEVEL: the one value printed as "--".
    EXPECT_EQ(photix->settings.powerOnLevel, profiles::NoValue);
    // The Photix power-on level is the only unanswered value on the whole demo site.
    EXPECT_EQ(r.unansweredCount(), 1);

    const auto groups = r.groups();
    // One entry per DALI group, 0 to 15, whether or not the group has members.
    ASSERT_EQ(groups.size(), 16u);
    EXPECT_EQ(groups[2].members, (std::vector<int>{12, 13, 14}));
}

TEST(LineReport, UnansweredValuesStayEmptyAndAreCounted)
{
    DemoLine line;
    line.search();
    // A3 does not answer its max level nor its firmware; the gateway's image cannot be read.
    line.access.frames = {dali::CommandToAddress(3, dali::cmd::QueryMaxLevel),
                          dali::CommandToAddress(3, dali::cmd::ReadMemoryLocation)};
    // With the image unreadable, the report still has a gateway entry, but its identity fields are
    // empty.
    line.access.imageFails = true;
    LineReportPass pass = line.pass();
    ASSERT_TRUE(pass.start(QString()));
    pass.runToEnd();
    ASSERT_EQ(pass.outcome(), LineReportPass::Outcome::Done);
    const report::CommissioningReport& r = pass.report();
    const auto* a3 = deviceAt(r, 3);
    ASSERT_TRUE(a3);
    EXPECT_EQ(a3->settings.maxLevel, profiles::NoValue); // never 0 or 255
    EXPECT_TRUE(a3->firmwareAsked);
    EXPECT_FALSE(a3->firmware);
    // Asked and unanswered prints "--", while a value never asked prints an empty string (see the
    // profile test).
    EXPECT_EQ(report::firmwareText(*a3), QStringLiteral("--"));
    EXPECT_EQ(report::levelText(a3->settings.maxLevel), QStringLiteral("--"));
    ASSERT_TRUE(r.gateway);
    EXPECT_FALSE(r.gateway->mac);
    // Memory bank 0 does not answer A3 either: no GTIN, no serial number.
    EXPECT_TRUE(a3->identityAsked);
    EXPECT_FALSE(a3->gtin);
    EXPECT_EQ(report::serialNumberText(*a3), QStringLiteral("--"));
    // Photix power on, A3 max, firmware, GTIN and serial number, and the gateway's five identity fields.
    EXPECT_EQ(r.unansweredCount(), 1 + 4 + 5);
}

TEST(LineReport, ALinkLostAfterTheSettingsLeavesEveryLaterValueEmpty)
{
    DemoLine line;
    line.search();
    LineReportPass pass = line.pass();
    ASSERT_TRUE(pass.start(QString()));
    // The settings are read; the devices' own reads are still to come.
    while (pass.report().devices.empty())
        ASSERT_TRUE(pass.step());
    // Progress before the failure, the floor every later step is checked against.
    const int before = pass.progress();
    // From here every register write and read on the simulator fails, so each remaining exchange
    // is a link failure.
    line.gateway.setWritesFail(true);
    line.gateway.setReadsFail(true);
    int steps = 0;
    while (pass.step()) {
        ASSERT_GE(pass.progress(), before);
        // Bounds the loop, so a pass that retries forever fails the test instead of hanging.
        ASSERT_LT(++steps, 10000) << "the pass must end";
    }
    ASSERT_EQ(pass.outcome(), LineReportPass::Outcome::Done);
    EXPECT_EQ(pass.progress(), 100);
    const report::CommissioningReport& r = pass.report();
    const auto* a0 = deviceAt(r, 0);
    ASSERT_TRUE(a0);
    EXPECT_EQ(a0->settings.maxLevel, 254); // read before the link went
    EXPECT_TRUE(a0->firmwareAsked);
    EXPECT_FALSE(a0->firmware);
    const auto* motion = deviceAt(r, 20);
    ASSERT_TRUE(motion);
    EXPECT_FALSE(fieldValue(*motion, "Порог"));
    const auto* photix = deviceAt(r, 30);
    ASSERT_TRUE(photix);
    for (const auto& f : photix->sensorSettings)
        EXPECT_FALSE(f.value) << f.label.toStdString() << " is no answer of this run";
    // Every value read after the failure counts, so the total far exceeds the single value of a
    // healthy run.
    EXPECT_GT(r.unansweredCount(), 20);
    EXPECT_FALSE(line.session->process.busy());
}

TEST(LineReport, CancelAndBusyLockAreHonoured)
{
    DemoLine line;
    line.search();
    LineReportPass pass = line.pass();
    ASSERT_TRUE(pass.start(QString()));
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(pass.step());
    // Cancellation is requested on the shared lock, not on the pass; the next step ends the pass
    // and releases the lock.
    line.session->process.requestCancel();
    EXPECT_FALSE(pass.step());
    EXPECT_EQ(pass.outcome(), LineReportPass::Outcome::Cancelled);
    EXPECT_FALSE(line.session->process.busy());

    // Holds the lock under another name, so a new pass cannot take it.
    line.session->process.setProcess(true, QStringLiteral("другая"), false);
    LineReportPass second = line.pass();
    EXPECT_FALSE(second.start(QString()));
    EXPECT_EQ(second.outcome(), LineReportPass::Outcome::Busy);
}

TEST(ProfileReport, FromProfileFile)
{
    QByteArray bytes;
    const auto reading = profiles::readProfileFile(test::sourcePath("tests/core/report/data/plan.dnp"), &bytes);
    ASSERT_TRUE(reading) << reading.problem.toStdString();
    const auto r = report::reportFromProfile(*reading.profile, report::ReportSource::ProfileFile, QStringLiteral("plan.dnp"));
    EXPECT_FALSE(r.gateway);
    ASSERT_EQ(r.devices.size(), 2u);
    EXPECT_EQ(r.devices[0].settings.address, 3); // address order, whatever the file's
    EXPECT_EQ(r.devices[1].settings.address, 17);
    EXPECT_FALSE(r.devices[0].firmwareAsked);
    // Never asked, so the firmware text is empty rather than "--".
    EXPECT_EQ(report::firmwareText(r.devices[0]), QString());
    EXPECT_EQ(r.groupNames[3], QStringLiteral("Коридор"));
    EXPECT_EQ(r.groups()[3].members, (std::vector<int>{3}));
    // A17's max level is "-1" in the file.
    EXPECT_EQ(r.devices[1].settings.maxLevel, profiles::NoValue);
    // The max level given as -1 is the only value counted as unanswered.
    EXPECT_EQ(r.unansweredCount(), 1);
}

TEST(PlanComparison, EachKindOfDifference)
{
    using Kind = profiles::PlanDifference::Kind;
    // Every record is in group 0 only (bit 0 of groupsLow), so groupsDiffer is the only record
    // whose groups differ.
    auto record = [](int address, int type, int max) {
        profiles::ProfileRecord r;
        r.address = address;
        r.type = type;
        r.maxLevel = max;
        r.groupsLow = 1;
        r.groupsHigh = 0;
        return r;
    };
    profiles::NetworkProfile plan;
    plan.records = {record(1, 6, 250), record(2, 6, 250), record(3, 6, 250), record(4, 6, -1), record(5, -1, 250)};
    plan.records[0].name = QStringLiteral("Зал");
    profiles::ProfileRecord groupsDiffer = record(2, 6, 250);
    // Bit 0 of the high byte adds group 8, which gives "0, 8" in the text below.
    groupsDiffer.groupsHigh = 1;
    const std::vector<profiles::ProfileRecord> line = {groupsDiffer, record(3, 4, 100), record(4, 6, 100),
                                                        record(5, 6, 250), record(9, 6, 250)};
    struct Case {
        Kind kind;
        int address;
        QString setting;
        int planned;
        int found;
    };
    // Compared index by index, so the order in which comparePlan lists its differences is part of
    // what is tested.
    const std::vector<Case> expected = {
        {Kind::Missing, 1, {}, 6, -1},      // planned, not on the line
        {Kind::OtherType, 3, {}, 6, 4},     // other type: settings not compared
        {Kind::NotPlanned, 9, {}, -1, 6},   // on the line, not planned
        {Kind::Groups, 2, {}, 1, 1},        // group 8 joined
        // A4: a planned -1 is not compared; A5: a planned type -1 agrees with any type.
    };
    const auto differences = profiles::comparePlan(plan, line);
    ASSERT_EQ(differences.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(differences[i].kind, expected[i].kind);
        EXPECT_EQ(differences[i].address, expected[i].address);
        EXPECT_EQ(differences[i].planned, expected[i].planned);
        EXPECT_EQ(differences[i].found, expected[i].found);
    }
    EXPECT_EQ(differences[0].plannedName, QStringLiteral("Зал"));
    EXPECT_EQ(report::differenceText(differences[3]), QStringLiteral("A2 группы: план 0, линия 0, 8"));

    profiles::ProfileRecord silent = record(2, 6, -1);
    const auto settings = profiles::compareSettings(record(2, 6, 250), silent);
    ASSERT_EQ(settings.size(), 1u);
    // A found -1 prints as "нет ответа"; only the max level differs, since both records otherwise
    // come from the same helper.
    EXPECT_EQ(report::differenceText(settings[0]), QStringLiteral("A2 Макс. уровень: план 250, линия нет ответа"));
}
