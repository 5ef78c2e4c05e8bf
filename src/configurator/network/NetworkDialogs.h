#pragma once

#include "widgets/Dialog.h"

#include <vector>

class QComboBox;
class QLineEdit;

namespace brisa {

class FlatButton;

// "Введите текст:" — the device name dialog, opened without blocking. Enter = Ok, Esc = Cancel.
class DeviceNameDialog final : public Dialog {
    Q_OBJECT
public:
    explicit DeviceNameDialog(QWidget* parent = nullptr);
    // Shows the dialog for the device at address with its name selected.
    void open(int address, const QString& name);
    QLineEdit* nameEdit() const { return edit_; }
    int address() const { return address_; }
    void confirm();

signals:
    void nameChosen(int address, const QString& name);

private:
    QLineEdit* edit_ = nullptr;
    int address_ = -1;
};

// "Выберите адрес" — the new short address chooser, opened without blocking; it offers the free
// addresses only. Enter = Ok, Esc = Cancel.
class ShortAddressDialog final : public Dialog {
    Q_OBJECT
public:
    explicit ShortAddressDialog(QWidget* parent = nullptr);
    // Fills the list with the free addresses (replacing any earlier content), selects the first.
    void open(int oldAddress, const std::vector<int>& freeAddresses);
    QComboBox* addressBox() const { return box_; }
    void confirm();

signals:
    void addressChosen(int oldAddress, int newAddress);

private:
    QComboBox* box_ = nullptr;
    int oldAddress_ = -1;
};

// "  Менеджер сбора сети": starts a compilation or an extension. Opened without blocking.
class CompilationManagerDialog final : public Dialog {
    Q_OBJECT
public:
    explicit CompilationManagerDialog(QWidget* parent = nullptr);
    FlatButton* compileButton() const { return compile_; }
    FlatButton* extendButton() const { return extend_; }
    FlatButton* okButton() const { return ok_; }

signals:
    void compilationRequested();
    void extensionRequested();

private:
    FlatButton* compile_ = nullptr;
    FlatButton* extend_ = nullptr;
    FlatButton* ok_ = nullptr;
};

} // namespace brisa
