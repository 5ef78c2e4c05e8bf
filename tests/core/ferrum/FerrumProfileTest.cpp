/*
 * Tests the Ferrum profile chain. A FerrumSelection of short addresses, groups and a broadcast
 * flag is packed into bytes ending in a Modbus CRC-16. Those bytes and a gateway endpoint become a
 * 64-digit plain code, and decodePlainCode parses that code back. A DigitSubstitution table
 * permutes the code's first 52 digits, and profile files store the code. ProfileCreator needs a
 * non-empty selection, an accepted table, a gateway endpoint and a chosen file name, and ends with
 * a distinct outcome when any of these fails. fetchGatewayEndpoint runs through a BlockingDriver
 * so the tests can show that only a freshly read register image yields an endpoint.
 */
#include "core/ferrum/FerrumBuilder.h"
#include "core/ferrum/FerrumDigits.h"
#include "core/ferrum/FerrumProfile.h"
#include "core/link/ModbusFrames.h"
#include "core/platform/DataFolder.h"
#include "core/platform/Prompts.h"
#include "core/procedure/BlockingDriver.h"
#include "simulator/InMemoryGatewayAccess.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brisa;
using namespace brisa::ferrum;

namespace {

// Builds a 64-bit mask with only bit n set; the tests use n from 0 to 63, one bit per short
// address.
std::uint64_t bit(int n) { return std::uint64_t{1} << n; }

// Expected codes below hold this endpoint as the port padded to five digits followed by each octet
// padded to three, giving "00502192168000100".
const GatewayEndpoint ExampleGateway{{192, 168, 0, 100}, 502};

TEST(FerrumSelection, AddressesAndGroupsAreListedAscendingWithOneEmptyLineBetween)
{
    FerrumSelection s;
    // Addresses 0 and 63 plus group 15: addresses come first as two-digit numbers, then one empty
    // line, then the groups.
    s.applyBoxes(bit(0) | bit(63), 1u << 15, false);
    EXPECT_EQ(s.listing(), (QStringList{"Короткий адрес 00", "Короткий адрес 63", "", "Группа 15"}));

    s.applyBoxes(bit(5), 0, false);
    // A selection with addresses only still ends with the empty separator line.
    EXPECT_EQ(s.listing(), (QStringList{"Короткий адрес 05", ""}));
    s.applyBoxes(0, (1u << 3) | (1u << 0), false);
    EXPECT_EQ(s.listing(), (QStringList{"Группа 00", "Группа 03"})); // no empty line without addresses
    s.applyBoxes(0, 0, false);
    // An empty selection lists a single placeholder line.
    EXPECT_EQ(s.listing(), QStringList{"Устройства не выбраны"});
}

TEST(FerrumSelection, BroadcastHidesEverythingElseAndSurvivesReset)
{
    FerrumSelection s;
    // 0xFF selects groups 0 to 7, but with broadcast set the listing shows only the broadcast
    // line.
    s.applyBoxes(bit(1) | bit(2), 0xFF, true);
    s.addFromList(7);
    EXPECT_EQ(s.listing(), QStringList{"Все устройства сети DALI"});
    // reset clears addresses, list-added devices and groups, but the broadcast flag stays set, as
    // the checks below confirm.
    s.reset();
    EXPECT_EQ(s.listing(), QStringList{"Все устройства сети DALI"});
    EXPECT_EQ(s.addresses, 0u);
    EXPECT_EQ(s.listAdded, 0u);
    EXPECT_EQ(s.groups, 0);
    EXPECT_TRUE(s.broadcast);
    // The broadcast line cannot be removed through removeLine.
    EXPECT_FALSE(s.removeLine("Все устройства сети DALI"));
    EXPECT_TRUE(s.broadcast);
}

TEST(FerrumSelection, ListAddedDeviceSurvivesAddAndGoesWithDelete)
{
    FerrumSelection s;
    // addFromList records address 12 in listAdded, apart from the checkbox mask, so a later
    // applyBoxes that replaces the mask keeps it.
    ASSERT_TRUE(s.addFromList(12));
    s.applyBoxes(bit(3), 0, false);
    EXPECT_EQ(s.listing(), (QStringList{"Короткий адрес 03", "Короткий адрес 12", ""}));
    s.applyBoxes(0, 0, false);
    EXPECT_EQ(s.listing(), (QStringList{"Короткий адрес 12", ""}));

    // Removing the list-added line drops it, so a following empty applyBoxes leaves nothing
    // selected.
    EXPECT_TRUE(s.removeLine("Короткий адрес 12"));
    s.applyBoxes(0, 0, false);
    EXPECT_EQ(s.listing(), QStringList{"Устройства не выбраны"});
    // 64 lies outside 0..63 and is refused; the empty separator line is not removable either.
    EXPECT_FALSE(s.addFromList(64));
    EXPECT_FALSE(s.removeLine(""));
}

TEST(FerrumSelection, DeleteOfAGroupLine)
{
    FerrumSelection s;
    s.applyBoxes(bit(1), (1u << 2) | (1u << 9), false);
    // Removing "Группа 09" clears only group bit 9; address 1 and group 2 remain.
    EXPECT_TRUE(s.removeLine("Группа 09"));
    EXPECT_EQ(s.listing(), (QStringList{"Короткий адрес 01", "", "Группа 02"}));
}

TEST(FerrumDeviceRow, ShortAddressOfARow)
{
    // The number is taken from a leading "[A..]" tag. 64 is still returned, but three digits, a
    // missing digit, a missing bracket or a non-digit give no address.
    const std::pair<QString, std::optional<int>> cases[] = {
        {"[A5] [LED] LED-светильник", 5}, {"[A63] [SNS] Датчик", 63}, {"[A0]", 0},
        {"[A64] x", 64},                  {"[A] x", std::nullopt},   {"[A123] x", std::nullopt},
        {"A5] x", std::nullopt},          {"[Ax] x", std::nullopt},  {"[A5 x", std::nullopt},
    };
    for (const auto& [row, expected] : cases)
        EXPECT_EQ(deviceRowAddress(row), expected) << row.toStdString();
}

TEST(FerrumCode, ExampleProfileBeforeSubstitution)
{
    FerrumSelection s;
    s.applyBoxes(bit(0), 0, false);
    const PackedBytes bytes = packSelection(s);
    // Eleven data bytes precede the CRC; with address 0 alone, byte 0 is 1.
    const std::uint8_t head[11] = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 168};
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(bytes[static_cast<std::size_t>(i)], head[i]) << i;
    // The CRC covers those eleven bytes and is stored low byte first at index 11 and high byte at
    // 12.
    const std::uint16_t crc = Crc16Modbus(bytes.data(), 11);
    EXPECT_EQ(bytes[11], crc & 0xFF);
    EXPECT_EQ(bytes[12], crc >> 8);
    EXPECT_TRUE(packedCrcValid(bytes));

    // Layout: prefix "61" (2 digits), gateway (17), eleven bytes as three-digit decimals (33), two
    // CRC bytes (6), zero tail (6); 2+17+33+6+6 = 64.
    const QString code = plainProfileCode(ExampleGateway, bytes);
    ASSERT_EQ(code.size(), 64);
    EXPECT_EQ(code.mid(0, 2), "61");
    EXPECT_EQ(code.mid(2, 17), "00502192168000100");
    EXPECT_EQ(code.mid(19, 33), "001000000000000000000000000000168");
    EXPECT_EQ(code.mid(52, 6), QStringLiteral("%1%2").arg(bytes[11], 3, 10, QLatin1Char('0')).arg(bytes[12], 3, 10, QLatin1Char('0')));
    EXPECT_EQ(code.mid(58), "000000");
}

TEST(FerrumCode, GatewayFromTheRegisterImage)
{
    RegisterImage image{};
    // Register 7 holds the first two octets as high and low bytes (192<<8|168 = 0xC0A8), register
    // 8 the last two and register 15 the port.
    image[7] = (192 << 8) | 168;
    image[8] = (0 << 8) | 100;
    image[15] = 502;
    EXPECT_EQ(GatewayEndpoint::fromImage(image), ExampleGateway);
    EXPECT_EQ(GatewayEndpoint::parseIp("10.0.0.255"), (std::array<int, 4>{10, 0, 0, 255}));
    // Refused: three or five parts, an octet above 255, non-digits, an empty part and a four-digit
    // part.
    for (const char* bad : {"10.0.0", "10.0.0.256", "a.b.c.d", "1..2.3", "1.2.3.4.5", "1234.1.1.1"})
        EXPECT_FALSE(GatewayEndpoint::parseIp(bad)) << bad;
}

TEST(FerrumCode, DecodeRoundTripsSelections)
{
    // Edge selections: both ends of the address range with the top group, all sixteen groups, all
    // 64 addresses, and broadcast with other bits set. Each must round-trip with a valid CRC, and
    // port 65535 fills all five port digits.
    const std::array<FerrumSelection, 4> selections = {
        FerrumSelection{bit(0) | bit(63), 0, 1u << 15, false},
        FerrumSelection{0, 0, 0xFFFF, false},
        FerrumSelection{~std::uint64_t{0}, 0, 0, false},
        FerrumSelection{bit(17), 0, 0x0101, true},
    };
    for (const auto& s : selections) {
        QString error;
        const auto decoded = decodePlainCode(plainProfileCode({{10, 1, 2, 3}, 65535}, packSelection(s)), &error);
        ASSERT_TRUE(decoded) << error.toStdString();
        EXPECT_TRUE(decoded->crcValid);
        EXPECT_EQ(decoded->selection, s);
        EXPECT_EQ(decoded->gateway, (GatewayEndpoint{{10, 1, 2, 3}, 65535}));
    }
}

TEST(FerrumCode, DecodeRefusesWhatIsNotAProfile)
{
    const QString good = plainProfileCode(ExampleGateway, packSelection(FerrumSelection{bit(4), 0, 0, false}));
    QString corrupted = good;
    // Digits 22 to 24 hold packed byte 1, so flipping digit 22 changes the data. The code still
    // parses, but its CRC no longer matches.
    corrupted[22] = corrupted[22] == QLatin1Char('0') ? QLatin1Char('1') : QLatin1Char('0'); // packed byte 1
    const auto decoded = decodePlainCode(corrupted, nullptr);
    ASSERT_TRUE(decoded);
    EXPECT_FALSE(decoded->crcValid);

    QString error;
    // Rejected in turn: one digit short, one extra, wrong prefix, non-zero tail, "999" as packed
    // byte 0 (digits 19 to 21, above 255), and a letter inside the packed bytes.
    const QString wrong[] = {good.left(63), good + "0", "71" + good.mid(2), good.left(58) + "000001",
                             good.left(19) + "999" + good.mid(22), good.left(30) + "x" + good.mid(31)};
    for (const QString& code : wrong) {
        error.clear();
        EXPECT_FALSE(decodePlainCode(code, &error)) << code.toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(FerrumDigits, TableFromTextIsAPermutation)
{
    QString error;
    // Ten digits, each used once, map digit i to the i-th character; a trailing newline is
    // accepted.
    const auto table = DigitSubstitution::fromText("3170482965\n", &error);
    ASSERT_TRUE(table) << error.toStdString();
    EXPECT_EQ(table->image(0), 3);
    EXPECT_EQ(table->image(9), 5);
    EXPECT_FALSE(table->isIdentity());
    EXPECT_TRUE(DigitSubstitution().isIdentity());
    // Refused: nine digits, a repeated digit, eleven digits and a non-digit.
    for (const char* bad : {"012345678", "0123456788", "01234567890", "012345678a"}) {
        error.clear();
        EXPECT_FALSE(DigitSubstitution::fromText(bad, &error)) << bad;
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(FerrumDigits, OnlyTheFirst52DigitsAreSubstituted)
{
    // "1234567890" maps each digit d to (d+1)%10, so 0 becomes 1 and 9 becomes 0, as the loop
    // checks.
    const auto table = DigitSubstitution::fromText("1234567890", nullptr);
    ASSERT_TRUE(table);
    const QString code = plainProfileCode(ExampleGateway, packSelection(FerrumSelection{bit(9), 0, 0x10, false}));
    // The substitution covers digits 0 to 51 (prefix, gateway and packed bytes) and leaves the six
    // CRC digits and the tail as they were.
    const QString out = table->apply(code, SubstitutedDigits);
    for (int i = 0; i < 52; ++i)
        EXPECT_EQ(out[i].unicode() - '0', (code[i].unicode() - '0' + 1) % 10) << i;
    EXPECT_EQ(out.mid(52), code.mid(52));
    // reverse applies the inverse mapping and restores the plain code exactly.
    EXPECT_EQ(table->reverse(out, SubstitutedDigits), code);
}

TEST(FerrumDigits, LoadedFromTheDataFolderOrIdentity)
{
    const QString path = dataFilePath("ferrum-digits.txt");
    // With no file in the data folder, loading falls back to the identity table without an error.
    QFile::remove(path);
    LoadedSubstitution loaded = loadDigitSubstitution();
    EXPECT_TRUE(loaded.table.isIdentity());
    EXPECT_FALSE(loaded.error);
    EXPECT_TRUE(loaded.description().contains("тождественная"));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A trailing CRLF is accepted, and text() returns only the ten digits.
    file.write("9876543210\r\n");
    file.close();
    loaded = loadDigitSubstitution();
    EXPECT_EQ(loaded.table.text(), "9876543210");
    EXPECT_TRUE(loaded.description().contains("ferrum-digits.txt"));

    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // A repeated digit sets error and the table falls back to identity.
    file.write("9876543211");
    file.close();
    loaded = loadDigitSubstitution();
    ASSERT_TRUE(loaded.error);
    EXPECT_TRUE(loaded.table.isIdentity());
    QFile::remove(path);
}

TEST(FerrumFile, NameRuleAndContent)
{
    // ".fmr" is appended unless the name already ends in lowercase ".fmr"; the check is
    // case-sensitive and looks only at the last suffix.
    EXPECT_EQ(profileFileName("/tmp/a"), "/tmp/a.fmr");
    EXPECT_EQ(profileFileName("/tmp/a.fmr"), "/tmp/a.fmr");
    EXPECT_EQ(profileFileName("/tmp/a.FMR"), "/tmp/a.FMR.fmr");
    EXPECT_EQ(profileFileName("/tmp/a.fmr.txt"), "/tmp/a.fmr.txt.fmr");

    QTemporaryDir dir;
    const QString path = dir.filePath("p.fmr");
    const QString code = plainProfileCode(ExampleGateway, packSelection(FerrumSelection{bit(0), 0, 0, false}));
    QString error;
    ASSERT_TRUE(writeProfileFile(path, code, &error)) << error.toStdString();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file holds the Latin-1 code followed by CRLF; readProfileFile returns the code without
    // the line end.
    EXPECT_EQ(file.readAll(), code.toLatin1() + "\r\n");
    EXPECT_EQ(readProfileFile(path, nullptr), code);
    // A missing parent directory makes the write fail, and a missing file makes the read fail.
    EXPECT_FALSE(writeProfileFile(dir.filePath("missing/p.fmr"), code, &error));
    EXPECT_FALSE(readProfileFile(dir.filePath("none.fmr"), &error));
}

// Shared setup for ProfileCreator: an in-memory gateway, prompts that hand out queued file names,
// and a temporary output folder.
struct CreatorRig {
    ManualClock clock;
    sim::InMemoryGatewayAccess gateway = sim::InMemoryGatewayAccess::withControlGear(1, 6, true, &clock);
    RecordingPrompts prompts;
    ProfileCreator creator{gateway, prompts};
    QTemporaryDir dir;

    CreatorRig()
    {
        gateway.gateway().writeRegister(7, (192 << 8) | 168);
        gateway.gateway().writeRegister(8, 100);
        // The loader returns a default LoadedSubstitution, so the build does not depend on a file
        // in the data folder.
        creator.setTableLoader([] { return LoadedSubstitution{}; });
    }
};

TEST(FerrumCreate, NothingSelectedGivesTheErrorBoxAndNoFile)
{
    CreatorRig rig;
    rig.prompts.files.push_back(rig.dir.filePath("x"));
    // An empty selection is refused before any save dialog, so the queued file name stays unused.
    const auto result = rig.creator.create(FerrumSelection{});
    EXPECT_EQ(result.outcome, ProfileCreator::Outcome::NothingSelected);
    ASSERT_EQ(rig.prompts.messages.size(), 1u);
    EXPECT_EQ(rig.prompts.messages[0], (PromptMessage{"Невозможно создать профиль Ferrum без устройств.\n\rВыберите устройства",
                                                      "Ошибка создания профиля", PromptIcon::Warning}));
    EXPECT_EQ(rig.prompts.files.size(), 1u); // no save dialog
    EXPECT_TRUE(QDir(rig.dir.path()).entryList(QDir::Files).isEmpty());
}

TEST(FerrumCreate, SavesTheCodeWithTheGatewaysAddressAndPort)
{
    CreatorRig rig;
    rig.prompts.files.push_back(rig.dir.filePath("site"));
    // The path gets ".fmr" appended, and the dialog proposes "ferrum_profile" with the .fmr
    // filter.
    const auto result = rig.creator.create(FerrumSelection{bit(0), 0, 0, false});
    ASSERT_EQ(result.outcome, ProfileCreator::Outcome::Saved);
    EXPECT_EQ(result.path, rig.dir.filePath("site.fmr"));
    ASSERT_EQ(rig.prompts.fileDialogs.size(), 1u);
    EXPECT_EQ(rig.prompts.fileDialogs[0].proposedName, "ferrum_profile");
    EXPECT_EQ(rig.prompts.fileDialogs[0].filter, "Профиль Ferrum (*.fmr)");
    const int port = rig.gateway.gateway().readRegister(15).value_or(0);
    EXPECT_EQ(result.code.mid(2, 17), QStringLiteral("%1").arg(port, 5, 10, QLatin1Char('0')) + "192168000100");
    EXPECT_EQ(readProfileFile(result.path, nullptr), result.code);
    EXPECT_TRUE(rig.prompts.messages.empty());
}

TEST(FerrumCreate, UnreadGatewayOrCancelWritesNothing)
{
    CreatorRig rig;
    // With register reads failing, the outcome is GatewayUnread with one message. Afterwards an
    // empty file queue acts as a cancelled dialog.
    rig.gateway.setReadsFail(true);
    rig.prompts.files.push_back(rig.dir.filePath("a"));
    EXPECT_EQ(rig.creator.create(FerrumSelection{0, 0, 1, false}).outcome, ProfileCreator::Outcome::GatewayUnread);
    EXPECT_EQ(rig.prompts.messages.size(), 1u);
    rig.gateway.setReadsFail(false);
    rig.prompts.files.clear();
    EXPECT_EQ(rig.creator.create(FerrumSelection{0, 0, 1, false}).outcome, ProfileCreator::Outcome::Cancelled);
    EXPECT_EQ(rig.prompts.messages.size(), 1u); // a cancel says nothing
    EXPECT_TRUE(QDir(rig.dir.path()).entryList(QDir::Files).isEmpty());
}

TEST(FerrumCreate, EditorModeUsesTheHeldGatewaySettingsWithoutReadingRegisters)
{
    CreatorRig rig;
    // In editor mode no register is read; without an editor gateway callback the build stops as
    // unread.
    rig.gateway.setMode(brisa::ConnectionMode::Editor);
    rig.gateway.setReadsFail(true); // nothing is read in editor mode
    rig.prompts.files.push_back(rig.dir.filePath("a"));
    // Without held settings the build stops as unread.
    EXPECT_EQ(rig.creator.create(FerrumSelection{0, 0, 1, false}).outcome, ProfileCreator::Outcome::GatewayUnread);
    EXPECT_EQ(rig.prompts.messages.size(), 1u);

    rig.creator.setEditorGateway([] { return GatewayEndpoint{{10, 20, 30, 40}, 1502}; });
    const auto result = rig.creator.create(FerrumSelection{0, 0, 1, false});
    ASSERT_EQ(result.outcome, ProfileCreator::Outcome::Saved);
    ASSERT_TRUE(result.gateway);
    EXPECT_EQ(result.gateway->ipText(), "10.20.30.40");
    EXPECT_EQ(result.code.mid(2, 17), QStringLiteral("01502010020030040"));
    EXPECT_EQ(rig.prompts.messages.size(), 1u);
}

TEST(FerrumCreate, RefusedTableStopsTheBuild)
{
    CreatorRig rig;
    // A loader reporting an error gives TableRefused, and its text appears in the single message.
    rig.creator.setTableLoader([] {
        LoadedSubstitution t;
        t.error = "ferrum-digits.txt: digit 1 appears twice";
        return t;
    });
    rig.prompts.files.push_back(rig.dir.filePath("a"));
    EXPECT_EQ(rig.creator.create(FerrumSelection{0, 0, 1, false}).outcome, ProfileCreator::Outcome::TableRefused);
    ASSERT_EQ(rig.prompts.messages.size(), 1u);
    EXPECT_TRUE(rig.prompts.messages[0].text.contains("digit 1 appears twice"));
    EXPECT_TRUE(QDir(rig.dir.path()).entryList(QDir::Files).isEmpty());
}

// A runner that gives each register exchange a scripted reply (the registers keep their image).
class ScriptedRegisters final : public procedure::ExchangeRunner {
public:
    explicit ScriptedRegisters(RegisterAccess& registers) : registers_(registers) {}
    // Records each exchange's description. While reply is Sent it runs the real register exchange;
    // otherwise it returns the scripted reply and leaves the registers untouched.
    DaliReply run(const procedure::Exchange& e) override
    {
        asked << e.describe();
        if (reply.kind() == DaliReply::Kind::Sent)
            return procedure::runRegister(registers_, e);
        return reply;
    }
    DaliReply reply = DaliReply::sent();
    QStringList asked;

private:
    RegisterAccess& registers_;
};

TEST(FerrumGatewayRead, OnlyAFreshImageNamesTheGateway)
{
    CreatorRig rig;
    ScriptedRegisters bus(rig.gateway);
    std::optional<GatewayEndpoint> endpoint;
    // Fetching the endpoint takes exactly one exchange, a read of the register image.
    EXPECT_TRUE(procedure::BlockingDriver(bus).run(fetchGatewayEndpoint(rig.gateway, endpoint)));
    EXPECT_EQ(bus.asked, QStringList{"read register image"});
    ASSERT_TRUE(endpoint);
    EXPECT_EQ(endpoint->ipText(), "192.168.0.100");

    // The image in memory still holds that gateway; a failed or cancelled read names none.
    const DaliReply failures[] = {DaliReply::of(DaliReply::Kind::LinkFailure), DaliReply::of(DaliReply::Kind::NotSent)};
    // Under LinkFailure and NotSent the run still completes, but the endpoint is cleared even
    // though the stale image still names the gateway.
    for (const DaliReply& failure : failures) {
        bus.reply = failure;
        EXPECT_TRUE(procedure::BlockingDriver(bus).run(fetchGatewayEndpoint(rig.gateway, endpoint)));
        EXPECT_FALSE(endpoint) << describeReply(failure).toStdString();
    }
    bus.reply = DaliReply::sent();
    // The endpoint is preset so the cancelled run can be seen clearing it.
    endpoint = GatewayEndpoint{};
    procedure::BlockingDriver cancelled(bus);
    // Cancelling before run makes run return false with no exchange asked.
    cancelled.cancel();
    bus.asked.clear();
    EXPECT_FALSE(cancelled.run(fetchGatewayEndpoint(rig.gateway, endpoint)));
    EXPECT_TRUE(bus.asked.isEmpty());
    EXPECT_FALSE(endpoint);
}

} // namespace
