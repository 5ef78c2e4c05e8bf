#pragma once

#include "core/link/ConnectionMode.h"
#include "core/network/NetworkCompilation.h"
#include "core/network/NetworkListModel.h"

#include <QTimer>
#include <QWidget>

#include <functional>

class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QProgressBar;
class QShortcut;
class QVBoxLayout;

namespace brisa {

class ColourPanel;
class ControlLock;
class CompilationManagerDialog;
class DeviceNameDialog;
class FlatButton;
class ShortAddressDialog;

namespace network {
struct NetworkSubsystem;
}

// The page "Конструктор сети" (TabSheet1): the device list, the compilation entry and counter,
// the device search controls, and the device management box with the group chooser, the group
// member list, group rename and the add/remove buttons. It also owns the compilation manager
// window and the two small dialogs (device name, short address). The search and the compilation
// run in the background (their exchanges on a worker thread); the page's timers do no I/O:
// tNetCompColor (10 ms) the counter pulse, tCompTotal (1 s) the elapsed time, tHL (1 s) the end
// of the "Обновить" hint. Tests drive those handlers directly.
class NetworkPage final : public QWidget {
    Q_OBJECT
public:
    static constexpr WinColour Teal = 4210688;
    static constexpr WinColour RemoveColour = 20303;

    NetworkPage(network::NetworkSubsystem& network, std::function<ConnectionMode()> mode,
                QWidget* parent = nullptr);
    ~NetworkPage() override;

    // Registers the page's controls with the main window's control lock.
    void registerControls(ControlLock& lock);
    // A view placed under the device list (the device replacement).
    void addToolView(QWidget* view);

    // Opens the compilation manager without blocking (button and tools menu).
    void openCompilationManager();
    CompilationManagerDialog* compilationManager() const { return manager_; }
    DeviceNameDialog* nameDialog() const { return nameDialog_; }
    ShortAddressDialog* addressDialog() const { return addressDialog_; }

    // The context menu the device list opens now: the device menu with a row selected, else the
    // update menu. Its actions can be triggered by tests.
    QMenu* contextMenu() const;
    QMenu* deviceMenu() const { return deviceMenu_; }
    QMenu* updateMenu() const { return updateMenu_; }
    // "Обновить инфо" of the update menu: the sensor page connects its handler.
    QAction* updateInfoAction() const { return updateInfo_; }

    // The page's actions, also used by the menus and tests.
    void addSelectedToGroup();
    void removeSelectedFromGroup();
    void beginGroupRename();
    void finishGroupRename();
    void cancelGroupRename();
    // Selected device of lbDevList, or -1.
    int selectedDevice() const;
    int selectedMember() const;

    QListView* deviceList() const { return deviceList_; }
    QListView* memberList() const { return memberList_; }
    network::NetworkListModel& deviceListModel() { return allModel_; }
    network::NetworkListModel& memberListModel() { return groupModel_; }
    QComboBox* groupChooser() const { return groupChooser_; }
    FlatButton* searchButton() const { return searchButton_; }
    FlatButton* compilationManagerButton() const { return managerButton_; }
    ColourPanel* counterPanel() const { return counter_; }
    QLabel* label(const char* objectName) const;
    QWidget* deviceSettings() const;
    QWidget* waitingPanel() const;
    QLineEdit* groupNameEdit() const { return groupNameEdit_; }
    QTimer& pulseTimer() { return tNetCompColor_; }
    QTimer& elapsedTimer() { return tCompTotal_; }
    QTimer& hintTimer() { return tHL_; }

signals:
    // The other pages' search buttons follow the compilation (disabled while it runs).
    void otherSearchButtonsEnabled(bool enabled);
    // A device or group name changed: the network profile has unsaved changes.
    void profileEdited();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildUi();
    void buildMenus();
    void wire();
    void refreshViews();
    void onCompilationStarted(network::NetworkCompilation::Procedure procedure);
    void onCompilationEnded(network::NetworkCompilation::End end);
    void onSearchStarted();
    void onSearchFinished();
    void onDrop(network::NetworkListModel& target, network::DeviceList origin, int address);
    void setCountsText(const QString& text);
    bool editorMode() const { return mode_() == ConnectionMode::Editor; }

    network::NetworkSubsystem& net_;
    std::function<ConnectionMode()> mode_;
    network::NetworkListModel allModel_;
    network::NetworkListModel groupModel_;

    QListView* deviceList_ = nullptr;
    QVBoxLayout* toolColumn_ = nullptr;
    QListView* memberList_ = nullptr;
    QWidget* constructorPanel_ = nullptr; // pConstructor
    QLabel* wait1_ = nullptr;
    QLabel* wait2_ = nullptr;
    QLabel* elapsed_ = nullptr;
    QLabel* compiling_ = nullptr; // lNetComp
    QLabel* searching_ = nullptr; // lDevSearch
    FlatButton* cancelSearch_ = nullptr; // bDevSearchCancel
    QShortcut* cancelShortcut_ = nullptr;
    FlatButton* managerButton_ = nullptr;
    FlatButton* searchButton_ = nullptr;
    ColourPanel* counter_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QGroupBox* devSettings_ = nullptr;
    QComboBox* groupChooser_ = nullptr;
    QLabel* groupName_ = nullptr;
    QLineEdit* groupNameEdit_ = nullptr;
    FlatButton* groupNameOk_ = nullptr;
    FlatButton* groupNameCancel_ = nullptr;
    FlatButton* changeGroupName_ = nullptr;
    FlatButton* addButton_ = nullptr;
    FlatButton* removeButton_ = nullptr;
    QLabel* total_ = nullptr;
    QLabel* leds_ = nullptr;
    QLabel* pirs_ = nullptr;
    QLabel* lights_ = nullptr;
    QLabel* groupTotal_ = nullptr;
    QLabel* groupLeds_ = nullptr;
    QLabel* groupPirs_ = nullptr;
    QLabel* groupLights_ = nullptr;

    QMenu* deviceMenu_ = nullptr;
    QMenu* updateMenu_ = nullptr;
    QAction* updateInfo_ = nullptr;
    std::vector<QAction*> hardwareOnly_;

    CompilationManagerDialog* manager_ = nullptr;
    DeviceNameDialog* nameDialog_ = nullptr;
    ShortAddressDialog* addressDialog_ = nullptr;

    QTimer tNetCompColor_;
    QTimer tCompTotal_;
    QTimer tHL_;
    bool compiling_run_ = false;
};

} // namespace brisa
