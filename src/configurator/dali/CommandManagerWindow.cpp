/*
 * Builds and runs the DALI command manager dialog: three address panels (the last two holding a
 * caption and a digits-only edit), a command number edit mirrored by the command list, a value
 * edit, a send-twice box, a reply panel, and a send button that covers a "not connected" panel.
 * Editing or clicking an address control picks its mode through setAddressMode, and the change
 * handlers correct the typed text through the dali helpers. The number edit and the list keep each
 * other in step, with signal blocking so they do not bounce. send() composes the frame, takes the
 * channel's busy flag and the optional operation lock, and runs the exchange in the background;
 * finishSend, on the run's end, releases both and shows the outcome.
 */
#include "configurator/dali/CommandManagerWindow.h"

#include "core/dali/CommandList.h"
#include "core/dali/DaliChannel.h"
#include "core/dali/DaliFrames.h"
#include "core/link/RegisterAccess.h"
#include "core/platform/ChannelFlags.h"
#include "core/platform/Prompts.h"
#include "widgets/FlatButton.h"
#include "widgets/Hints.h"

#include <QCheckBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QRegularExpressionValidator>

#include <algorithm>

namespace brisa {

namespace {

// The validator accepts any run of ASCII digits, the empty text included, so ranges are left to
// the change handlers; it is parented to the edit and goes with it.
QLineEdit* digitsEdit(QWidget* parent, const QString& name, const QString& hint)
{
    auto* edit = new QLineEdit(QStringLiteral("0"), parent);
    edit->setObjectName(name);
    setHint(edit, hint);
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), edit));
    return edit;
}

// A label that reports clicks (the captions next to the address edits and the send-twice box).
class ClickLabel final : public QLabel {
public:
    ClickLabel(const QString& text, QWidget* parent, std::function<void()> onClick)
        : QLabel(text, parent), onClick_(std::move(onClick))
    {
    }

protected:
    // The base handler runs first, then the callback, which may be empty and is then skipped.
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QLabel::mouseReleaseEvent(event);
        if (onClick_)
            onClick_();
    }

private:
    std::function<void()> onClick_;
};

// Clicks inside an edit choose its address mode as well, and so does reaching it with Tab.
class FocusFilter final : public QObject {
public:
    FocusFilter(QObject* parent, std::function<void()> onClick) : QObject(parent), onClick_(std::move(onClick)) {}
    // The event is never consumed, so the edit still takes the press and the focus. Focus gained
    // by a click is covered by the press, while focus set from code does not change the mode.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const bool tabbedInto = event->type() == QEvent::FocusIn
            && (static_cast<QFocusEvent*>(event)->reason() == Qt::TabFocusReason
                || static_cast<QFocusEvent*>(event)->reason() == Qt::BacktabFocusReason);
        if ((event->type() == QEvent::MouseButtonPress || tabbedInto) && onClick_)
            onClick_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> onClick_;
};

} // namespace

CommandManagerWindow::CommandManagerWindow(DaliChannel& channel, Prompts& prompts, QWidget* parent)
    : Dialog(parent, Qt::Tool)
    , channel_(channel)
    , prompts_(prompts)
{
    setObjectName(QStringLiteral("TForm4"));
    setWindowTitle(QStringLiteral("Менеджер команд DALI"));
    setFixedSize(360, 246);
    setModal(false);
    setStyleSheet(QStringLiteral("QDialog { background: white; }"));
    QFont small = font();
    small.setPointSize(8);
    setFont(small);

    auto* addrHeader = new QLabel(QStringLiteral("Адрес"), this);
    addrHeader->setGeometry(8, 4, 160, 18);

    // Index i must equal static_cast<int>(mode) as setAddressMode compares them, so the panels
    // follow the order All, Group, ShortAddress.
    const WinColour own[3] = {AllPanelColour, GroupPanelColour, AddressPanelColour};
    const char* names[3] = {"pAddr1", "pAddr2", "pAddr3"};
    for (int i = 0; i < 3; ++i) {
        panels_[i] = new ColourPanel(QString(), this);
        panels_[i]->setObjectName(QString::fromLatin1(names[i]));
        panels_[i]->setColour(own[i]);
        panels_[i]->setGeometry(8, 24 + i * 28, 168, 26);
    }
    panels_[0]->setText(QStringLiteral("Всем"));
    panels_[0]->setKeyboardClickable(true); // the other two are chosen by tabbing into their edits
    connect(panels_[0], &ColourPanel::clicked, this, [this] { setAddressMode(dali::ManagerAddressMode::All); });
    connect(panels_[1], &ColourPanel::clicked, this, [this] { setAddressMode(dali::ManagerAddressMode::Group); });
    connect(panels_[2], &ColourPanel::clicked, this, [this] { setAddressMode(dali::ManagerAddressMode::ShortAddress); });

    // A digits-only edit that calls `onChange` with its text.
    const auto numberField = [this](QWidget* parent, const QString& name, const QString& hint, const QRect& geometry,
                                    void (CommandManagerWindow::*onChange)(const QString&)) {
        QLineEdit* edit = digitsEdit(parent, name, hint);
        edit->setGeometry(geometry);
        connect(edit, &QLineEdit::textChanged, this, onChange);
        return edit;
    };
    // The caption and number edit inside an address panel; a click on either selects that mode.
    const auto addressRow = [&](int panel, const QString& caption, const QString& labelName, const QString& editName,
                                const QString& hint, dali::ManagerAddressMode mode,
                                void (CommandManagerWindow::*onChange)(const QString&)) {
        // Label and edit are children of the panel, so these coordinates are relative to it. The
        // filter is parented to the edit and is deleted with it.
        auto* label = new ClickLabel(caption, panels_[panel], [this, mode] { setAddressMode(mode); });
        label->setObjectName(labelName);
        label->setGeometry(4, 4, 118, 18);
        QLineEdit* edit = numberField(panels_[panel], editName, hint, QRect(124, 2, 40, 22), onChange);
        edit->installEventFilter(new FocusFilter(edit, [this, mode] { setAddressMode(mode); }));
        return edit;
    };
    eGNum_ = addressRow(1, QStringLiteral("Группе"), QStringLiteral("Label2"), QStringLiteral("eGNum"),
                        QStringLiteral("[0...15]"), dali::ManagerAddressMode::Group, &CommandManagerWindow::groupChanged);
    eAdrNum_ = addressRow(2, QStringLiteral("Короткому адресу"), QStringLiteral("Label3"), QStringLiteral("eAdrNum"),
                          QStringLiteral("[0...63]"), dali::ManagerAddressMode::ShortAddress,
                          &CommandManagerWindow::addressChanged);

    auto* cmdHeader = new QLabel(QStringLiteral("Команда"), this);
    cmdHeader->setGeometry(184, 4, 116, 18);
    auto* choose = new QLabel(QStringLiteral("Выберите команду:"), this);
    choose->setGeometry(184, 26, 168, 18);
    eCmdNum_ = numberField(this, QStringLiteral("eCmdNum"), QStringLiteral("Номер команды"), QRect(304, 2, 48, 22),
                           &CommandManagerWindow::commandNumberChanged);

    list_ = new QComboBox(this);
    list_->setObjectName(QStringLiteral("ComboBox1"));
    list_->setGeometry(184, 48, 168, 22);
    // The combo index equals the index into commandList(), which commandOfItem and itemOfCommand
    // rely on to translate between rows and command numbers.
    for (const auto& item : dali::commandList())
        list_->addItem(item.text);
    // The drop-down shows the longest name whole and at most twenty rows at a time.
    int widest = 0;
    for (int i = 0; i < list_->count(); ++i)
        widest = std::max(widest, list_->fontMetrics().horizontalAdvance(list_->itemText(i).trimmed()));
    list_->view()->setMinimumWidth(widest + 48);
    list_->setMaxVisibleItems(20);
    list_->setStyleSheet(QStringLiteral("QComboBox { combobox-popup: 0; }")); // a list, not a screen-high menu
    // setCurrentIndex in commandNumberChanged also emits this, with -1 when no row matches;
    // listChanged returns early when commandOfItem yields no number.
    connect(list_, &QComboBox::currentIndexChanged, this, &CommandManagerWindow::listChanged);

    lVal2_ = new QLabel(QStringLiteral("Значение"), this);
    lVal2_->setObjectName(QStringLiteral("lVal2"));
    lVal2_->setGeometry(184, 76, 110, 18);
    eVal_ = numberField(this, QStringLiteral("eVal"), QStringLiteral("Аргумент, передающися через DTR0 [0...255]"),
                        QRect(304, 74, 48, 22), &CommandManagerWindow::valueChanged);

    twice_ = new QCheckBox(this);
    twice_->setObjectName(QStringLiteral("cbSendCmdTwice"));
    twice_->setGeometry(180, 102, 18, 18);
    lTwice_ = new ClickLabel(QStringLiteral("Послать команду дважды"), this, [this] { twice_->toggle(); });
    lTwice_->setObjectName(QStringLiteral("lSendCmdTwice"));
    lTwice_->setGeometry(197, 102, 162, 18);
    QFont smaller = lTwice_->font();
    smaller.setPointSizeF(7.5);
    lTwice_->setFont(smaller);

    auto* replyHeader = new QLabel(QStringLiteral("Ответ"), this);
    replyHeader->setObjectName(QStringLiteral("lReply"));
    replyHeader->setGeometry(8, 121, 160, 18);
    reply_ = new ColourPanel(QString(), this);
    reply_->setObjectName(QStringLiteral("pReply"));
    setHint(reply_, QStringLiteral("Ответ на последнюю команду (если есть)"));
    reply_->setColour(colours::Silver);
    reply_->setGeometry(8, 140, 344, 40);

    // notConnected_ and send_ share one rectangle; send_, made later, sits on top, so hiding it
    // while unconnected reveals this panel.
    notConnected_ = new ColourPanel(QStringLiteral("Не подключен"), this);
    notConnected_->setColour(colours::Silver);
    notConnected_->setGeometry(8, 196, 344, 40);
    send_ = new FlatButton(QStringLiteral("Отправить"), this);
    send_->setObjectName(QStringLiteral("bCmdSend"));
    send_->setColours(colours::Maroon, colours::GrayText);
    send_->setGeometry(8, 196, 344, 40);
    connect(send_, &FlatButton::clicked, this, &CommandManagerWindow::send);
    setFirstInput(eCmdNum_);
    setDefaultButton(send_);

    // The closed command box shows the longest name whole ("[255] QUERY EXTENDED VER NUMBER"):
    // the right column, the bottom row and the window grow by what it needs beyond 168 pixels.
    const int extra = std::max(0, widest + 34 - list_->width());
    if (extra > 0) {
        setFixedSize(width() + extra, height());
        for (QWidget* w : std::initializer_list<QWidget*>{list_, choose, lTwice_, reply_, notConnected_, send_})
            w->resize(w->width() + extra, w->height());
        for (QWidget* w : std::initializer_list<QWidget*>{eCmdNum_, eVal_})
            w->move(w->x() + extra, w->y());
    }

    // Each background send ends here, which is where the locks taken in send() are given back.
    connect(&run_, &procedure::ProcedureRun::ended, this, &CommandManagerWindow::finishSend);

    timer_.setInterval(100);
    connect(&timer_, &QTimer::timeout, this, &CommandManagerWindow::updateConnectionState);
    // The timer runs from construction on, hidden or shown, so the button follows the link mode at
    // all times.
    timer_.start();

    // Brings the number edit, the value row and the send-twice box in line with the first command
    // before any showing.
    listChanged(0);
}

// Any other connection mode counts as not connected and hides the send button.
bool CommandManagerWindow::gatewayConnected() const
{
    const ConnectionMode m = channel_.registers().mode();
    return m == ConnectionMode::Tcp || m == ConnectionMode::Rtu || m == ConnectionMode::Usb;
}

// modeChosen_ becomes true on every call, including the one from prepareForShow, so from the
// second showing on the last mode is kept.
void CommandManagerWindow::setAddressMode(dali::ManagerAddressMode mode)
{
    mode_ = mode;
    modeChosen_ = true;
    const WinColour own[3] = {AllPanelColour, GroupPanelColour, AddressPanelColour};
    for (int i = 0; i < 3; ++i)
        panels_[i]->setColour(i == static_cast<int>(mode) ? colours::Connected : own[i]);
}

// Only the send button follows the link here; the reply panel's visibility is set just in
// prepareForShow.
void CommandManagerWindow::updateConnectionState()
{
    send_->setVisible(gatewayConnected());
}

void CommandManagerWindow::showEvent(QShowEvent* event)
{
    Dialog::showEvent(event);
    prepareForShow();
}

void CommandManagerWindow::prepareForShow()
{
    // Before the first showing modeChosen_ is false unless a panel, caption or edit was used, so
    // the window opens on "Всем".
    setAddressMode(modeChosen_ ? mode_ : dali::ManagerAddressMode::All);
    const bool connected = gatewayConnected();
    send_->setVisible(connected);
    reply_->setVisible(connected);
    // setCurrentIndex signals only when the index changes, so listChanged(0) is also called
    // directly for the case where row 0 was already current.
    list_->setCurrentIndex(0);
    listChanged(0);
    // The edits start at "0". The command number is set without its change rule so that the
    // first item stays selected; the address edits' rules would choose their modes, so the mode
    // chosen before the showing is put back.
    const auto keep = mode_;
    eGNum_->setText(QStringLiteral("0"));
    eAdrNum_->setText(QStringLiteral("0"));
    {
        const QSignalBlocker block(eCmdNum_);
        eCmdNum_->setText(QStringLiteral("0"));
    }
    eVal_->setText(QStringLiteral("0"));
    setAddressMode(keep);
    reply_->setText(QString());
    reply_->setColour(colours::Silver);
}

// Typing here selects group mode. When the correction rewrites the text, setText re-enters this
// handler with the corrected text, which then stops because the text no longer changes.
void CommandManagerWindow::groupChanged(const QString& text)
{
    setAddressMode(dali::ManagerAddressMode::Group);
    const auto c = dali::correctGroupText(text);
    if (c.text != text)
        eGNum_->setText(c.text);
}

void CommandManagerWindow::addressChanged(const QString& text)
{
    setAddressMode(dali::ManagerAddressMode::ShortAddress);
    const auto c = dali::correctAddressText(text);
    if (c.text != text)
        eAdrNum_->setText(c.text);
}

// The message appears only when the text was actually corrected and the helper asks for it.
void CommandManagerWindow::valueChanged(const QString& text)
{
    const auto c = dali::correctValueText(text);
    if (c.text != text) {
        eVal_->setText(c.text);
        if (c.showValueMessage)
            prompts_.message(QString::fromUtf8(dali::ValueMessageText), QString::fromUtf8(dali::ValueMessageCaption),
                             PromptIcon::Information);
    }
}

// Empty or non-numeric text, or a number missing from the list, leaves no row selected (-1).
void CommandManagerWindow::commandNumberChanged(const QString& text)
{
    bool ok = false;
    const int number = text.toInt(&ok);
    const auto item = ok ? dali::itemOfCommand(number) : std::nullopt;
    list_->setCurrentIndex(item ? *item : -1);
}

// The edit is blocked so commandNumberChanged does not run and move the list again. Each command
// change resets the send-twice box to that command's rule and clears the last reply.
void CommandManagerWindow::listChanged(int item)
{
    const auto number = dali::commandOfItem(item);
    if (!number)
        return;
    const QString text = QString::number(*number);
    if (eCmdNum_->text() != text) {
        const QSignalBlocker block(eCmdNum_);
        eCmdNum_->setText(text);
    }
    const bool needsValue = dali::commandTakesValue(*number);
    lVal2_->setVisible(needsValue);
    eVal_->setVisible(needsValue);
    twice_->setChecked(dali::commandGoesTwice(*number));
    reply_->setText(QString());
    reply_->setColour(colours::Silver);
}

// A second click while a send is in flight is ignored.
void CommandManagerWindow::send()
{
    if (run_.active())
        return;
    dali::ManagerEntries entries;
    entries.mode = mode_;
    entries.groupText = eGNum_->text();
    entries.addressText = eAdrNum_->text();
    entries.valueText = eVal_->text();
    entries.item = list_->currentIndex();
    entries.twice = twice_->isChecked();
    const auto composed = dali::composeFrame(entries);
    // An entry error stops here with a message, before any lock is taken.
    if (!composed.frame) {
        prompts_.message(composed.error, QString::fromUtf8(dali::EntryErrorCaption), PromptIcon::Information);
        return;
    }
    // One send at a time, and none while another job talks to the bus.
    if (!takeLocks()) {
        reply_->setText(QString::fromUtf8(dali::BusTakenText));
        reply_->setColour(colours::Silver);
        return;
    }
    send_->setEnabled(false);
    reply_->setText(QString());
    reply_->setColour(colours::Silver);
    // outcome_ is a member because the background job fills it and finishSend reads it after the
    // end signal.
    run_.begin(dali::sendCommand({composed.dtr0, *composed.frame, entries.twice}, outcome_));
    run_.runInBackground();
}

// The channel flag is taken first. The operation lock is skipped when absent or when it is the
// channel's own flags, which are already held. If the operation lock is taken, the channel flag is
// released again so neither stays held.
bool CommandManagerWindow::takeLocks()
{
    bool expected = false;
    if (!channel_.flags().busy.compare_exchange_strong(expected, true))
        return false;
    expected = false;
    if (lock_ && lock_ != &channel_.flags() && !lock_->busy.compare_exchange_strong(expected, true)) {
        channel_.ClearBusy();
        return false;
    }
    return true;
}

// Releases the same pair that takeLocks took; the operation lock is cleared only when it is
// distinct from the channel flags. The reply turns grey text only when the command was answered.
void CommandManagerWindow::finishSend()
{
    channel_.ClearBusy();
    if (lock_ && lock_ != &channel_.flags())
        lock_->busy.store(false);
    send_->setEnabled(true);
    reply_->setText(dali::outcomeText(outcome_));
    reply_->setColour(outcome_.result().answered() ? colours::GrayText : colours::Silver);
}

} // namespace brisa
