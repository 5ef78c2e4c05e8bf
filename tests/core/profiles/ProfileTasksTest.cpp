/*
 * Tests for saving a network profile (reading every device's settings into a .dnp file) and
 * loading one (validating it, updating the network model and optionally writing the settings back
 * to the devices). Each test builds a Rig: a simulated gateway on a manual clock, recording
 * prompts and status line, an offline device store in a temporary folder, and the network
 * subsystem. The network subsystem's search fills the model that ProfileSave reads from. Answers
 * and file names are queued on the prompts before a task starts and are used up in order. Tasks
 * run either to the end or step by step to check progress, locking and cancellation.
 */
#include "common/ScriptedBus.h"
#include "core/dali/DaliChannel.h"
#include "core/dali/DaliFrames.h"
#include "core/network/NetworkSubsystem.h"
#include "core/platform/Clock.h"
#include "core/platform/Prompts.h"
#include "core/profiles/NetworkProfile.h"
#include "core/profiles/OfflineDeviceStore.h"
#include "core/profiles/ProfileTasks.h"
#include "core/shell/OperationLock.h"
#include "core/platform/StatusLine.h"
#include "core/procedure/BlockingDriver.h"
#include "simulator/InMemoryGatewayAccess.h"

#include <QDir>

#include <algorithm>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace brisa;
using namespace brisa::profiles;
using Outcome = ProfileSave::Outcome;
using LoadOutcome = ProfileLoad::Outcome;

namespace {

QString u(const char* text) { return QString::fromUtf8(text); }

// An empty path or a file that cannot be opened both give an empty array, so a missing store
// compares equal to an empty one.
QByteArray readAll(const QString& path)
{
    if (path.isEmpty())
        return {};
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Builds one simulated device; minLevel is 10 plus the address so that records can be told apart,
// e.g. 13 for A3 and 27 for A17. Groups set bits 5 and 12, which is 0x20 in the low byte and 0x10
// in the high byte of a saved record. Only scenes 0 and 15 are set.
sim::ControlGearSettings gear(int address, int type = 6)
{
    sim::ControlGearSettings g;
    g.shortAddress = address;
    g.deviceType = type;
    g.fadeTime = 7;
    g.fadeRate = 3;
    g.minLevel = 10 + address;
    g.maxLevel = 250;
    g.systemFailureLevel = 200;
    g.powerOnLevel = 100;
    g.physicalMinLevel = 5;
    g.groups = static_cast<std::uint16_t>((1u << 5) | (1u << 12));
    g.scenes[0] = 30;
    g.scenes[15] = 0;
    return g;
}

// The profile functions over an in-process simulated line, on a manual clock.
struct Rig {
    // Two devices by default, at addresses 3 and 17; the line log records every frame the
    // simulated line sees, for the write-back frame tests.
    explicit Rig(std::vector<sim::ControlGearSettings> devices = {gear(3), gear(17)})
        : gateway(makeGateway(devices, clock))
    {
        gateway.gateway().setLineLog(&line);
    }

    // Static so that it can run in the member initializer list. It uses clock, which is declared
    // before gateway and so is already constructed.
    static sim::InMemoryGatewayAccess makeGateway(const std::vector<sim::ControlGearSettings>& devices, Clock& clock)
    {
        sim::Scenario scenario;
        for (const auto& d : devices)
            scenario.addControlGear(d);
        return sim::InMemoryGatewayAccess::fromScenario(scenario, &clock);
    }

    // Member order matters: each member below is built from ones declared above it. For example,
    // store needs dir and status, and services needs net.model, quadris and changes.
    ManualClock clock;
    sim::InMemoryGatewayAccess gateway;
    std::vector<sim::Gateway::LineRecord> line;
    QTemporaryDir dir;
    RecordingPrompts prompts;
    RecordingStatusLine status;
    OfflineDeviceStore store{&status, {dir.filePath("bckp.tmp"), dir.filePath("ntinf.tmp")}};
    // main serves the network subsystem while quadris is the channel the profile tasks use, so the
    // tests can check that quadris is released after a task.
    DaliChannel main{gateway, prompts, store, [] { return 3; }};
    DaliChannel quadris{gateway, prompts, store, [] { return 3; }};
    ProcessRecord process{main.flags()};
    network::NetworkSubsystem net{{gateway, main, process, clock, prompts, status, [] { return 3; }}};
    ProfileChanges changes;
    ProfileServices services{net.model, quadris, process, prompts, status, store, changes};
    ProfileSave save{services};
    ProfileLoad load{services};

    QString path(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    void search()
    {
        ASSERT_TRUE(net.search.start());
        net.search.runToEnd();
    }
    // The file name is queued before start, so the save dialog takes it. If start refuses (busy,
    // no connection, nothing to save), the refusal outcome is returned without running.
    std::optional<Outcome> saveTo(const QString& file)
    {
        prompts.files.push_back(file);
        if (save.start())
            save.runToEnd();
        return save.outcome();
    }
    // answers is appended to whatever is already queued, so a test may pre-queue answers and pass
    // none here.
    std::optional<LoadOutcome> loadFrom(const QString& file, std::initializer_list<bool> answers = {})
    {
        prompts.files.push_back(file);
        prompts.answers.insert(prompts.answers.end(), answers.begin(), answers.end());
        if (load.start())
            load.runToEnd();
        return load.outcome();
    }
    // Switches to the offline editor: the store is emptied and must report 0, the model is
    // cleared, and renames go to the store instead of the devices.
    void startEditor()
    {
        gateway.setMode(ConnectionMode::Editor);
        ASSERT_EQ(store.resetStore(), 0);
        net.model.resetNetworkModel();
        net.constructor.setEditorNameSinks([this](int a, const QString& n) { store.storeSetName(a, n); },
                                           [this](int g, const QString& n) { store.storeSetGroupName(g, n); });
    }
    const sim::ControlGearSettings& gearAt(int a) { return gateway.gearAt(a)->settings(); }
};

// Saving after a search: both devices are read, the chosen name gets .dnp appended, and the
// unsaved-changes flag is cleared.
TEST(ProfileSave, ReadsEveryDeviceAndWritesTheFile)
{
    Rig rig;
    rig.search();
    rig.net.constructor.renameDevice(3, u("Вход"));
    rig.net.constructor.renameGroup(12, u("Склад"));
    rig.changes.markModified();
    // The log is cleared so that only the save's own queries are counted below.
    rig.gateway.clearLog();
    EXPECT_EQ(rig.saveTo(rig.path("net")), Outcome::Written);
    EXPECT_EQ(rig.save.writtenPath(), rig.path("net.dnp"));
    EXPECT_EQ(rig.status.lastText(), u("Профиль сети сохранен: ") + rig.path("net.dnp"));
    EXPECT_FALSE(rig.changes.modified());
    EXPECT_FALSE(rig.process.busy());
    EXPECT_FALSE(rig.quadris.IsBusy());
    ASSERT_EQ(rig.prompts.fileDialogs.size(), 1u);
    EXPECT_EQ(rig.prompts.fileDialogs[0],
              (RecordingPrompts::FileDialog{u("Сохранить профиль сети DALI"), u("Профиль сети DALI (*.dnp)"),
                                            "profile", true}));
    // With every device answering, no question about missing settings is asked.
    EXPECT_TRUE(rig.prompts.questions.empty());
    // 25 queries per device, nothing else.
    EXPECT_EQ(rig.gateway.writtenValues(25).size(), 50u);

    const ProfileReading reading = readProfileBytes(readAll(rig.path("net.dnp")));
    ASSERT_TRUE(reading) << reading.problem.toStdString();
    const auto& records = reading.profile->records;
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].address, 3);
    EXPECT_EQ(records[0].name, u("Вход"));
    EXPECT_EQ(records[1].address, 17);
    EXPECT_EQ(records[1].name, u("LED-светильник"));
    // A17 holds gear(17): minLevel 10+17 = 27, and groups bits 5 and 12 split into groupsLow 0x20
    // and groupsHigh 0x10. Scene 1 was never set on the device and reads back as 255.
    const ProfileRecord& r = records[1];
    EXPECT_EQ(r.fadeTime, 7);
    EXPECT_EQ(r.fadeRate, 3);
    EXPECT_EQ(r.minLevel, 27);
    EXPECT_EQ(r.maxLevel, 250);
    EXPECT_EQ(r.systemFailureLevel, 200);
    EXPECT_EQ(r.powerOnLevel, 100);
    EXPECT_EQ(r.physicalMinLevel, 5);
    EXPECT_EQ(r.groupsLow, 0x20);
    EXPECT_EQ(r.groupsHigh, 0x10);
    EXPECT_EQ(r.scenes[0], 30);
    EXPECT_EQ(r.scenes[1], 255);
    EXPECT_EQ(r.scenes[15], 0);
    std::array<QString, ProfileGroupCount> names;
    names[12] = u("Склад");
    EXPECT_EQ(reading.profile->groupNames, names);
    // Group 5 has no custom name yet is present in the file with a default name and Presence "1",
    // because devices belong to it.
    EXPECT_TRUE(readAll(rig.path("net.dnp")).contains(u("\"G5\":{\"Name\":\"Группа №5\",\"Presence\":\"1\"}").toUtf8()));
}

// Drives one SettingsReadout against a scripted bus to show the retry rules. Link failures and a
// busy gateway are retried up to three tries in all. A missing answer or a collision is asked once
// and gives NoValue.
TEST(ProfileSave, AFailedExchangeIsAskedAgainASilentDeviceOnce)
{
    using Kind = DaliReply::Kind;
    Rig rig; // gives the readout its channel; the exchanges go to the scripted bus
    SettingsReadout readout(rig.main);
    ProfileRecord target;
    target.address = 4;
    readout.begin({target});
    test::ScriptedBus bus;
    bus.answer({6});                  // device type
    bus.add(Kind::LinkFailure, 2);    // fade time and rate: lost twice, then answered
    // One reply carries both values: 0x73 becomes fade time 7 and fade rate 3.
    bus.answer({0x73});
    bus.add(Kind::NoAnswer);          // min level: the device is silent, asked once
    bus.add(Kind::GatewayBusy, 3);    // max level: the gateway stays busy for every try
    bus.add(Kind::Collision);         // system failure level: two devices answered
    // The reply order is groups 8-15 before groups 0-7, so 0x10 lands in groupsHigh and 0x20 in
    // groupsLow.
    bus.answer({100, 5, 0x10, 0x20}); // power on, physical minimum, groups 8-15, groups 0-7
    for (int scene = 0; scene < SceneCount; ++scene)
        bus.answer({scene});
    while (!readout.done())
        procedure::BlockingDriver(bus).run(readout.next());

    const ProfileRecord& r = readout.records().front();
    EXPECT_EQ(r.fadeTime, 7);
    EXPECT_EQ(r.fadeRate, 3);
    EXPECT_EQ(r.minLevel, NoValue);
    EXPECT_EQ(r.maxLevel, NoValue);
    EXPECT_EQ(r.systemFailureLevel, NoValue); // a collision is no value of this device
    EXPECT_EQ(r.powerOnLevel, 100);
    EXPECT_EQ(r.groupsHigh, 0x10);
    EXPECT_EQ(r.groupsLow, 0x20);
    EXPECT_EQ(r.scenes[15], 15);
    EXPECT_EQ(readout.failures(), 3);
    // Asked count: type 1, fade 3 (two losses plus the answer), min 1, max 3 (busy every try),
    // system failure 1, then 4 plus one per scene.
    EXPECT_EQ(bus.asked.size(), 1u + 3 + 1 + 3 + 1 + 4 + SceneCount);
    EXPECT_TRUE(bus.replies.empty());
    // Only the three values left at NoValue are named, in query order, under the device's
    // A-prefixed address.
    EXPECT_EQ(readout.unanswered(),
              QStringList{u("Устройство A4 не ответило: Min, Max, Sys_failure")});
}

// Each block is a separate rig, because each refusal must be seen from a fresh state.
TEST(ProfileSave, FileNameAndRefusals)
{
    {
        Rig rig;
        rig.search();
        // The extension check is case-sensitive, so "net.DNP" still gets ".dnp" appended.
        EXPECT_EQ(rig.saveTo(rig.path("net.DNP")), Outcome::Written);
        EXPECT_TRUE(QFile::exists(rig.path("net.DNP.dnp")));
    }
    {
        Rig rig;
        rig.search();
        rig.prompts.files.push_back(std::nullopt); // the dialog is cancelled
        ASSERT_TRUE(rig.save.start());
        rig.save.runToEnd();
        EXPECT_EQ(rig.save.outcome(), Outcome::NoFileChosen);
        EXPECT_TRUE(rig.prompts.messages.empty()) << "a cancelled dialog is no error";
    }
    {
        // With no search the model is empty: the error message comes before any file dialog, and
        // nothing is written.
        Rig rig; // empty model
        EXPECT_EQ(rig.saveTo(rig.path("net")), Outcome::NothingToSave);
        ASSERT_EQ(rig.prompts.messages.size(), 1u);
        EXPECT_EQ(rig.prompts.messages[0], (PromptMessage{u("Нет объектов для сохранения\n\rПрофиль не сохранен"),
                                                          u("Ошибка сохранения"), PromptIcon::Error}));
        EXPECT_FALSE(QFile::exists(rig.path("net.dnp")));
        EXPECT_TRUE(rig.prompts.fileDialogs.empty());
    }
    {
        Rig rig;
        rig.search();
        // The refused save must leave the other operation's lock and name untouched.
        rig.process.setProcess(true, u("другая"), false); // another operation holds the lock
        EXPECT_EQ(rig.saveTo(rig.path("net")), Outcome::Busy);
        EXPECT_TRUE(rig.process.busy());
        EXPECT_EQ(rig.process.name(), u("другая"));
        EXPECT_FALSE(QFile::exists(rig.path("net.dnp")));
    }
    {
        Rig rig;
        // With no connection the save is refused with NoConnection before it reads anything.
        rig.gateway.setMode(ConnectionMode::None);
        EXPECT_EQ(rig.saveTo(rig.path("net")), Outcome::NoConnection);
    }
}

// Steps the save by hand to see the lock, the progress row and the cancel path.
TEST(ProfileSave, RunsUnderTheLockWithProgressAndCancelWritesNothing)
{
    Rig rig;
    rig.search();
    ASSERT_TRUE(rig.save.start());
    EXPECT_TRUE(rig.process.busy());
    EXPECT_TRUE(rig.quadris.IsBusy());
    EXPECT_EQ(rig.process.row().text, u("Сохранение профиля:    "));
    EXPECT_TRUE(rig.save.step()); // the type of A3
    EXPECT_EQ(rig.process.progress(), 50);
    // A second save is refused while this one runs.
    Rig* r = &rig;
    ProfileSave second(r->services);
    EXPECT_FALSE(second.start());
    EXPECT_EQ(second.outcome(), Outcome::Busy);
    for (int i = 0; i < 10; ++i)
        EXPECT_TRUE(rig.save.step());
    rig.process.requestCancel();
    // The number of frames sent so far is taken before the cancelled step, to prove the cancelled
    // step sends none.
    const auto frames = rig.gateway.writtenValues(25).size();
    EXPECT_FALSE(rig.save.step());
    EXPECT_EQ(rig.gateway.writtenValues(25).size(), frames); // nothing sent after the cancel
    EXPECT_EQ(rig.save.outcome(), Outcome::Cancelled);
    EXPECT_FALSE(rig.process.busy());
    EXPECT_FALSE(rig.quadris.IsBusy());
    // A cancelled save ends before the file dialog, so no file is ever chosen or written.
    EXPECT_TRUE(rig.prompts.fileDialogs.empty());
    EXPECT_TRUE(QDir(rig.dir.path()).entryList({"*.dnp"}).isEmpty());
}

// Runs once answering yes and once no to the warning about a device that no longer answers.
TEST(ProfileSave, ADeviceGoneSinceTheSearchIsSavedWithoutSettingsAfterTheQuestion)
{
    for (const bool yes : {true, false}) {
        SCOPED_TRACE(yes);
        Rig rig;
        rig.search();
        // The line's device at index 1 is A17, so the model still lists it while it no longer
        // answers.
        ASSERT_TRUE(rig.gateway.gateway().line().removeDevice(1)); // A17 leaves the line
        rig.prompts.answers.push_back(yes);
        EXPECT_EQ(rig.saveTo(rig.path("net")), yes ? Outcome::Written : Outcome::Declined);
        ASSERT_EQ(rig.prompts.questions.size(), 1u);
        EXPECT_EQ(rig.prompts.questions[0],
                  (PromptMessage{u("Не все настройки удалось считать!\n\rУстройство A17 не ответило\n\rПродолжить сохранение? "),
                                 u("Предупреждение"), PromptIcon::Error}));
        // The count is of the values the file holds as -1: all 24 of a device silent to its type.
        EXPECT_EQ(rig.save.readout().failures(), 24);
        if (!yes) {
            EXPECT_FALSE(QFile::exists(rig.path("net.dnp")));
            continue;
        }
        const auto reading = readProfileBytes(readAll(rig.path("net.dnp")));
        ASSERT_TRUE(reading);
        ASSERT_EQ(reading.profile->records.size(), 2u);
        // With yes, the vanished device is saved with only the address, type and name known from
        // the search; every setting keeps its default.
        ProfileRecord gone;
        gone.address = 17;
        gone.type = 6;
        gone.name = u("LED-светильник");
        EXPECT_EQ(reading.profile->records[1], gone);
    }
}

// Removes A17 part way through its readout, so the question lists only the values asked after it
// left.
TEST(ProfileSave, TheQuestionNamesTheDeviceAndTheValuesThatDidNotAnswer)
{
    Rig rig;
    rig.search();
    rig.prompts.files.push_back(rig.path("net"));
    ASSERT_TRUE(rig.save.start());
    // A3 answers its 25 queries; A17 answers type, fade, min, max and system failure, then leaves.
    for (int i = 0; i < SettingsReadout::QueriesPerDevice + 5; ++i)
        ASSERT_TRUE(rig.save.step());
    ASSERT_TRUE(rig.gateway.gateway().line().removeDevice(1));
    rig.prompts.answers.push_back(false);
    rig.save.runToEnd();
    EXPECT_EQ(rig.save.outcome(), Outcome::Declined);
    ASSERT_EQ(rig.prompts.questions.size(), 1u);
    // The question joins its lines with "\n\r"; splitting must give exactly header, device line
    // and closing question.
    const QStringList lines = rig.prompts.questions[0].text.split(QStringLiteral("\n\r"));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], u("Не все настройки удалось считать!"));
    EXPECT_TRUE(lines[1].startsWith(u("Устройство A17 не ответило: Power_on, Phys_min, G8-G15, G0-G7, Scene 0, Scene 1,")))
        << lines[1].toStdString();
    EXPECT_TRUE(lines[1].endsWith(u("Scene 15")));
    EXPECT_EQ(lines[2], u("Продолжить сохранение? "));
    EXPECT_EQ(rig.save.readout().unanswered().size(), 1u);
}

// Saving first clears the flag, so each pass starts from a known state, and clear() resets it
// between passes.
TEST(ProfileLoad, LeavesTheUnsavedChangesFlagAsItWas)
{
    // Only a written profile clears the flag: rename, load, exit still asks.
    Rig rig;
    rig.search();
    ASSERT_EQ(rig.saveTo(rig.path("net.dnp")), Outcome::Written);
    for (const bool modified : {true, false}) {
        SCOPED_TRACE(modified);
        if (modified)
            rig.changes.markModified(); // as a rename does in the program
        // The single false answers the write-back question, so the load only updates the model and
        // ends as Loaded.
        EXPECT_EQ(rig.loadFrom(rig.path("net.dnp"), {false}), LoadOutcome::Loaded);
        EXPECT_EQ(rig.changes.modified(), modified);
        rig.changes.clear();
    }
}

// Saves from one rig, then loads into a second rig whose devices and model were changed, answering
// yes to write-back.
TEST(ProfileLoad, RoundTripWritesTheSettingsBackIntoTheDevices)
{
    Rig rig;
    rig.search();
    rig.net.constructor.renameDevice(17, u("Склад 😀"));
    rig.net.constructor.renameGroup(5, u("Коридор"));
    ASSERT_EQ(rig.saveTo(rig.path("net.dnp")), Outcome::Written);

    // The devices and the model change; the load puts everything back.
    Rig changed;
    changed.search();
    // Changes max level, fade time, groups 5 and 9, and scene 15 on both devices, so each value
    // must be restored by the load.
    for (int a : {3, 17}) {
        changed.main.StoreValue(a, dali::cmd::StoreDtrAsMaxLevel, 100);
        changed.main.StoreValue(a, dali::cmd::StoreDtrAsFadeTime, 0);
        changed.main.SendConfig(a, dali::cmd::RemoveFromGroup0 + 5);
        changed.main.SendConfig(a, dali::cmd::AddToGroup0 + 9);
        changed.main.StoreValue(a, dali::cmd::StoreDtrAsScene0 + 15, 200);
    }
    ASSERT_EQ(changed.gearAt(3).maxLevel, 100);
    // Set to true here so that the load can be seen resetting it to false.
    changed.net.model.setUseDefaultNames(true);
    EXPECT_EQ(changed.loadFrom(rig.path("net.dnp"), {true}), LoadOutcome::WrittenBack);
    EXPECT_EQ(changed.status.lastText(), u("Профиль сети загружен и записан в устройства (2)"));
    for (int a : {3, 17}) {
        SCOPED_TRACE(a);
        const auto& g = changed.gearAt(a);
        EXPECT_EQ(g.maxLevel, 250);
        EXPECT_EQ(g.minLevel, 10 + a);
        EXPECT_EQ(g.fadeTime, 7);
        // Group 9 was added on the device and group 5 removed; the write-back restores exactly
        // bits 5 and 12.
        EXPECT_EQ(g.groups, (1u << 5) | (1u << 12));
        EXPECT_EQ(g.scenes[15], 0);
        EXPECT_EQ(g.scenes[0], 30);
    }
    const auto& m = changed.net.model;
    EXPECT_EQ(m.device(17).name, u("Склад 😀"));
    EXPECT_EQ(m.savedName(17), u("Склад 😀"));
    EXPECT_EQ(m.device(3).groups, (1u << 5) | (1u << 12));
    EXPECT_EQ(m.groupName(5), u("Коридор"));
    // The saved rig never named group 12, so the load leaves it unnamed rather than keeping any
    // earlier name.
    EXPECT_EQ(m.groupName(12), QString());
    EXPECT_FALSE(m.useDefaultNames());
    EXPECT_EQ(m.presentAddresses(), (std::vector<int>{3, 17}));
    EXPECT_EQ(changed.prompts.questions.back(),
              (PromptMessage{u("Загрузить параметры из файла в устройства?\n\rЭто может занять несколько минут"),
                             u("Загрузка параметров"), PromptIcon::Warning, true}));
    EXPECT_FALSE(changed.process.busy());
    EXPECT_FALSE(changed.quadris.IsBusy());
    EXPECT_EQ(changed.prompts.fileDialogs.back(),
              (RecordingPrompts::FileDialog{u("Открыть профиль сети DALI"), u("Профиль сети DALI (*.dnp)"), {}, false}));
}

// The frames of a write-back as the line saw them: MASK written as 255, a group half of -1 sends
// nothing, -1 values are not sent.
TEST(ProfileLoad, WriteBackFramesOnTheLine)
{
    // Builds the file by hand and edits its bytes, so the file holds values the save itself would
    // never write, MASK and a Presence of -1.
    Rig rig({gear(5)});
    ProfileRecord r;
    r.address = 5;
    r.type = 6;
    // Physical minimum 9 is set yet appears in no expected frame, so it is not written back.
    r.name = "x";
    r.fadeTime = 2;
    r.fadeRate = NoValue;
    r.minLevel = 20;
    r.maxLevel = 240;
    r.systemFailureLevel = NoValue;
    r.powerOnLevel = 150;
    r.physicalMinLevel = 9;
    r.groupsLow = 0x01;
    r.groupsHigh = 0x00;
    r.scenes[1] = 255;
    QByteArray bytes = profileFileBytes(buildProfileDocument({r}, {}));
    bytes.replace("\"Scene 1\":\"255\"", "\"Scene 1\":\"MASK\"");
    // A Presence of -1 in G2 makes the whole low group half unknown, overriding groupsLow 0x01.
    bytes.replace("\"G2\":{\"Name\":\"Группа №2\",\"Presence\":\"0\"}", "\"G2\":{\"Name\":\"Группа №2\",\"Presence\":\"-1\"}");
    writeAll(rig.path("p.dnp"), bytes);
    // Cleared after the search-free setup so that only the load's frames are compared.
    rig.line.clear();
    // Missing values (fade rate, system failure, scenes, groups 0-7): Yes, then write back: Yes.
    EXPECT_EQ(rig.loadFrom(rig.path("p.dnp"), {true, true}), LoadOutcome::WrittenBack);

    using namespace dali;
    // Each stored value is a DTR0 load followed by the same store command sent twice to address 5.
    auto store = [](int cmd, int value) {
        return std::vector<std::uint16_t>{SetDtr0Frame(value), CommandToAddress(5, cmd), CommandToAddress(5, cmd)};
    };
    // The load first queries the device type, then stores the values 2, 20, 240 and 150. Fade rate
    // and system failure are NoValue and send nothing.
    std::vector<std::uint16_t> expected{CommandToAddress(5, cmd::QueryDeviceType)};
    for (auto f : {store(46, 2), store(43, 20), store(42, 240), store(45, 150)})
        expected.insert(expected.end(), f.begin(), f.end());
    // groupsHigh 0x00 means "in none of groups 8-15", so each group gets a remove, sent twice. The
    // unknown low half sends no group frame.
    for (int g = 8; g < 16; ++g) {
        expected.push_back(CommandToAddress(5, cmd::RemoveFromGroup0 + g));
        expected.push_back(CommandToAddress(5, cmd::RemoveFromGroup0 + g));
    }
    // MASK in the file is read as 255 and written as scene 1; every other scene is missing and
    // sends nothing.
    const auto scene1 = store(65, 255);
    expected.insert(expected.end(), scene1.begin(), scene1.end());
    std::vector<std::uint16_t> frames;
    for (const auto& record : rig.line)
        frames.push_back(record.frame);
    EXPECT_EQ(frames, expected);
    EXPECT_EQ(rig.gearAt(5).scenes[1], 255);
    EXPECT_EQ(rig.net.model.device(5).groups, 0u); // a half of -1: the model's mask stays 0
}

// A3 exists on the line but A40 does not; the second answer decides whether A40 is written anyway
// or skipped.
TEST(ProfileLoad, UnreachableDeviceIsSkippedOnlyWhenTheUserSaysSo)
{
    std::vector<ProfileRecord> records;
    for (int a : {3, 40}) {
        ProfileRecord r;
        r.address = a;
        r.type = 6;
        r.name = "x";
        // Every value is set, so the missing-values question is never asked. The first queued
        // answer goes to the write-back question.
        r.fadeTime = r.fadeRate = 1;
        r.minLevel = r.maxLevel = r.systemFailureLevel = r.powerOnLevel = 10;
        r.groupsLow = r.groupsHigh = 0;
        r.scenes.fill(10);
        records.push_back(r);
    }
    for (const bool writeAnyway : {false, true}) {
        Rig rig({gear(3)});
        writeAll(rig.path("p.dnp"), profileFileBytes(buildProfileDocument(records, {})));
        EXPECT_EQ(rig.loadFrom(rig.path("p.dnp"), {true, writeAnyway}), LoadOutcome::WrittenBack);
        EXPECT_EQ(rig.prompts.questions.back().text, u("Устройство недоступно\n\rВсе равно загрузить параметры из профиля?"));
        EXPECT_TRUE(rig.prompts.questions.back().defaultNo);
        EXPECT_EQ(rig.load.writeBack().skipped(), writeAnyway ? std::vector<int>{} : std::vector<int>{40});
        EXPECT_EQ(rig.load.writeBack().written(), writeAnyway ? 2 : 1);
        // A3 is written in both passes: its max level 10 from the file replaces gear(3)'s 250.
        EXPECT_EQ(rig.gearAt(3).maxLevel, 10);
    }
}

// Cancels after one write-back step; only that step's single frame may reach the line.
TEST(ProfileLoad, CancelStopsTheWriteBack)
{
    Rig rig;
    rig.search();
    ASSERT_EQ(rig.saveTo(rig.path("net.dnp")), Outcome::Written);
    // The load's file name and its yes to write-back are queued by hand, because the test steps
    // the task instead of running it to the end.
    rig.prompts.files.push_back(rig.path("net.dnp"));
    rig.prompts.answers.push_back(true);
    ASSERT_TRUE(rig.load.start());
    EXPECT_EQ(rig.process.row().text, u("Загрузка профиля:    "));
    rig.line.clear();
    EXPECT_TRUE(rig.load.step());
    rig.process.requestCancel();
    EXPECT_FALSE(rig.load.step());
    EXPECT_EQ(rig.load.outcome(), LoadOutcome::Cancelled);
    EXPECT_EQ(rig.line.size(), 1u);
    EXPECT_FALSE(rig.process.busy());
}

// A record with only address, type and name makes every setting missing. Answering no declines the
// device settings, yet the group names are still taken.
TEST(ProfileLoad, NoToMissingValuesKeepsTheDevicesButTakesTheGroupNames)
{
    for (const bool editor : {false, true}) {
        SCOPED_TRACE(editor);
        Rig rig;
        if (editor)
            rig.startEditor();
        else
            rig.search();
        // A9 is in no model, so presentAddresses must be unchanged after the declined load.
        const auto before = rig.net.model.presentAddresses();
        ProfileRecord r;
        r.address = 9;
        r.type = 6;
        r.name = "x";
        std::array<QString, ProfileGroupCount> names;
        names[4] = u("Лестница");
        const QByteArray bytes = profileFileBytes(buildProfileDocument({r}, names));
        writeAll(rig.path("p.dnp"), bytes);
        // The single false answers the missing-values question, so the load stops at Declined.
        EXPECT_EQ(rig.loadFrom(rig.path("p.dnp"), {false}), LoadOutcome::Declined);
        EXPECT_EQ(rig.prompts.questions.back(),
                  (PromptMessage{u("В профиле пропущены некоторые настройки!\n\r"
                                   "A9: Fade_time, Fade_rate, Min, Max, Sys_failure, Power_on, G0-G7, G8-G15, "
                                   "Scene 0, Scene 1, Scene 2, Scene 3, Scene 4, Scene 5, Scene 6, Scene 7, Scene 8, "
                                   "Scene 9, Scene 10, Scene 11, Scene 12, Scene 13, Scene 14, Scene 15\n\r"
                                   "Продолжить загрузку профиля без них? "),
                                 u("Предупреждение"), PromptIcon::Error}));
        EXPECT_EQ(rig.net.model.presentAddresses(), before);
        EXPECT_EQ(rig.net.model.groupName(4), u("Лестница"));
        if (editor) {
            // In editor mode the store file becomes the loaded profile byte for byte, even though
            // the device settings were declined.
            EXPECT_EQ(readAll(rig.store.path()), bytes);
        }
    }
}

// Each malformed file must be refused with an error naming the path, and must leave the group
// name, the devices and the store file as they were.
TEST(ProfileLoad, BadFilesChangeNothing)
{
    ProfileRecord r;
    r.address = 3;
    r.type = 6;
    r.groupsLow = r.groupsHigh = 0;
    std::array<QString, ProfileGroupCount> names;
    names[0] = "new";
    // The device object marks its group 0 name as "new", so any partial apply would show in
    // groupName(0).
    const QByteArray device = writeJson(deviceObject(r, names));
    // The last case makes a second, otherwise valid device with a bad scene value, so the whole
    // file is checked before anything is applied.
    const std::pair<const char*, QByteArray> cases[] = {
        {"not JSON", "{\"DALI Devices\":[" + device},
        {"no root", "{\"Devices\":[" + device + "]}"},
        {"same address twice", "{\"DALI Devices\":[" + device + "," + device + "]}"},
        {"bad value late", "{\"DALI Devices\":[" + device + "," + QByteArray(device).replace("\"3\"", "\"4\"").replace("\"Scene 9\":\"-1\"", "\"Scene 9\":\"x\"") + "]}"},
    };
    for (const bool editor : {false, true}) {
        for (const auto& [label, bytes] : cases) {
            SCOPED_TRACE(label);
            Rig rig;
            // "old" is set again after startEditor and after the seed load, because both replace
            // the model's group names.
            rig.net.model.setGroupName(0, "old");
            if (editor) {
                rig.startEditor();
                rig.net.model.setGroupName(0, "old");
                // In editor mode the store is first seeded by a valid load, so storeBefore is a
                // real file and not empty.
                writeAll(rig.path("start.dnp"), profileFileBytes(buildProfileDocument({r}, {})));
                ASSERT_EQ(rig.loadFrom(rig.path("start.dnp"), {true}), LoadOutcome::Loaded);
                rig.net.model.setGroupName(0, "old");
            } else {
                rig.search();
            }
            const QByteArray storeBefore = readAll(rig.store.path());
            const auto devicesBefore = rig.net.model.presentAddresses();
            const auto messagesBefore = rig.prompts.messages.size();
            writeAll(rig.path("bad.dnp"), bytes);
            EXPECT_EQ(rig.loadFrom(rig.path("bad.dnp")), LoadOutcome::Refused);
            ASSERT_EQ(rig.prompts.messages.size(), messagesBefore + 1);
            const PromptMessage& m = rig.prompts.messages.back();
            EXPECT_TRUE(m.text.contains(rig.path("bad.dnp")));
            EXPECT_EQ(m.caption, u("Ошибка загрузки профиля"));
            EXPECT_EQ(rig.net.model.groupName(0), "old");
            EXPECT_EQ(rig.net.model.presentAddresses(), devicesBefore);
            EXPECT_EQ(readAll(rig.store.path()), storeBefore);
        }
    }
    Rig rig;
    // A folder and a missing file are both refused with a message, and these are the two messages
    // counted below.
    EXPECT_EQ(rig.loadFrom(rig.dir.path()), LoadOutcome::Refused); // a folder
    EXPECT_EQ(rig.loadFrom(rig.path("missing.dnp")), LoadOutcome::Refused);
    // A cancelled dialog makes start return false with NoFileChosen and adds no message.
    rig.prompts.files.push_back(std::nullopt);
    EXPECT_FALSE(rig.load.start());
    EXPECT_EQ(rig.load.outcome(), LoadOutcome::NoFileChosen);
    EXPECT_EQ(rig.prompts.messages.size(), 2u); // a cancelled dialog says nothing
}

// Editor mode as an offline project: load, search finds the stored devices, rename, change a
// setting, save, and the saved file is the store with those changes.
TEST(EditorMode, OfflineProjectEndToEnd)
{
    // The hardware rig produces the site file that the editor rig then works on offline.
    Rig hardware;
    hardware.search();
    hardware.net.constructor.renameGroup(5, u("Коридор"));
    ASSERT_EQ(hardware.saveTo(hardware.path("site.dnp")), Outcome::Written);
    const QByteArray site = readAll(hardware.path("site.dnp"));

    // The editor rig has no simulated devices; everything must come from the store.
    Rig rig(std::vector<sim::ControlGearSettings>{});
    rig.startEditor();
    // A reset store holds an empty device list.
    EXPECT_EQ(readAll(rig.store.path()), QByteArray("\xEF\xBB\xBF{\"DALI Devices\":[]}\r\n"));
    EXPECT_EQ(rig.loadFrom(hardware.path("site.dnp")), LoadOutcome::Loaded);
    EXPECT_EQ(readAll(rig.store.path()), site);
    // Editor mode asks no write-back question.
    EXPECT_EQ(rig.prompts.questions.size(), 0u); // no write-back question in editor mode

    rig.net.model.setUseDefaultNames(false);
    // In editor mode the search finds the devices from the loaded store, with their types and
    // groups.
    rig.search();
    EXPECT_EQ(rig.net.model.presentAddresses(), (std::vector<int>{3, 17}));
    EXPECT_EQ(rig.net.model.device(17).type, 6);
    EXPECT_EQ(rig.net.model.device(17).groups, (1u << 5) | (1u << 12));

    // An editor save right after the load gives the same file.
    EXPECT_EQ(rig.saveTo(rig.path("same")), Outcome::Written);
    EXPECT_EQ(readAll(rig.path("same.dnp")), site);

    rig.net.constructor.renameDevice(17, u("Склад"));
    rig.net.constructor.renameGroup(5, u("Холл"));
    // Edits in editor mode change the model and the store only; the empty gateway log shows that
    // no frame was sent.
    rig.net.constructor.addToGroup(3, 0);
    rig.main.StoreValue(3, dali::cmd::StoreDtrAsMaxLevel, 180);
    // Adding A3 to group 0 sets bit 0 next to bits 5 and 12, which gives groupsLow 0x21 in the
    // saved file.
    EXPECT_EQ(rig.net.model.device(3).groups, (1u << 0) | (1u << 5) | (1u << 12));
    EXPECT_TRUE(rig.gateway.log().empty()); // no register touched

    EXPECT_EQ(rig.saveTo(rig.path("edited")), Outcome::Written);
    const QByteArray edited = readAll(rig.path("edited.dnp"));
    // An editor save writes the store itself, so the saved file equals the store file.
    EXPECT_EQ(edited, readAll(rig.store.path()));
    const ProfileReading reading = readProfileBytes(edited);
    ASSERT_TRUE(reading);
    EXPECT_EQ(reading.profile->recordAt(17)->name, u("Склад"));
    EXPECT_EQ(reading.profile->recordAt(3)->maxLevel, 180);
    EXPECT_EQ(reading.profile->recordAt(3)->groupsLow, 0x21);
    EXPECT_EQ((*reading.profile->groupNames)[5], u("Холл"));
    // The changed members moved to the end of their objects.
    const JsonValue& a3 = reading.document.member("DALI Devices")->items[0];
    EXPECT_EQ(a3.members.back().key, "Max");
    EXPECT_EQ(a3.member("G0")->members.back().key, "Presence");
    EXPECT_EQ(reading.document.member("DALI Devices")->items[1].members.back().key, "Name");
}

} // namespace

// A Photix device's scenes are two-byte illuminances; the profile holds one byte of each. Writing
// that byte back would replace the device's scene (300 lx became 1), so its scenes are never written.
TEST(ProfileWriteBack, APhotixDevicesScenesAreNeverWrittenBack)
{
    ProfileRecord r;
    r.address = 30;
    r.type = 6;
    r.maxLevel = 254;
    r.scenes[0] = 1;
    r.scenes[3] = 2;
    // Counts the operations whose command lies in the sixteen scene store commands.
    const auto scenes = [](const std::vector<ProfileWriteBack::Operation>& ops) {
        return std::count_if(ops.begin(), ops.end(), [](const ProfileWriteBack::Operation& op) {
            return op.command >= dali::cmd::StoreDtrAsScene0 && op.command < dali::cmd::StoreDtrAsScene0 + 16;
        });
    };
    // With type 6 the two set scenes each give one operation.
    EXPECT_EQ(scenes(ProfileWriteBack::operationsFor(r)), 2);
    // Changing only the type to 125 must drop every scene operation but leave the rest.
    r.type = 125;
    const auto photix = ProfileWriteBack::operationsFor(r);
    EXPECT_EQ(scenes(photix), 0);
    // The record's only other set value is max level 254, so one operation remains.
    EXPECT_EQ(photix.size(), 1u); // the max level still goes
}

