/*
 * Installs on a list view a filter that turns the Menu key, Shift+F10 and keyboard context-menu
 * events into the view's customContextMenuRequested signal, at a point the filter computes itself.
 * Both routes end in request. It drops the call while a popup is open or when the view's policy is
 * not CustomContextMenu.
 */
#include "widgets/KeyboardContextMenu.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>

#include <algorithm>

namespace brisa {
namespace {

class KeyboardMenuFilter final : public QObject {
public:
    // The filter is parented to the view, so it is deleted with it.
    explicit KeyboardMenuFilter(QAbstractItemView* view) : QObject(view), view_(view) {}

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != view_)
            return false;
        // Returning true consumes the key, so the view does not handle it as well.
        if (event->type() == QEvent::KeyPress && asksForMenu(*static_cast<QKeyEvent*>(event))) {
            request();
            return true;
        }
        if (event->type() == QEvent::ContextMenu
            && static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
            request();
            return true;
        }
        return false;
    }

private:
    static bool asksForMenu(const QKeyEvent& key)
    {
        // The keypad flag is masked out, so a Menu key reported with it still matches.
        const auto modifiers = key.modifiers() & ~Qt::KeypadModifier;
        return (key.key() == Qt::Key_Menu && modifiers == Qt::NoModifier)
               || (key.key() == Qt::Key_F10 && modifiers == Qt::ShiftModifier);
    }

    // In the viewport's coordinates, as a mouse request gives them.
    QPoint where() const
    {
        const QModelIndex current = view_->currentIndex();
        if (current.isValid()) {
            const QRect row = view_->visualRect(current);
            if (row.isValid() && view_->viewport()->rect().intersects(row))
                return QPoint(row.left() + std::min(row.width() / 2, 40), row.center().y());
        }
        return QPoint(8, 8);
    }

    void request()
    {
        if (QApplication::activePopupWidget() || view_->contextMenuPolicy() != Qt::CustomContextMenu)
            return;
        emit view_->customContextMenuRequested(where());
    }

    QAbstractItemView* view_;
};

} // namespace

void openContextMenuFromKeyboard(QAbstractItemView* view)
{
    if (view)
        view->installEventFilter(new KeyboardMenuFilter(view));
}

} // namespace brisa
