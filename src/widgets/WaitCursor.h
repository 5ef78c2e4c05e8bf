#pragma once

namespace brisa {

// The wait cursor over every window of the program while an operation blocks the window (a
// connection attempt, a long exchange), shown at once. Nested wait cursors stack.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Lifts every wait cursor while it lives and puts them back afterwards: a message box raised in
// the middle of an operation shows the normal pointer.
class WaitCursorPause {
public:
    WaitCursorPause();
    ~WaitCursorPause();
    WaitCursorPause(const WaitCursorPause&) = delete;
    WaitCursorPause& operator=(const WaitCursorPause&) = delete;

private:
    int lifted_ = 0;
};

} // namespace brisa
