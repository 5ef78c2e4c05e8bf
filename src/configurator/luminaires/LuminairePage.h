#pragma once

#include "core/dali/DaliChannel.h"
#include "core/link/ConnectionMode.h"
#include "core/luminaires/ColourTemperature.h"
#include "core/luminaires/GearReadBack.h"
#include "core/luminaires/GearReadout.h"
#include "core/luminaires/GearWrite.h"
#include "core/luminaires/SettingsPane.h"
#include "core/network/DeviceReading.h"
#include "core/network/NetworkListModel.h"
#include "core/platform/Colours.h"

#include "core/luminaires/GearHealth.h"
#include "core/luminaires/GearIdentity.h"
#include "core/procedure/ActionRunner.h"
#include "core/procedure/ExchangeRunner.h"
#include "core/procedure/ProcedureRun.h"

#include <QTimer>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QProgressBar;
class QRadioButton;
class QSlider;
class QTabWidget;

namespace brisa {

class Clock;
class ColourPanel;
class ColourTemperaturePage;
class IdentityView;
class ControlLock;
class DaliChannel;
class FlatButton;
class ProcessRecord;
class Prompts;
class StatusLine;

namespace network {
struct NetworkSubsystem;
}

// The page "Светильники DALI" (pcLEDs): the luminaire list of the network model, its buttons
// and context menus, the progress panel, and the settings pane with its pages "Общие", "LED",
// "DC конвертер", "Диммер" and "Инфо". The rules are the core's (SettingsPane, GearReadout,
// GearStore, GearStoreAll, PaneActions); this class shows them and forwards the user's actions.
//
// A readout, a store and the write to all run as step sequences in the background, so that the
// window repaints, the bar moves and "Отмена" works between DALI exchanges. The single actions
// (locate, the current level, a device-type page and its settings, a colour step, the LED test
// panel's frames) are small procedures run in the background one at a time (singleActions()).
// Tests drive the timers' work directly (fireReadoutTimer(), runSteps(), waitForSingleActions()).
//
// The pane shows one luminaire, the reading(): every write of the page (store, colours, locate,
// device-type settings, the current level, the LED test panel) goes to it, never to the list's
// selection. Any change of the selection (mouse, keys, type-ahead, the program) reads the newly
// selected luminaire or clears the pane; a new list clears the pane and the reading.
class LuminairePage final : public QWidget {
    Q_OBJECT
public:
    struct Services {
        network::NetworkSubsystem& network;
        DaliChannel& channel; // the main channel
        ProcessRecord& process;
        Clock& clock;
        Prompts& prompts;
        StatusLine& status;
        std::function<ConnectionMode()> mode;
        std::function<int()> retryCount;
        // Whether the link setting offers the brightness calculator shortcut.
        std::function<bool()> offerCalculator;
    };

    static constexpr WinColour MarkColour = 0xDDDDFF;
    static constexpr WinColour Teal = 4210688;

    explicit LuminairePage(Services services, QWidget* parent = nullptr);
    ~LuminairePage() override;

    void registerControls(ControlLock& lock);

    // The user's actions (buttons and menu entries).
    void refreshList();              // "Обновить": the device search
    void startReadout();             // "Считать", menu "Обновить"
    void clickRow(int row);          // a click on the list (or Enter on a row)
    void startStore();               // "Сохранить"
    void locate();                   // "Найти"
    void copySettings();
    void pasteSettings(luminaires::SettingsPart part);
    void factorySettings();
    void saveSettingsFile();
    void loadSettingsFile(luminaires::SettingsPart part);
    void writeToAll();               // "Установить текущие настройки всем"
    void refreshCurrentLevel();      // click on the current level bar
    void writeDeviceSetting(luminaires::DeviceSetting setting);
    void readDeviceTypePage();       // showing a device-type page
    void stepColour(bool cooler);    // "Холоднее" / "Теплее" of the colour temperature page
    void openTestPanel();            // "Тест светильника"
    // After the test panel closed: read the luminaire again.
    void readAfterTestPanel();
    void cancelRunning();            // "Отмена" of the progress panel

    // The timers' work, public so that tests run it without waiting.
    void fireReadoutTimer();  // tLEDUpdate: the readout proper begins
    void fireStoreTimer();    // tLEDSave: the store sequence begins
    void fireStoreAllTimer(); // tLEDSaveOther: the write to all begins
    void fireMarkTimer();     // tResetColorLEDSettings
    // One step of the running sequence; false when none runs.
    bool step();
    void runSteps();
    void runInBackground(luminaires::StepSequence& steps);
    // The single actions of the page and of the LED test panel, run in the background.
    procedure::ActionRunner& singleActions() { return single_; }
    // Until no single action runs or waits (tests).
    void waitForSingleActions() { single_.waitForIdle(); }

    // The menu that the list opens now: the luminaire menu with a row selected, else the update
    // menu; null while a store is pending.
    QMenu* contextMenu();
    QMenu* luminaireMenu() const { return menu_; }
    QMenu* updateMenu() const { return updateMenu_; }
    QAction* menuAction(const QString& text) const;

    int selectedRow() const;
    void selectRow(int row);
    int lastReadRow() const { return lastReadRow_; }
    // The luminaire the pane shows and every write goes to; nullopt: the pane writes nothing.
    const std::optional<network::DeviceReading>& reading() const { return reading_; }
    bool running() const;

    const luminaires::SettingsPane& pane() const { return pane_; }
    // The pane shows settings put in by paste, a file or the factory settings that have not been
    // written into the luminaire (nor replaced by a readout) since: marked with unwrittenMark().
    bool unwritten() const { return unwritten_; }
    QLabel* unwrittenMark() const { return unwrittenMark_; }
    const luminaires::SettingsClipboard& clipboard() const { return clipboard_; }

    // Widgets, for the installation and the tests.
    QListView* list() const { return list_; }
    QTabWidget* settingsPages() const { return pages_; }
    QWidget* progressPanel() const { return progressPanel_; }
    QProgressBar* progressBar() const { return progressBar_; }
    FlatButton* button(const char* objectName) const;
    QSlider* slider(luminaires::Level level) const { return sliders_[static_cast<std::size_t>(level)]; }
    QLabel* label(const char* objectName) const;
    QComboBox* fadeTimeBox() const { return fadeTime_; }
    QComboBox* fadeRateBox() const { return fadeRate_; }
    QCheckBox* groupBox(int g) const { return groups_[static_cast<std::size_t>(g)]; }
    QLineEdit* sceneField(int n) const { return scenes_[static_cast<std::size_t>(n)]; }
    QProgressBar* currentLevelBar() const { return currentBar_; }
    QRadioButton* radio(const char* objectName) const;
    FlatButton* calculatorShortcut() const { return calcShortcut_; }
    QTimer& readoutTimer() { return tLEDUpdate_; }
    QTimer& storeTimer() { return tLEDSave_; }
    QTimer& storeAllTimer() { return tLEDSaveOther_; }
    QTimer& markTimer() { return tMarks_; }
    QTimer& calculatorTimer() { return tBrCalc_; }
    bool tabShown(QWidget* page) const;
    QWidget* tab(const char* objectName) const;
    ColourTemperaturePage* colourPage() const { return colourTab_; }
    IdentityView* identityPage() const { return identityTab_; }
    // The current level shown ("Текущая яркость"), or nullopt.
    std::optional<int> currentLevel() const { return currentLevel_; }

signals:
    // The device diagnostics window refreshes itself for this address after a readout.
    void diagnosticsRefreshRequested(int address);
    // "+" typed on the list: the device diagnostics window opens.
    void diagnosticsWindowRequested();
    // The LED test panel opens for the address with the current level (nullopt: unknown).
    void testPanelRequested(int address, std::optional<int> level);
    // A readout starts: the LED test panel closes.
    void testPanelCloseRequested();
    // The brightness calculator shortcut was clicked.
    void calculatorRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildUi();
    QWidget* buildGeneralPage();
    QWidget* buildDeviceTypePages();
    void buildMenus();
    void wire();
    void showPaneAndButtons();
    void showProgressPanel();
    void hideProgressPanel();
    void finishReadout();
    // Empties the pane and the readout labels at the start of a readout.
    void clearReadout();
    // The one place where a change of the selection becomes a readout or an empty pane.
    void followSelection();
    // The pane shows no luminaire: no reading, empty values, hidden with its buttons.
    void clearPane();
    // After a new list or a change of the read luminaire in the network model.
    void onViewsRebuilt();
    void setUnwritten(bool unwritten);
    void finishStore(bool complete);
    void finishReadBack();
    void endStore();
    void finishStoreAll(bool complete);
    void syncPane();       // the pane's values into the widgets
    void syncLevel(luminaires::Level level);
    void syncScene(int n);
    void markPasted(luminaires::SettingsPart part);
    void offerCalculator(int top);
    void onSliderChanged(luminaires::Level level, int value);
    void onSceneEdited(int n, const QString& text);
    void showDeviceType(int type);
    void showStatusBits(const std::optional<int>& status);
    void showCurrentLevel(const std::optional<int>& level);
    bool hardwareMode() const;
    bool busyWithSequence() const;
    bool editorMode() const { return s_.mode() == ConnectionMode::Editor; }
    bool readableMode() const;
    const network::ListEntry* rowEntry(int row) const;
    // A timer's job waits while single actions hold the bus: they are dropped and it comes back.
    bool deferForSingleActions(QTimer& timer);
    // Whether the pane still shows the luminaire at `address` (a single action's result is
    // shown only then).
    bool showing(int address) const;
    void clearDeviceTypePage(int type);
    void showDeviceTypePage(int address, int type);
    procedure::Procedure colourStep(int address, bool cooler);

    Services s_;
    luminaires::SettingsPane pane_;
    luminaires::SettingsClipboard clipboard_;
    luminaires::PaneActions actions_;
    network::NetworkListModel listModel_;

    std::unique_ptr<luminaires::GearReadout> readout_;
    std::unique_ptr<luminaires::GearStore> store_;
    // The store's read-back, after its frames; the store's result is said when it ends.
    std::unique_ptr<luminaires::GearReadBack> readBack_;
    std::optional<luminaires::GearSettings> storedSettings_;
    bool storeColoursFailed_ = false;
    std::unique_ptr<luminaires::GearStoreAll> storeAll_;
    // Colour temperature of tunable-white gear, read and written with the readout and the store.
    std::unique_ptr<luminaires::ColourTemperature> tc_;
    luminaires::TcReading tcReading_;
    bool tcWriteOk_ = true;
    int lastReadRow_ = -1;
    // The luminaire the pane shows, and the one the running readout reads.
    std::optional<network::DeviceReading> reading_;
    std::optional<network::ListEntry> readingOf_;
    std::optional<int> currentLevel_;
    bool syncing_ = false; // the program sets the controls: no coupling, no messages

    QListView* list_ = nullptr;
    QWidget* picture_ = nullptr;       // pLEDSImg
    QTabWidget* pages_ = nullptr;      // pcCGSettings
    QWidget* progressPanel_ = nullptr; // pLEDUpdate
    QProgressBar* progressBar_ = nullptr;
    FlatButton* cancel_ = nullptr;
    QProgressBar* searchBar_ = nullptr;
    QLabel* searchLabel_ = nullptr;
    QLabel* unwrittenMark_ = nullptr;
    bool unwritten_ = false;
    int storeAddress_ = -1; // the luminaire the running store writes
    int storeType_ = -1;
    FlatButton* searchButton_ = nullptr;
    FlatButton* refreshButton_ = nullptr;
    FlatButton* saveButton_ = nullptr;
    FlatButton* locateButton_ = nullptr;
    FlatButton* testButton_ = nullptr;
    FlatButton* calcShortcut_ = nullptr;
    QComboBox* fadeTime_ = nullptr;
    QComboBox* fadeRate_ = nullptr;
    std::array<QSlider*, 4> sliders_{};
    std::array<QLabel*, 4> levelLabels_{};
    QLabel* physMin_ = nullptr;
    QLabel* currentLabel_ = nullptr;
    QProgressBar* currentBar_ = nullptr;
    std::array<QCheckBox*, luminaires::GroupCount> groups_{};
    std::array<QLineEdit*, luminaires::SceneCount> scenes_{};
    QWidget* generalTab_ = nullptr;
    QWidget* ledTab_ = nullptr;
    QWidget* dcTab_ = nullptr;
    QWidget* dimmerTab_ = nullptr;
    QWidget* infoTab_ = nullptr;
    ColourTemperaturePage* colourTab_ = nullptr;
    IdentityView* identityTab_ = nullptr;
    QLabel* typeLabel_ = nullptr;
    QLabel* firmwareLabel_ = nullptr;
    std::array<QLabel*, 8> statusLabels_{};
    QLabel* loadLabel_ = nullptr;
    QLabel* rmsLabel_ = nullptr;

    QMenu* menu_ = nullptr;
    QMenu* updateMenu_ = nullptr;
    std::vector<QAction*> hardwareOnly_;
    std::vector<QAction*> pasteActions_;

    QTimer tLEDUpdate_;
    QTimer tLEDSave_;
    QTimer tLEDSaveOther_;
    QTimer tMarks_;
    QTimer tBrCalc_;

    // What the single actions fill (they run one at a time).
    luminaires::DeviceTypeReading typeReading_;
    std::optional<int> levelRead_;
    DaliReply actionReply_;
    std::optional<int> colourRead_;
    luminaires::GearIdentity identityRead_;
    luminaires::GearHealth healthRead_;
    void readIdentityPage();

    // The exchanges of the readout, the store and the write to all run on a worker thread.
    // Declared last: the run (and the exchange in flight) ends before the sequence it fills goes.
    procedure::ChannelRunner runner_{s_.channel, &s_.clock};
    procedure::ProcedureRun sequenceRun_{runner_};
    procedure::ActionRunner single_{runner_, s_.channel.flags()};
};

} // namespace brisa
