/*
 * Builds and drives the network constructor page. On the left are a list of all devices, the
 * network counts and a search/compilation row; on the right is either a waiting panel or the group
 * management box. The two list views show the network model through list models, one for all
 * devices and one for the selected group's members. Drags between them, the buttons and the
 * context menu all become constructor calls. Signals from the search, the compilation and the
 * model switch which widgets are shown. Three timers drive the compilation's colour pulse and
 * seconds count and end the search button's red highlight.
 */
#include "configurator/network/NetworkPage.h"

#include "configurator/network/NetworkDialogs.h"
#include "core/network/NetworkSubsystem.h"
#include "core/shell/OperationLock.h"
#include "widgets/ControlRegistration.h"
#include "widgets/Dialog.h"
#include "widgets/FlatButton.h"
#include "widgets/PageStyle.h"
#include "widgets/Hints.h"
#include "widgets/FocusParking.h"
#include "widgets/KeyboardContextMenu.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPixmap>
#include <QProgressBar>
#include <QShortcut>
#include <QVBoxLayout>

namespace brisa {

using network::DeviceList;
using network::NetworkCompilation;

namespace {

FlatButton* tealButton(const QString& text, const char* name, WinColour colour, QWidget* parent)
{
    // Forwards to pageButton unchanged.
    return pageButton(text, name, colour, parent);
}

// Both device lists are single-selection drag-and-drop views that move by default and are never
// edited in place. Drops reach the page through the list model's deviceDropped signal, which is
// handled in onDrop.
QListView* deviceView(const char* name, QAbstractItemModel* model, QWidget* parent)
{
    auto* view = new QListView(parent);
    view->setObjectName(QString::fromLatin1(name));
    view->setModel(model);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setDragEnabled(true);
    view->setAcceptDrops(true);
    view->setDropIndicatorShown(false);
    view->setDragDropMode(QAbstractItemView::DragDrop);
    view->setDefaultDropAction(Qt::MoveAction);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setUniformItemSizes(true); // one line per device: no per-row size computation
    QFont f = view->font();
    f.setPixelSize(13);
    view->setFont(f);
    return view;
}

} // namespace

// allModel_ and groupModel_ both present the same network model: one lists all devices and the
// other the selected group's members.
NetworkPage::NetworkPage(network::NetworkSubsystem& network, std::function<ConnectionMode()> mode, QWidget* parent)
    : QWidget(parent)
    , net_(network)
    , mode_(std::move(mode))
    , allModel_(network.model, DeviceList::All)
    , groupModel_(network.model, DeviceList::GroupMembers)
{
    // The constructor's actions run on a worker thread: the window never waits on the bus.
    net_.constructor.runInBackground(true);
    // Order matters here. The three dialogs must exist before wire connects their signals, and
    // refreshViews runs last so the widgets show the model's current state.
    buildUi();
    buildMenus();
    manager_ = new CompilationManagerDialog(this);
    nameDialog_ = new DeviceNameDialog(this);
    addressDialog_ = new ShortAddressDialog(this);
    wire();
    refreshViews();
}

NetworkPage::~NetworkPage() = default;

void NetworkPage::buildUi()
{
    setObjectName(QStringLiteral("TabSheet1"));
    auto* root = new QHBoxLayout(this);

    // Left: the device list, the network info and the compilation/search row.
    auto* left = new QVBoxLayout;
    auto* title = new QLabel(QStringLiteral("Конструктор сети DALI"), this);
    QFont tf = title->font();
    tf.setPixelSize(27);
    title->setFont(tf);
    left->addWidget(title);
    left->addWidget(new QLabel(QStringLiteral("ДОСТУПНЫЕ УСТРОЙСТВА"), this));
    deviceList_ = deviceView("lbDevList", &allModel_, this);
    // The right-click position is mapped in wire to whichever menu contextMenu chooses at that
    // moment.
    deviceList_->setContextMenuPolicy(Qt::CustomContextMenu);
    openContextMenuFromKeyboard(deviceList_);
    left->addWidget(deviceList_, 1);

    auto* info = new QGroupBox(QStringLiteral("Информация о составе сети:"), this);
    auto* infoGrid = new QGridLayout(info);
    total_ = namedLabel(QStringLiteral("--"), "lDLTotal", info);
    leds_ = namedLabel(QStringLiteral("--"), "lDLLeds", info);
    pirs_ = namedLabel(QStringLiteral("--"), "lDLPirs", info);
    lights_ = namedLabel(QStringLiteral("--"), "lDLLights", info);
    const std::pair<const char*, QLabel*> infoRows[] = {{"Всего устройств:", total_},
                                                        {"Светильников:", leds_},
                                                        {"Датчиков движения:", pirs_},
                                                        {"Датчиков освещенности:", lights_}};
    // r counts the grid rows. The group grid below reuses it, starting at row 2, which is below
    // the group name and its edit row.
    int r = 0;
    for (const auto& [text, value] : infoRows) {
        infoGrid->addWidget(new QLabel(QString::fromUtf8(text), info), r, 0);
        infoGrid->addWidget(value, r++, 1);
    }
    left->addWidget(info);

    managerButton_ = tealButton(QStringLiteral("Менеджер сбора сети"), "bNetCompManager", colours::Gray, this);
    managerButton_->setColours(colours::Gray, colours::Silver);
    setHint(managerButton_, QStringLiteral("Управление сбором сети"));
    left->addWidget(managerButton_);

    auto* searchRow = new QHBoxLayout;
    searchButton_ = tealButton(QStringLiteral("Обновить"), "bDevSearch", Teal, this);
    setHint(searchButton_, QStringLiteral("Обновить информацию об устройствах без внесения изменений"));
    // During a compilation the counter panel takes the search button's place, and a click on it
    // asks the compilation to cancel (see wire).
    counter_ = new ColourPanel(QStringLiteral("0"), this);
    counter_->setObjectName(QStringLiteral("pDevCnt"));
    counter_->setToolTip(QStringLiteral("Отменить сбор сети"));
    counter_->setColour(NetworkCompilation::IdleCounterColour);
    counter_->setTextColour(colours::White);
    counter_->hide();
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("pbDevSearch"));
    progress_->setRange(0, 100);
    progress_->hide();
    searching_ = namedLabel(QStringLiteral("Идет поиск..."), "lDevSearch", this);
    searching_->hide();
    cancelSearch_ = tealButton(QStringLiteral("Отмена"), "bDevSearchCancel", colours::Gray, this);
    setHint(cancelSearch_, QStringLiteral("Прервать поиск устройств (Esc)"));
    cancelSearch_->hide();
    compiling_ = namedLabel(QStringLiteral("Идет сбор..."), "lNetComp", this);
    compiling_->hide();
    searchRow->addWidget(searchButton_, 1);
    searchRow->addWidget(counter_, 1);
    searchRow->addWidget(progress_, 1);
    searchRow->addWidget(searching_);
    searchRow->addWidget(cancelSearch_);
    searchRow->addWidget(compiling_);
    left->addLayout(searchRow);
    // The left column is kept so that addToolView can append views below the search row.
    toolColumn_ = left;
    root->addLayout(left, 1);

    // Right: the waiting panel or the device management box.
    auto* right = new QVBoxLayout;
    // The right column holds two alternatives. The waiting panel is shown during search and
    // compilation and until devices are present; the device management box is shown by
    // refreshViews once the model reports devices.
    constructorPanel_ = new QWidget(this);
    constructorPanel_->setObjectName(QStringLiteral("pConstructor"));
    auto* waitLayout = new QVBoxLayout(constructorPanel_);
    wait1_ = namedLabel(QStringLiteral("Идет сбор сети. Пожалуйста, подождите..."), "lNetCompWait1", constructorPanel_);
    wait2_ = namedLabel(QStringLiteral("Это может занять несколько минут "), "lNetCompWait2", constructorPanel_);
    elapsed_ = namedLabel(QStringLiteral("0:00"), "lCompTimeElapsed", constructorPanel_);
    wait1_->hide();
    wait2_->hide();
    elapsed_->hide();
    waitLayout->addStretch();
    auto* waitPicture = new QLabel(constructorPanel_);
    waitPicture->setObjectName(QStringLiteral("imgNetCompWait"));
    waitPicture->setPixmap(QPixmap(QStringLiteral(":/images/network_wait.png")));
    waitPicture->setAlignment(Qt::AlignCenter);
    waitLayout->addWidget(waitPicture);
    waitLayout->addWidget(wait1_);
    waitLayout->addWidget(wait2_);
    waitLayout->addWidget(elapsed_);
    waitLayout->addStretch();
    right->addWidget(constructorPanel_, 1);

    devSettings_ = new QGroupBox(QStringLiteral("УПРАВЛЕНИЕ УСТРОЙСТВАМИ"), this);
    devSettings_->setObjectName(QStringLiteral("gbDevSettings"));
    auto* ds = new QVBoxLayout(devSettings_);
    auto* chooserRow = new QHBoxLayout;
    chooserRow->addWidget(new QLabel(QStringLiteral("Выберите группу:"), devSettings_));
    groupChooser_ = new QComboBox(devSettings_);
    groupChooser_->setObjectName(QStringLiteral("cbDLGNum"));
    chooserRow->addWidget(groupChooser_, 1);
    ds->addLayout(chooserRow);
    memberList_ = deviceView("lbDLGDevs", &groupModel_, devSettings_);
    ds->addWidget(memberList_, 1);

    auto* groupInfo = new QGroupBox(QStringLiteral("Информация о группе:"), devSettings_);
    auto* gi = new QGridLayout(groupInfo);
    groupName_ = namedLabel(QString(), "lDLGName", groupInfo);
    QFont gf = groupName_->font();
    gf.setPixelSize(19);
    groupName_->setFont(gf);
    // The page filters events on the group name label, where a click starts a rename, and on the
    // edit, where Esc cancels it; see eventFilter.
    groupName_->installEventFilter(this);
    gi->addWidget(groupName_, 0, 0, 1, 2);
    groupNameEdit_ = new QLineEdit(groupInfo);
    groupNameEdit_->setObjectName(QStringLiteral("eNewGName"));
    groupNameEdit_->installEventFilter(this);
    // "Ok" and "X": maroon, grey while pressed, wide enough to read and to hit.
    groupNameOk_ = tealButton(QStringLiteral("Ok"), "bNewGNameOk", colours::Maroon, groupInfo);
    groupNameCancel_ = tealButton(QStringLiteral("X"), "bNewGNameCancel", colours::Maroon, groupInfo);
    for (FlatButton* b : {groupNameOk_, groupNameCancel_})
        b->setMinimumWidth(40);
    groupNameEdit_->setMinimumHeight(26);
    auto* editRow = new QHBoxLayout;
    editRow->addWidget(groupNameEdit_, 1);
    editRow->addWidget(groupNameOk_);
    editRow->addWidget(groupNameCancel_);
    gi->addLayout(editRow, 1, 0, 1, 2);
    // The rename row stays hidden until beginGroupRename shows it.
    groupNameEdit_->hide();
    groupNameOk_->hide();
    groupNameCancel_->hide();
    groupTotal_ = namedLabel(QStringLiteral("--"), "lDLGTotal", groupInfo);
    groupLeds_ = namedLabel(QStringLiteral("--"), "lDLGLeds", groupInfo);
    groupPirs_ = namedLabel(QStringLiteral("--"), "lDLGPirs", groupInfo);
    groupLights_ = namedLabel(QStringLiteral("--"), "lDLGLights", groupInfo);
    const std::pair<const char*, QLabel*> groupRows[] = {{"Всего устройств:", groupTotal_},
                                                         {"Светильников:", groupLeds_},
                                                         {"Датчиков движения:", groupPirs_},
                                                         {"Датчиков освещен.:", groupLights_}};
    r = 2;
    for (const auto& [text, value] : groupRows) {
        gi->addWidget(new QLabel(QString::fromUtf8(text), groupInfo), r, 0);
        gi->addWidget(value, r++, 1);
    }
    changeGroupName_ = tealButton(QStringLiteral("Изменить название"), "bChangeGName", Teal, groupInfo);
    gi->addWidget(changeGroupName_, r, 0, 1, 2);
    ds->addWidget(groupInfo);

    auto* buttons = new QHBoxLayout;
    addButton_ = tealButton(QStringLiteral("Добавить "), "bAddToGroup", Teal, devSettings_);
    setHint(addButton_, QStringLiteral("Добавить выбранное устройство в данную группу"));
    removeButton_ = tealButton(QStringLiteral("Исключить"), "bRemoveFromGroup", RemoveColour, devSettings_);
    setHint(removeButton_, QStringLiteral("Исключить выбранное устройство из данной группы"));
    buttons->addWidget(addButton_);
    buttons->addWidget(removeButton_);
    ds->addLayout(buttons);
    // The box is hidden until refreshViews reports that devices are present.
    devSettings_->hide();
    right->addWidget(devSettings_, 1);
    root->addLayout(right, 1);
}

void NetworkPage::buildMenus()
{
    deviceMenu_ = new QMenu(this);
    deviceMenu_->setObjectName(QStringLiteral("pmDevice"));
    auto* locate = deviceMenu_->addAction(QStringLiteral("Обнаружение"));
    auto* sep1 = deviceMenu_->addSeparator();
    auto* rename = deviceMenu_->addAction(QStringLiteral("Переименовать"));
    auto* readdress = deviceMenu_->addAction(QStringLiteral("Изменить короткий адрес DALI"));
    auto* sep2 = deviceMenu_->addSeparator();
    auto* add = deviceMenu_->addAction(QStringLiteral("Добавить в текущую группу DALI"));
    auto* remove = deviceMenu_->addAction(QStringLiteral("Удалить устройство"));
    auto* resetOne = deviceMenu_->addAction(QStringLiteral("Сбросить имя устройства"));
    auto* resetAll = deviceMenu_->addAction(QStringLiteral("Сбросить все имена устройств"));
    // The actions listed here are handed by registerControls to the lock, which shows or hides
    // them. Rename, add to group and the two name resets are not registered, so the lock never
    // hides them.
    hardwareOnly_ = {locate, sep1, readdress, sep2, remove};

    // Each device action works on the device selected in the full list and does nothing when there
    // is no selection (-1).
    connect(locate, &QAction::triggered, this, [this] {
        if (const int a = selectedDevice(); a >= 0)
            net_.constructor.locate(a);
    });
    connect(rename, &QAction::triggered, this, [this] {
        if (const int a = selectedDevice(); a >= 0)
            nameDialog_->open(a, net_.model.device(a).name);
    });
    // The address chooser offers only the addresses that the model reports as free when the dialog
    // opens.
    connect(readdress, &QAction::triggered, this, [this] {
        if (const int a = selectedDevice(); a >= 0)
            addressDialog_->open(a, net_.model.freeAddresses());
    });
    connect(add, &QAction::triggered, this, &NetworkPage::addSelectedToGroup);
    connect(remove, &QAction::triggered, this, [this] {
        if (const int a = selectedDevice(); a >= 0)
            net_.constructor.deleteDevice(a);
    });
    connect(resetOne, &QAction::triggered, this, [this] {
        if (const int a = selectedDevice(); a >= 0)
            net_.constructor.resetDeviceName(a);
    });
    connect(resetAll, &QAction::triggered, this, [this] { net_.constructor.resetAllNames(); });

    updateMenu_ = new QMenu(this);
    updateMenu_->setObjectName(QStringLiteral("pmUpdate"));
    updateInfo_ = updateMenu_->addAction(QStringLiteral("Обновить инфо"));
    auto* updateList = updateMenu_->addAction(QStringLiteral("Обновить список"));
    connect(updateList, &QAction::triggered, this, [this] { net_.search.start(); });
}

void NetworkPage::wire()
{
    // The counter colour pulses every 10 ms, the elapsed time ticks every second, and the search
    // button's red highlight ends after one single-shot second.
    tNetCompColor_.setInterval(10);
    tCompTotal_.setInterval(1000);
    tHL_.setInterval(1000);
    tHL_.setSingleShot(true);
    connect(cancelSearch_, &FlatButton::clicked, this, [this] { net_.search.cancel(); });
    // Esc anywhere on the page stops a running search, or asks to stop a running compilation as
    // the click on the counter does.
    const auto escape = [this] {
        if (net_.compilation.running())
            net_.compilation.requestCancel();
        else
            net_.search.cancel();
    };
    // WidgetWithChildrenShortcut makes Esc work while focus is anywhere inside the page. The
    // shortcut is enabled only while a search or a compilation runs.
    cancelShortcut_ = new QShortcut(QKeySequence(Qt::Key_Escape), this, this, escape, Qt::WidgetWithChildrenShortcut);
    cancelShortcut_->setEnabled(false);
    connect(&tNetCompColor_, &QTimer::timeout, this, [this] { net_.compilation.pulse(); });
    connect(&tCompTotal_, &QTimer::timeout, this, [this] { net_.compilation.tickSecond(); });
    connect(&tHL_, &QTimer::timeout, this, [this] { searchButton_->setNormalColour(Teal); });

    connect(&net_.model, &network::NetworkModel::viewsRebuilt, this, &NetworkPage::refreshViews);
    connect(&net_.search, &network::DeviceSearch::started, this, &NetworkPage::onSearchStarted);
    connect(&net_.search, &network::DeviceSearch::finished, this, &NetworkPage::onSearchFinished);
    connect(&net_.search, &network::DeviceSearch::progressChanged, progress_, &QProgressBar::setValue);
    connect(&net_.compilation, &NetworkCompilation::started, this, &NetworkPage::onCompilationStarted);
    connect(&net_.compilation, &NetworkCompilation::ended, this, &NetworkPage::onCompilationEnded);
    connect(&net_.compilation, &NetworkCompilation::counterChanged, counter_, &QLabel::setText);
    connect(&net_.compilation, &NetworkCompilation::elapsedChanged, elapsed_, &QLabel::setText);
    connect(&net_.compilation, &NetworkCompilation::counterColourChanged, counter_, &ColourPanel::setColour);
    // A moved Quadris device turns the search button red; tHL_ turns it teal again one second
    // later, and a second move restarts that second.
    connect(&net_.constructor, &network::NetworkConstructor::quadrisMoved, this, [this] {
        searchButton_->setNormalColour(colours::Error);
        tHL_.start();
    });
    connect(&net_.constructor, &network::NetworkConstructor::profileEdited, this, &NetworkPage::profileEdited);

    connect(searchButton_, &FlatButton::clicked, this, [this] { net_.search.start(); });
    connect(managerButton_, &FlatButton::clicked, this, &NetworkPage::openCompilationManager);
    // A click on the counter cancels only while a compilation runs; at any other time it is
    // ignored.
    connect(counter_, &ColourPanel::clicked, this, [this] {
        if (net_.compilation.running())
            net_.compilation.requestCancel();
    });
    // The compilation's register exchanges run on a worker thread: the window never waits on the gateway.
    connect(manager_, &CompilationManagerDialog::compilationRequested, this, [this] {
        // runInBackground follows only when startCompilation or startExtension has accepted the
        // request.
        if (net_.compilation.startCompilation())
            net_.compilation.runInBackground();
    });
    connect(manager_, &CompilationManagerDialog::extensionRequested, this, [this] {
        if (net_.compilation.startExtension())
            net_.compilation.runInBackground();
    });
    connect(nameDialog_, &DeviceNameDialog::nameChosen, this,
            [this](int a, const QString& name) { net_.constructor.renameDevice(a, name); });
    connect(addressDialog_, &ShortAddressDialog::addressChosen, this,
            [this](int from, int to) { net_.constructor.changeShortAddressOrSearch(from, to); });

    // activated fires only on a user's choice, so the index set in refreshViews does not select a
    // group again.
    connect(groupChooser_, &QComboBox::activated, this, [this](int g) { net_.model.selectGroup(g); });
    connect(changeGroupName_, &FlatButton::clicked, this, &NetworkPage::beginGroupRename);
    connect(groupNameOk_, &FlatButton::clicked, this, &NetworkPage::finishGroupRename);
    connect(groupNameCancel_, &FlatButton::clicked, this, &NetworkPage::cancelGroupRename);
    connect(groupNameEdit_, &QLineEdit::returnPressed, this, &NetworkPage::finishGroupRename);
    connect(addButton_, &FlatButton::clicked, this, &NetworkPage::addSelectedToGroup);
    connect(removeButton_, &FlatButton::clicked, this, &NetworkPage::removeSelectedFromGroup);

    // Each list model reports a drop together with the list the device came from, and onDrop
    // decides what to do from the target and the origin.
    connect(&allModel_, &network::NetworkListModel::deviceDropped, this,
            [this](DeviceList origin, int address) { onDrop(allModel_, origin, address); });
    connect(&groupModel_, &network::NetworkListModel::deviceDropped, this,
            [this](DeviceList origin, int address) { onDrop(groupModel_, origin, address); });
    // The menu depends on the selection at the moment of the click: the device menu when a device
    // is selected, otherwise the update menu.
    connect(deviceList_, &QListView::customContextMenuRequested, this,
            [this](const QPoint& pos) { contextMenu()->popup(deviceList_->viewport()->mapToGlobal(pos)); });
}

void NetworkPage::addToolView(QWidget* view)
{
    toolColumn_->addWidget(view);
}

void NetworkPage::registerControls(ControlLock& lock)
{
    // The lock enables and disables these widgets together. The compilation manager button is also
    // registered to be disabled in editor mode.
    for (QWidget* w : std::initializer_list<QWidget*>{searchButton_, managerButton_, removeButton_, addButton_,
                                                      devSettings_, deviceList_, memberList_})
        lock.addLockable(enabler(w));
    for (QAction* a : hardwareOnly_)
        lock.addHardwareOnly(shower(a));
    lock.addEditorDisabled(enabler(managerButton_));
}

void NetworkPage::openCompilationManager()
{
    // raise brings the dialog to the front when it is already open.
    manager_->showOver();
    manager_->raise();
}

QMenu* NetworkPage::contextMenu() const { return selectedDevice() >= 0 ? deviceMenu_ : updateMenu_; }

// currentIndex alone is not enough, because a view keeps its current row after clearSelection; the
// row must also be selected. The method returns the device's address, or -1.
int NetworkPage::selectedDevice() const
{
    const QModelIndex index = deviceList_->currentIndex();
    if (!index.isValid() || !deviceList_->selectionModel()->isSelected(index))
        return -1;
    const auto* e = allModel_.entry(index.row());
    return e ? e->address : -1;
}

int NetworkPage::selectedMember() const
{
    const QModelIndex index = memberList_->currentIndex();
    if (!index.isValid() || !memberList_->selectionModel()->isSelected(index))
        return -1;
    const auto* e = groupModel_.entry(index.row());
    return e ? e->address : -1;
}

void NetworkPage::addSelectedToGroup()
{
    // A device is added from the selection in the full list, and removed using the selection in
    // the member list; both use the model's selected group.
    if (const int a = selectedDevice(); a >= 0)
        net_.constructor.addToGroup(a, net_.model.selectedGroup());
}

void NetworkPage::removeSelectedFromGroup()
{
    if (const int a = selectedMember(); a >= 0)
        net_.constructor.removeFromGroup(a, net_.model.selectedGroup());
}

void NetworkPage::onDrop(network::NetworkListModel& target, DeviceList origin, int address)
{
    // Only a drag from the other list does something.
    if (&target == &groupModel_ && origin == DeviceList::All)
        net_.constructor.addToGroup(address, net_.model.selectedGroup());
    else if (&target == &allModel_ && origin == DeviceList::GroupMembers)
        net_.constructor.removeFromGroup(address, net_.model.selectedGroup());
}

void NetworkPage::beginGroupRename()
{
    groupNameEdit_->setText(net_.model.groupName(net_.model.selectedGroup()));
    groupNameEdit_->show();
    groupNameOk_->show();
    groupNameCancel_->show();
    focusAndSelect(groupNameEdit_);
}

// Returns at once when no rename is open, so Enter or Ok after a cancel does nothing. The row is
// hidden before the constructor call; the hidden edit keeps its text, so the new name can still be
// read afterwards.
void NetworkPage::finishGroupRename()
{
    if (groupNameEdit_->isHidden())
        return;
    cancelGroupRename();
    net_.constructor.renameGroup(net_.model.selectedGroup(), groupNameEdit_->text());
}

void NetworkPage::cancelGroupRename()
{
    groupNameEdit_->hide();
    groupNameOk_->hide();
    groupNameCancel_->hide();
}

bool NetworkPage::eventFilter(QObject* watched, QEvent* event)
{
    // A mouse button released on the group name starts a rename, and Esc in the edit cancels it.
    // Both events are consumed; all other events go to the default handling.
    if (watched == groupName_ && event->type() == QEvent::MouseButtonRelease) {
        beginGroupRename();
        return true;
    }
    if (watched == groupNameEdit_ && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        cancelGroupRename();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void NetworkPage::setCountsText(const QString& text)
{
    for (QLabel* l : {total_, leds_, pirs_, lights_})
        l->setText(text);
}

// Runs after every view rebuild. The management box replaces the waiting panel once devices are
// present. It is never hidden here, only by the search and compilation handlers.
void NetworkPage::refreshViews()
{
    const auto& v = net_.model.views();
    if (v.anyPresent) {
        devSettings_->show();
        constructorPanel_->hide();
    }
    // The chooser's signals are blocked while it is refilled and its index set, so nothing echoes
    // back into the model.
    const QSignalBlocker block(groupChooser_);
    // Refilled only when the names changed: a refill lays out and repaints the whole box, and
    // the views are rebuilt for every device a search finds.
    QStringList shown;
    for (int i = 0; i < groupChooser_->count(); ++i)
        shown << groupChooser_->itemText(i);
    if (shown != v.groupChooser) {
        groupChooser_->clear();
        groupChooser_->addItems(v.groupChooser);
    }
    groupChooser_->setCurrentIndex(net_.model.selectedGroup());
    groupName_->setText(v.groupLabel);
    // Both selections are cleared on every rebuild, so a menu or button action needs a fresh
    // selection after the lists change.
    deviceList_->clearSelection();
    memberList_->clearSelection();
    // During a compilation the network counts keep the "--" set at its start.
    if (!compiling_run_) {
        total_->setNum(v.network.total);
        leds_->setNum(v.network.luminaires);
        pirs_->setNum(v.network.motionSensors);
        lights_->setNum(v.network.lightSensors);
    }
    groupTotal_->setNum(v.group.total);
    groupLeds_->setNum(v.group.luminaires);
    groupPirs_->setNum(v.group.motionSensors);
    groupLights_->setNum(v.group.lightSensors);
}

// Switches the page to the compilation display. The counter takes the search button's place, the
// waiting panel replaces the management box, Esc is enabled and the counts read "--". Only a full
// compilation starts the elapsed clock and disables the other search buttons; an extension shows
// no elapsed time.
void NetworkPage::onCompilationStarted(NetworkCompilation::Procedure procedure)
{
    const bool compilation = procedure == NetworkCompilation::Procedure::Compilation;
    compiling_run_ = true;
    parkFocus(deviceList_, {searchButton_, managerButton_});
    cancelShortcut_->setEnabled(true);
    managerButton_->setEnabled(false);
    compiling_->show();
    tNetCompColor_.start();
    searchButton_->hide();
    progress_->hide();
    counter_->show();
    if (compilation) {
        tCompTotal_.start();
        emit otherSearchButtonsEnabled(false);
        elapsed_->setText(QStringLiteral("0:00"));
        elapsed_->show();
    }
    constructorPanel_->show();
    wait1_->show();
    wait2_->show();
    devSettings_->hide();
    setCountsText(QStringLiteral("--"));
}

// Undoes the compilation display. Esc stays enabled only if a search is running at that moment. A
// Finished end leaves the waiting panel showing with the progress bar, and this handler does not
// re-enable the manager button. Any other end re-enables that button unless the page is in editor
// mode.
void NetworkPage::onCompilationEnded(NetworkCompilation::End end)
{
    if (end == NetworkCompilation::End::NotStarted)
        return; // the display never changed
    compiling_run_ = false;
    cancelShortcut_->setEnabled(net_.search.running());
    compiling_->hide();
    tNetCompColor_.stop();
    counter_->setColour(NetworkCompilation::IdleCounterColour);
    counter_->hide();
    searchButton_->show();
    emit otherSearchButtonsEnabled(true);
    wait1_->hide();
    wait2_->hide();
    tCompTotal_.stop();
    elapsed_->hide();
    if (end == NetworkCompilation::End::Finished) {
        devSettings_->hide();
        constructorPanel_->show();
        progress_->show();
    } else {
        managerButton_->setEnabled(!editorMode());
    }
}

// Hands the search to a worker thread from its started signal and shows the progress row. The
// manager button stays disabled until the search finishes.
void NetworkPage::onSearchStarted()
{
    // The search's exchanges run on a worker thread: the window never waits on the bus.
    net_.search.runInBackground();
    cancelSearch_->show();
    cancelShortcut_->setEnabled(true);
    parkFocus(deviceList_, {searchButton_, managerButton_});
    devSettings_->hide();
    constructorPanel_->show();
    wait1_->hide();
    wait2_->hide();
    progress_->setValue(0);
    progress_->show();
    searching_->show();
    searchButton_->hide();
    managerButton_->setEnabled(false);
}

// Restores the search row and re-enables the manager button unless the page is in editor mode. The
// management box is not shown here; refreshViews shows it once the model reports devices.
void NetworkPage::onSearchFinished()
{
    cancelSearch_->hide();
    cancelShortcut_->setEnabled(false);
    progress_->hide();
    searching_->hide();
    searchButton_->show();
    managerButton_->setEnabled(!editorMode());
    deviceList_->clearSelection();
}

// Searches all descendants for a label with that object name and returns null if there is none.
QLabel* NetworkPage::label(const char* objectName) const
{
    return findChild<QLabel*>(QString::fromLatin1(objectName));
}

QWidget* NetworkPage::deviceSettings() const { return devSettings_; }
QWidget* NetworkPage::waitingPanel() const { return constructorPanel_; }

} // namespace brisa
