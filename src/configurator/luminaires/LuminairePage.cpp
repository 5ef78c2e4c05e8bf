/*
 * Builds the luminaire page: a list of the network model's luminaires, a tabbed pane with the
 * settings of the one luminaire last read, and a progress panel with a cancel button. A readout,
 * store, read-back or store-to-all each becomes a step sequence run on a worker through
 * sequenceRun_. Its progress and end come back through that run's signals, and short actions such
 * as locate or a colour step are posted through single_. reading_ marks the luminaire the pane
 * shows, and every write and single action goes to its address. Single-shot timers delay each
 * job's start, and syncing_ keeps widget updates made by the code from being written back into
 * pane_. The constructor must run buildUi, then buildMenus, then wire, because each step uses the
 * widgets and actions made by the one before.
 */
#include "configurator/luminaires/LuminairePage.h"

#include "configurator/luminaires/ColourTemperaturePage.h"
#include "configurator/luminaires/IdentityView.h"

#include "core/dali/DaliChannel.h"
#include "core/luminaires/LuminaireTexts.h"
#include "core/network/NetworkSubsystem.h"
#include "core/platform/Prompts.h"
#include "core/shell/OperationLock.h"
#include "core/platform/StatusLine.h"
#include "widgets/ControlRegistration.h"
#include "widgets/FlatButton.h"
#include "widgets/PageStyle.h"
#include "widgets/WinColours.h"
#include "widgets/FocusParking.h"
#include "widgets/KeyboardContextMenu.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPixmap>
#include <QProgressBar>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>

namespace brisa {

using namespace luminaires;

namespace {


// Creates a radio button with an object name, because radio() later finds the curve and range
// buttons only by these names through findChild.
QRadioButton* namedRadio(const QString& text, const char* name, QWidget* parent)
{
    auto* r = new QRadioButton(text, parent);
    r->setObjectName(QString::fromLatin1(name));
    return r;
}

// Sets both the Base and Button roles so the colour covers line edits and combo boxes as well as
// check boxes. Auto-fill is on only for a colour other than White, so passing White turns it off
// and the style's own background returns.
void setBackground(QWidget* w, WinColour colour)
{
    QPalette p = w->palette();
    p.setColor(QPalette::Base, toQColor(colour));
    p.setColor(QPalette::Button, toQColor(colour));
    w->setPalette(p);
    w->setAutoFillBackground(colour != colours::White);
}

// The order in which the sliders are connected and synced. sliders_ and levelLabels_ are indexed
// by each Level's numeric value, not by its place in this array.
constexpr std::array<Level, 4> AllLevels = {Level::Min, Level::Max, Level::SystemFailure, Level::PowerOn};

} // namespace

// The initialisers read from s_, the services moved in here. listModel_ shows only the luminaire
// rows of the network model.
LuminairePage::LuminairePage(Services services, QWidget* parent)
    : QWidget(parent)
    , s_(std::move(services))
    , actions_(pane_, clipboard_, s_.prompts, s_.status)
    , listModel_(s_.network.model, network::DeviceList::Luminaires)
{
    // wire connects the signals of list_, the buttons, colourTab_, the sliders and calcShortcut_,
    // so these must exist before it runs. buildMenus fills hardwareOnly_, which registerControls
    // needs later.
    buildUi();
    buildMenus();
    wire();
}

LuminairePage::~LuminairePage() = default;

void LuminairePage::buildUi()
{
    // Object names on this page are what button(), label(), radio() and tab() look widgets up by,
    // so renaming one breaks the lookups that use it.
    setObjectName(QStringLiteral("pcLEDsContent"));
    auto* root = new QHBoxLayout(this);

    auto* left = new QVBoxLayout;
    auto* heading = new QLabel(QString::fromUtf8(texts::ListHeading), this);
    left->addWidget(heading);
    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("lbLEDList"));
    list_->setModel(&listModel_);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The custom policy sends right-clicks to customContextMenuRequested, where contextMenu()
    // picks the menu for the current state.
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    openContextMenuFromKeyboard(list_);
    // The filter gives the list its "+" key and makes Enter act like a click (see eventFilter).
    list_->installEventFilter(this);
    left->addWidget(list_, 1);
    searchButton_ = pageButton(QStringLiteral("Обновить"), "bLEDSearch", Teal, this);
    searchButton_->setToolTip(QStringLiteral("Обновить информацию об устройствах без внесения изменений"));
    // The bar and label replace the search button only while DeviceSearch runs; wire shows and
    // hides them on its started and finished signals.
    searchBar_ = new QProgressBar(this);
    searchBar_->setObjectName(QStringLiteral("pbLEDSearch"));
    searchBar_->setRange(0, 100);
    searchBar_->hide();
    searchLabel_ = namedLabel(QStringLiteral("Идет поиск..."), "lLEDSearch", this);
    searchLabel_->hide();
    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(searchButton_, 1);
    searchRow->addWidget(searchBar_, 1);
    searchRow->addWidget(searchLabel_);
    left->addLayout(searchRow);
    auto* buttons = new QGridLayout;
    refreshButton_ = pageButton(QStringLiteral("Считать"), "bLEDRefresh", Teal, this);
    refreshButton_->setToolTip(QStringLiteral("Считать текущие значения светильника. Все изменения при этом пропадут"));
    saveButton_ = pageButton(QStringLiteral("Сохранить"), "bLEDSave", Teal, this);
    locateButton_ = pageButton(QStringLiteral("Найти"), "bLEDLocate", Teal, this);
    locateButton_->setToolTip(QStringLiteral("Выбранный светильник включается на максимальную яркость, остальные - на минимальную"));
    testButton_ = pageButton(QStringLiteral("Тест светильника"), "bLEDTest", Teal, this);
    testButton_->setToolTip(QStringLiteral("Открыть окно теста светильника"));
    buttons->addWidget(refreshButton_, 0, 0);
    buttons->addWidget(saveButton_, 0, 1);
    buttons->addWidget(locateButton_, 1, 0);
    buttons->addWidget(testButton_, 1, 1);
    // These four act on the luminaire the pane shows, so they stay hidden until showPaneAndButtons
    // runs for a readout, store or store-to-all.
    for (FlatButton* b : {refreshButton_, saveButton_, locateButton_, testButton_})
        b->hide();
    left->addLayout(buttons);
    root->addLayout(left, 2);

    auto* right = new QVBoxLayout;
    auto* title = new QLabel(QString::fromUtf8(texts::PaneHeading), this);
    QFont tf = title->font();
    tf.setPixelSize(22);
    title->setFont(tf);
    auto* titleRow = new QHBoxLayout;
    titleRow->addWidget(title, 1);
    // Shown by setUnwritten(true) after a paste, factory settings or a file load, and hidden again
    // after a readout or a successful store.
    unwrittenMark_ = new QLabel(QString::fromUtf8(texts::Unwritten), this);
    unwrittenMark_->setObjectName(QStringLiteral("lUnwritten"));
    unwrittenMark_->setStyleSheet(QStringLiteral("QLabel { background: %1; color: white; padding: 2px 6px; }")
                                      .arg(toQColor(colours::Error).name()));
    unwrittenMark_->hide();
    titleRow->addWidget(unwrittenMark_);
    right->addLayout(titleRow);
    // The placeholder picture stands where the pane is while no luminaire is shown. clearPane and
    // refreshList show it, and showPaneAndButtons hides it. It is created as a QLabel, which is
    // why the casts below are valid.
    picture_ = new QLabel(this);
    picture_->setObjectName(QStringLiteral("pLEDSImg"));
    static_cast<QLabel*>(picture_)->setPixmap(QPixmap(QStringLiteral(":/images/network_wait.png")));
    static_cast<QLabel*>(picture_)->setAlignment(Qt::AlignCenter);
    right->addWidget(picture_, 1);

    // The general tab is always present. The device-type, colour, info and identity tabs are added
    // hidden and made visible per luminaire by showDeviceType and finishReadout.
    pages_ = new QTabWidget(this);
    pages_->setObjectName(QStringLiteral("pcCGSettings"));
    generalTab_ = buildGeneralPage();
    pages_->addTab(generalTab_, QStringLiteral("Общие"));
    buildDeviceTypePages();
    pages_->hide();
    right->addWidget(pages_, 5);

    // One progress panel serves the readout, store, read-back and store-to-all. showProgressPanel
    // resets it to 0 each time it appears.
    progressPanel_ = new QWidget(this);
    progressPanel_->setObjectName(QStringLiteral("pLEDUpdate"));
    auto* pl = new QHBoxLayout(progressPanel_);
    pl->setContentsMargins(0, 0, 0, 0);
    pl->addWidget(new QLabel(QString::fromUtf8(texts::Updating), progressPanel_));
    progressBar_ = new QProgressBar(progressPanel_);
    progressBar_->setObjectName(QStringLiteral("pbLEDUpdate"));
    progressBar_->setRange(0, 100);
    pl->addWidget(progressBar_, 1);
    cancel_ = pageButton(QStringLiteral("Отмена"), "bLEDCancel", colours::Maroon, progressPanel_);
    cancel_->setToolTip(QStringLiteral("Прервать чтение или запись"));
    pl->addWidget(cancel_);
    progressPanel_->hide();
    right->addWidget(progressPanel_);
    root->addLayout(right, 5);

    // A floating button outside any layout: offerCalculator moves it to a fixed position beside
    // the control being edited, and tBrCalc_ hides it one second later. The filter restarts that
    // timer when the pointer enters it.
    calcShortcut_ = pageButton(QStringLiteral("Калькулятор яркости"), "bBrCalcShow", Teal, this);
    calcShortcut_->setColours(Teal, colours::Gray);
    calcShortcut_->setFixedSize(150, 24);
    calcShortcut_->hide();
    calcShortcut_->installEventFilter(this);
}

QWidget* LuminairePage::buildGeneralPage()
{
    // Created without a parent. addTab in buildUi reparents it to the tab widget, which then owns
    // it.
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("tsCGGeneral"));
    auto* layout = new QHBoxLayout(page);

    auto* basic = new QGroupBox(QStringLiteral("ОСНОВНЫЕ ПАРАМЕТРЫ"), page);
    auto* bl = new QGridLayout(basic);
    bl->addWidget(new QLabel(QStringLiteral("FADE TIME"), basic), 0, 0);
    fadeTime_ = new QComboBox(basic);
    fadeTime_->setObjectName(QStringLiteral("cbLEDFadeTime"));
    fadeTime_->addItems(fadeTimeItems());
    bl->addWidget(fadeTime_, 0, 1);
    bl->addWidget(new QLabel(QStringLiteral("FADE RATE"), basic), 1, 0);
    fadeRate_ = new QComboBox(basic);
    fadeRate_->setObjectName(QStringLiteral("cbLEDFadeRate"));
    fadeRate_->addItems(fadeRateItems());
    fadeRate_->setToolTip(QStringLiteral("Скорость изменения яркости для команд UP/DOWN"));
    bl->addWidget(fadeRate_, 1, 1);
    struct SliderInfo {
        Level level;
        const char* caption;
        const char* slider;
        const char* label;
    };
    // This array sets the row order on screen (Min, Max, PowerOn, SystemFailure). Storage goes by
    // the Level value, so this order can differ from AllLevels.
    const SliderInfo infos[] = {{Level::Min, "MIN Level", "tbMinLevel", "lLEDMin"},
                                {Level::Max, "MAX Level", "tbMaxLevel", "lLEDMax"},
                                {Level::PowerOn, "POWER ON", "tbPowerOnLevel", "lLEDPOn"},
                                {Level::SystemFailure, "SYS. FAILURE", "tbSysFailureLevel", "lLEDFail"}};
    int row = 2;
    for (const SliderInfo& info : infos) {
        auto* slider = new QSlider(Qt::Horizontal, basic);
        slider->setObjectName(QString::fromLatin1(info.slider));
        // This is only the starting range: syncLevel sets it again from pane_ on every sync,
        // because pane_'s bounds are read there rather than fixed.
        slider->setRange(pane_.lowerBound(info.level), pane_.upperBound(info.level));
        auto* value = namedLabel(QString::fromUtf8(texts::Unknown), info.label, basic);
        value->setMinimumWidth(40);
        bl->addWidget(new QLabel(QString::fromLatin1(info.caption), basic), row, 0);
        bl->addWidget(slider, row, 1);
        bl->addWidget(value, row, 2);
        sliders_[static_cast<std::size_t>(info.level)] = slider;
        levelLabels_[static_cast<std::size_t>(info.level)] = value;
        ++row;
    }
    physMin_ = namedLabel(QStringLiteral("Ph.min: --"), "lCGPhMin", basic);
    bl->addWidget(physMin_, row++, 0, 1, 3);
    currentLabel_ = namedLabel(QStringLiteral("--"), "lCurBr", basic);
    // Caption and value in one row across the columns: the caption is wider than the slider captions.
    auto* currentRow = new QHBoxLayout;
    currentRow->addWidget(new QLabel(QStringLiteral("Текущая яркость:"), basic));
    currentRow->addWidget(currentLabel_);
    currentRow->addStretch(1);
    bl->addLayout(currentRow, row++, 0, 1, 3);
    // The bar runs from 0 to 254, and showCurrentLevel clamps to that. A level of 255 shows as a
    // full bar while the label reads 255.
    currentBar_ = new QProgressBar(basic);
    currentBar_->setObjectName(QStringLiteral("pbCurBr"));
    currentBar_->setRange(0, 254);
    currentBar_->setTextVisible(false);
    currentBar_->setToolTip(QStringLiteral("Яркость на момент обновления. Нажмите, чтобы обновить"));
    // A mouse release on the bar is taken by eventFilter and reads the current level again
    // (refreshCurrentLevel).
    currentBar_->installEventFilter(this);
    bl->addWidget(currentBar_, row++, 0, 1, 3);
    bl->setRowStretch(row, 1);
    layout->addWidget(basic, 3);

    auto* groups = new QGroupBox(QStringLiteral("УПРАВЛЕНИЕ ГРУППАМИ"), page);
    auto* gl = new QVBoxLayout(groups);
    gl->setSpacing(1);
    for (int g = 0; g < GroupCount; ++g) {
        auto* box = new QCheckBox(QStringLiteral("Группа %1").arg(g), groups);
        box->setObjectName(QStringLiteral("cbG%1").arg(g));
        gl->addWidget(box);
        groups_[static_cast<std::size_t>(g)] = box;
    }
    layout->addWidget(groups, 1);

    auto* scenes = new QGroupBox(QStringLiteral("УСТАНОВКА СЦЕН"), page);
    auto* sl = new QGridLayout(scenes);
    sl->setVerticalSpacing(1);
    // One validator, owned by the group box, is shared by every scene edit. It accepts zero to
    // nine digits, so an empty field is allowed while typing. The range check is
    // pane_.editScene's, in onSceneEdited.
    const auto* digits = new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), scenes);
    for (int n = 0; n < SceneCount; ++n) {
        // The starting "255" is replaced by syncScene as soon as syncPane runs.
        auto* edit = new QLineEdit(QStringLiteral("255"), scenes);
        edit->setObjectName(QStringLiteral("eScene%1").arg(n));
        edit->setValidator(digits);
        edit->setMaximumWidth(48);
        // A press or focus on a scene edit offers the brightness calculator at the scene column's
        // height (eventFilter).
        edit->installEventFilter(this);
        sl->addWidget(new QLabel(QStringLiteral("Сцена %1").arg(n), scenes), n, 0);
        sl->addWidget(edit, n, 1);
        scenes_[static_cast<std::size_t>(n)] = edit;
    }
    layout->addWidget(scenes, 1);
    return page;
}

QWidget* LuminairePage::buildDeviceTypePages()
{
    // Each call builds its own group box, so the two radios in it are exclusive only with each
    // other. The names differ per tab so radio() finds the right pair.
    const auto curveGroup = [](QWidget* parent, const char* logName, const char* linName) {
        auto* box = new QGroupBox(QStringLiteral("КРИВАЯ ДИММИРОВАНИЯ"), parent);
        auto* l = new QVBoxLayout(box);
        l->addWidget(namedRadio(QStringLiteral("Логарифмическая"), logName, box));
        l->addWidget(namedRadio(QStringLiteral("Линейная"), linName, box));
        return box;
    };

    ledTab_ = new QWidget;
    ledTab_->setObjectName(QStringLiteral("tsCGLED"));
    auto* led = new QVBoxLayout(ledTab_);
    led->addWidget(new QLabel(QStringLiteral("Светодиодный светильник"), ledTab_));
    auto* ledGroup = new QGroupBox(QStringLiteral("СПЕЦИАЛЬНЫЕ ФУНКЦИИ СВЕТОДИОДНОГО СВЕТИЛЬНИКА"), ledTab_);
    auto* lg = new QVBoxLayout(ledGroup);
    lg->addWidget(curveGroup(ledGroup, "rbCGDimCrvLog_led", "rbCGDimCrvLin_led"));
    led->addWidget(ledGroup);
    led->addStretch();

    dcTab_ = new QWidget;
    dcTab_->setObjectName(QStringLiteral("tsCGDC"));
    auto* dc = new QVBoxLayout(dcTab_);
    dc->addWidget(namedLabel(QStringLiteral("DC-конвертер"), "lCG_dev_type2", dcTab_));
    auto* dcGroup = new QGroupBox(QStringLiteral("СПЕЦИАЛЬНЫЕ ФУНКЦИИ DC-КОНВЕРТЕРА"), dcTab_);
    auto* dg = new QVBoxLayout(dcGroup);
    dg->addWidget(curveGroup(dcGroup, "rbCGDimCrvLog_dcc", "rbCGDimCrvLin_dcc"));
    // A box of its own, so choosing a voltage range never unchecks a curve radio in the group
    // above.
    auto* range = new QGroupBox(QStringLiteral("ДИАПАЗОН ВЫХОДНОГО НАПРЯЖЕНИЯ"), dcGroup);
    auto* rl = new QVBoxLayout(range);
    rl->addWidget(namedRadio(QStringLiteral("0-10V"), "rbCG_OR010", range));
    rl->addWidget(namedRadio(QStringLiteral("1-10V"), "rbCG_OR110", range));
    dg->addWidget(range);
    dc->addWidget(dcGroup);
    dc->addStretch();

    dimmerTab_ = new QWidget;
    dimmerTab_->setObjectName(QStringLiteral("tsCGDim"));
    auto* dim = new QVBoxLayout(dimmerTab_);
    dim->addWidget(curveGroup(dimmerTab_, "rbCGDimCrvLog_dimmer", "rbCGDimCrvLin_dimmer"));
    auto* loads = new QGridLayout;
    loadLabel_ = namedLabel(QStringLiteral("--"), "lCGDim_load_cur", dimmerTab_);
    rmsLabel_ = namedLabel(QStringLiteral("--"), "lCGDim_rms_cur", dimmerTab_);
    loads->addWidget(new QLabel(QStringLiteral("Ток нагрузки (Load rating):"), dimmerTab_), 0, 0);
    loads->addWidget(loadLabel_, 0, 1);
    loads->addWidget(new QLabel(QStringLiteral("Среднеквадратичный ток нагрузки (RMS load current):"), dimmerTab_), 1, 0);
    loads->addWidget(rmsLabel_, 1, 1);
    dim->addLayout(loads);
    dim->addStretch();

    infoTab_ = new QWidget;
    infoTab_->setObjectName(QStringLiteral("tsCGInfo"));
    auto* info = new QVBoxLayout(infoTab_);
    typeLabel_ = namedLabel(QString(), "lCG_dev_type1", infoTab_);
    info->addWidget(typeLabel_);
    auto* about = new QGroupBox(QStringLiteral("ОБ УСТРОЙСТВЕ"), infoTab_);
    auto* al = new QHBoxLayout(about);
    al->addWidget(new QLabel(QStringLiteral("Версия ПО:"), about));
    firmwareLabel_ = namedLabel(QStringLiteral("--"), "lCG_FWver", about);
    al->addWidget(firmwareLabel_, 1);
    info->addWidget(about);
    auto* status = new QGroupBox(QStringLiteral("СТАТУС УСТРОЙСТВА"), infoTab_);
    auto* st = new QGridLayout(status);
    // statusBits() supplies each bit's caption and the object name of its value label.
    // showStatusBits fills these labels in the same bit order.
    for (int bit = 0; bit < StatusBitCount; ++bit) {
        const StatusBit& b = statusBits()[bit];
        st->addWidget(new QLabel(QString::fromUtf8(b.caption), status), bit, 0);
        statusLabels_[static_cast<std::size_t>(bit)] = namedLabel(QStringLiteral("--"), b.objectName, status);
        st->addWidget(statusLabels_[static_cast<std::size_t>(bit)], bit, 1);
    }
    info->addWidget(status);
    info->addStretch();

    pages_->addTab(ledTab_, QStringLiteral("LED"));
    pages_->addTab(dcTab_, QStringLiteral("DC конвертер"));
    pages_->addTab(dimmerTab_, QStringLiteral("Диммер"));
    colourTab_ = new ColourTemperaturePage;
    pages_->addTab(colourTab_, QStringLiteral("Цветовая температура"));
    pages_->addTab(infoTab_, QStringLiteral("Инфо"));
    identityTab_ = new IdentityView;
    pages_->addTab(identityTab_, QStringLiteral("Идентификация"));
    // All tabs except the general one start hidden. showDeviceType reveals the one for the
    // luminaire's type plus info and identity, and finishReadout reveals the colour tab.
    for (QWidget* t : {ledTab_, dcTab_, dimmerTab_, static_cast<QWidget*>(colourTab_), infoTab_,
                       static_cast<QWidget*>(identityTab_)})
        pages_->setTabVisible(pages_->indexOf(t), false);
    return infoTab_;
}

// menu_ is offered when a row is selected and updateMenu_ when none is; contextMenu() chooses
// between them.
void LuminairePage::buildMenus()
{
    menu_ = new QMenu(this);
    menu_->setObjectName(QStringLiteral("pumLEDActions"));
    auto* update = menu_->addAction(QStringLiteral("Обновить"));
    auto* sep1 = menu_->addSeparator();
    auto* find = menu_->addAction(QStringLiteral("Найти светильник"));
    auto* sep2 = menu_->addSeparator();
    auto* store = menu_->addAction(QStringLiteral("Сохранить"));
    menu_->addSeparator();
    auto* copy = menu_->addAction(QStringLiteral("Скопировать настройки "));
    auto* paste = menu_->addMenu(QStringLiteral("Вставить"));
    const std::pair<const char*, SettingsPart> pasteEntries[] = {{"Все настройки светильника", SettingsPart::All},
                                                                 {"Основные параметры", SettingsPart::Basic},
                                                                 {"Группы", SettingsPart::Groups},
                                                                 {"Сцены", SettingsPart::Scenes}};
    for (const auto& [text, part] : pasteEntries) {
        auto* a = paste->addAction(QString::fromUtf8(text));
        // The init-capture copies the structured binding, which a lambda cannot capture directly
        // before C++20.
        connect(a, &QAction::triggered, this, [this, part = part] { pasteSettings(part); });
        // Only the paste actions are collected: contextMenu enables them when the clipboard holds
        // settings. The load actions need no clipboard and are not collected.
        pasteActions_.push_back(a);
    }
    menu_->addSeparator();
    auto* saveFile = menu_->addAction(QStringLiteral("Сохранить настройки в файл"));
    auto* load = menu_->addMenu(QStringLiteral("Загрузить из файла"));
    const std::pair<const char*, SettingsPart> loadEntries[] = {{"Все настройки", SettingsPart::All},
                                                                {"Основные параметры", SettingsPart::Basic},
                                                                {"Группы", SettingsPart::Groups},
                                                                {"Сцены", SettingsPart::Scenes}};
    for (const auto& [text, part] : loadEntries) {
        auto* a = load->addAction(QString::fromUtf8(text));
        connect(a, &QAction::triggered, this, [this, part = part] { loadSettingsFile(part); });
    }
    menu_->addSeparator();
    auto* all = menu_->addAction(QStringLiteral("Установить текущие настройки всем"));
    menu_->addSeparator();
    auto* factory = menu_->addAction(QStringLiteral("Установить заводские настройки"));
    // The update and find actions with their separators go to the control lock as hardware-only in
    // registerControls.
    hardwareOnly_ = {update, sep1, find, sep2};

    connect(update, &QAction::triggered, this, &LuminairePage::startReadout);
    connect(find, &QAction::triggered, this, &LuminairePage::locate);
    connect(store, &QAction::triggered, this, &LuminairePage::startStore);
    connect(copy, &QAction::triggered, this, &LuminairePage::copySettings);
    connect(saveFile, &QAction::triggered, this, &LuminairePage::saveSettingsFile);
    connect(all, &QAction::triggered, this, &LuminairePage::writeToAll);
    connect(factory, &QAction::triggered, this, &LuminairePage::factorySettings);

    // Menu for a right-click with no row selected. "Обновить список" starts a new device search
    // through refreshList.
    updateMenu_ = new QMenu(this);
    updateMenu_->setObjectName(QStringLiteral("pumUpd"));
    auto* updateInfo = updateMenu_->addAction(QStringLiteral("Обновить инфо"));
    auto* updateList = updateMenu_->addAction(QStringLiteral("Обновить список"));
    connect(updateInfo, &QAction::triggered, this, &LuminairePage::startReadout);
    connect(updateList, &QAction::triggered, this, &LuminairePage::refreshList);
}

void LuminairePage::wire()
{
    // Every job timer is single-shot. A readout starts 500 ms after it is asked for, a store or
    // store-to-all after 100 ms. Paste marks clear after 1 s, and the calculator shortcut hides
    // after 1 s. deferForSingleActions restarts a timer with the same interval.
    tLEDUpdate_.setSingleShot(true);
    tLEDUpdate_.setInterval(500);
    tLEDSave_.setSingleShot(true);
    tLEDSave_.setInterval(100);
    tLEDSaveOther_.setSingleShot(true);
    tLEDSaveOther_.setInterval(100);
    tMarks_.setSingleShot(true);
    tMarks_.setInterval(1000);
    tBrCalc_.setSingleShot(true);
    tBrCalc_.setInterval(1000);
    connect(&tLEDUpdate_, &QTimer::timeout, this, &LuminairePage::fireReadoutTimer);
    connect(&tLEDSave_, &QTimer::timeout, this, &LuminairePage::fireStoreTimer);
    connect(&tLEDSaveOther_, &QTimer::timeout, this, &LuminairePage::fireStoreAllTimer);
    connect(&tMarks_, &QTimer::timeout, this, &LuminairePage::fireMarkTimer);
    connect(&tBrCalc_, &QTimer::timeout, calcShortcut_, &QWidget::hide);
    // New jobs are refused while running() or busyWithSequence() holds, so at most one of
    // readout_, store_, readBack_ and storeAll_ is set, and this chain picks it. A cancel request
    // from the process state is honoured only during a readout.
    connect(&sequenceRun_, &procedure::ProcedureRun::progressChanged, this, [this] {
        if (readout_ && s_.process.cancelRequested())
            cancelRunning();
        if (readout_)
            progressBar_->setValue(readout_->progress());
        else if (store_)
            progressBar_->setValue(store_->progress());
        else if (readBack_)
            progressBar_->setValue(readBack_->progress());
        else if (storeAll_)
            progressBar_->setValue(storeAll_->progress());
    });
    // finishStore can create readBack_ and start another background run. That run's end comes back
    // through this same handler and reaches finishReadBack.
    connect(&sequenceRun_, &procedure::ProcedureRun::ended, this, [this] {
        if (readout_)
            finishReadout();
        else if (store_)
            finishStore(store_->steps().complete());
        else if (readBack_)
            finishReadBack();
        else if (storeAll_)
            finishStoreAll(storeAll_->steps().complete());
    });

    connect(searchButton_, &FlatButton::clicked, this, &LuminairePage::refreshList);
    connect(refreshButton_, &FlatButton::clicked, this, &LuminairePage::startReadout);
    connect(colourTab_, &ColourTemperaturePage::stepRequested, this, &LuminairePage::stepColour);
    connect(saveButton_, &FlatButton::clicked, this, &LuminairePage::startStore);
    connect(locateButton_, &FlatButton::clicked, this, &LuminairePage::locate);
    connect(testButton_, &FlatButton::clicked, this, &LuminairePage::openTestPanel);
    connect(cancel_, &FlatButton::clicked, this, &LuminairePage::cancelRunning);
    connect(calcShortcut_, &FlatButton::clicked, this, &LuminairePage::calculatorRequested);
    // A click on the row that is already selected changes no selection and emits nothing else, so
    // it is passed on here. This lets the row be read again after the pane was cleared while the
    // row stayed selected.
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) { clickRow(index.row()); });
    // Every way the selection changes (mouse, arrow keys, Home/End, Page Up/Down, type-ahead,
    // the program) comes here, not only a click.
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, &LuminairePage::followSelection);
    // Both signals may fire for one change. The second call returns early, because by then the
    // readout timer is active or the pane already shows the entry.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &LuminairePage::followSelection);
    connect(&s_.network.model, &network::NetworkModel::listsRenewed, this, [this] {
        // A new list: what the pane shows belongs to the list before it.
        list_->clearSelection();
        // A running job keeps its own target address, so the pane is left alone until the job ends
        // and followSelection runs from its finish.
        if (!busyWithSequence())
            clearPane();
    });
    connect(&s_.network.model, &network::NetworkModel::viewsRebuilt, this, &LuminairePage::onViewsRebuilt);
    // contextMenu() returns null while a store waits to start, and then no menu opens.
    connect(list_, &QListView::customContextMenuRequested, this, [this](const QPoint& pos) {
        if (QMenu* m = contextMenu())
            m->popup(list_->viewport()->mapToGlobal(pos));
    });

    // Each slider reports its own Level, so onSliderChanged knows which bound or level moved.
    for (Level level : AllLevels)
        connect(slider(level), &QSlider::valueChanged, this, [this, level](int v) { onSliderChanged(level, v); });
    // syncPane sets the combo indexes while syncing_ is true, and this guard keeps those settings
    // from being written back into pane_ as user edits.
    connect(fadeTime_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!syncing_)
            pane_.setFadeTime(i);
    });
    connect(fadeRate_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (!syncing_)
            pane_.setFadeRateIndex(i);
    });
    // clicked comes only from the user, never from setCheckState in syncPane. Turning tristate off
    // makes a box shown as undecided a plain two-state box once the user sets it.
    for (int g = 0; g < GroupCount; ++g)
        connect(groups_[static_cast<std::size_t>(g)], &QCheckBox::clicked, this, [this, g](bool on) {
            groups_[static_cast<std::size_t>(g)]->setTristate(false);
            pane_.setGroup(g, on);
        });
    // textEdited is not emitted by setText, so syncScene can rewrite the field without calling
    // onSceneEdited again.
    for (int n = 0; n < SceneCount; ++n)
        connect(scenes_[static_cast<std::size_t>(n)], &QLineEdit::textEdited, this,
                [this, n](const QString& text) { onSceneEdited(n, text); });

    // Each radio writes its setting to the device at once through writeDeviceSetting on a user
    // click, not through a store. setChecked from showDeviceTypePage emits no clicked, so showing
    // a reading writes nothing.
    const std::pair<const char*, DeviceSetting> radios[] = {
        {"rbCGDimCrvLog_led", DeviceSetting::LedCurveLogarithmic},
        {"rbCGDimCrvLin_led", DeviceSetting::LedCurveLinear},
        {"rbCGDimCrvLog_dcc", DeviceSetting::DcCurveLogarithmic},
        {"rbCGDimCrvLin_dcc", DeviceSetting::DcCurveLinear},
        {"rbCG_OR010", DeviceSetting::DcRange0To10},
        {"rbCG_OR110", DeviceSetting::DcRange1To10},
        {"rbCGDimCrvLog_dimmer", DeviceSetting::DimmerCurveLogarithmic},
        {"rbCGDimCrvLin_dimmer", DeviceSetting::DimmerCurveLinear}};
    for (const auto& [name, setting] : radios)
        connect(radio(name), &QRadioButton::clicked, this,
                [this, setting = setting] { writeDeviceSetting(setting); });
    // Entering a device-type or identity tab reads that page from the luminaire. fireReadoutTimer
    // blocks the tab widget's signals while showDeviceType resets the current tab, so a readout
    // starts no page read of its own.
    connect(pages_, &QTabWidget::currentChanged, this, [this](int index) {
        QWidget* page = pages_->widget(index);
        if (page == ledTab_ || page == dcTab_ || page == dimmerTab_)
            readDeviceTypePage();
        if (page == identityTab_)
            readIdentityPage();
    });

    auto& search = s_.network.search;
    // While a search runs, the bar and label stand in for the hidden search button, with the bar
    // starting at 0.
    connect(&search, &network::DeviceSearch::started, this, [this] {
        parkFocus(list_, {searchButton_});
        searchBar_->setValue(0);
        searchBar_->show();
        searchLabel_->show();
        searchButton_->hide();
    });
    connect(&search, &network::DeviceSearch::progressChanged, searchBar_, &QProgressBar::setValue);
    connect(&search, &network::DeviceSearch::finished, this, [this] {
        searchBar_->hide();
        searchLabel_->hide();
        searchButton_->show();
    });
}

// Every button, slider, group box, scene edit, the list and the fade combos go to the lock as
// lockable, and the menu's hardware actions as hardware-only. It must be called after
// construction, once the widgets and hardwareOnly_ exist.
void LuminairePage::registerControls(ControlLock& lock)
{
    for (QWidget* w : std::initializer_list<QWidget*>{searchButton_, testButton_, locateButton_, refreshButton_,
                                                      saveButton_, currentBar_, list_, fadeTime_, fadeRate_})
        lock.addLockable(enabler(w));
    for (QSlider* s : sliders_)
        lock.addLockable(enabler(s));
    for (QCheckBox* g : groups_)
        lock.addLockable(enabler(g));
    for (QLineEdit* e : scenes_)
        lock.addLockable(enabler(e));
    for (QAction* a : hardwareOnly_)
        lock.addHardwareOnly(shower(a));
}

bool LuminairePage::hardwareMode() const
{
    const ConnectionMode m = s_.mode();
    // Tcp, Rtu and Usb count as hardware. readableMode also lets the editor mode read, without
    // frames going to a bus.
    return m == ConnectionMode::Tcp || m == ConnectionMode::Rtu || m == ConnectionMode::Usb;
}

bool LuminairePage::readableMode() const { return hardwareMode() || editorMode(); }

const network::ListEntry* LuminairePage::rowEntry(int row) const { return listModel_.entry(row); }

int LuminairePage::selectedRow() const
{
    // clearSelection keeps the current index, so a valid index alone does not mean a selected row.
    // Without the isSelected check, a cleared list would still report its last row.
    const QModelIndex index = list_->currentIndex();
    if (!index.isValid() || !list_->selectionModel()->isSelected(index))
        return -1;
    return index.row();
}

void LuminairePage::selectRow(int row)
{
    // Changing the current index emits currentChanged, so followSelection decides whether the
    // newly chosen row is read.
    list_->setCurrentIndex(listModel_.index(row, 0));
}

// Unlike busyWithSequence, this also counts a readout whose timer has not fired yet. The single
// actions and writes refuse to start while either holds.
bool LuminairePage::running() const { return tLEDUpdate_.isActive() || busyWithSequence(); }

bool LuminairePage::busyWithSequence() const
{
    return readout_ || store_ || readBack_ || storeAll_ || tLEDSave_.isActive() || tLEDSaveOther_.isActive();
}

QMenu* LuminairePage::contextMenu()
{
    // While a store waits to start, no menu is offered, so no menu action can change the pane
    // between the request and the store.
    if (tLEDSave_.isActive())
        return nullptr;
    if (selectedRow() < 0)
        return updateMenu_;
    // Paste is enabled only while the clipboard holds settings from a copy.
    for (QAction* a : pasteActions_)
        a->setEnabled(!clipboard_.empty());
    return menu_;
}

// Matches the exact text, including the trailing space of "Скопировать настройки ", so asking
// without the space returns nullptr. Texts shared by the paste and load submenus ("Основные
// параметры", "Группы", "Сцены") return only the first match found.
QAction* LuminairePage::menuAction(const QString& text) const
{
    for (QAction* a : menu_->findChildren<QAction*>())
        if (a->text() == text)
            return a;
    for (QAction* a : menu_->actions()) {
        if (a->text() == text)
            return a;
        if (QMenu* sub = a->menu())
            for (QAction* s : sub->actions())
                if (s->text() == text)
                    return s;
    }
    return nullptr;
}

// --- list and readout ------------------------------------------------------------------------

void LuminairePage::refreshList()
{
    // Outside the hardware and editor modes a search is not started. Clearing the selection runs
    // followSelection, which clears the pane when no job runs.
    if (!readableMode())
        return;
    picture_->show();
    s_.status.showStatus(QString::fromUtf8(texts::Searching));
    list_->clearSelection();
    pages_->hide();
    for (FlatButton* b : {testButton_, locateButton_, refreshButton_, saveButton_})
        b->hide();
    s_.network.search.start();
}

void LuminairePage::showPaneAndButtons()
{
    // Called at the start of a readout, store or store-to-all, so the pane and its buttons show
    // while the job's progress panel is up.
    pages_->show();
    for (FlatButton* b : {testButton_, locateButton_, refreshButton_, saveButton_})
        b->show();
    picture_->hide();
}

void LuminairePage::showProgressPanel()
{
    progressBar_->setValue(0);
    progressPanel_->show();
}

void LuminairePage::hideProgressPanel() { progressPanel_->hide(); }

void LuminairePage::startReadout()
{
    const int row = selectedRow();
    // A readout still waiting for its start is simply restarted for the row selected now.
    if (row < 0 || !readableMode() || busyWithSequence())
        return;
    showPaneAndButtons();
    s_.status.showStatus(QString::fromUtf8(texts::Reading));
    showProgressPanel();
    // The readout itself begins in fireReadoutTimer, which picks up the row that is selected when
    // the timer fires. Asking for a readout also closes the test panel.
    tLEDUpdate_.start();
    emit testPanelCloseRequested();
}

void LuminairePage::clickRow(int row)
{
    // A negative row (no index under the click) is ignored.
    if (row < 0)
        return;
    followSelection();
}

void LuminairePage::followSelection()
{
    // selectedRow() gives -1 when nothing is selected, and then rowEntry yields no entry, so the
    // branch below handles it.
    const network::ListEntry* entry = rowEntry(selectedRow());
    if (!entry) {
        // No row: the pane shows no luminaire. A running job keeps its own target; the pane
        // follows when it has ended.
        if ((reading_ || pages_->isVisibleTo(this)) && !busyWithSequence() && !tLEDUpdate_.isActive())
            clearPane();
        return;
    }
    // The pane shows this luminaire already (a click on the row read last does nothing), or a
    // readout about to start reads the row selected then.
    if ((reading_ && reading_->is(*entry)) || tLEDUpdate_.isActive())
        return;
    // A readout or a store runs: the pane follows the selection when it has ended.
    if (busyWithSequence())
        return;
    // The page's own single actions do not refuse the selection: the readout waits for them. Any
    // other job on the bus: the pane is cleared until the luminaire is read ("Считать" or a click).
    if ((s_.channel.IsBusy() && !single_.busy()) || !readableMode()) {
        // The pane is cleared rather than left showing values the bus job may change. A click or
        // "Считать" reads the luminaire again once the bus is free.
        clearPane();
        return;
    }
    startReadout();
}

void LuminairePage::clearPane()
{
    // With reading_ gone, store, locate, copy, paste, device-setting writes and the test panel all
    // return at once until a new readout ends. tc_ goes too, so no colour target survives.
    reading_.reset();
    tc_.reset();
    clearReadout();
    setUnwritten(false);
    pages_->hide();
    for (FlatButton* b : {testButton_, locateButton_, refreshButton_, saveButton_})
        b->hide();
    picture_->show();
    emit testPanelCloseRequested();
}

void LuminairePage::onViewsRebuilt()
{
    // The luminaire read is gone from the model, or has another type or other groups now (a
    // search, a compilation, a constructor change): its values are no longer the device's.
    if (reading_ && !reading_->stillListed(s_.network.model) && !busyWithSequence())
        clearPane();
    // A row may now stand for another luminaire than before.
    followSelection();
}

void LuminairePage::showDeviceType(int type)
{
    // Resetting to the general tab first means hiding a tab below never leaves an invisible tab
    // current.
    pages_->setCurrentIndex(0);
    for (QWidget* t : {infoTab_, dimmerTab_, dcTab_, ledTab_, static_cast<QWidget*>(colourTab_)})
        pages_->setTabVisible(pages_->indexOf(t), false);
    // An auto-exclusive radio cannot be unchecked by setChecked(false), so exclusivity is switched
    // off around it to clear both range buttons.
    for (const char* name : {"rbCG_OR010", "rbCG_OR110"}) {
        QRadioButton* r = radio(name);
        r->setAutoExclusive(false);
        r->setChecked(false);
        r->setAutoExclusive(true);
    }
    typeLabel_->setText(deviceTypeText(type));
    if (!editorMode()) {
        // Type 4 shows the dimmer tab, 5 the DC tab and 6 the LED tab, and any other type shows
        // only info and identity. In editor mode only the general tab stays.
        QWidget* typePage = type == 4 ? dimmerTab_ : type == 5 ? dcTab_ : type == 6 ? ledTab_ : nullptr;
        if (typePage)
            pages_->setTabVisible(pages_->indexOf(typePage), true);
        pages_->setTabVisible(pages_->indexOf(infoTab_), true);
        pages_->setTabVisible(pages_->indexOf(identityTab_), true);
    }
}

void LuminairePage::fireReadoutTimer()
{
    tLEDUpdate_.stop();
    // If a single action is still running, waiting ones are dropped and the timer restarts, so the
    // readout begins only once the bus is free of them.
    if (deferForSingleActions(tLEDUpdate_))
        return;
    const network::ListEntry* entry = rowEntry(selectedRow());
    // The row may have been deselected, or the mode changed, during the 500 ms wait. Then the
    // progress panel goes and the process state is cleared without reading.
    if (!entry || !readableMode()) {
        hideProgressPanel();
        s_.process.setProcess(false, QString(), false);
        return;
    }
    {
        const QSignalBlocker block(pages_);
        showDeviceType(entry->type);
    }
    s_.process.setProcess(true, QString::fromUtf8(texts::ReadoutName), false);
    progressBar_->setValue(0);
    // The pane shows nothing of the luminaire before while this one is read.
    reading_.reset();
    // The target is kept in readingOf_ while reading_ stays empty, so writes and single actions
    // refuse until finishReadout makes this luminaire the pane's.
    readingOf_ = *entry;
    lastReadRow_ = selectedRow();
    clearReadout();
    readout_ = std::make_unique<GearReadout>(s_.channel, entry->address, entry->type, s_.retryCount());
    tc_.reset();
    tcReading_ = {};
    // Colour temperature is tried only outside editor mode and only for type 8 or 255. Its read
    // steps are appended to the readout's own sequence, so one run reads both.
    if (!editorMode() && (entry->type == 8 || entry->type == 255)) {
        tc_ = std::make_unique<ColourTemperature>(s_.channel, entry->address, s_.retryCount());
        tc_->addReadSteps(readout_->steps(), tcReading_);
    }
    runInBackground(readout_->steps());
}

void LuminairePage::clearReadout()
{
    // The pane shows one luminaire's readout: what the last one answered goes before this one
    // is asked, so that nothing of it stays beside or bounds the new values.
    firmwareLabel_->setText(QStringLiteral("--"));
    identityTab_->clear();
    showStatusBits(std::nullopt);
    physMin_->setText(QStringLiteral("Ph.min: ") + QString::fromUtf8(texts::Unknown));
    // An empty reading leaves pane_ with unknown values. The syncPane below then shows "unknown"
    // labels and undecided groups.
    pane_.show(GearReading{});
    showCurrentLevel(std::nullopt);
    // Clears all three device-type pages, whatever type comes next, so none keeps radios or load
    // values from another luminaire.
    for (int type : {4, 5, 6})
        clearDeviceTypePage(type);
    syncPane();
}

void LuminairePage::finishReadout()
{
    // The reading and its completeness are taken before readout_ is reset, since readout_ owns
    // both.
    const GearReading reading = readout_->reading();
    const bool complete = readout_->steps().complete();
    readout_.reset();
    // From now on the pane shows this luminaire: every write goes to it.
    if (readingOf_)
        reading_ = network::DeviceReading::of(*readingOf_, s_.network.model);
    readingOf_.reset();
    emit diagnosticsRefreshRequested(reading.address);
    firmwareLabel_->setText(reading.firmware);
    showStatusBits(reading.status);
    progressBar_->setValue(100);
    physMin_->setText(QStringLiteral("Ph.min: ") + (reading.physicalMinimum ? QString::number(*reading.physicalMinimum)
                                                                            : QString::fromUtf8(texts::Unknown)));
    pane_.show(reading);
    // The colour tab appears only after a complete readout, when the reading shows a tunable
    // luminaire, or a type 8 one reporting no colour capability. Otherwise tc_ is dropped, so
    // stores carry no colours. A cancelled readout therefore never shows the tab.
    if (tc_ && complete && (tcReading_.tunable() || (reading.deviceType == 8 && !tcReading_.capable))) {
        colourTab_->show(tcReading_);
        pages_->setTabVisible(pages_->indexOf(colourTab_), true);
    } else {
        tc_.reset();
    }
    showCurrentLevel(reading.actualLevel);
    syncPane();
    // The sliders were set by syncPane with syncing_ on, which still offers the calculator. The
    // shortcut is hidden here so a readout does not leave it showing.
    calcShortcut_->hide();
    tBrCalc_.stop();
    hideProgressPanel();
    s_.process.setProcess(false, QString(), false);
    // The pane shows what was read now, not what was put in before.
    setUnwritten(false);
    // A cancel shows ReadCancelled. A complete run with unanswered values names the address and
    // the missing items. Otherwise ReadDone shows the address.
    if (!complete)
        s_.status.showStatus(QString::fromUtf8(texts::ReadCancelled), colours::Error);
    else if (!reading.missing().isEmpty())
        s_.status.showStatus(QString::fromUtf8(texts::ReadIncompleteOf)
                                 .arg(reading.address)
                                 .arg(reading.missing().join(QStringLiteral(", "))),
                             colours::Error);
    else
        s_.status.showStatus(QString::fromUtf8(texts::ReadDone).arg(reading.address));
    // The selection moved while the luminaire was read (by the program): it is read next.
    followSelection();
}

void LuminairePage::setUnwritten(bool unwritten)
{
    // The flag and the red mark always change together.
    unwritten_ = unwritten;
    unwrittenMark_->setVisible(unwritten);
}

void LuminairePage::showStatusBits(const std::optional<int>& status)
{
    for (int bit = 0; bit < StatusBitCount; ++bit)
        statusLabels_[static_cast<std::size_t>(bit)]->setText(status ? statusText(bit, *status)
                                                                     : QString::fromUtf8(texts::Unknown));
}

void LuminairePage::showCurrentLevel(const std::optional<int>& level)
{
    currentLevel_ = level;
    if (level) {
        currentLabel_->setText(QString::number(*level));
        currentBar_->setValue(std::min(*level, 254));
    } else {
        currentLabel_->setText(QString::fromUtf8(texts::Unknown));
        currentBar_->reset();
    }
}

namespace {
// The kinds of single action: a newer read of the same kind replaces a waiting one.
enum ActionKind { EveryClick = 0, LevelRead = 1, TypePageRead = 2, IdentityRead = 3 };
} // namespace

// The completion handlers of single actions check this, so an answer arriving after the pane moved
// to another luminaire is dropped.
bool LuminairePage::showing(int address) const { return reading_ && reading_->address == address; }

void LuminairePage::refreshCurrentLevel()
{
    // Only in hardware mode and with no job or pending readout. Clicking the bar otherwise does
    // nothing.
    if (!reading_ || !hardwareMode() || running())
        return;
    const int address = reading_->address;
    // Silent on failure: the level shown stays.
    single_.post(
        LevelRead, [this, address] { return fetchActualLevel(address, levelRead_); },
        [this, address] {
            if (levelRead_ && showing(address))
                showCurrentLevel(levelRead_);
        });
}

void LuminairePage::readDeviceTypePage()
{
    if (!reading_ || !reading_->deviceType || running())
        return;
    const int address = reading_->address;
    const int type = *reading_->deviceType;
    // The page shows this luminaire's values only: what the last one answered goes first.
    clearDeviceTypePage(type);
    // Refused while another job holds the bus: the page then stays empty.
    single_.post(
        TypePageRead,
        [this, address, type] {
            // Outside hardware mode nothing is sent. The emptied typeReading_ leaves the curve
            // unmarked, and in editor mode showDeviceTypePage stays silent about it.
            if (!hardwareMode()) {
                typeReading_ = {};
                return procedure::Procedure();
            }
            return fetchDeviceTypePage(address, type, typeReading_);
        },
        [this, address, type] { showDeviceTypePage(address, type); });
}

void LuminairePage::readIdentityPage()
{
    // The identity of the luminaire the pane shows, never of a row merely selected.
    if (!reading_ || running())
        return;
    const int address = reading_->address;
    identityTab_->clear();
    single_.post(
        IdentityRead,
        [this, address] {
            // Both results are reset inside the action, right before its frames, so an answer from
            // an earlier identity read cannot be shown for this one.
            identityRead_ = {};
            healthRead_ = {};
            if (!hardwareMode())
                return procedure::Procedure();
            return readGearIdentityAndHealth(address, s_.retryCount(), identityRead_, healthRead_);
        },
        [this, address] {
            // The identity is shown only if the pane still shows the luminaire it was asked of.
            if (showing(address))
                identityTab_->show(identityRead_, healthRead_);
        });
}

void LuminairePage::clearDeviceTypePage(int type)
{
    const auto uncheck = [this](const char* logName, const char* linName) {
        for (QRadioButton* b : {radio(linName), radio(logName)}) {
            // Signals are blocked so the unchecking emits no toggled signals. Exclusivity is
            // lifted for the same reason as in showDeviceType.
            const QSignalBlocker block(b);
            b->setAutoExclusive(false);
            b->setChecked(false);
            b->setAutoExclusive(true);
        }
    };
    switch (type) {
    case 6: uncheck("rbCGDimCrvLog_led", "rbCGDimCrvLin_led"); break;
    case 5: uncheck("rbCGDimCrvLog_dcc", "rbCGDimCrvLin_dcc"); break;
    case 4:
        uncheck("rbCGDimCrvLog_dimmer", "rbCGDimCrvLin_dimmer");
        loadLabel_->setText(QString::fromUtf8(texts::Unknown));
        rmsLabel_->setText(QString::fromUtf8(texts::Unknown));
        break;
    default: break;
    }
}

void LuminairePage::showDeviceTypePage(int address, int type)
{
    // A reading of a luminaire the pane no longer shows is not shown as its.
    if (!showing(address))
        return;
    // typeReading_ is shared with the action that filled it. The showing() check above ensures it
    // belongs to the address passed in.
    const DeviceTypeReading& r = typeReading_;
    QStringList missing;
    const auto setCurve = [this, &r, &missing](const char* logName, const char* linName) {
        if (!r.linearCurve) {
            missing << QStringLiteral("кривая"); // neither curve stays marked
            return;
        }
        // setChecked emits no clicked, so marking the reading writes nothing back to the device.
        radio(linName)->setChecked(*r.linearCurve);
        radio(logName)->setChecked(!*r.linearCurve);
    };
    switch (type) {
    case 6: setCurve("rbCGDimCrvLog_led", "rbCGDimCrvLin_led"); break;
    case 5: setCurve("rbCGDimCrvLog_dcc", "rbCGDimCrvLin_dcc"); break;
    case 4:
        setCurve("rbCGDimCrvLog_dimmer", "rbCGDimCrvLin_dimmer");
        loadLabel_->setText(r.loadText());
        rmsLabel_->setText(r.rmsText());
        if (!r.loadRating)
            missing << QStringLiteral("нагрузка");
        if (!r.rmsCurrent)
            missing << QStringLiteral("ток");
        break;
    default: break;
    }
    // Missing items are reported in the status line only outside editor mode. Example: a dimmer
    // with no RMS current answered gives ReadIncompleteOf with "ток".
    if (!missing.isEmpty() && !editorMode())
        s_.status.showStatus(QString::fromUtf8(texts::ReadIncompleteOf).arg(address).arg(missing.join(QStringLiteral(", "))),
                             colours::Error);
}

bool LuminairePage::deferForSingleActions(QTimer& timer)
{
    // When no single action is running, the caller starts its job now.
    if (!single_.busy())
        return false;
    // Waiting single actions are dropped so the job does not queue behind them. The timer
    // restarts, so with a single action still running the readout retries every 500 ms, and a
    // store every 100 ms, until the bus is free.
    single_.dropWaiting();
    timer.start();
    return true;
}

// --- pane widgets ----------------------------------------------------------------------------

void LuminairePage::syncLevel(Level level)
{
    QSlider* s = slider(level);
    // The old flag is restored, not cleared, so a call from syncPane keeps syncing_ true for the
    // rest of that sync. setRange can clamp the value and emit valueChanged, which onSliderChanged
    // then ignores as a sync.
    const bool wasSyncing = syncing_;
    syncing_ = true;
    s->setRange(pane_.lowerBound(level), pane_.upperBound(level));
    const auto value = pane_.level(level);
    // An unknown level leaves the slider where it was while the label shows "unknown".
    if (value)
        s->setValue(*value);
    levelLabels_[static_cast<std::size_t>(level)]->setText(value ? levelText(*value) : QString::fromUtf8(texts::Unknown));
    syncing_ = wasSyncing;
}

void LuminairePage::syncScene(int n)
{
    QLineEdit* e = scenes_[static_cast<std::size_t>(n)];
    // setText moves the cursor to the end, so the text is rewritten only when pane_ changed it.
    // Typing a digit that pane_ accepts leaves the cursor where it was.
    if (e->text() != pane_.sceneText(n))
        e->setText(pane_.sceneText(n));
    QPalette p = e->palette();
    // A scene pane_ marks as a mask shows in silver, any other in black.
    p.setColor(QPalette::Text, pane_.sceneIsMask(n) ? toQColor(colours::Silver) : QColor(Qt::black));
    e->setPalette(p);
}

void LuminairePage::syncPane()
{
    syncing_ = true;
    // An unknown fade value becomes index -1, which leaves the combo with no item selected.
    fadeTime_->setCurrentIndex(pane_.fadeTime().value_or(-1));
    fadeRate_->setCurrentIndex(pane_.fadeRateIndex().value_or(-1));
    for (Level level : AllLevels)
        syncLevel(level);
    for (int g = 0; g < GroupCount; ++g) {
        QCheckBox* box = groups_[static_cast<std::size_t>(g)];
        const auto member = pane_.group(g);
        // A group the gear did not report shows as undecided until the user sets it.
        box->setTristate(!member);
        box->setCheckState(!member ? Qt::PartiallyChecked : (*member ? Qt::Checked : Qt::Unchecked));
    }
    for (int n = 0; n < SceneCount; ++n)
        syncScene(n);
    syncing_ = false;
}

void LuminairePage::onSliderChanged(Level level, int value)
{
    // A change made by a sync writes nothing into pane_. It still offers the calculator, at the
    // sliders' height.
    if (syncing_) {
        offerCalculator(248);
        return;
    }
    pane_.moveLevel(level, value);
    // Moving one level can change the Min and Max bounds in pane_, so both are synced along with
    // the moved level. Moving Min syncs it twice, which does no harm.
    syncLevel(Level::Min);
    syncLevel(Level::Max);
    syncLevel(level);
    offerCalculator(248);
}

void LuminairePage::onSceneEdited(int n, const QString& text)
{
    // A text pane_ refuses brings up the scene range message. syncScene then shows the text pane_
    // kept, so the field never holds a refused value.
    if (!pane_.editScene(n, text))
        s_.prompts.message(QString::fromUtf8(texts::SceneRange), QString::fromUtf8(texts::BadValueCaption),
                           PromptIcon::Information);
    syncScene(n);
}

void LuminairePage::offerCalculator(int top)
{
    // The offer depends on a callback in the services. An empty callback, or one returning false,
    // shows nothing.
    if (!s_.offerCalculator || !s_.offerCalculator())
        return;
    // The shortcut is placed at x 621 and at the height the caller gives (248 for the sliders, 334
    // for the scenes). raise() puts it above the widgets it overlaps.
    calcShortcut_->move(621, top);
    calcShortcut_->raise();
    calcShortcut_->show();
    tBrCalc_.start();
}

void LuminairePage::markPasted(SettingsPart part)
{
    const auto mark = [](QWidget* w) { setBackground(w, MarkColour); };
    // Basic marks only the fade combos, not the sliders. All marks every pasted widget.
    if (part == SettingsPart::All || part == SettingsPart::Basic) {
        mark(fadeTime_);
        mark(fadeRate_);
    }
    if (part == SettingsPart::All || part == SettingsPart::Groups)
        for (QCheckBox* g : groups_)
            mark(g);
    if (part == SettingsPart::All || part == SettingsPart::Scenes)
        for (QLineEdit* e : scenes_)
            mark(e);
    tMarks_.start();
}

void LuminairePage::fireMarkTimer()
{
    // All marks are cleared, whatever part was marked, so a second paste within the second ends
    // with the first one's marks as well.
    tMarks_.stop();
    setBackground(fadeTime_, colours::White);
    setBackground(fadeRate_, colours::White);
    for (QCheckBox* g : groups_)
        setBackground(g, colours::White);
    for (QLineEdit* e : scenes_)
        setBackground(e, colours::White);
}

// --- store, locate, device-type settings ---------------------------------------------------------

void LuminairePage::startStore()
{
    // Refused with no luminaire in the pane or while any job or pending readout runs.
    if (!reading_ || running())
        return;
    showPaneAndButtons();
    s_.status.showStatus(QString::fromUtf8(texts::Storing));
    showProgressPanel();
    // The store begins in fireStoreTimer after 100 ms, where the pane's values are checked and the
    // store built.
    tLEDSave_.start();
}

void LuminairePage::fireStoreTimer()
{
    tLEDSave_.stop();
    // A running single action delays the store as for a readout. The timer restarts, and the
    // pane's values are taken when it fires.
    if (deferForSingleActions(tLEDSave_))
        return;
    // The values go back to the luminaire they were read from, whichever row is selected now.
    if (!reading_) {
        s_.prompts.message(QString::fromUtf8(texts::NotSelected));
        hideProgressPanel();
        return;
    }
    const int address = reading_->address;
    // Every field is checked before the first frame: a store never stops half-way on a bad field.
    const auto settings = pane_.settings();
    if (const auto* problem = std::get_if<SettingsPane::Problem>(&settings)) {
        actions_.showProblem(*problem);
        // A problem in a scene puts the focus on that scene's edit. Other problems only show the
        // message.
        if (problem->scene >= 0)
            scenes_[static_cast<std::size_t>(problem->scene)]->setFocus();
        hideProgressPanel();
        return;
    }
    std::optional<TcTargets> colours;
    // Colours go along only when the luminaire has colour temperature and its tab is showing. A
    // target the colour tab refuses stops the store before any frame.
    if (tc_ && tabShown(colourTab_)) {
        auto targets = colourTab_->targets();
        if (const auto* problem = std::get_if<QString>(&targets)) {
            s_.prompts.message(*problem, QString::fromUtf8(texts::BadValueCaption), PromptIcon::Information);
            hideProgressPanel();
            return;
        }
        colours = std::get<TcTargets>(targets);
    }
    // The channel stays busy until endStore or finishReadBack clears it. Meanwhile followSelection
    // treats the bus as in use only for jobs other than this page's.
    s_.channel.SetBusy();
    storeAddress_ = address;
    // A luminaire read without a device type is stored as NoType, which the read-back is given.
    storeType_ = reading_->deviceType.value_or(network::NoType);
    const auto& stored = std::get<GearSettings>(settings);
    // The settings are kept past the store so the read-back can compare what the luminaire took
    // against them.
    storedSettings_ = stored;
    store_ = std::make_unique<GearStore>(s_.channel, address, stored);
    if (colours) {
        // The colours go with the levels just stored, then everything is read back.
        TcLevels levels;
        levels.powerOn = stored.powerOnLevel;
        levels.systemFailure = stored.systemFailureLevel;
        for (int n = 0; n < SceneCount; ++n)
            levels.scenes[static_cast<std::size_t>(n)] = stored.scenes[static_cast<std::size_t>(n)];
        // The colour write steps clear tcWriteOk_ on failure; finishStore checks it after the
        // whole sequence ends.
        tcWriteOk_ = true;
        tc_->addWriteSteps(store_->steps(), *colours, levels, tcWriteOk_);
        tcReading_ = {};
        tc_->addReadSteps(store_->steps(), tcReading_);
    }
    runInBackground(store_->steps());
}

void LuminairePage::finishStore(bool complete)
{
    // More steps than GearStore::StepCount means colour steps were appended, so this tells a
    // colour store from a plain one. It must be read before store_ is reset.
    const bool withColours = store_ && tc_ && tabShown(colourTab_) && store_->steps().count() > GearStore::StepCount;
    store_.reset();
    // The colour tab shows what was read back only if every step ran.
    if (withColours && complete)
        colourTab_->show(tcReading_);
    storeColoursFailed_ = withColours && !tcWriteOk_;
    if (!complete) {
        // A cancelled store skips the read-back, clears the busy mark and keeps the pane marked
        // unwritten.
        endStore();
        s_.status.showStatus(QString::fromUtf8(texts::StoreCancelled), colours::Error);
        return;
    }
    if (hardwareMode() && storedSettings_) {
        // The frames of a store are not answered: what the luminaire took is read back.
        s_.status.showStatus(QString::fromUtf8(texts::Checking));
        progressBar_->setValue(0);
        readBack_ = std::make_unique<GearReadBack>(s_.channel, storeAddress_, storeType_, *storedSettings_,
                                                   s_.retryCount());
        runInBackground(readBack_->steps());
        return;
    }
    // Outside hardware mode there is no read-back, and the store ends here.
    endStore();
    if (storeColoursFailed_) {
        s_.status.showStatus(QStringLiteral("Цветовая температура не записана"), colours::Error);
        return;
    }
    setUnwritten(false);
    s_.status.showStatus(QString::fromUtf8(texts::StoreDone).arg(storeAddress_));
}

void LuminairePage::finishReadBack()
{
    // The result is taken before readBack_ is reset, since readBack_ owns it.
    const bool complete = readBack_->steps().complete();
    const StoreCheck check = readBack_->result();
    readBack_.reset();
    // The busy mark and progress panel go before any outcome, so every branch below leaves the bus
    // free.
    endStore();
    if (!complete) {
        s_.status.showStatus(QString::fromUtf8(texts::StoreCheckCancelled).arg(storeAddress_), colours::Error);
        return;
    }
    // Settings the luminaire did not take are reported through storeCheckText, and the pane stays
    // marked unwritten.
    if (!check.stored()) {
        s_.status.showStatus(storeCheckText(storeAddress_, check), colours::Error);
        return;
    }
    if (storeColoursFailed_) {
        s_.status.showStatus(QStringLiteral("Цветовая температура не записана"), colours::Error);
        return;
    }
    setUnwritten(false);
    s_.status.showStatus(storeCheckText(storeAddress_, check));
}

void LuminairePage::endStore()
{
    // The kept settings are only for the read-back, so they go once the store ends either way.
    storedSettings_.reset();
    progressBar_->setValue(100);
    s_.channel.ClearBusy();
    hideProgressPanel();
    // The selection moved while storing (by the program): the pane follows it now.
    followSelection();
}

void LuminairePage::stepColour(bool cooler)
{
    // Needs a luminaire in the pane with colour temperature, hardware mode and no job or pending
    // readout.
    if (!reading_ || !tc_ || !hardwareMode() || running())
        return;
    const int address = reading_->address;
    single_.post(
        EveryClick, [this, address, cooler] { return colourStep(address, cooler); },
        [this, address] {
            // The new colour is shown only if the step frames were sent, tc_ still exists and the
            // pane still shows the same address.
            if (actionReply_.kind() == DaliReply::Kind::Sent && tc_ && showing(address))
                colourTab_->showCurrent(colourRead_);
        });
}

procedure::Procedure LuminairePage::colourStep(int address, bool cooler)
{
    // The old value is dropped first, so a failed step or fetch leaves nothing stale for the
    // completion handler.
    colourRead_.reset();
    co_await sendFrameGroup(ColourTemperature::stepFrames(address, cooler), actionReply_);
    // If the step was not sent, or tc_ is gone, no colour is fetched and colourRead_ stays empty.
    if (actionReply_.kind() != DaliReply::Kind::Sent || !tc_)
        co_return;
    co_await tc_->fetchValue(TcSelector::Current, colourRead_);
}

void LuminairePage::locate()
{
    if (!reading_)
        return;
    // The editor mode gets a message. Other modes outside hardware, or a running job, get nothing.
    if (editorMode()) {
        s_.prompts.message(QString::fromUtf8(texts::EditorUnavailable), QString::fromUtf8(texts::WarningCaption),
                           PromptIcon::Information);
        return;
    }
    if (!hardwareMode() || running())
        return;
    const int address = reading_->address;
    // Sent as an EveryClick action with no completion handler, so a failed send shows nothing.
    single_.post(EveryClick, [this, address] { return sendFrameGroup(locateFrames(address), actionReply_); });
}

void LuminairePage::writeDeviceSetting(DeviceSetting setting)
{
    // The setting goes to the luminaire the pane shows, whichever row is selected. Without
    // hardware or while a job runs, the click writes nothing.
    if (!reading_ || !hardwareMode() || running())
        return;
    const int address = reading_->address;
    single_.post(
        EveryClick, [this, address, setting] { return sendFrameGroup(deviceSettingFrames(address, setting), actionReply_); },
        [this, address] {
            // A write that was not sent reports the address in the status line. The radio stays as
            // the user left it.
            if (actionReply_.kind() != DaliReply::Kind::Sent)
                s_.status.showStatus(QString::fromUtf8(texts::ActionNotSent).arg(address), colours::Error);
        });
}

// --- clipboard, files, write to all ----------------------------------------------------------

void LuminairePage::copySettings()
{
    // Copying needs a luminaire in the pane. Whether the copy succeeds is left to actions_.
    if (reading_)
        actions_.copy();
}

void LuminairePage::pasteSettings(SettingsPart part)
{
    // A refused paste (no luminaire, or actions_ declines) changes nothing on screen.
    if (!reading_ || !actions_.paste(part))
        return;
    syncPane();
    markPasted(part);
    setUnwritten(true);
}

void LuminairePage::factorySettings()
{
    if (!reading_)
        return;
    // The factory values are only put into the pane and marked unwritten; they reach the luminaire
    // with the next store.
    actions_.factory();
    syncPane();
    markPasted(SettingsPart::All);
    setUnwritten(true);
}

// Saving to a file goes through actions_ whether or not a luminaire is shown.
void LuminairePage::saveSettingsFile() { actions_.saveFile(); }

void LuminairePage::loadSettingsFile(SettingsPart part)
{
    // A load that fails or is cancelled leaves the pane and the unwritten mark untouched.
    if (!actions_.loadFile(part))
        return;
    syncPane();
    markPasted(part);
    setUnwritten(true);
}

void LuminairePage::writeToAll()
{
    // The pane's values go to every luminaire: a pane that shows none has nothing to give.
    if (!reading_ || running())
        return;
    // The user must confirm with OK, since every listed luminaire is overwritten.
    if (!s_.prompts.askOkCancel({QString::fromUtf8(texts::WriteAllQuestion), QString::fromUtf8(texts::WarningCaption),
                              PromptIcon::Warning, true}))
        return;
    showPaneAndButtons();
    s_.status.showStatus(QString::fromUtf8(texts::StoringAll));
    showProgressPanel();
    tLEDSaveOther_.start();
}

void LuminairePage::fireStoreAllTimer()
{
    tLEDSaveOther_.stop();
    // A running single action delays the store-to-all like a store, restarting the 100 ms timer.
    if (deferForSingleActions(tLEDSaveOther_))
        return;
    // The pane goes into the clipboard first; a pane with a value not known writes nothing.
    if (!actions_.copy()) {
        hideProgressPanel();
        return;
    }
    std::vector<int> addresses;
    // The addresses are taken from the model when the timer fires, so luminaires listed after the
    // request are included.
    for (const auto& entry : s_.network.model.views().luminaires)
        addresses.push_back(entry.address);
    s_.channel.SetBusy();
    storeAll_ = std::make_unique<GearStoreAll>(s_.channel, s_.clock, addresses, *clipboard_.content());
    runInBackground(storeAll_->steps());
}

void LuminairePage::finishStoreAll(bool complete)
{
    // The count reported is the number of luminaires the model lists when the job ends.
    const std::size_t count = s_.network.model.views().luminaires.size();
    storeAll_.reset();
    progressBar_->setValue(100);
    hideProgressPanel();
    s_.channel.ClearBusy();
    // A cancelled run leaves the unwritten mark as it was.
    if (!complete) {
        s_.status.showStatus(QString::fromUtf8(texts::StoreAllCancelled), colours::Error);
        return;
    }
    setUnwritten(false);
    s_.status.showStatus(QString::fromUtf8(texts::StoreAllDone).arg(count));
}

// --- running sequences -----------------------------------------------------------------------

void LuminairePage::runInBackground(StepSequence& steps)
{
    // The window thread never waits on the bus: the exchanges go to the worker thread.
    sequenceRun_.begin(steps.all());
    // Progress and end come back through sequenceRun_'s progressChanged and ended signals
    // connected in wire.
    sequenceRun_.runInBackground();
}

bool LuminairePage::step()
{
    // A background run takes precedence. The job branches below step the sequence on the calling
    // thread, and finish the job once its step returns false.
    if (sequenceRun_.active()) {
        sequenceRun_.step(); // waits for the background sequence's next step or its end
        return true;
    }
    if (readout_) {
        // As in the background handler, a cancel request from the process state is honoured only
        // for a readout.
        if (s_.process.cancelRequested())
            readout_->steps().cancel();
        if (readout_->steps().step()) {
            progressBar_->setValue(readout_->progress());
            return true;
        }
        finishReadout();
        return true;
    }
    if (store_) {
        if (store_->steps().step()) {
            progressBar_->setValue(store_->progress());
            return true;
        }
        // finishStore may start a read-back in the background, and the next call then waits on it
        // through sequenceRun_.
        finishStore(store_->steps().complete());
        return true;
    }
    if (readBack_) {
        if (readBack_->steps().step()) {
            progressBar_->setValue(readBack_->progress());
            return true;
        }
        finishReadBack();
        return true;
    }
    if (storeAll_) {
        if (storeAll_->steps().step()) {
            progressBar_->setValue(storeAll_->progress());
            return true;
        }
        finishStoreAll(storeAll_->steps().complete());
        return true;
    }
    // Returns false only when no run or job remains, which ends runSteps.
    return false;
}

void LuminairePage::runSteps()
{
    // Drives step() until nothing remains, so a store and its read-back run to their end before
    // this returns.
    while (step()) {
    }
}

void LuminairePage::cancelRunning()
{
    // Cancels whichever job is held as well as the background run. Each finish handler then
    // reports the cancel.
    if (readout_)
        readout_->steps().cancel();
    if (store_)
        store_->steps().cancel();
    if (readBack_)
        readBack_->steps().cancel();
    if (storeAll_)
        storeAll_->steps().cancel();
    sequenceRun_.cancel();
}

// --- test panel ------------------------------------------------------------------------------

void LuminairePage::openTestPanel()
{
    // The editor mode gets a message. Without a luminaire or hardware, nothing opens.
    if (editorMode()) {
        s_.prompts.message(QString::fromUtf8(texts::EditorUnavailable), QString::fromUtf8(texts::WarningCaption),
                           PromptIcon::Information);
        return;
    }
    if (!reading_ || !hardwareMode())
        return;
    // The panel gets the pane's address and the last level read, which may be empty.
    emit testPanelRequested(reading_->address, currentLevel_);
}

void LuminairePage::readAfterTestPanel()
{
    // The luminaire of the panel is read again when it is still the one selected.
    const network::ListEntry* entry = rowEntry(selectedRow());
    // Refused when the selected row is not the luminaire in the pane, or a job or pending readout
    // runs. Unlike startReadout, the test panel is not asked to close.
    if (!entry || !reading_ || !reading_->is(*entry) || running())
        return;
    showPaneAndButtons();
    s_.status.showStatus(QString::fromUtf8(texts::Reading));
    showProgressPanel();
    tLEDUpdate_.start();
}

// --- accessors and events --------------------------------------------------------------------

FlatButton* LuminairePage::button(const char* objectName) const
{
    // These lookups return null when no widget of that type has the name; the callers here do not
    // check for it.
    return findChild<FlatButton*>(QString::fromLatin1(objectName));
}

QLabel* LuminairePage::label(const char* objectName) const
{
    return findChild<QLabel*>(QString::fromLatin1(objectName));
}

QRadioButton* LuminairePage::radio(const char* objectName) const
{
    return findChild<QRadioButton*>(QString::fromLatin1(objectName));
}

QWidget* LuminairePage::tab(const char* objectName) const
{
    // Searches only inside the tab widget, so it finds the tab pages by their object names.
    return pages_->findChild<QWidget*>(QString::fromLatin1(objectName));
}

// A tab hidden by setTabVisible counts as not shown, even though its widget stays in pages_.
bool LuminairePage::tabShown(QWidget* page) const { return pages_->isTabVisible(pages_->indexOf(page)); }

bool LuminairePage::eventFilter(QObject* watched, QEvent* event)
{
    // Taken here, so the bar does not handle the release itself.
    if (watched == currentBar_ && event->type() == QEvent::MouseButtonRelease) {
        refreshCurrentLevel();
        return true;
    }
    // Each entry restarts the one-second timer, so the shortcut stays while the pointer keeps
    // coming back to it.
    if (watched == calcShortcut_ && event->type() == QEvent::Enter && calcShortcut_->isVisible())
        tBrCalc_.start();
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The "+" key asks for the diagnostics window but is not consumed, so the list still sees
        // it.
        if (key->text() == QLatin1String("+"))
            emit diagnosticsWindowRequested();
        // Enter on a row does what a click does: the keyboard alone reads a luminaire.
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && list_->currentIndex().isValid()) {
            clickRow(list_->currentIndex().row());
            return true;
        }
    }
    // A press or focus on any scene edit offers the calculator at the scene height. The event is
    // passed on, so the edit still gets it.
    if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::FocusIn)
        for (QLineEdit* e : scenes_)
            if (watched == e) {
                offerCalculator(334);
                break;
            }
    return QWidget::eventFilter(watched, event);
}

} // namespace brisa
