/*
 * Shows Photix sensors from the network model and reads and writes one selected device over its
 * DALI channel. Selecting a row binds the controller to that address and starts a readout sequence
 * after a short timer. The readout's end makes the device the pane's reading_; no write starts
 * without one, and writes only go to that address. Each action clears the controller's unwritten
 * list, runs store/fetch steps on a worker thread and reports on the status line from its done
 * callback. The draw methods redraw controls from the record; unanswered values show as "--".
 */
#include "configurator/sensors/PhotixPage.h"

#include "core/sensors/QuadrisCodes.h"
#include "core/sensors/SensorTexts.h"
#include "core/dali/DaliChannel.h"
#include "core/network/NetworkSubsystem.h"
#include "core/platform/Prompts.h"
#include "core/shell/OperationLock.h"
#include "core/platform/StatusLine.h"
#include "widgets/ControlRegistration.h"
#include "widgets/FlatButton.h"
#include "widgets/PageStyle.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QProgressBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <utility>

namespace brisa {

using sensors::PhotixRecord;

namespace {

const QString Updating = QStringLiteral("Обновление сведений о светильнике. Пожалуйста, подождите...");
const QString Searching = QStringLiteral("Идет поиск датчиков. Пожалуйста, подождите...");
// Lock texts name the running operation to the process record while a sequence holds the bus.
const QString ReadoutLock = QStringLiteral("Обновление инфо датчиков");
const QString SaveLock = QStringLiteral("Сохранение сцен");
const QString LoadLock = QStringLiteral("Чтение сцен");
const QString InfoLock = QStringLiteral("Получение информации о датчике");
const QString WriteLock = QStringLiteral("Запись настроек датчика");
const QString CalibrationLock = QStringLiteral("Калибровка датчика");
const QString StateLock = QStringLiteral("Запрос состояния датчика");
const QString Dashes = QStringLiteral("--");
const QString Lux = QStringLiteral(" лк");
const QString InvalidCaption = QStringLiteral("Недопустимое значение");
const QString WordRange = QStringLiteral("Введите значение яркости от 0 до 65534. 65535 - Маска");
const QString LevelRange = QStringLiteral("Введите значение яркости от 0 до 254");
constexpr WinColour ButtonBlue = 0x804000; // #004080

// An unanswered value shows as "--". editValue and saveScenes refuse to send a field still showing
// that text.
QString valueText(std::optional<int> v) { return v ? QString::number(*v) : Dashes; }

// Builds a style sheet colour from the three channels, each two lowercase hex digits with zero
// padding. For example, red 0x12, green 0xAB and blue 0x05 give "color: #12ab05".
void paint(QLabel* label, const QString& text, WinColour colour)
{
    label->setText(text);
    label->setStyleSheet(QStringLiteral("color: #%1%2%3")
                             .arg(winRed(colour), 2, 16, QLatin1Char('0'))
                             .arg(winGreen(colour), 2, 16, QLatin1Char('0'))
                             .arg(winBlue(colour), 2, 16, QLatin1Char('0')));
}

FlatButton* namedButton(const QString& text, const char* name, WinColour colour, QWidget* parent)
{
    return pageButton(text, name, colour, parent);
}

QLineEdit* digitsEdit(const QString& text, const QString& name, QWidget* parent)
{
    auto* e = new QLineEdit(text, parent);
    e->setObjectName(name);
    // Digits only, as many as a number up to 65535 and beyond needs (the range check says why).
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), e));
    return e;
}

// The values of a readout that did not answer, by name.
QStringList unanswered(const sensors::PhotixRecord& r)
{
    // Each optional field without a value adds its name, and each empty scene adds "Scene i". For
    // example, a record missing only the group and scene 3 gives "группа, Scene 3". An empty
    // result means everything answered.
    QStringList names;
    const std::pair<bool, const char*> values[] = {
        {r.working.has_value(), "работа"},     {r.setpoint.has_value(), "уставка"},
        {r.sceneEnable.has_value(), "сцены вкл."}, {r.group.has_value(), "группа"},
        {r.fadeTime.has_value(), "время"},      {r.correctionRate.has_value(), "скорость"},
        {r.constantLight.has_value(), "режим"}, {r.lowLevel.has_value(), "мин. уровень"},
        {r.highLevel.has_value(), "макс. уровень"}, {r.sound.has_value(), "звук"}};
    for (const auto& [known, name] : values)
        if (!known)
            names << QString::fromUtf8(name);
    for (std::size_t i = 0; i < r.scenes.size(); ++i)
        if (!r.scenes[i])
            names << QStringLiteral("Scene %1").arg(i);
    return names;
}

} // namespace

// buildUi runs before wire, because wire finds every control it connects by object name through
// findChild.
PhotixPage::PhotixPage(const Services& s, QWidget* parent)
    : QWidget(parent)
    , net_(s.network)
    , channel_(s.channel)
    , process_(s.process)
    , status_(s.status)
    , prompts_(s.prompts)
    , mode_(s.mode)
    , photix_(s.channel)
    , listModel_(s.network.model, network::DeviceList::Photix)
{
    buildUi();
    wire();
}

PhotixPage::~PhotixPage() = default;

// The list column takes 2 parts of the width and the tabs 5. The tabs stay hidden until readDevice
// sees a Photix device type.
void PhotixPage::buildUi()
{
    setObjectName(QStringLiteral("pcPTXContent"));
    auto* root = new QHBoxLayout(this);

    auto* left = new QVBoxLayout;
    // "Настройка" above the sensor name on two lines.
    auto* title = columnHeading(QStringLiteral("Настройка датчиков Vantor-LUX"), 255, this);
    title->setObjectName(QStringLiteral("lPtxName"));
    left->addWidget(title);
    left->addWidget(new QLabel(QStringLiteral("ДОСТУПНЫЕ ДАТЧИКИ"), this));
    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("lbPtxList"));
    list_->setModel(&listModel_);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    left->addWidget(list_, 1);
    auto* search = namedButton(QStringLiteral("Обновить"), "bPtxSearch", ButtonBlue, this);
    search->setToolTip(QStringLiteral("Обновить информацию об устройствах без внесения изменений"));
    left->addWidget(search);
    // The update panel with its progress bar shows only while a readout or scene job runs;
    // sequenceDone hides it.
    updatePanel_ = new QWidget(this);
    updatePanel_->setObjectName(QStringLiteral("pPtxUpdate"));
    auto* ul = new QVBoxLayout(updatePanel_);
    ul->addWidget(new QLabel(QStringLiteral("Обновление информации..."), updatePanel_));
    updateBar_ = new QProgressBar(updatePanel_);
    updateBar_->setObjectName(QStringLiteral("pbPtxUpdate"));
    updateBar_->setRange(0, 100);
    ul->addWidget(updateBar_);
    updatePanel_->hide();
    left->addWidget(updatePanel_);
    root->addLayout(left, 2);

    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("pcPhotix"));
    tabs_->addTab(buildGeneralTab(), QStringLiteral("Общие"));
    tabs_->addTab(buildConstantLightTab(), QStringLiteral("Constant light"));
    tabs_->addTab(buildThresholdTab(), QStringLiteral("Пороговый режим"));
    tabs_->hide();
    root->addWidget(tabs_, 5);
}

// The object names given here are the keys used by wire and by every draw method. A renamed
// control is no longer found.
QWidget* PhotixPage::buildGeneralTab()
{
    auto* tab = new QWidget;
    auto* grid = new QGridLayout(tab);

    auto* work = new QGroupBox(QStringLiteral("Режим работы"), tab);
    auto* wg = new QGridLayout(work);
    wg->addWidget(namedLabel(QStringLiteral("Управление светом"), "lPtxState", work), 0, 0, 1, 2);
    auto* stateUpd = new QCheckBox(QStringLiteral("Обновлять состояние"), work);
    stateUpd->setObjectName(QStringLiteral("cbPtxStateUpd"));
    stateUpd->setChecked(true);
    wg->addWidget(stateUpd, 0, 2);
    auto* find = namedLabel(QStringLiteral("◉"), "imgPtxFind", work);
    find->hide();
    wg->addWidget(find, 0, 3);
    wg->addWidget(new QLabel(QStringLiteral("Адрес DALI: "), work), 1, 0);
    wg->addWidget(namedLabel(Dashes, "lPtxAddr", work), 1, 1);
    wg->addWidget(new QLabel(QStringLiteral("Группа DALI:"), work), 2, 0);
    wg->addWidget(namedLabel(Dashes, "lPtxGroup", work), 2, 1);
    auto* groups = new QComboBox(work);
    groups->setObjectName(QStringLiteral("cbPtxGroup"));
    // Indices 0 to 15 are the groups G0 to G15 and index 16 is "Нет". setGroup maps any index
    // above 15 to PhotixNoGroup.
    for (int g = 0; g < 16; ++g)
        groups->addItem(QStringLiteral("G%1").arg(g));
    groups->addItem(QStringLiteral("Нет"));
    wg->addWidget(groups, 2, 2);
    auto* setGroup = namedButton(QStringLiteral("Установить группу"), "bPtxSetGroup", Orange, work);
    setGroup->setToolTip(QStringLiteral("Переместить датчики в выбранную группу"));
    wg->addWidget(setGroup, 2, 3);
    auto* sound = new QCheckBox(QStringLiteral("Звук"), work);
    sound->setObjectName(QStringLiteral("cbPtxSoundEnable"));
    sound->setChecked(true);
    wg->addWidget(sound, 3, 0);
    wg->addWidget(new QLabel(QStringLiteral("Статус:"), work), 3, 1);
    wg->addWidget(namedLabel(Dashes, "lPtxStatus", work), 3, 2);
    auto* info = namedButton(QStringLiteral("Подробно об устройстве"), "bPtxInfo", colours::BtnFace, work);
    info->setColours(colours::BtnFace, colours::BtnFace);
    info->setTextColour(colours::Black);
    wg->addWidget(info, 3, 3);
    auto* locate = namedButton(QStringLiteral("Обнаружение"), "bPtxLocate", colours::Gray, work);
    locate->setToolTip(QStringLiteral("Датчик постоянно издает звуковые сигналы и мигает светодиодом"));
    wg->addWidget(locate, 4, 0, 1, 2);
    wg->addWidget(namedButton(QStringLiteral("Включить"), "bPtxOnOff", Orange, work), 4, 2);
    auto* read = namedButton(QStringLiteral("Обновить"), "bPtxRead", colours::Silver, work);
    read->setToolTip(QStringLiteral("Считать текущие значения светильника. Все изменения при этом пропадут"));
    wg->addWidget(read, 4, 3);
    grid->addWidget(work, 0, 0, 1, 2);

    auto* cal = new QGroupBox(QStringLiteral("КАЛИБРОВКА "), tab);
    auto* cl = new QVBoxLayout(cal);
    cl->addWidget(namedLabel(QStringLiteral("Не откалиброван"), "lPtxCalibrated", cal));
    auto* calButton = namedButton(QStringLiteral("Калибровка "), "bPtxCal", Orange, cal);
    calButton->setToolTip(QStringLiteral("Калибровка датчика на минимальной и максимальной яркости"));
    cl->addWidget(calButton);
    grid->addWidget(cal, 1, 0);

    auto* mode = new QGroupBox(QStringLiteral("РЕЖИМ РАБОТЫ"), tab);
    auto* ml = new QVBoxLayout(mode);
    ml->addWidget(namedButton(QStringLiteral("Пороговый"), "bPtxModeThr", colours::Silver, mode));
    ml->addWidget(namedButton(QStringLiteral("Constant Light"), "bPtxModeCL", colours::Silver, mode));
    grid->addWidget(mode, 1, 1);

    auto* lux = new QGroupBox(QStringLiteral("ОСВЕЩЕННОСТЬ"), tab);
    auto* ll = new QGridLayout(lux);
    ll->addWidget(new QLabel(QStringLiteral("Измеренная:"), lux), 0, 0);
    ll->addWidget(namedLabel(Dashes, "lPtxLxRaw", lux), 0, 1);
    ll->addWidget(new QLabel(QStringLiteral("Скорректированная:"), lux), 1, 0);
    ll->addWidget(namedLabel(Dashes, "lPtxLxCorr", lux), 1, 1);
    ll->addWidget(namedButton(QStringLiteral("Считать"), "bPtxGet", Orange, lux), 2, 0, 1, 2);
    grid->addWidget(lux, 2, 0);

    auto* fade = new QGroupBox(QStringLiteral("ВРЕМЯ НАРАСТАНИЯ/СПАДА "), tab);
    auto* fl = new QGridLayout(fade);
    fl->addWidget(new QLabel(QStringLiteral("Текущее:"), fade), 0, 0);
    fl->addWidget(namedLabel(Dashes, "lPtxFadeTime", fade), 0, 1);
    auto* fadeBox = new QComboBox(fade);
    fadeBox->setObjectName(QStringLiteral("cbPtxFadeTime"));
    fadeBox->addItems(sensors::fadeTimeItems());
    fl->addWidget(fadeBox, 1, 0);
    fl->addWidget(namedButton(QStringLiteral("Установить"), "bPtxFadeTime", Orange, fade), 1, 1);
    grid->addWidget(fade, 2, 1);

    auto* target = new QGroupBox(QStringLiteral("УСТАВКА ОСВЕЩЕННОСТИ "), tab);
    auto* tl = new QGridLayout(target);
    tl->addWidget(new QLabel(QStringLiteral("Текущая:"), target), 0, 0);
    tl->addWidget(namedLabel(Dashes, "lPtxLxTarget", target), 0, 1);
    tl->addWidget(digitsEdit(QStringLiteral("400"), QStringLiteral("ePtxThr"), target), 1, 0);
    tl->addWidget(namedButton(QStringLiteral("Введенная"), "bPtxSetThr", Orange, target), 1, 1);
    auto* measured = namedButton(QStringLiteral("Измеренная"), "bPtxMsrThr", colours::GrayText, target);
    measured->setToolTip(QStringLiteral("Считать текущие значения. Все изменения при этом пропадут"));
    tl->addWidget(measured, 1, 2);
    grid->addWidget(target, 3, 0, 1, 2);
    return tab;
}

QWidget* PhotixPage::buildConstantLightTab()
{
    auto* tab = new QWidget;
    auto* vl = new QVBoxLayout(tab);
    auto* scenes = new QGroupBox(QStringLiteral("УСТАНОВКА СЦЕН"), tab);
    scenes->setObjectName(QStringLiteral("gbPTXCL"));
    auto* sg = new QGridLayout(scenes);
    for (int i = 0; i < 16; ++i) {
        // Scenes are laid out in two blocks of 8 rows, three grid columns each. Scene 11, for
        // example, goes to row 3, columns 3 to 5.
        const int col = (i / 8) * 3;
        sg->addWidget(new QLabel(QStringLiteral("Сцена %1").arg(i), scenes), i % 8, col);
        sceneEdits_[static_cast<std::size_t>(i)] = digitsEdit(QStringLiteral("255"), QStringLiteral("ePtxCL%1").arg(i), scenes);
        sg->addWidget(sceneEdits_[static_cast<std::size_t>(i)], i % 8, col + 1);
        auto* box = new QCheckBox(scenes);
        box->setObjectName(QStringLiteral("cbPtxCL%1").arg(i));
        sceneBoxes_[static_cast<std::size_t>(i)] = box;
        // Unread, a box shows neither state; a click makes it the user's choice.
        connect(box, &QCheckBox::clicked, box, [box] { box->setTristate(false); });
        sg->addWidget(box, i % 8, col + 2);
    }
    sg->addWidget(namedButton(QStringLiteral("Сохранить"), "bPtxSceneSave", Orange, scenes), 8, 0, 1, 3);
    auto* load = namedButton(QStringLiteral("Считать"), "bPtxSceneLoad", colours::GrayText, scenes);
    load->setToolTip(QStringLiteral("Считать текущие значения. Все изменения при этом пропадут"));
    sg->addWidget(load, 8, 3, 1, 3);
    vl->addWidget(scenes);

    auto* rate = new QGroupBox(QStringLiteral("СКОРОСТЬ ПОДСТРОЙКИ"), tab);
    auto* rl = new QGridLayout(rate);
    rl->addWidget(new QLabel(QStringLiteral("Текущая:"), rate), 0, 0);
    rl->addWidget(namedLabel(Dashes, "lPtxCorrRate", rate), 0, 1);
    auto* rateBox = new QComboBox(rate);
    rateBox->setObjectName(QStringLiteral("cbPtxCorrRate"));
    rateBox->addItems(sensors::correctionRateItems());
    // Index 4 is only a default. readDevice sets it again, and drawCorrectionRate replaces it with
    // the device's value or leaves it empty.
    rateBox->setCurrentIndex(4);
    rl->addWidget(rateBox, 1, 0);
    rl->addWidget(namedButton(QStringLiteral("Установить"), "bPtxSetRate", Orange, rate), 1, 1);
    vl->addWidget(rate);
    vl->addStretch();
    return tab;
}

QWidget* PhotixPage::buildThresholdTab()
{
    auto* tab = new QWidget;
    auto* vl = new QVBoxLayout(tab);
    // Both level groups share one layout. Each row gives the group title, the names of its current
    // label, edit and button, and the edit's starting text.
    const struct {
        const char* title;
        const char* label;
        const char* edit;
        const char* text;
        const char* button;
    } groups[] = {{"ЯРКОСТЬ ПРИ НИЗКОЙ ОСВЕЩЕННОСТИ", "lPtxLowLvl", "ePtxLowLvl", "254", "bPtxSetLowLvl"},
                  {"ЯРКОСТЬ ПРИ ВЫСОКОЙ ОСВЕЩЕННОСТИ", "lPtxHighLvl", "ePtxHighLvl", "200", "bPtxSetHighLvl"}};
    for (const auto& g : groups) {
        auto* box = new QGroupBox(QString::fromUtf8(g.title), tab);
        auto* bl = new QGridLayout(box);
        bl->addWidget(new QLabel(QStringLiteral("Текущая:"), box), 0, 0);
        bl->addWidget(namedLabel(Dashes, g.label, box), 0, 1);
        bl->addWidget(digitsEdit(QString::fromLatin1(g.text), QString::fromLatin1(g.edit), box), 1, 0);
        bl->addWidget(namedButton(QStringLiteral("Установить"), g.button, Orange, box), 1, 1);
        vl->addWidget(box);
    }
    vl->addStretch();
    return tab;
}

// These lookups search all descendants by object name and return nullptr when no control has that
// name.
QLabel* PhotixPage::label(const char* name) const { return findChild<QLabel*>(QString::fromLatin1(name)); }
QLineEdit* PhotixPage::edit(const char* name) const { return findChild<QLineEdit*>(QString::fromLatin1(name)); }
QComboBox* PhotixPage::combo(const char* name) const { return findChild<QComboBox*>(QString::fromLatin1(name)); }
QCheckBox* PhotixPage::check(const char* name) const { return findChild<QCheckBox*>(QString::fromLatin1(name)); }
FlatButton* PhotixPage::button(const char* name) const { return findChild<FlatButton*>(QString::fromLatin1(name)); }

void PhotixPage::wire()
{
    // The update timer fires once, 20 ms after a selection. runUpdateTimer raises it to 500 ms for
    // retries, and readDevice sets 20 again.
    tPtxUpdate_.setSingleShot(true);
    tPtxUpdate_.setInterval(20);
    // The 2 s state poll runs from construction on; stateUpdate decides on each tick whether
    // anything is actually asked.
    tPtxStateUpd_.setInterval(2000);
    connect(&tPtxUpdate_, &QTimer::timeout, this, &PhotixPage::runUpdateTimer);
    connect(&tPtxStateUpd_, &QTimer::timeout, this, &PhotixPage::stateUpdate);
    tPtxStateUpd_.start();

    connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) { selectRow(index.row()); });
    connect(&net_.search, &network::DeviceSearch::started, this, [this] { lastRow_ = -1; });
    // Every way the selection changes (mouse, arrow keys, Home/End, Page Up/Down, type-ahead,
    // the program) comes here, not only a click.
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, &PhotixPage::followSelection);
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &PhotixPage::followSelection);
    connect(&net_.model, &network::NetworkModel::listsRenewed, this, [this] {
        // A new list: what the pane shows belongs to the list before it.
        list_->clearSelection();
        clearPane();
    });
    connect(&net_.model, &network::NetworkModel::viewsRebuilt, this, [this] {
        // The device read is gone from the model or changed there (a constructor change).
        if (reading_ && !reading_->stillListed(net_.model))
            clearPane();
        followSelection(); // a row may now stand for another device than before
    });
    // Each name must be a FlatButton created in one of the build methods; the handler is connected
    // to its clicked signal.
    const std::pair<const char*, void (PhotixPage::*)()> buttons[] = {
        {"bPtxSearch", &PhotixPage::search},          {"bPtxRead", &PhotixPage::requestReadout},
        {"bPtxOnOff", &PhotixPage::toggleWorking},    {"bPtxLocate", &PhotixPage::locate},
        {"bPtxSetGroup", &PhotixPage::setGroup},      {"bPtxGet", &PhotixPage::readIlluminance},
        {"bPtxFadeTime", &PhotixPage::setFadeTime},   {"bPtxSetRate", &PhotixPage::setCorrectionRate},
        {"bPtxSetThr", &PhotixPage::setSetpointEntered}, {"bPtxMsrThr", &PhotixPage::setSetpointMeasured},
        {"bPtxSetLowLvl", &PhotixPage::setLowLevel},  {"bPtxSetHighLvl", &PhotixPage::setHighLevel},
        {"bPtxSceneSave", &PhotixPage::saveScenes},   {"bPtxSceneLoad", &PhotixPage::loadScenes},
        {"bPtxCal", &PhotixPage::startCalibration},   {"bPtxInfo", &PhotixPage::showInformation},
    };
    for (const auto& [name, handler] : buttons)
        connect(button(name), &FlatButton::clicked, this, handler);
    connect(button("bPtxModeThr"), &FlatButton::clicked, this, [this] { setMode(false); });
    connect(button("bPtxModeCL"), &FlatButton::clicked, this, [this] { setMode(true); });
    connect(check("cbPtxSoundEnable"), &QCheckBox::clicked, this, &PhotixPage::soundClicked);
    connect(check("cbPtxStateUpd"), &QCheckBox::clicked, this, &PhotixPage::stateUpdateToggled);

    // Each time one of these edits changes to a number of 65536 or more, checkWordEdit shows the
    // range prompt and replaces the text.
    for (QLineEdit* e : sceneEdits_)
        connect(e, &QLineEdit::textChanged, this, [this, e] { checkWordEdit(e, QStringLiteral("254")); });
    connect(edit("ePtxThr"), &QLineEdit::textChanged, this, [this] { checkWordEdit(edit("ePtxThr"), QStringLiteral("254")); });
    for (const char* name : {"ePtxLowLvl", "ePtxHighLvl"})
        connect(edit(name), &QLineEdit::textChanged, this, [this, name] { checkWordEdit(edit(name), QStringLiteral("65535")); });
}

// The list, the tabs and the search button are added to the control lock as lockables.
void PhotixPage::registerControls(ControlLock& lock)
{
    lock.addLockable(enabler(list_));
    lock.addLockable(enabler(tabs_));
    lock.addLockable(enabler(button("bPtxSearch")));
}

bool PhotixPage::editorMode() const { return mode_() == ConnectionMode::Editor; }

bool PhotixPage::connected() const
{
    const ConnectionMode m = mode_();
    // Editor and any other mode count as not connected; soundClicked writes only when this is
    // true.
    return m == ConnectionMode::Tcp || m == ConnectionMode::Rtu || m == ConnectionMode::Usb;
}

void PhotixPage::checkWordEdit(QLineEdit* e, const QString& replacement)
{
    bool ok = false;
    const qlonglong v = e->text().toLongLong(&ok);
    // Non-numeric text, including "--" and the empty string, fails the conversion and is left as
    // is.
    if (ok && v >= 65536) {
        prompts_.message(WordRange, InvalidCaption, PromptIcon::Information);
        e->setText(replacement);
    }
}

// Returns the edit's value only if it is an integer from 0 to max. "--" is checked first, since it
// would otherwise just fail the conversion silently. It is reported on the status line instead.
// With max 254, "300" shows tooLarge and returns nullopt; an empty field returns nullopt without a
// message.
std::optional<int> PhotixPage::editValue(QLineEdit* e, int max, const QString& tooLarge, const QString& what)
{
    bool ok = false;
    const qlonglong v = e->text().toLongLong(&ok);
    if (e->text() == Dashes) {
        // A value that did not answer and was not typed over: nothing is sent, and that is said.
        refusedUnread(false, what);
        return std::nullopt;
    }
    if (!ok || v < 0)
        return std::nullopt; // not an integer: nothing is sent
    if (v > max) {
        prompts_.message(tooLarge, InvalidCaption, PromptIcon::Information);
        return std::nullopt;
    }
    return static_cast<int>(v);
}

void PhotixPage::selectRow(int row)
{
    // Clicks are ignored while an operation holds the process record, and for rows the model does
    // not have.
    if (process_.busy() || !listModel_.entry(row))
        return;
    list_->setCurrentIndex(listModel_.index(row));
    followSelection();
}

std::optional<network::ListEntry> PhotixPage::selectedEntry() const
{
    const QModelIndex index = list_->currentIndex();
    // A cleared selection can leave the current index valid, so the row counts only if it is also
    // selected.
    if (!index.isValid() || !list_->selectionModel()->isSelected(index))
        return std::nullopt;
    if (const network::ListEntry* e = listModel_.entry(index.row()))
        return *e;
    return std::nullopt;
}

// Brings the pane in line with the list selection. With no selection it clears whatever is shown
// or being read. If the selected device is already shown or being read, nothing happens. Otherwise
// the old reading is dropped, and the new device is read now or after the running job, whose
// sequenceDone calls back here.
void PhotixPage::followSelection()
{
    const auto entry = selectedEntry();
    if (!entry) {
        if (reading_ || readingOf_ || tabs_->isVisibleTo(this))
            clearPane();
        return;
    }
    // The pane shows this device already, or is about to read it.
    if ((reading_ && reading_->is(*entry)) || (readingOf_ && *readingOf_ == *entry))
        return;
    // Nothing of the device shown before is written into this one.
    reading_.reset();
    readingOf_.reset();
    // A job of this page fills the record: the new device is bound when it has ended.
    if (running_ != Sequence::None)
        return;
    readDevice(*entry);
}

void PhotixPage::readDevice(const network::ListEntry& entry)
{
    // lastRow_ records the row whose read is starting; clearPane and a new search set it back to
    // -1.
    lastRow_ = list_->currentIndex().row();
    readingOf_ = entry;
    photix_.bind(entry.address);
    drawAll(); // the empty record: the pane keeps nothing of the device before
    // A row of another device type still gets its address and update panel, but the tabs stay
    // hidden.
    if (entry.type == sensors::PhotixDeviceType)
        tabs_->show();
    label("lPtxAddr")->setText(QStringLiteral("A%1").arg(entry.address));
    updateBar_->setValue(0);
    updatePanel_->show();
    status_.showStatus(Updating);
    // The first readout of a newly selected device starts 20 ms later.
    tPtxUpdate_.setInterval(20);
    tPtxUpdate_.start();
    // Both choosers show index 4 until the readout's drawAll replaces them with the device's
    // values.
    combo("cbPtxCorrRate")->setCurrentIndex(4);
    combo("cbPtxFadeTime")->setCurrentIndex(4);
}

void PhotixPage::clearPane()
{
    tPtxUpdate_.stop();
    reading_.reset();
    readingOf_.reset();
    lastRow_ = -1;
    // While a job runs, the controller and its record stay as they are, because the job is still
    // filling that record. The next followSelection after the job rebinds them.
    if (running_ == Sequence::None) {
        photix_.bind(0);
        drawAll();
    }
    tabs_->hide();
    updatePanel_->hide();
    label("lPtxAddr")->setText(Dashes);
}

// The pane is cleared before the search starts, so nothing from the old list stays visible.
void PhotixPage::search()
{
    tPtxUpdate_.stop();
    list_->clearSelection();
    clearPane();
    status_.showStatus(Searching);
    net_.search.start();
}

// Re-reads the device the pane shows or is reading. A selection the pane has not started on goes
// through followSelection instead. After a first readout the timer interval is 500 ms, so the
// refresh starts half a second after the click.
void PhotixPage::requestReadout()
{
    const auto entry = selectedEntry();
    if (!entry)
        return;
    if (!readingOf_ && !(reading_ && reading_->is(*entry)))
        return followSelection();
    updateBar_->setValue(0);
    updatePanel_->show();
    status_.showStatus(Updating);
    tPtxUpdate_.start();
}

void PhotixPage::runUpdateTimer()
{
    // Every later firing of this timer is a retry and waits 500 ms.
    tPtxUpdate_.stop();
    tPtxUpdate_.setInterval(500);
    const auto entry = selectedEntry();
    // The timer belongs to the bound device. If the selection is gone or the controller is bound
    // to another address, nothing is read.
    if (!entry || record().address != entry->address)
        return;
    if (running_ != Sequence::None || process_.busy()) {
        // Another job holds the bus: a device not read yet is read when it has ended.
        if (!reading_)
            tPtxUpdate_.start();
        return;
    }
    readingOf_ = *entry;
    auto steps = photix_.readoutSteps();
    // The readout also fetches the state code, so the state label can be filled from the same
    // pass.
    steps.push_back(step([this] { return photix_.fetchStateCode(); }));
    startSequence(Sequence::Readout, ReadoutLock, std::move(steps));
}

// Runs steps against the pane's reading, then calls done from sequenceDone. done is stored before
// starting and cleared again if the sequence does not start, so a later job cannot run a stale
// callback. It returns false when refused; soundClicked and showInformation rely on this to undo
// their changes to the controls.
bool PhotixPage::runAction(const QString& lockText, std::vector<sensors::PhotixController::Step> steps,
                           std::function<void()> done, bool showProgress)
{
    if (running_ != Sequence::None || process_.busy())
        return false;
    actionDone_ = std::move(done);
    if (startSequence(Sequence::Action, lockText, std::move(steps), showProgress))
        return true;
    actionDone_ = {};
    return false;
}

bool PhotixPage::startSequence(Sequence kind, const QString& lockText, std::vector<sensors::PhotixController::Step> steps,
                               bool showProgress)
{
    if (running_ != Sequence::None || process_.busy())
        return false;
    // Only the readout goes to a device the pane does not show yet: everything else goes to the
    // device read, and a pane with no reading writes nothing.
    if (kind != Sequence::Readout && (!reading_ || reading_->address != record().address))
        return false;
    sequence_ = std::make_unique<sensors::PhotixSequence>(process_, photix_.runner(), lockText, std::move(steps),
                                                          showProgress);
    connect(sequence_.get(), &sensors::PhotixSequence::progressChanged, updateBar_,
            [this](int progress) { updateBar_->setValue(std::min(progress, 100)); });
    connect(sequence_.get(), &sensors::PhotixSequence::finished, this, &PhotixPage::sequenceDone);
    // running_ is set before start(); if start() refuses, it is set back so no job appears to run.
    running_ = kind;
    if (!sequence_->start()) {
        running_ = Sequence::None;
        return false;
    }
    if (showProgress) {
        updateBar_->setValue(0);
        updateBar_->show();
    }
    // The exchanges run on a worker thread: the window never waits on the bus.
    sequence_->runInBackground();
    return true;
}

// Runs one step on the caller's thread and updates the bar. After the last step it calls
// sequenceDone itself. finishSequence loops on this to complete a job without the worker thread.
bool PhotixPage::stepSequence()
{
    if (!sequence_ || running_ == Sequence::None)
        return false;
    const bool more = sequence_->step();
    updateBar_->setValue(std::min(sequence_->progress(), 100));
    if (!more)
        sequenceDone();
    return more;
}

void PhotixPage::finishSequence()
{
    while (stepSequence()) {
    }
}

void PhotixPage::sequenceDone()
{
    // Both the finished signal and stepSequence can get here. Clearing running_ below makes the
    // second call return at once.
    if (running_ == Sequence::None)
        return; // said already
    const Sequence kind = running_;
    running_ = Sequence::None;
    const bool cancelled = sequence_->cancelled();
    if (kind == Sequence::Action) {
        // std::exchange empties actionDone_ before the callback runs, so a job started from within
        // done gets its own callback.
        if (auto done = std::exchange(actionDone_, {}))
            done();
        followSelection(); // the selection moved meanwhile (by the program): it is read now
        return;
    }
    if (kind == Sequence::Readout) {
        const auto read = std::exchange(readingOf_, std::nullopt);
        const auto selected = selectedEntry();
        // The readout is shown only if the row still selected is the device that was read.
        // Otherwise the selection is followed, which starts a read of the new row.
        if (!read || !selected || !(*selected == *read)) {
            // The selection moved while this device was read: its values are not shown as the
            // selected one's, the selected device is read next.
            updatePanel_->hide();
            followSelection();
            return;
        }
        // From now on the pane shows this device: every write goes to it. A cancelled readout
        // leaves the pane without a reading ("Считать" reads it again).
        if (!cancelled)
            reading_ = network::DeviceReading::of(*read, net_.model);
    }
    updatePanel_->hide();
    if (cancelled) {
        // A cancelled readout is not started again by itself: "Считать" or another row reads.
        if (kind != Sequence::Readout)
            followSelection();
        return;
    }
    const int address = record().address;
    if (kind == Sequence::Readout) {
        drawAll();
        const QStringList missing = unanswered(record());
        // In editor mode, values that did not answer are not reported as missing.
        if (missing.isEmpty() || editorMode())
            status_.showStatus(sensors::text(sensors::texts::ReadDone).arg(address));
        else
            status_.showStatus(sensors::text(sensors::texts::NotAnsweredOf).arg(address).arg(missing.join(QStringLiteral(", "))),
                               colours::Error);
    } else if (kind == Sequence::SceneLoad) {
        drawScenes();
        QStringList missing;
        // Scene load reports only scenes without an answer. For example, scenes 2 and 9 unread
        // gives "Scene 2, Scene 9" in the error colour.
        for (std::size_t i = 0; i < record().scenes.size(); ++i)
            if (!record().scenes[i])
                missing << QStringLiteral("Scene %1").arg(i);
        if (missing.isEmpty())
            status_.showStatus(QStringLiteral("Сцены датчика A%1 считаны").arg(address));
        else
            status_.showStatus(sensors::text(sensors::texts::NotAnsweredOf).arg(address).arg(missing.join(QStringLiteral(", "))),
                               colours::Error);
    } else if (kind == Sequence::SceneSave) {
        said(photix_.takeUnwritten(), QStringLiteral("сцены"));
    }
}

void PhotixPage::drawAll()
{
    label("lPtxAddr")->setText(QStringLiteral("A%1").arg(record().address));
    drawStatus();
    // An unread sound value leaves the box as the user last saw it. The blocker keeps the redraw
    // from being taken as a user change.
    if (record().sound) {
        const QSignalBlocker block(check("cbPtxSoundEnable"));
        check("cbPtxSoundEnable")->setChecked(*record().sound);
    }
    drawLocate();
    drawGroup();
    drawMode();
    drawCalibrated();
    drawIlluminance();
    drawSetpoint();
    drawFadeTime();
    drawCorrectionRate();
    drawScenes();
    drawLevels();
}

// Editor mode comes first and shows "Редактор". Then an unread working flag shows "--", and the
// known flag shows working or switched off. The on/off caption offers the opposite of the known
// state.
void PhotixPage::drawStatus()
{
    QLabel* status = label("lPtxStatus");
    FlatButton* onOff = button("bPtxOnOff");
    if (editorMode()) {
        paint(status, QStringLiteral("Редактор"), colours::Maroon);
        onOff->setText(QStringLiteral("Включить"));
    } else if (!record().working) {
        paint(status, Dashes, colours::Black);
        onOff->setText(QStringLiteral("Включить"));
    } else if (*record().working) {
        paint(status, QStringLiteral("Работает"), WorkingGreen);
        onOff->setText(QStringLiteral("Выключить"));
    } else {
        paint(status, QStringLiteral("Отключен"), colours::Maroon);
        onOff->setText(QStringLiteral("Включить"));
    }
}

void PhotixPage::drawLocate() { label("imgPtxFind")->setVisible(record().locate.value_or(false)); }

void PhotixPage::drawGroup()
{
    QComboBox* box = combo("cbPtxGroup");
    QLabel* l = label("lPtxGroup");
    // An unread group shows "--" and leaves the chooser on its current entry.
    if (!record().group) {
        paint(l, Dashes, colours::Black);
    } else if (*record().group == sensors::PhotixNoGroup) {
        box->setCurrentIndex(sensors::PhotixGroupChoiceNone);
        paint(l, QStringLiteral("Нет"), colours::Maroon);
    } else {
        box->setCurrentIndex(*record().group);
        paint(l, QString::number(*record().group), colours::Black);
    }
}

void PhotixPage::drawMode()
{
    FlatButton* cl = button("bPtxModeCL");
    FlatButton* thr = button("bPtxModeThr");
    // Unread mode greys both buttons. Constant light marks its button green and threshold mode
    // marks its own orange.
    if (!record().constantLight) {
        cl->setNormalColour(colours::Silver);
        thr->setNormalColour(colours::Silver);
    } else if (*record().constantLight) {
        cl->setNormalColour(ActiveGreen);
        thr->setNormalColour(colours::Silver);
    } else {
        cl->setNormalColour(colours::Silver);
        thr->setNormalColour(Orange);
    }
}

void PhotixPage::drawCalibrated()
{
    QLabel* l = label("lPtxCalibrated");
    if (!record().calibrated)
        paint(l, Dashes, colours::Black);
    else if (*record().calibrated)
        paint(l, QStringLiteral("Откалиброван"), WorkingGreen);
    else
        paint(l, QStringLiteral("Не откалиброван"), colours::Maroon);
}

void PhotixPage::drawIlluminance()
{
    label("lPtxLxRaw")->setText(record().measuredLux ? QString::number(*record().measuredLux) + Lux : Dashes);
    label("lPtxLxCorr")->setText(record().correctedLux ? QString::number(*record().correctedLux) + Lux : Dashes);
}

void PhotixPage::drawSetpoint()
{
    const auto& v = record().setpoint;
    label("lPtxLxTarget")->setText(v ? QString::number(*v) + Lux : Dashes);
    const QSignalBlocker block(edit("ePtxThr"));
    edit("ePtxThr")->setText(valueText(v));
}

void PhotixPage::drawFadeTime()
{
    const auto& v = record().fadeTime;
    label("lPtxFadeTime")->setText(v ? sensors::fadeTimeLabel(*v) : Dashes);
    // Unanswered: the chooser stays empty, so that no earlier device's value is written.
    combo("cbPtxFadeTime")->setCurrentIndex(v ? *v : -1);
}

void PhotixPage::drawCorrectionRate()
{
    const auto& v = record().correctionRate;
    label("lPtxCorrRate")->setText(v ? sensors::correctionRateLabel(*v) : Dashes);
    // The device value is halved and capped at the last entry. 9 selects index 4 and 20 selects
    // index 7; unanswered leaves the chooser empty.
    combo("cbPtxCorrRate")->setCurrentIndex(v ? std::min(*v / 2, 7) : -1);
}

// Bit i of the enable mask checks box i; for example, mask 5 checks scenes 0 and 2. With the mask
// unread, each box becomes tristate and partly checked, which saveScenes refuses to send.
void PhotixPage::drawScenes()
{
    for (int i = 0; i < sensors::PhotixSceneCount; ++i) {
        QLineEdit* e = sceneEdits_[static_cast<std::size_t>(i)];
        const QSignalBlocker block(e);
        e->setText(valueText(record().scenes[static_cast<std::size_t>(i)]));
        QCheckBox* box = sceneBoxes_[static_cast<std::size_t>(i)];
        box->setTristate(!record().sceneEnable);
        if (record().sceneEnable)
            box->setChecked(((*record().sceneEnable >> i) & 1) != 0);
        else
            box->setCheckState(Qt::PartiallyChecked);
    }
}

void PhotixPage::drawLevels()
{
    // The low and high level rows are drawn alike: label and edit both take the value or "--",
    // with the edit's signals blocked.
    const std::pair<const char*, const char*> names[] = {{"lPtxLowLvl", "ePtxLowLvl"}, {"lPtxHighLvl", "ePtxHighLvl"}};
    const std::optional<int> values[] = {record().lowLevel, record().highLevel};
    for (int i = 0; i < 2; ++i) {
        label(names[i].first)->setText(valueText(values[i]));
        const QSignalBlocker block(edit(names[i].second));
        edit(names[i].second)->setText(valueText(values[i]));
    }
}

void PhotixPage::toggleWorking()
{
    // An unknown working state counts as off, so the click switches the device on.
    const bool on = !record().working.value_or(false);
    // Leftover unwritten names from earlier jobs are cleared first, so the report after this
    // action lists only its own failures.
    photix_.takeUnwritten();
    // The value is stored, then fetched back, so the redrawn status is what the device reports
    // rather than what was sent.
    runAction(WriteLock, {step([this, on] { return photix_.storeWorking(on); }), step([this] { return photix_.fetchWorking(); })},
              [this, on] {
                  said(photix_.takeUnwritten(), on ? QStringLiteral("включение") : QStringLiteral("выключение"));
                  drawStatus();
              });
}

void PhotixPage::locate()
{
    photix_.takeUnwritten();
    runAction(WriteLock, {step([this] { return photix_.locateAndRead(); })}, [this] {
        const QStringList unwritten = photix_.takeUnwritten();
        if (!unwritten.isEmpty())
            said(unwritten, QString());
        drawLocate();
    });
}

void PhotixPage::setGroup()
{
    const int index = combo("cbPtxGroup")->currentIndex();
    // Index -1 means nothing is chosen and nothing is sent.
    if (index < 0)
        return;
    // Index 16 ("Нет") becomes PhotixNoGroup. For example, index 7 stores group 7, and index 16
    // removes the device from its group.
    const int group = index > 15 ? sensors::PhotixNoGroup : index;
    photix_.takeUnwritten();
    runAction(WriteLock, {step([this, group] { return photix_.storeGroup(group); }), step([this] { return photix_.fetchGroup(); })},
              [this, index] {
                  said(photix_.takeUnwritten(),
                       index > 15 ? QStringLiteral("группа Нет") : QStringLiteral("группа %1").arg(index));
                  drawGroup();
              });
}

// By the time clicked arrives, Qt has already flipped the box. In editor mode, when not connected,
// or when the job is refused, the box is set back below. The record's sound value is used if
// known, otherwise the state before the click.
void PhotixPage::soundClicked()
{
    QCheckBox* box = check("cbPtxSoundEnable");
    if (editorMode()) {
        prompts_.message(QStringLiteral("В режиме редактора это действие недоступно"), QStringLiteral("Предупреждение"),
                         PromptIcon::Information);
    } else if (connected()) {
        const bool on = box->isChecked();
        photix_.takeUnwritten();
        const bool started = runAction(WriteLock, {step([this, on] { return photix_.storeSound(on); })}, [this, on] {
            said(photix_.takeUnwritten(), on ? QStringLiteral("звук включен") : QStringLiteral("звук выключен"));
            // A store that left no known sound value puts the box back to the state before the
            // click.
            if (!record().sound) {
                // Not written: the box shows no state of its own choosing.
                const QSignalBlocker block(check("cbPtxSoundEnable"));
                check("cbPtxSoundEnable")->setChecked(!on);
            }
        });
        if (started)
            return;
    }
    // Refused: the box goes back to what the device holds.
    const QSignalBlocker block(box);
    box->setChecked(record().sound.value_or(!box->isChecked()));
}

void PhotixPage::setMode(bool constantLight)
{
    photix_.takeUnwritten();
    runAction(WriteLock,
              {step([this, constantLight] { return photix_.storeMode(constantLight); }), step([this] { return photix_.fetchMode(); })},
              [this, constantLight] {
                  said(photix_.takeUnwritten(),
                       constantLight ? QStringLiteral("Constant Light") : QStringLiteral("пороговый режим"));
                  drawMode();
              });
}

// A read only, so the unwritten list is neither cleared nor reported.
void PhotixPage::readIlluminance()
{
    runAction(ReadoutLock, {step([this] { return photix_.fetchIlluminance(); })}, [this] { drawIlluminance(); });
}

void PhotixPage::setFadeTime()
{
    QComboBox* chooser = combo("cbPtxFadeTime");
    // An empty chooser (index -1), as left after an unanswered readout, is refused with a status
    // message rather than sent.
    if (refusedUnread(chooser->currentIndex() >= 0, QStringLiteral("время")))
        return;
    // The chooser index is the code stored; the fetch afterwards refreshes both fade time and
    // correction rate.
    const int code = chooser->currentIndex();
    const QString what = QStringLiteral("время ") + chooser->currentText();
    photix_.takeUnwritten();
    runAction(WriteLock, {step([this, code] { return photix_.storeFadeTime(code); }), step([this] { return photix_.fetchFadeAndRate(); })},
              [this, what] {
                  said(photix_.takeUnwritten(), what);
                  drawFadeTime();
              });
}

void PhotixPage::setCorrectionRate()
{
    QComboBox* chooser = combo("cbPtxCorrRate");
    if (refusedUnread(chooser->currentIndex() >= 0, QStringLiteral("скорость")))
        return;
    const int index = chooser->currentIndex();
    const QString what = QStringLiteral("скорость ") + chooser->currentText();
    photix_.takeUnwritten();
    runAction(WriteLock,
              {step([this, index] { return photix_.storeCorrectionRate(index); }), step([this] { return photix_.fetchFadeAndRate(); })},
              [this, what] {
                  said(photix_.takeUnwritten(), what);
                  drawCorrectionRate();
              });
}

void PhotixPage::setSetpointEntered()
{
    // The setpoint accepts 0 to 65535 lx; levels below accept at most 254.
    const auto lux = editValue(edit("ePtxThr"), 65535, WordRange, QStringLiteral("уставка"));
    if (!lux)
        return;
    const int value = *lux;
    photix_.takeUnwritten();
    runAction(WriteLock, {step([this, value] { return photix_.storeSetpoint(value); }), step([this] { return photix_.fetchSetpoint(); })},
              [this, value] {
                  said(photix_.takeUnwritten(), QStringLiteral("уставка %1 лк").arg(value));
                  drawSetpoint();
              });
}

void PhotixPage::setSetpointMeasured()
{
    photix_.takeUnwritten();
    runAction(WriteLock,
              {step([this] { return photix_.storeSetpointFromMeasured(); }), step([this] { return photix_.fetchSetpoint(); })},
              [this] {
                  said(photix_.takeUnwritten(), QStringLiteral("уставка по измерению"));
                  drawSetpoint();
              });
}

void PhotixPage::setLowLevel()
{
    const auto level = editValue(edit("ePtxLowLvl"), 254, LevelRange, QStringLiteral("мин. уровень"));
    if (!level)
        return;
    const int value = *level;
    photix_.takeUnwritten();
    runAction(WriteLock, {step([this, value] { return photix_.storeLowLevel(value); })}, [this, value] {
        said(photix_.takeUnwritten(), QStringLiteral("мин. уровень %1").arg(value));
        drawLevels();
    });
}

void PhotixPage::setHighLevel()
{
    const auto level = editValue(edit("ePtxHighLvl"), 254, LevelRange, QStringLiteral("макс. уровень"));
    if (!level)
        return;
    const int value = *level;
    photix_.takeUnwritten();
    runAction(WriteLock, {step([this, value] { return photix_.storeHighLevel(value); })}, [this, value] {
        said(photix_.takeUnwritten(), QStringLiteral("макс. уровень %1").arg(value));
        drawLevels();
    });
}

void PhotixPage::saveScenes()
{
    if (process_.busy() || !reading_)
        return;
    // All 16 fields are checked before anything is sent, so one bad field saves no scene.
    std::array<int, sensors::PhotixSceneCount> values{};
    for (int i = 0; i < sensors::PhotixSceneCount; ++i) {
        QLineEdit* e = sceneEdits_[static_cast<std::size_t>(i)];
        const auto v = editValue(e, 65535, WordRange, QStringLiteral("Scene %1").arg(i));
        // A field still showing "--" has already been reported by editValue on the status line, so
        // no dialog is shown.
        if (!v && e->text() == Dashes)
            return; // said on the status line
        if (!v) {
            prompts_.message(QStringLiteral("Сцена %1: введите значение от 0 до 65535. Сцены не сохранены").arg(i),
                             InvalidCaption, PromptIcon::Information);
            return;
        }
        values[static_cast<std::size_t>(i)] = *v;
    }
    // A checked box sets its bit; for example, boxes 0 and 3 give 9. A box still partly checked
    // stops the save.
    int bits = 0;
    for (int i = 0; i < sensors::PhotixSceneCount; ++i) {
        const Qt::CheckState state = sceneBoxes_[static_cast<std::size_t>(i)]->checkState();
        if (refusedUnread(state != Qt::PartiallyChecked, QStringLiteral("сцена %1 вкл.").arg(i)))
            return;
        if (state == Qt::Checked)
            bits |= 1 << i;
    }
    updatePanel_->show();
    photix_.takeUnwritten();
    // The sequence runs only if the pane has a reading of the bound device; startSequence refuses
    // otherwise.
    startSequence(Sequence::SceneSave, SaveLock, photix_.sceneSaveSteps(bits, values));
}

void PhotixPage::loadScenes()
{
    if (process_.busy())
        return;
    updatePanel_->show();
    startSequence(Sequence::SceneLoad, LoadLock, photix_.sceneLoadSteps());
}

void PhotixPage::stateUpdate()
{
    // Ticks are skipped while the bus is busy, and, when an active-page check is set, while
    // another page is shown.
    if (process_.busy() || (isActivePage_ && !isActivePage_()))
        return;
    QLabel* state = label("lPtxState");
    // The state is asked only with the checkbox on, the tabs shown and a device read; otherwise
    // the label shows "Нет данных".
    if (check("cbPtxStateUpd")->isChecked() && tabs_->isVisibleTo(this) && reading_) {
        runAction(StateLock, {step([this] { return photix_.fetchStateCode(); })}, [this] {
            const auto& code = record().stateCode;
            paint(label("lPtxState"), code ? sensors::photixStateText(*code) : Dashes, colours::Black);
        });
    } else {
        paint(state, QStringLiteral("Нет данных"), colours::Silver);
    }
}

// Turning updates off stops the 2 s timer and resets the label at once rather than on the next
// tick.
void PhotixPage::stateUpdateToggled()
{
    if (check("cbPtxStateUpd")->isChecked()) {
        tPtxStateUpd_.start();
    } else {
        tPtxStateUpd_.stop();
        paint(label("lPtxState"), QStringLiteral("Нет данных"), colours::Silver);
    }
}

void PhotixPage::startCalibration()
{
    photix_.takeUnwritten();
    // The flag is reset before the step sets it, so a step that fails cleanly still reads as not
    // started.
    calibrationStarted_ = false;
    runAction(CalibrationLock, {step([this] { return photix_.beginCalibration(calibrationStarted_); })}, [this] {
        // The dialog opens only for a device that got the start: a reference alone calibrates nothing.
        if (calibrationStarted_)
            emit calibrationRequested();
        else
            said({QStringLiteral("калибровка")}, QString());
    });
}

void PhotixPage::finishCalibration(int lux)
{
    photix_.takeUnwritten();
    calibrationCompleted_ = false;
    // The lux comes from the calibration dialog's luxEntered signal; calibrationCompleted_ is
    // reset before the step fills it.
    runAction(CalibrationLock, {step([this, lux] { return photix_.completeCalibration(lux, calibrationCompleted_); })},
              [this, lux] {
                  // The label shows what the device says about itself now.
                  drawCalibrated();
                  said(photix_.takeUnwritten(), QStringLiteral("калибровка %1 лк").arg(lux));
              });
}

void PhotixPage::showInformation()
{
    FlatButton* link = button("bPtxInfo");
    // The button stays disabled while the sixteen reads run. It is re-enabled in done, or right
    // away if the job is refused.
    link->setEnabled(false);
    // Sixteen memory reads: with the progress row and its "Отмена".
    const bool started = runAction(
        InfoLock, photix_.identificationSteps(),
        [this] {
            button("bPtxInfo")->setEnabled(true);
            // A cancelled identification opens no info window.
            if (!sequence_->cancelled())
                emit informationReady(record());
        },
        true);
    if (!started)
        link->setEnabled(true);
}

// No unwritten names reports the write of what to the device at its address. Otherwise the names
// are joined with commas and shown in the error colour.
void PhotixPage::said(const QStringList& unwritten, const QString& what)
{
    const int address = record().address;
    if (unwritten.isEmpty())
        status_.showStatus(sensors::text(sensors::texts::StoredOf).arg(address).arg(what));
    else
        status_.showStatus(sensors::text(sensors::texts::StoreFailedOf).arg(address).arg(unwritten.join(QStringLiteral(", "))),
                           colours::Error);
}

// Returns true when the value is unknown, after saying on the status line that what was not read
// for this address. Callers return on true.
bool PhotixPage::refusedUnread(bool known, const QString& what)
{
    if (known)
        return false;
    status_.showStatus(sensors::text(sensors::texts::NotReadOf).arg(what).arg(record().address), colours::Error);
    return true;
}

} // namespace brisa
