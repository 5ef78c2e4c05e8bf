#pragma once

#include "core/ferrum/FerrumBuilder.h"
#include "core/ferrum/FerrumProfile.h"
#include "core/network/NetworkListModel.h"
#include "core/procedure/ProcedureRun.h"

#include <QListWidget>
#include <QWidget>

#include <array>

class QCheckBox;
class QLabel;
class QListView;
class QMenu;
class QProgressBar;
class QTabWidget;

namespace brisa {

class ControlLock;
class FlatButton;
class ProcessRecord;
class Prompts;
class RegisterAccess;
class StatusLine;

namespace network {
struct NetworkSubsystem;
}

// The profile content list: accepts a device dragged from the page's device list.
class FerrumContentList final : public QListWidget {
    Q_OBJECT
public:
    explicit FerrumContentList(QWidget* parent = nullptr);

signals:
    // Something was dropped here; the page decides whether it is a device from its list.
    void dropped(const QMimeData* data);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
};

// The page "Ferrum" (pcFerrum, "Управление профилями Ferrum"): the profile's content, the
// addressing tab (64 address boxes, 16 group boxes, broadcast), the device list with its search,
// and Add, Delete, Reset, Clear and Create. The selection is the core's FerrumSelection and lives
// as long as the page (the whole run).
class FerrumPage final : public QWidget {
    Q_OBJECT
public:
    FerrumPage(network::NetworkSubsystem& network, RegisterAccess& registers, ProcessRecord& process, Prompts& prompts,
               StatusLine& status, QWidget* parent = nullptr);
    ~FerrumPage() override;

    void registerControls(ControlLock& lock);

    // The page's actions (buttons, drop), public for tests.
    void add();                              // bFMRAdd
    void deleteSelectedLine();               // bFMRDel
    void resetSelection();                   // bFMRReset
    void clearBoxes();                       // bFMRClear
    // The gateway a profile names in editor mode (see ProfileCreator::setEditorGateway).
    void setEditorGateway(std::function<ferrum::GatewayEndpoint()> gateway) { creator_.setEditorGateway(std::move(gateway)); }
    // bFMRProfCreate: checks the selection, reads the gateway in the background under the lock,
    // then asks for the file and writes it. False when nothing was started (refused or stopped).
    bool create();
    // The outcome of the last "Создать" (once it has ended).
    const ferrum::ProfileCreator::Result& lastResult() const { return lastResult_; }
    bool creating() const { return run_.active(); }
    // Tests: waits for the running "Создать" to end.
    void waitForCreate() { run_.runToEnd(); }
    void startSearch();                      // bFMRSearch
    // A drop on the content list: a device row from the device list is added.
    void dropOnContent(const QMimeData* data);
    // The listing rule.
    void refreshListing();

    const ferrum::FerrumSelection& selection() const { return selection_; }
    ferrum::ProfileCreator& creator() { return creator_; }
    QStringList contentLines() const;

    QCheckBox* addressBox(int address) const { return addressBoxes_.at(static_cast<std::size_t>(address)); }
    QCheckBox* groupBox(int group) const { return groupBoxes_.at(static_cast<std::size_t>(group)); }
    QCheckBox* broadcastBox() const { return broadcast_; }
    QTabWidget* tabs() const { return tabs_; }
    FerrumContentList* contentList() const { return content_; }
    QListView* deviceList() const { return devices_; }
    network::NetworkListModel& deviceListModel() { return deviceModel_; }
    QLabel* searchLabel() const { return searchLabel_; }
    QProgressBar* searchBar() const { return searchBar_; }
    FlatButton* button(const char* objectName) const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void buildUi();
    void wire();
    void createEnded();

    network::NetworkSubsystem& net_;
    StatusLine& status_;
    ProcessRecord& process_;
    ferrum::ProfileCreator creator_;
    procedure::ProcedureRun run_{creator_.runner()};
    ferrum::ProfileCreator::Result lastResult_;
    bool reading_ = false;
    ferrum::FerrumSelection selection_;
    network::NetworkListModel deviceModel_;

    FerrumContentList* content_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    std::array<QCheckBox*, 64> addressBoxes_{};
    std::array<QCheckBox*, 16> groupBoxes_{};
    QCheckBox* broadcast_ = nullptr;
    QListView* devices_ = nullptr;
    QLabel* searchLabel_ = nullptr;
    QProgressBar* searchBar_ = nullptr;
    FlatButton* searchButton_ = nullptr;
    FlatButton* addButton_ = nullptr;
    FlatButton* deleteButton_ = nullptr;
    FlatButton* resetButton_ = nullptr;
    FlatButton* clearButton_ = nullptr;
    FlatButton* createButton_ = nullptr;
    QMenu* deviceMenu_ = nullptr;
};

} // namespace brisa
