/*
 * Drives ProcessRecord and ControlLock through ChannelFlags, the state both of them read.
 * ProcessRecord writes the busy flag when an operation begins or ends, and turns its name,
 * progress and show flag into a status row. ControlLock keeps callbacks in several lists and, on
 * apply, pushes enable or visibility states derived from the flags and the connection state.
 */
#include "core/link/ConnectionMode.h"
#include "core/shell/OperationLock.h"

#include <gtest/gtest.h>

using namespace brisa;

TEST(ProcessRecord, SetProcessBeginsAndEndsAndRowFollowsBusyAndShowFlag)
{
    ChannelFlags flags;
    ProcessRecord record(flags);
    // Both are set before the operation begins, so the checks below prove that setProcess(true,
    // ...) clears the cancel request and resets the progress to 0.
    record.requestCancel();
    record.setProgress(40);
    record.setProcess(true, "Поиск устройств", true);
    EXPECT_TRUE(flags.busy);
    EXPECT_FALSE(record.cancelRequested());
    EXPECT_EQ(record.progress(), 0);
    // 250 is clamped to 100, and the row's text is the name followed by a colon and four spaces.
    record.setProgress(250);
    EXPECT_EQ(record.row(), (ProcessRecord::Row{true, "Поиск устройств:    ", 100}));

    record.setProcess(true, "Сбор", false);
    EXPECT_FALSE(record.row().visible); // busy without the show flag

    // Ending clears busy and the name, whatever name is passed.
    record.setProcess(false, "ignored", true);
    EXPECT_FALSE(flags.busy);
    EXPECT_EQ(record.name(), "");
    EXPECT_TRUE(record.showProgress());
    EXPECT_FALSE(record.row().visible);
}

TEST(ControlLock, AppliesLockFileItemsEditorHidingAndCompilationButtonInOrder)
{
    struct Case {
        bool busy, fault;
        ConnectionMode mode;
        bool lockable, fileItem, hardwareVisible, compManager;
    };
    // fileItem starts true: while locked it keeps its last state.
    const Case cases[] = {
        {false, false, ConnectionMode::Tcp, true, true, true, true},
        {false, false, ConnectionMode::None, true, false, true, true},
        {true, false, ConnectionMode::None, false, true, true, true},   // busy: enabled in TCP
        {false, true, ConnectionMode::Rtu, false, true, true, true},    // bus fault locks too
        {false, false, ConnectionMode::Editor, true, true, false, false},
        {true, false, ConnectionMode::Editor, false, true, false, false},
    };
    for (const Case& c : cases) {
        ChannelFlags flags;
        flags.busy = c.busy;
        flags.busFault = c.fault;
        // comp starts false, and a locked lockable callback sets it false, so a true result proves
        // the editor-disabled callback ran after the lockable one.
        bool lockable = true, fileItem = true, hardware = true, comp = false;
        ControlLock lock;
        lock.addLockable([&](bool on) { lockable = on; });
        lock.addProfileFileItem([&](bool on) { fileItem = on; });
        lock.addHardwareOnly([&](bool on) { hardware = on; });
        // The compilation manager button is in both lists; the editor rule wins.
        lock.addLockable([&](bool on) { comp = on; });
        lock.addEditorDisabled([&](bool on) { comp = on; });
        // The second argument is {connected, editor}; apply returns false when busy or busFault is
        // set, otherwise true.
        EXPECT_EQ(lock.apply(flags, {c.mode != ConnectionMode::None, c.mode == ConnectionMode::Editor}), !(c.busy || c.fault));
        SCOPED_TRACE(static_cast<int>(c.mode));
        EXPECT_EQ(lockable, c.lockable);
        EXPECT_EQ(fileItem, c.fileItem);
        EXPECT_EQ(hardware, c.hardwareVisible);
        EXPECT_EQ(comp, c.compManager);
    }
}
