/*
 * Tests the offline device store, which keeps a profile file that stands in for the devices. A
 * profile is imported byte for byte, settings and names are written into the file by command
 * number, and queries are answered from it. A change moves only the changed member to the end of
 * its object and leaves other devices alone, and a failed write takes the change back. When the
 * first path cannot be used, the store falls back to the second and says so once on the status
 * line. A DaliChannel in editor mode answers from the store without touching the gateway.
 */
#include "core/dali/DaliChannel.h"
#include "core/platform/Prompts.h"
#include "core/profiles/NetworkProfile.h"
#include "core/profiles/OfflineDeviceStore.h"
#include "core/platform/StatusLine.h"
#include "simulator/InMemoryGatewayAccess.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brisa;
using namespace brisa::profiles;

namespace {

// An unopenable file reads as empty, so a missing file compares equal to an empty array.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Fixed values the query tests below answer from: only group 0 is set in the low byte, and every
// scene is 255 except scene 4 at 40.
ProfileRecord device(int address)
{
    ProfileRecord r;
    r.address = address;
    r.type = 6;
    r.name = QStringLiteral("Светильник %1").arg(address);
    r.fadeTime = 7;
    r.fadeRate = 3;
    r.minLevel = 10;
    r.maxLevel = 250;
    r.systemFailureLevel = 200;
    r.powerOnLevel = 100;
    r.physicalMinLevel = 1;
    r.groupsLow = 0x01;
    r.groupsHigh = 0x00;
    r.scenes.fill(255);
    r.scenes[4] = 40;
    return r;
}

// Members are built in declaration order, so the temporary folder and the status line exist before
// the store is given their paths and pointer.
struct StoreRig {
    QTemporaryDir dir;
    RecordingStatusLine status;
    OfflineDeviceStore store{&status, {dir.filePath("bckp.tmp"), dir.filePath("ntinf.tmp")}};

    // Loads a profile of these devices into the store, as a load in editor mode does.
    void load(const std::vector<ProfileRecord>& records)
    {
        // The bytes come from the same writer and reader a real profile goes through;
        // importIntoStore returns 0 on success.
        const QByteArray bytes = profileFileBytes(buildProfileDocument(records, {}));
        const ProfileReading reading = readProfileBytes(bytes);
        ASSERT_TRUE(reading);
        ASSERT_EQ(store.importIntoStore(bytes, reading.document), 0);
    }
    QByteArray file() const { return readAll(store.path()); }
    // The device object of the store file at address, re-read from the file.
    JsonValue fileDevice(int address) const
    {
        // A default JsonValue comes back when no device object has that address.
        const ProfileReading reading = readProfileBytes(file());
        EXPECT_TRUE(reading);
        for (const JsonValue& e : reading.document.member("DALI Devices")->items)
            if (e.member("Address")->text == QString::number(address))
                return e;
        return {};
    }
};

TEST(OfflineStore, ResetWritesTheEmptyDocument)
{
    StoreRig rig;
    rig.load({device(5)});
    ASSERT_EQ(rig.store.resetStore(), 0);
    EXPECT_EQ(rig.store.path(), rig.dir.filePath("bckp.tmp"));
    EXPECT_EQ(rig.file(), QByteArray("\xEF\xBB\xBF{\"DALI Devices\":[]}\r\n"));
    EXPECT_EQ(rig.store.storeQuery(5, 153), std::nullopt);
    // A reset on a usable first path leaves the status line untouched.
    EXPECT_TRUE(rig.status.entries.empty());
}

TEST(OfflineStore, ImportIsByteForByteAndExportCopiesItOut)
{
    StoreRig rig;
    ASSERT_EQ(rig.store.resetStore(), 0);
    // A foreign but valid file: laid out over several lines, members in another order.
    QByteArray bytes = writeJson(buildProfileDocument({device(5)}, {}));
    // Swapping Address and Type and adding a newline makes bytes the writer itself would never
    // produce.
    bytes.replace("{\"Address\":\"5\",\"Type\":\"6\",", "{\"Type\":\"6\",\n \"Address\":\"5\",");
    const ProfileReading reading = readProfileBytes(bytes);
    ASSERT_TRUE(reading);
    ASSERT_EQ(rig.store.importIntoStore(bytes, reading.document), 0);
    // The store keeps the imported bytes exactly as given, not a rewrite of them.
    EXPECT_EQ(rig.file(), bytes);
    const QString out = rig.dir.filePath("out.dnp");
    EXPECT_TRUE(rig.store.exportStore(out).isEmpty());
    EXPECT_EQ(readAll(out), bytes);
    // A change keeps the foreign order and moves only the changed member to the end.
    ASSERT_EQ(rig.store.storeSetting(5, 42, 200), OfflineStore::Done);
    const JsonValue e = rig.fileDevice(5);
    EXPECT_EQ(e.members.front().key, "Type");
    EXPECT_EQ(e.members.back().key, "Max");
    EXPECT_EQ(e.members.back().value.text, "200");
}

struct SettingCase {
    int command;
    int value;
    const char* key;      // member changed ("G3" for a group command: its Presence)
    const char* expected; // its new text
    int query;            // query that shows it
    int answer;
};

TEST(OfflineStore, SettingsMoveTheMemberToTheEndAndAreAnswered)
{
    // Fade time 9 beside the device's fade rate 3 answers 0x93 on query 165, and fade rate 2
    // beside fade time 7 answers 0x72. 96 + 3 adds group 3 to the group 0 already set, giving
    // 0x09, while 112 + 0 clears group 0 to 0x00. 104 and 127 act on the high byte, read by query
    // 193.
    const SettingCase cases[] = {
        {42, 201, "Max", "201", 161, 201},
        {43, 3, "Min", "3", 162, 3},
        {44, 150, "Sys_failure", "150", 164, 150},
        {45, 0, "Power_on", "0", 163, 0},
        {46, 9, "Fade_time", "9", 165, 0x93},
        {47, 2, "Fade_rate", "2", 165, 0x72},
        {64, 77, "Scene 0", "77", 176, 77},
        {79, 255, "Scene 15", "255", 191, 255},
        {96 + 3, 0, "G3", "1", 192, 0x09},
        {112 + 0, 0, "G0", "0", 192, 0x00},
        {104, 0, "G8", "1", 193, 0x01},
        {127, 0, "G15", "0", 193, 0x00},
    };
    for (const SettingCase& c : cases) {
        SCOPED_TRACE(c.command);
        // A fresh rig per row keeps changes from piling up; device 2 is loaded beside 5 so the
        // last check can see it untouched.
        StoreRig rig;
        rig.load({device(2), device(5)});
        ASSERT_EQ(rig.store.storeSetting(5, c.command, c.value), OfflineStore::Done);
        const JsonValue e = rig.fileDevice(5);
        const QString key = QString::fromLatin1(c.key);
        // A group command changes Presence inside the G object; the device's own member order is
        // not what moves.
        if (key.startsWith('G')) {
            const JsonValue* g = e.member(key);
            ASSERT_TRUE(g);
            EXPECT_EQ(g->members.back().key, "Presence");
            EXPECT_EQ(g->members.back().value.text, c.expected);
        } else {
            EXPECT_EQ(e.members.back().key, key);
            EXPECT_EQ(e.members.back().value.text, c.expected);
        }
        EXPECT_EQ(rig.store.storeQuery(5, c.query), c.answer);
        EXPECT_EQ(readProfileBytes(rig.file()).profile->records.at(0), device(2)); // the other device
    }
}

TEST(OfflineStore, QueriesOfTheTable)
{
    StoreRig rig;
    ProfileRecord r = device(5);
    r.groupsHigh = 0x81; // groups 8 and 15
    r.type = 125;
    r.physicalMinLevel = 85;
    rig.load({r});
    auto& s = rig.store;
    // Queries 144 and 160 answer 0 for this record. The rest come from its fields: 153 the type
    // 125, 154 the physical minimum 85, 165 fade time 7 and rate 3 as 0x73, 192 and 193 the two
    // group bytes.
    EXPECT_EQ(s.storeQuery(5, 144), 0);
    EXPECT_EQ(s.storeQuery(5, 160), 0);
    EXPECT_EQ(s.storeQuery(5, 153), 125);
    EXPECT_EQ(s.storeQuery(5, 154), 85);
    EXPECT_EQ(s.storeQuery(5, 161), 250);
    EXPECT_EQ(s.storeQuery(5, 162), 10);
    EXPECT_EQ(s.storeQuery(5, 163), 100);
    EXPECT_EQ(s.storeQuery(5, 164), 200);
    EXPECT_EQ(s.storeQuery(5, 165), 0x73);
    EXPECT_EQ(s.storeQuery(5, 176 + 4), 40);
    EXPECT_EQ(s.storeQuery(5, 176 + 5), 255);
    EXPECT_EQ(s.storeQuery(5, 192), 0x01);
    EXPECT_EQ(s.storeQuery(5, 193), 0x81);
    EXPECT_EQ(s.storeQuery(5, 145), std::nullopt); // not emulated
    EXPECT_EQ(s.storeQuery(5, 197), std::nullopt);
    EXPECT_EQ(s.storeQuery(6, 153), std::nullopt); // no such device
    EXPECT_EQ(s.storeQuery(64, 153), std::nullopt);
}

TEST(OfflineStore, PresenceMinusOneAndOddValuesAreNoAnswer)
{
    StoreRig rig;
    QByteArray bytes = profileFileBytes(buildProfileDocument({device(5)}, {}));
    bytes.replace("\"G2\":{\"Name\":\"Группа №2\",\"Presence\":\"0\"}", "\"G2\":{\"Name\":\"Группа №2\",\"Presence\":\"-1\"}");
    bytes.replace("\"Scene 4\":\"40\"", "\"Scene 4\":\"MASK\"");
    const ProfileReading reading = readProfileBytes(bytes);
    ASSERT_TRUE(reading);
    ASSERT_EQ(rig.store.importIntoStore(bytes, reading.document), 0);
    // G2's membership was not known when the profile was saved: no answer, never a member bit.
    EXPECT_EQ(rig.store.storeQuery(5, 192), std::nullopt);
    // The unknown G2 spoils only the low byte, and a MASK scene answers 255.
    EXPECT_EQ(rig.store.storeQuery(5, 193), 0x00);
    EXPECT_EQ(rig.store.storeQuery(5, 176 + 4), 255);
    // A value that is not a number or no value at all answers nothing.
    ProfileRecord noFade = device(6);
    noFade.fadeRate = NoValue;
    noFade.minLevel = NoValue;
    // A second load replaces the store's content with this device.
    rig.load({noFade});
    EXPECT_EQ(rig.store.storeQuery(6, 165), std::nullopt);
    EXPECT_EQ(rig.store.storeQuery(6, 162), std::nullopt);
}

TEST(OfflineStore, RefusalsChangeNothing)
{
    StoreRig rig;
    rig.load({device(5)});
    const QByteArray before = rig.file();
    // Address 64 and the absent address 6 are both NoSuchDevice, and commands 128 and 5 are
    // NotEmulated. The file must stay byte for byte as before.
    EXPECT_EQ(rig.store.storeSetName(64, "x"), OfflineStore::NoSuchDevice);
    EXPECT_EQ(rig.store.storeSetName(6, "x"), OfflineStore::NoSuchDevice);
    EXPECT_EQ(rig.store.storeSetting(5, 128, 3), OfflineStore::NotEmulated);
    EXPECT_EQ(rig.store.storeSetting(5, 5, 0), OfflineStore::NotEmulated);
    EXPECT_EQ(rig.store.storeSetting(7, 42, 3), OfflineStore::NoSuchDevice);
    EXPECT_EQ(rig.file(), before);
    // A store that never had a reset or an import refuses settings and answers no query, here also
    // without a status line.
    OfflineDeviceStore never(nullptr, {rig.dir.filePath("a.tmp"), rig.dir.filePath("b.tmp")});
    EXPECT_EQ(never.storeSetting(5, 42, 3), OfflineStore::NotAvailable);
    EXPECT_EQ(never.storeQuery(5, 153), std::nullopt);
}

TEST(OfflineStore, NamesAndGroupNames)
{
    StoreRig rig;
    rig.load({device(2), device(5)});
    ASSERT_EQ(rig.store.storeSetName(5, "Склад №1 😀"), 0);
    // The group name is written into every device object, so device 2's G3 also gets its Name
    // moved to the end.
    ASSERT_EQ(rig.store.storeSetGroupName(3, "Лестница"), 0);
    const ProfileReading reading = readProfileBytes(rig.file());
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading.profile->recordAt(5)->name, "Склад №1 😀");
    EXPECT_EQ((*reading.profile->groupNames)[3], "Лестница");
    const JsonValue e = rig.fileDevice(2);
    EXPECT_EQ(e.member("G3")->members.back().key, "Name");
    EXPECT_EQ(e.members.back().key, "Scene 15"); // the group object itself stays in place
    EXPECT_EQ(rig.fileDevice(5).members.back().key, "Name");
}

TEST(OfflineStore, FallbackFileIsUsedForReadingAndWritingAndSaidOnce)
{
    QTemporaryDir dir;
    RecordingStatusLine status;
    // The primary path is a folder: it can be neither opened nor created as a file.
    ASSERT_TRUE(QDir(dir.path()).mkdir("bckp.tmp"));
    OfflineDeviceStore store(&status, {dir.filePath("bckp.tmp"), dir.filePath("ntinf.tmp")});
    ASSERT_EQ(store.resetStore(), 0);
    // The folder in the way sends the reset to the second path.
    EXPECT_EQ(store.path(), dir.filePath("ntinf.tmp"));
    const QByteArray bytes = profileFileBytes(buildProfileDocument({device(5)}, {}));
    ASSERT_EQ(store.importIntoStore(bytes, readProfileBytes(bytes).document), 0);
    ASSERT_EQ(store.storeSetting(5, 42, 99), 0);
    EXPECT_EQ(readProfileBytes(readAll(dir.filePath("ntinf.tmp"))).profile->records.at(0).maxLevel, 99);
    EXPECT_EQ(store.storeQuery(5, 161), 99);
    // One status entry naming the second file, and the later reset adds none.
    ASSERT_EQ(status.entries.size(), 1u);
    EXPECT_TRUE(status.entries[0].text.contains("ntinf.tmp"));
    ASSERT_EQ(store.resetStore(), 0);
    EXPECT_EQ(status.entries.size(), 1u);

    // An empty first path and a folder as the second leave nowhere to write: reset returns -2 and
    // the store is not ready.
    OfflineDeviceStore nowhere(&status, {QString(), dir.filePath("bckp.tmp")});
    EXPECT_EQ(nowhere.resetStore(), -2);
    EXPECT_FALSE(nowhere.ready());
}

TEST(OfflineStore, AFailedWriteTakesTheChangeBack)
{
    QTemporaryDir dir;
    const QString sub = dir.filePath("data");
    ASSERT_TRUE(QDir().mkpath(sub));
    // No second path, so once the folder is removed no write can land anywhere.
    OfflineDeviceStore store(nullptr, {sub + "/bckp.tmp", QString()});
    const QByteArray bytes = profileFileBytes(buildProfileDocument({device(5)}, {}));
    ASSERT_EQ(store.importIntoStore(bytes, readProfileBytes(bytes).document), 0);
    ASSERT_TRUE(QDir(sub).removeRecursively()); // the folder is gone: nothing can be written
    EXPECT_EQ(store.storeSetting(5, 42, 99), OfflineStore::NotAvailable);
    // The in-memory value is back at 250, device(5)'s own, after the write failed.
    EXPECT_EQ(store.storeQuery(5, 161), 250);
}

TEST(OfflineStore, AnswersTheChannelInEditorMode)
{
    StoreRig rig;
    rig.load({device(5)});
    auto gateway = sim::InMemoryGatewayAccess::withControlGear(0);
    gateway.setMode(ConnectionMode::Editor);
    RecordingPrompts prompts;
    DaliChannel channel(gateway, prompts, rig.store, [] { return 3; });
    channel.StoreValue(5, 99, 0); // ADD TO GROUP 3
    // 0x09 is group 0 from the loaded device plus the added group 3.
    EXPECT_EQ(channel.QueryWithRetry(5, 192).value(), 0x09);
    channel.SendConfig(5, 112);   // REMOVE FROM GROUP 0
    EXPECT_EQ(channel.QueryOnce(5, 192).value(), 0x08);
    // Query 153 answers the stored type 6, and the empty gateway log shows no frame reached the
    // gateway.
    EXPECT_EQ(channel.QueryOnce(5, 153).value(), 6);
    EXPECT_TRUE(gateway.log().empty());
}

} // namespace
