/*
 * Builds three non-modal tool dialogs for the network page: a device name prompt, a short address
 * chooser and the compilation manager. The two prompts share one body built by promptDialog, which
 * adds a label, a field and an Ok / Отмена row. Ok runs a confirm method that reads the dialog's
 * state, accepts, and then emits the choice with the address remembered by open. The compilation
 * manager shows two group boxes whose buttons each emit a request signal and close the dialog,
 * with a plain Ok as the default button.
 */
#include "configurator/network/NetworkDialogs.h"

#include "widgets/FlatButton.h"

#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace brisa {

namespace {

// Ok becomes the dialog's default button and runs `ok`, while Отмена rejects. The callback is
// connected with the dialog as context, so the connection ends when the dialog is destroyed.
void addOkCancel(Dialog* dialog, QVBoxLayout* layout, const std::function<void()>& ok)
{
    auto* row = new QHBoxLayout;
    auto* okButton = new QPushButton(QStringLiteral("Ok"), dialog);
    okButton->setObjectName(QStringLiteral("bOk"));
    dialog->setDefaultButton(okButton);
    auto* cancel = new QPushButton(QStringLiteral("Отмена"), dialog);
    cancel->setObjectName(QStringLiteral("bCancel"));
    row->addWidget(okButton);
    row->addWidget(cancel);
    layout->addLayout(row);
    QObject::connect(okButton, &QPushButton::clicked, dialog, ok);
    QObject::connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
}

// This is the common window setup: a non-modal tool window of 244×91 with the given title. It
// returns its argument.
Dialog* toolWindow(Dialog* dialog, const QString& caption)
{
    dialog->setWindowTitle(caption);
    dialog->setWindowFlag(Qt::Tool);
    dialog->setModal(false);
    dialog->resize(244, 91);
    return dialog;
}

// The body of a small prompt dialog: the caption, the prompt line, the field (made here and named
// `name`) and Ok / "Отмена"; Ok calls `ok`.
template <class Field>
Field* promptDialog(Dialog* dialog, const QString& caption, const QString& prompt, const QString& name,
                    const std::function<void()>& ok)
{
    toolWindow(dialog, caption);
    auto* layout = new QVBoxLayout(dialog);
    layout->addWidget(new QLabel(prompt, dialog));
    // The field is parented to the dialog, so it is deleted with the dialog; the caller keeps only
    // the pointer.
    auto* field = new Field(dialog);
    field->setObjectName(name);
    layout->addWidget(field);
    addOkCancel(dialog, layout, ok);
    dialog->setFirstInput(field);
    return field;
}

} // namespace

DeviceNameDialog::DeviceNameDialog(QWidget* parent) : Dialog(parent)
{
    edit_ = promptDialog<QLineEdit>(this, QStringLiteral("Введите текст:"),
                                    QStringLiteral("Введите название устройства:"), QStringLiteral("eName"),
                                    [this] { confirm(); });
    // Return in the edit confirms directly, taking the same path as Ok.
    connect(edit_, &QLineEdit::returnPressed, this, &DeviceNameDialog::confirm);
}

void DeviceNameDialog::open(int address, const QString& name)
{
    // The address is kept so that confirm can report it together with the edited text.
    address_ = address;
    edit_->setText(name);
    showOver(); // the name field focused with the name selected
}

void DeviceNameDialog::confirm()
{
    // Both values are read before accept(), so the dialog is already closed when nameChosen is
    // emitted, and a slot that reopens it cannot change the values being sent.
    const int address = address_;
    const QString name = edit_->text();
    accept();
    emit nameChosen(address, name);
}

ShortAddressDialog::ShortAddressDialog(QWidget* parent) : Dialog(parent)
{
    box_ = promptDialog<QComboBox>(this, QStringLiteral("Выберите адрес"),
                                   QStringLiteral("Выберите новый адрес устройства:"), QStringLiteral("cbShortAddr"),
                                   [this] { confirm(); });
    box_->setEditable(false);
}

void ShortAddressDialog::open(int oldAddress, const std::vector<int>& freeAddresses)
{
    // Each opening replaces the whole list. Each item carries its address as item data, and
    // confirm reads the number from that data, not from the text.
    oldAddress_ = oldAddress;
    box_->clear();
    for (int a : freeAddresses)
        box_->addItem(QString::number(a), a);
    // With no free addresses nothing is selected (index -1), and confirm then emits nothing.
    box_->setCurrentIndex(box_->count() > 0 ? 0 : -1);
    showOver(); // the list focused
}

void ShortAddressDialog::confirm()
{
    // currentData is invalid when nothing is selected. In that case the dialog still closes, but
    // addressChosen is not emitted.
    const QVariant chosen = box_->currentData();
    accept();
    if (chosen.isValid())
        emit addressChosen(oldAddress_, chosen.toInt());
}

CompilationManagerDialog::CompilationManagerDialog(QWidget* parent) : Dialog(parent)
{
    setWindowTitle(QStringLiteral("  Менеджер сбора сети"));
    setWindowFlag(Qt::Tool);
    setModal(false);
    // The window has a fixed size of 537×401 and a white background.
    setFixedSize(537, 401);
    setStyleSheet(QStringLiteral("QDialog { background: white; }"));
    auto* layout = new QVBoxLayout(this);
    auto* boxes = new QHBoxLayout;
    // Builds one group box: a grey title, a centred picture, word-wrapped lines, an optional
    // orange warning, an optional closing line and a flat button at the bottom. It returns the box
    // and its button, and the empty-string checks decide which optional labels exist.
    auto makeBox = [this](const QString& title, const QString& picture, const QStringList& lines,
                          const QString& warning, const QString& last, const QString& button) {
        auto* box = new QGroupBox(this);
        auto* v = new QVBoxLayout(box);
        auto* head = new QLabel(title, box);
        head->setStyleSheet(QStringLiteral("color: grey; font-size: 24px;"));
        v->addWidget(head);
        auto* image = new QLabel(box);
        image->setPixmap(QPixmap(picture));
        image->setAlignment(Qt::AlignCenter);
        v->addWidget(image);
        for (const QString& line : lines) {
            auto* l = new QLabel(line, box);
            l->setWordWrap(true);
            v->addWidget(l);
        }
        if (!warning.isEmpty()) {
            auto* w = new QLabel(warning, box);
            w->setStyleSheet(QStringLiteral("color: orange;"));
            v->addWidget(w);
        }
        if (!last.isEmpty()) {
            auto* l = new QLabel(last, box);
            l->setWordWrap(true);
            v->addWidget(l);
        }
        v->addStretch();
        auto* b = new FlatButton(button, box);
        b->setColours(colours::Gray, 3779316, 1284594);
        b->setMinimumHeight(32);
        v->addWidget(b);
        return std::pair{box, b};
    };
    auto [left, compile] = makeBox(QStringLiteral("Сбор сети"), QStringLiteral(":/images/network_compile.png"),
                                   {QStringLiteral("При сборе сети каждому устройству "),
                                    QStringLiteral("присваивается уникальный короткий  адрес")},
                                   QStringLiteral("ВНИМАНИЕ!!!"), QStringLiteral("Существующая сеть будет разрушена!"),
                                   QStringLiteral("Начать сбор сети"));
    // The extension box passes empty strings for the warning and the closing line, so neither
    // label is created.
    auto [right, extend] = makeBox(QStringLiteral("Расширение сети"), QStringLiteral(":/images/network_extend.png"),
                                   {QStringLiteral("При расширении сети в нее будут "),
                                    QStringLiteral("добавлены новые устройства")},
                                   {}, {}, QStringLiteral("Начать расширение сети"));
    compile_ = compile;
    extend_ = extend;
    compile_->setObjectName(QStringLiteral("bNetComp"));
    extend_->setObjectName(QStringLiteral("bNetExt"));
    boxes->addWidget(left);
    boxes->addWidget(right);
    layout->addLayout(boxes);
    ok_ = new FlatButton(QStringLiteral("Ok"), this);
    ok_->setObjectName(QStringLiteral("bOk"));
    ok_->setMinimumHeight(28);
    layout->addWidget(ok_);
    // Each procedure button emits its request and then closes the dialog. Whether the procedure
    // actually starts is decided by the receiver of the signal.
    connect(compile_, &FlatButton::clicked, this, [this] {
        emit compilationRequested();
        close();
    });
    connect(extend_, &FlatButton::clicked, this, [this] {
        emit extensionRequested();
        close();
    });
    connect(ok_, &FlatButton::clicked, this, &QDialog::close);
    // The focus starts on the harmless "Ok": Enter or Space never starts a procedure by accident.
    setFirstInput(ok_);
    setDefaultButton(ok_);
}

} // namespace brisa
