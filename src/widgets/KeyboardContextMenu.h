#pragma once

class QAbstractItemView;

namespace brisa {

// Opens a list's context menu from the keyboard: the Menu key and Shift+F10 ask for it (the
// view's customContextMenuRequested) at the current row, or at the top of an empty list,
// instead of wherever the mouse pointer happens to be. Key presses that reach the view without
// the window system's context menu event (every platform but Windows for Shift+F10, and keys
// sent by tools) open it as well. A second request while the menu is up is dropped.
void openContextMenuFromKeyboard(QAbstractItemView* view);

} // namespace brisa
