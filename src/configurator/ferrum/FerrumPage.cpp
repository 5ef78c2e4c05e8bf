/*
 * Builds a page for putting together a device selection for a Ferrum profile and for starting the
 * profile's creation. The user adds devices from the DALI address, group and broadcast boxes, or
 * from a device list by button or drag and drop. Every action changes `selection_`, and then
 * `refreshListing` rebuilds the content list from it. `create` checks the selection and reads the
 * gateway in the background through `run_`. The `ended` signal then reaches `createEnded`, which
 * finishes the job and reports it on the status line. Search start, progress and finish signals
 * from the network subsystem show and hide the progress bar and label.
 */
#include "configurator/ferrum/FerrumPage.h"

#include "core/network/NetworkSubsystem.h"
#include "core/shell/OperationLock.h"
#include "core/platform/StatusLine.h"
#include "widgets/ControlRegistration.h"
#include "widgets/FlatButton.h"
#include "widgets/PageStyle.h"
#include "widgets/KeyboardContextMenu.h"

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace brisa {

namespace {

// The same text is passed when the process record is opened in create and when it is closed in
// createEnded.
const QString ReadingGateway = QStringLiteral("Чтение настроек шлюза");

// Gives every button on this page the blue page style.
FlatButton* pageButton(const QString& text, const char* name, QWidget* parent)
{
    return brisa::pageButton(text, name, PageButtonBlue, parent);
}

// The object name lets the box be found by name, for example "cbA5" for address box 5.
QCheckBox* namedBox(const QString& text, const QString& name, QWidget* parent)
{
    auto* box = new QCheckBox(text, parent);
    box->setObjectName(name);
    return box;
}

} // namespace

// The list only takes drops and never starts a drag. At most one line can be selected, and that is
// the line deleteSelectedLine removes.
FerrumContentList::FerrumContentList(QWidget* parent) : QListWidget(parent)
{
    setAcceptDrops(true);
    setDragDropMode(QAbstractItemView::DropOnly);
    setSelectionMode(QAbstractItemView::SingleSelection);
}

// Every drag is accepted whatever it carries. The check on what was dropped is left to
// dropOnContent.
void FerrumContentList::dragEnterEvent(QDragEnterEvent* event) { event->acceptProposedAction(); }

void FerrumContentList::dragMoveEvent(QDragMoveEvent* event) { event->acceptProposedAction(); }

// The drop is accepted and the raw mime data is handed on. The list itself never adds an item; the
// page refreshes it from the selection.
void FerrumContentList::dropEvent(QDropEvent* event)
{
    event->acceptProposedAction();
    emit dropped(event->mimeData());
}

FerrumPage::FerrumPage(network::NetworkSubsystem& network, RegisterAccess& registers, ProcessRecord& process,
                       Prompts& prompts, StatusLine& status, QWidget* parent)
    : QWidget(parent)
    , net_(network)
    , status_(status)
    , process_(process)
    , creator_(registers, prompts)
    , deviceModel_(network.model, network::DeviceList::All)
{
    // The widgets must exist before wire connects them. The first refreshListing shows whatever
    // the selection already holds.
    buildUi();
    wire();
    refreshListing();
    // Each end of a background run goes to createEnded, which ignores it unless a gateway read was
    // started by create.
    connect(&run_, &procedure::ProcedureRun::ended, this, &FerrumPage::createEnded);
}

FerrumPage::~FerrumPage() = default;

// Left column (stretch 2): title, content list, Delete/Reset and Create. Right column (stretch 3):
// the tabs and the Add/Clear buttons. Tab index 0 must stay the addressing tab, because add tests
// for it.
void FerrumPage::buildUi()
{
    setObjectName(QStringLiteral("pcFerrumContent"));
    auto* root = new QHBoxLayout(this);

    auto* left = new QVBoxLayout;
    auto* title = new QLabel(QStringLiteral("Управление профилями Ferrum"), this);
    QFont tf = title->font();
    tf.setPixelSize(27);
    title->setFont(tf);
    title->setWordWrap(true); // on two lines rather than clipped when the column is narrow
    left->addWidget(title);
    left->addWidget(new QLabel(QStringLiteral("УСТРОЙСТВА ПРОФИЛЯ"), this));
    content_ = new FerrumContentList(this);
    content_->setObjectName(QStringLiteral("lbFMRAddrs"));
    left->addWidget(content_, 1);
    auto* listButtons = new QHBoxLayout;
    deleteButton_ = pageButton(QStringLiteral("Удалить"), "bFMRDel", this);
    resetButton_ = pageButton(QStringLiteral("Сброс"), "bFMRReset", this);
    listButtons->addWidget(deleteButton_);
    listButtons->addWidget(resetButton_);
    left->addLayout(listButtons);
    createButton_ = pageButton(QStringLiteral("Создать"), "bFMRProfCreate", this);
    left->addWidget(createButton_);
    root->addLayout(left, 2);

    auto* right = new QVBoxLayout;
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("pcFMR"));

    auto* addressing = new QWidget(tabs_);
    auto* al = new QVBoxLayout(addressing);
    auto* addrGroup = new QGroupBox(QStringLiteral("Короткие адреса"), addressing);
    auto* ag = new QGridLayout(addrGroup);
    // 64 address boxes in an 8 by 8 grid, row a / 8 and column a % 8. For example, address 13 sits
    // at row 1, column 5.
    for (int a = 0; a < 64; ++a) {
        addressBoxes_[static_cast<std::size_t>(a)] =
            namedBox(QString::number(a), QStringLiteral("cbA%1").arg(a), addrGroup);
        ag->addWidget(addressBoxes_[static_cast<std::size_t>(a)], a / 8, a % 8);
    }
    al->addWidget(addrGroup);
    auto* groupGroup = new QGroupBox(QStringLiteral("Группы утройств"), addressing);
    auto* gg = new QGridLayout(groupGroup);
    // 16 group boxes in two rows of eight. For example, group 11 sits at row 1, column 3.
    for (int g = 0; g < 16; ++g) {
        groupBoxes_[static_cast<std::size_t>(g)] =
            namedBox(QString::number(g), QStringLiteral("cbFMRG%1").arg(g), groupGroup);
        gg->addWidget(groupBoxes_[static_cast<std::size_t>(g)], g / 8, g % 8);
    }
    al->addWidget(groupGroup);
    auto* bcastGroup = new QGroupBox(QStringLiteral("Широковещательные посылки"), addressing);
    auto* bl = new QHBoxLayout(bcastGroup);
    broadcast_ = namedBox(QStringLiteral("Все устройства"), QStringLiteral("cbFMRBcast"), bcastGroup);
    bl->addWidget(broadcast_);
    al->addWidget(bcastGroup);
    al->addStretch();
    tabs_->addTab(addressing, QStringLiteral("Адресация DALI"));

    auto* available = new QWidget(tabs_);
    auto* vl = new QVBoxLayout(available);
    devices_ = new QListView(available);
    devices_->setObjectName(QStringLiteral("lbFMRDevs"));
    // The model lists every device (DeviceList::All). Rows can only be dragged out, which is what
    // lets dropOnContent accept them, and they can't be edited in place.
    devices_->setModel(&deviceModel_);
    devices_->setSelectionMode(QAbstractItemView::SingleSelection);
    devices_->setDragEnabled(true);
    devices_->setDragDropMode(QAbstractItemView::DragOnly);
    devices_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // With the custom policy, right-clicking sends customContextMenuRequested, which wire turns
    // into a popup of deviceMenu_.
    devices_->setContextMenuPolicy(Qt::CustomContextMenu);
    openContextMenuFromKeyboard(devices_);
    vl->addWidget(devices_, 1);
    auto* searchRow = new QHBoxLayout;
    searchButton_ = pageButton(QStringLiteral("Обновить"), "bFMRSearch", available);
    searchButton_->setToolTip(QStringLiteral("Обновить информацию об устройствах без внесения изменений"));
    // A 0 to 100 bar that stays hidden until a search starts.
    searchBar_ = new QProgressBar(available);
    searchBar_->setObjectName(QStringLiteral("pbFMRSearch"));
    searchBar_->setRange(0, 100);
    searchBar_->hide();
    searchLabel_ = new QLabel(QStringLiteral("Идет поиск..."), available);
    searchLabel_->setObjectName(QStringLiteral("lFMRSearch"));
    searchLabel_->hide();
    searchRow->addWidget(searchButton_, 1);
    searchRow->addWidget(searchBar_, 1);
    searchRow->addWidget(searchLabel_);
    vl->addLayout(searchRow);
    tabs_->addTab(available, QStringLiteral("Доступные устройства"));
    right->addWidget(tabs_, 1);

    auto* boxButtons = new QHBoxLayout;
    addButton_ = pageButton(QStringLiteral("Добавить"), "bFMRAdd", this);
    clearButton_ = pageButton(QStringLiteral("Очистить"), "bFMRClear", this);
    boxButtons->addWidget(addButton_);
    boxButtons->addWidget(clearButton_);
    right->addLayout(boxButtons);
    root->addLayout(right, 3);

    // The menu holds a single action, and it starts the same search as the "Обновить" button.
    deviceMenu_ = new QMenu(this);
    deviceMenu_->setObjectName(QStringLiteral("pmFMRDevs"));
    connect(deviceMenu_->addAction(QStringLiteral("Обновить список")), &QAction::triggered, this,
            &FerrumPage::startSearch);
}

void FerrumPage::wire()
{
    connect(addButton_, &FlatButton::clicked, this, &FerrumPage::add);
    connect(deleteButton_, &FlatButton::clicked, this, &FerrumPage::deleteSelectedLine);
    connect(resetButton_, &FlatButton::clicked, this, &FerrumPage::resetSelection);
    connect(clearButton_, &FlatButton::clicked, this, &FerrumPage::clearBoxes);
    // A lambda is used because create returns a bool that a click has no use for.
    connect(createButton_, &FlatButton::clicked, this, [this] { create(); });
    connect(searchButton_, &FlatButton::clicked, this, &FerrumPage::startSearch);
    connect(content_, &FerrumContentList::dropped, this, &FerrumPage::dropOnContent);
    connect(devices_, &QListView::customContextMenuRequested, this,
            [this](const QPoint& pos) { deviceMenu_->popup(devices_->viewport()->mapToGlobal(pos)); });

    connect(&net_.search, &network::DeviceSearch::started, this, [this] {
        // Each new search starts the bar at 0.
        searchBar_->setValue(0);
        searchBar_->show();
        searchLabel_->show();
    });
    // A new list: no row of the list before stays chosen for "Добавить".
    connect(&net_.model, &network::NetworkModel::listsRenewed, devices_, &QListView::clearSelection);
    connect(&net_.search, &network::DeviceSearch::progressChanged, searchBar_, &QProgressBar::setValue);
    connect(&net_.search, &network::DeviceSearch::finished, this, [this] {
        searchBar_->hide();
        searchLabel_->hide();
    });
}

// Only the search button, the Create button and the device list are handed to the lock. The other
// buttons stay usable while it is held.
void FerrumPage::registerControls(ControlLock& lock)
{
    for (QWidget* w : std::initializer_list<QWidget*>{searchButton_, createButton_, devices_})
        lock.addLockable(enabler(w));
}

// Looks up a child FlatButton by object name, such as "bFMRAdd". Returns null when there is no
// such button.
FlatButton* FerrumPage::button(const char* objectName) const
{
    return findChild<FlatButton*>(QString::fromLatin1(objectName));
}

// The texts come in display order, which is the order of selection_.listing().
QStringList FerrumPage::contentLines() const
{
    QStringList lines;
    for (int i = 0; i < content_->count(); ++i)
        lines << content_->item(i)->text();
    return lines;
}

// The list is rebuilt in full from the selection, so the selection alone decides what the list
// shows.
void FerrumPage::refreshListing()
{
    content_->clear();
    content_->addItems(selection_.listing());
}

void FerrumPage::add()
{
    // Addressing tab: each checked box sets its bit. For example, boxes 0 and 3 give addresses
    // 0x9, and group 15 gives 0x8000. The 64-bit one is shifted so that shifts of 31 and more
    // don't overflow an int.
    if (tabs_->currentIndex() == 0) {
        std::uint64_t addresses = 0;
        for (int a = 0; a < 64; ++a)
            if (addressBoxes_[static_cast<std::size_t>(a)]->isChecked())
                addresses |= std::uint64_t{1} << a;
        std::uint16_t groups = 0;
        for (int g = 0; g < 16; ++g)
            if (groupBoxes_[static_cast<std::size_t>(g)]->isChecked())
                groups = static_cast<std::uint16_t>(groups | (1u << g));
        selection_.applyBoxes(addresses, groups, broadcast_->isChecked());
    } else {
        // Device tab: a current index alone is not enough, because it stays after the selection is
        // cleared on listsRenewed. A row whose text yields no address adds nothing.
        const QModelIndex index = devices_->currentIndex();
        if (index.isValid() && devices_->selectionModel()->isSelected(index))
            if (const auto a = ferrum::deviceRowAddress(index.data().toString()))
                selection_.addFromList(*a);
    }
    // The list is refreshed in both branches, even when nothing was added.
    refreshListing();
}

void FerrumPage::dropOnContent(const QMimeData* data)
{
    // These start as placeholders. They are only used if decode succeeds.
    network::DeviceList origin{};
    int address = -1;
    // Only a row dragged from a device list counts (the drag carries the row's address);
    // anything else dropped here does nothing.
    if (!data || !network::NetworkListModel::decode(data, origin, address) || origin != network::DeviceList::All)
        return;
    // Only a drag from the full device list (origin All) gets this far.
    selection_.addFromList(address);
    refreshListing();
}

void FerrumPage::deleteSelectedLine()
{
    // A current item that is no longer selected, for example after a click away, deletes nothing.
    const QListWidgetItem* item = content_->currentItem();
    if (!item || !item->isSelected())
        return;
    // The line is removed by its text, as the selection listed it.
    selection_.removeLine(item->text());
    refreshListing();
}

void FerrumPage::resetSelection()
{
    selection_.reset();
    refreshListing();
}

// Only the boxes are unchecked. The selection and the content list stay as they are.
void FerrumPage::clearBoxes()
{
    for (QCheckBox* box : addressBoxes_)
        box->setChecked(false);
    for (QCheckBox* box : groupBoxes_)
        box->setChecked(false);
    broadcast_->setChecked(false);
}

bool FerrumPage::create()
{
    // Refused while a read from an earlier Create is still running or the process record is busy.
    // Nothing is started, and lastResult_ keeps its old value.
    if (reading_ || process_.busy())
        return false;
    // A value from begin means the creator stopped before any read, for example on a selection it
    // won't take. That result becomes lastResult_ and nothing runs.
    if (auto stopped = creator_.begin(selection_)) {
        lastResult_ = *stopped;
        return false;
    }
    // The register image is read on the link's worker: the window stays alive meanwhile.
    reading_ = true;
    // Marks the process busy, so another create is refused until createEnded clears the mark.
    process_.setProcess(true, ReadingGateway, false);
    run_.begin(creator_.readGateway());
    run_.runInBackground();
    return true;
}

void FerrumPage::createEnded()
{
    // Ends of runs that this page did not start as a gateway read are ignored.
    if (!reading_)
        return;
    reading_ = false;
    process_.setProcess(false, ReadingGateway, false);
    // The flag and the process mark are cleared first, then complete produces the final result.
    lastResult_ = creator_.complete();
    const ferrum::ProfileCreator::Result& result = lastResult_;
    // Only a saved profile is reported, as path, table and gateway IP:port. Every other outcome is
    // kept only in lastResult_, and the gateway is only dereferenced here.
    if (result.outcome == ferrum::ProfileCreator::Outcome::Saved)
        status_.showStatus(QStringLiteral("Профиль Ferrum сохранен: %1 (%2), шлюз %3:%4")
                               .arg(result.path, result.table, result.gateway->ipText())
                               .arg(result.gateway->port));
}

void FerrumPage::startSearch()
{
    // The progress display follows from the search signals connected in wire.
    net_.search.start();
}

void FerrumPage::showEvent(QShowEvent* event)
{
    // Refreshed on every show, so changes made to the selection while the page was hidden appear.
    refreshListing();
    QWidget::showEvent(event);
}

} // namespace brisa
