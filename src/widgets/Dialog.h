#pragma once

#include <QDialog>
#include <QPointer>

class QPushButton;

namespace brisa {

class FlatButton;

// The base of every dialog and tool window of both programs. It keeps the keyboard conventions
// that every window shares:
// - each time it is shown, the keyboard focus goes to its first input (setFirstInput, else the
//   first focusable field in Tab order), and a line edit's or spin box's text is selected, so
//   that typing replaces it;
// - Enter presses the default button (setDefaultButton: a FlatButton or a QPushButton), unless the
//   focused control uses Enter itself (a focused button presses itself, a text area breaks lines);
// - Esc calls reject(): a dialog closes as if cancelled (override reject() to do more);
// - showOver() shows it without blocking over its owner window, raised and active.
class Dialog : public QDialog {
    Q_OBJECT
public:
    explicit Dialog(QWidget* parent = nullptr, Qt::WindowFlags flags = {});

    // The control that receives the focus each time the dialog is shown.
    void setFirstInput(QWidget* input);
    QWidget* firstInput() const;
    // The button that Enter presses.
    void setDefaultButton(FlatButton* button);
    void setDefaultButton(QPushButton* button);
    QWidget* defaultButton() const { return defaultButton_; }

    // Shows the dialog (non-modal) centred over owner (its parent window when null), raises and
    // activates it. A dialog already visible is only raised and activated again.
    void showOver(QWidget* owner = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void focusFirstInput();

    QPointer<QWidget> firstInput_;
    QPointer<QWidget> defaultButton_;
};

// The first control in Tab order below window that takes keyboard focus and is an input (not a
// button); the first focusable control when there is no input; null when nothing takes focus.
QWidget* firstInputOf(QWidget* window);

// The first control in Tab order below page that is a list or an input field (item views, line
// edits, spin boxes, combo boxes, text areas): never a button or a check box, which may act on the
// hardware when Enter or Space reaches it. Null when the page has none.
QWidget* firstListOrInputOf(QWidget* page);

// The width a window needs for its caption to show whole in the title bar: the text (title bars
// draw it larger than the program font) and room for the icon and the title bar's buttons.
int captionFitWidth(const QWidget* window);

// Moves widget to the end of its window's Tab order.
void moveToEndOfTabOrder(QWidget* widget);

// Gives input the keyboard focus and, for a line edit or a spin box, selects its text.
void focusAndSelect(QWidget* input);

// Shows a top-level window over owner (centred on it when both have a size) and brings it to the
// front with the keyboard focus: for windows that are not a Dialog (main windows, message boxes).
void showOverOwner(QWidget* window, QWidget* owner);

} // namespace brisa
