/*
 * Shows the Quadris channels of the network list and lets the user read and write one of them.
 * Choosing a row reads that channel on a worker thread and fills the about box and either the
 * light or the motion box; from then on every button writes to that channel. All bus work runs as
 * one job at a time in run_, tagged by job_ as a readout, write, state poll, setup switch or
 * query. beginJob takes the shared process lock, and jobEnded releases it and hands over to the
 * matching finish method. readingOf_ names the channel being read and reading_/readout_ the
 * channel shown, so a result for a channel no longer selected is not shown; the tuning,
 * calibration, diagnostics and information windows are reached only through hooks_.
 */
#include "configurator/sensors/SensorPage.h"

#include "core/dali/DaliChannel.h"
#include "core/dali/DaliFrames.h"
#include "core/network/NetworkSubsystem.h"
#include "core/platform/Prompts.h"
#include "core/sensors/QuadrisCodes.h"
#include "core/sensors/QuadrisControl.h"
#include "core/sensors/QuadrisSensor.h"
#include "core/sensors/SensorTexts.h"
#include "core/sensors/SetupMode.h"
#include "core/shell/OperationLock.h"
#include "core/platform/StatusLine.h"
#include "widgets/ControlRegistration.h"
#include "widgets/FlatButton.h"
#include "widgets/PageStyle.h"
#include "widgets/WinColours.h"
#include "widgets/KeyboardContextMenu.h"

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
#include <QProgressBar>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <utility>

namespace brisa {

using namespace sensors;
namespace sc = sensor_colours;

namespace {

// Shown for every value that is not read or did not answer, and as the empty state of the pane's
// labels.
const QString Dashes = QStringLiteral("--");

// Titles of the six motion-settings pages of the carousel.
const char* const PirTitles[] = {"Порог срабатывания (",         "Яркость светильников (",
                                 "Яркость ориентирующего осв. (", "Время нарастания/спада (",
                                 "Время удержания (",             "Ориентирующее освещение ("};
// Must match the six PirTitles and the six pages buildMotion adds; showPirPage rejects any index
// outside 0..5, and the title always ends in "/6)".
constexpr int PirPageCount = 6;

QLabel* label(const QString& text, const char* name, QWidget* parent)
{
    return namedLabel(text, name, parent);
}

// Buttons default to the page's blue; the setup, locate, update and about buttons pass their own
// colour.
FlatButton* button(const QString& text, const char* name, QWidget* parent, WinColour colour = sc::ButtonBlue)
{
    return pageButton(text, name, colour, parent);
}

// An index of -1 leaves the chooser with no current item; the set handlers read that as "not read"
// and refuse to write.
QComboBox* chooser(const QStringList& items, int index, const char* name, QWidget* parent)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->addItems(items);
    c->setCurrentIndex(index);
    return c;
}

// Levels run from 1 to 254, starting at 254 until a readout sets the sensor's own value.
QSlider* levelSlider(const char* name, QWidget* parent)
{
    auto* s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(1, 254);
    s->setValue(254);
    return s;
}

// The validator lets only digits through, so no sign can be typed; maxLength caps the digits, for
// example 3 digits allow up to 999, so the handlers still check the range.
QLineEdit* digitsEdit(const QString& text, const char* name, int maxLength, QWidget* parent)
{
    auto* e = new QLineEdit(text, parent);
    e->setObjectName(QString::fromLatin1(name));
    // "\\d*" also accepts empty text, so integerOf must still reject an empty edit with a message.
    e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), e));
    e->setMaxLength(maxLength);
    return e;
}

// The colour goes through the palette's WindowText role, which a label uses for its text.
void setTextColour(QLabel* l, WinColour colour)
{
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, toQColor(colour));
    l->setPalette(p);
}

} // namespace

// listModel_ shows only the Quadris list of the network model. buildUi must come before wire,
// because wire connects the widgets that buildUi creates.
SensorPage::SensorPage(const Services& services, QWidget* parent)
    : QWidget(parent), s_(services), listModel_(services.network.model, network::DeviceList::Quadris)
{
    buildUi();
    wire();
    connect(&run_, &procedure::ProcedureRun::ended, this, &SensorPage::jobEnded);
    connect(&run_, &procedure::ProcedureRun::progressChanged, this, &SensorPage::jobProgress);
}

// A job still running at destruction is dropped and the process lock released here; otherwise the
// shared lock would stay busy with no page left to end it.
SensorPage::~SensorPage()
{
    if (job_ != Job::None) {
        run_.drop(); // nothing more of the job runs; the reply in flight is ignored
        s_.process.setProcess(false, QString(), false);
    }
}

// ---- building ---------------------------------------------------------------------------------

void SensorPage::buildUi()
{
    setObjectName(QStringLiteral("pcQDS"));
    // Left column: title, list, search and setup buttons, and the progress panel; right column:
    // placeholder and the three setting boxes, in the ratio 2:3.
    auto* root = new QHBoxLayout(this);

    auto* left = new QVBoxLayout;
    // "Настройка" above the sensor name on two lines.
    auto* title = columnHeading(text("Настройка датчиков Vantor-SEN"), 255, this);
    title->setObjectName(QStringLiteral("lQDSName"));
    left->addWidget(title);
    left->addWidget(label(text("ДОСТУПНЫЕ ДАТЧИКИ"), "Label40", this));
    list_ = new QListView(this);
    list_->setObjectName(QStringLiteral("lbSensorList"));
    list_->setModel(&listModel_);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The context menu opens on a right click and, through openContextMenuFromKeyboard, from the
    // keyboard; the event filter also catches the "+" key for diagnostics.
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    openContextMenuFromKeyboard(list_);
    list_->installEventFilter(this);
    left->addWidget(list_, 1);
    searchButton_ = button(text("Обновить"), "bSnsSearch", this);
    searchButton_->setToolTip(text("Обновить информацию об устройствах без внесения изменений"));
    left->addWidget(searchButton_);
    // The setup button starts grey as "off"; toggleSetupMode and finishSetupMode recolour it and
    // change its text to match the mode the sensors are in.
    setupButton_ = button(text(texts::SetupButtonOff), "bSnsSetupMode", this, colours::Gray);
    setupButton_->setColours(colours::Gray, sc::SetupBlue);
    setupButton_->setToolTip(text("В режиме настройки все датчики деактивируются"));
    left->addWidget(setupButton_);
    updatePanel_ = new QWidget(this);
    updatePanel_->setObjectName(QStringLiteral("pSnsUpdate"));
    auto* up = new QVBoxLayout(updatePanel_);
    up->setContentsMargins(0, 0, 0, 0);
    up->addWidget(new QLabel(text("Обновление информации..."), updatePanel_));
    updateProgress_ = new QProgressBar(updatePanel_);
    updateProgress_->setObjectName(QStringLiteral("pbSnsUpdate"));
    // The range 0..120 matches bindAndRead's progress of 30 per fetch step, so step 2, for
    // example, shows 60 of 120.
    updateProgress_->setRange(0, 120);
    up->addWidget(updateProgress_);
    // The progress panel is shown only while readChannel's readout runs; finishReadout and
    // clearPane hide it.
    updatePanel_->hide();
    left->addWidget(updatePanel_);
    root->addLayout(left, 2);

    auto* right = new QVBoxLayout;
    // The placeholder and the about box take turns: readChannel hides the placeholder, and
    // clearPane shows it again.
    placeholder_ = label(text("Выберите датчик в списке"), "pSnsImg", this);
    placeholder_->setAlignment(Qt::AlignCenter);
    placeholder_->setFrameShape(QFrame::StyledPanel);
    right->addWidget(placeholder_, 1);
    right->addWidget(buildAbout());
    right->addWidget(buildLight());
    right->addWidget(buildMotion());
    right->addStretch();
    root->addLayout(right, 3);

    // The list's context menu: "Обновить инфо" re-reads the selected channel, and "Обновить
    // список" restarts the network search.
    updateMenu_ = new QMenu(this);
    updateMenu_->setObjectName(QStringLiteral("pumUpd"));
    auto* info = updateMenu_->addAction(text("Обновить инфо"));
    updateMenu_->addSeparator();
    auto* listAction = updateMenu_->addAction(text("Обновить список"));
    connect(info, &QAction::triggered, this, &SensorPage::updateInfo);
    // The search's started signal resets lastRow_ (see wire), so nothing of the old list is kept
    // as the last row.
    connect(listAction, &QAction::triggered, this, [this] { s_.network.search.start(); });
}

QWidget* SensorPage::buildAbout()
{
    // The about box, like the light and motion boxes, stays hidden until a channel is read.
    about_ = new QGroupBox(text("ОБ УСТРОЙСТВЕ"), this);
    about_->setObjectName(QStringLiteral("gbSnsAbout"));
    auto* grid = new QGridLayout(about_);
    state_ = label(text("Управление светом"), "lQDSState", about_);
    stateUpdate_ = new QCheckBox(text("Обновлять состояние"), about_);
    stateUpdate_->setObjectName(QStringLiteral("cbSnsStateUpd"));
    stateUpdate_->setChecked(true);
    // The locating mark is shown only while the readout's Locating status bit is set.
    locating_ = label(text("♪ Обнаружение"), "imgSnsFind", about_);
    locating_->hide();
    updateButton_ = button(text("   Обновить   "), "bSnsUpd", about_, colours::Silver);
    updateButton_->setToolTip(text("Обновить сведения о датчике"));
    grid->addWidget(state_, 0, 0, 1, 2);
    grid->addWidget(stateUpdate_, 0, 2);
    grid->addWidget(locating_, 0, 3);
    grid->addWidget(updateButton_, 0, 4);

    type_ = label(Dashes, "lSnsType", about_);
    address_ = label(Dashes, "lSnsAddr", about_);
    pair_ = label(Dashes, "lPairAddr", about_);
    group_ = label(Dashes, "lSnsGroup", about_);
    statusLabel_ = label(Dashes, "lSnsStatus", about_);
    // Each caption goes in column 0 and its value label in column 1, on rows 1 to 5 in this order.
    const std::pair<const char*, QLabel*> rows[] = {{"Тип датчика:", type_},
                                                    {"Адрес DALI: ", address_},
                                                    {"Парный канал: ", pair_},
                                                    {"Группа DALI:", group_},
                                                    {"Статус:", statusLabel_}};
    int r = 1;
    for (const auto& [caption, value] : rows) {
        grid->addWidget(new QLabel(text(caption), about_), r, 0);
        grid->addWidget(value, r++, 1);
    }
    // Group g sits at index g, so setGroup takes the chooser index as the group number, and index
    // NoGroup as "remove from all groups".
    QStringList groups;
    for (int g = 0; g <= dali::MaxGroup; ++g)
        groups << QStringLiteral("G%1").arg(g);
    groups << text(texts::NoGroup);
    groupChooser_ = chooser(groups, NoGroup, "cbSnsGroup", about_);
    setGroupButton_ = button(text("Установить группу"), "bSetGroup", about_);
    setGroupButton_->setToolTip(text("Переместить датчики в выбранную группу"));
    sound_ = new QCheckBox(text("Звук"), about_);
    sound_->setObjectName(QStringLiteral("cbQDSSoundEnable"));
    sound_->setChecked(true);
    // Drawn like a link: face colour at rest, blue when pressed, black text.
    aboutLink_ = button(text("Подробно об устройстве"), "bAboutQDS", about_, colours::BtnFace);
    aboutLink_->setColours(colours::BtnFace, sc::SetupBlue, colours::BtnFace);
    aboutLink_->setTextColour(colours::Black);
    locateButton_ = button(text("Обнаружение"), "bLocate", about_, colours::Gray);
    locateButton_->setToolTip(text("Датчик постоянно издает звуковые сигналы и мигает светодиодом"));
    onOffButton_ = button(text(texts::SwitchOn), "bSnsOnOff", about_);
    grid->addWidget(groupChooser_, 4, 2);
    grid->addWidget(setGroupButton_, 4, 3, 1, 2);
    grid->addWidget(sound_, 5, 2);
    grid->addWidget(aboutLink_, 1, 2, 1, 3);
    grid->addWidget(locateButton_, 2, 3, 1, 2);
    grid->addWidget(onOffButton_, 3, 3, 1, 2);
    // Hidden until readChannel shows it for a chosen channel.
    about_->hide();
    return about_;
}

QWidget* SensorPage::buildLight()
{
    light_ = new QGroupBox(text("НАСТРОЙКИ ДАТЧИКА ОСВЕЩЕННОСТИ"), this);
    light_->setObjectName(QStringLiteral("gbLight"));
    auto* grid = new QGridLayout(light_);
    // The two mode buttons are recoloured by showReadout from the ConstantLight status bit, which
    // shows which mode is active.
    modeThreshold_ = button(text("Пороговый"), "bQDSModeThr", light_, colours::Silver);
    modeConstant_ = button(QStringLiteral("Constant Light"), "bQDSModeCL", light_, colours::Silver);
    modeConstant_->setToolTip(text("Циклическое изменение чувствительности"));
    calibrated_ = label(text(texts::NotCalibrated), "lCalibrated", light_);
    calibrateButton_ = button(text("Калибровка "), "bLxCal", light_);
    calibrateButton_->setToolTip(text("Калибровка датчика на минимальной и максимальной яркости"));
    grid->addWidget(modeThreshold_, 0, 0);
    grid->addWidget(modeConstant_, 0, 1);
    grid->addWidget(calibrated_, 0, 2);
    grid->addWidget(calibrateButton_, 0, 3);

    currentLux_ = label(Dashes, "lCurLx", light_);
    targetLux_ = label(Dashes, "lLxTarget", light_);
    // Clicking either lux label asks for the illuminance at once through eventFilter and
    // luxUpdate, without waiting for the 2-second tick.
    currentLux_->installEventFilter(this);
    targetLux_->installEventFilter(this);
    // Six characters at most; setLux still checks the value against 0..MaxLuxSetpoint.
    luxEdit_ = digitsEdit(QStringLiteral("400"), "eLxVal", 6, light_);
    luxEdit_->setValidator(nullptr); // any text: non-integers get a message instead of nothing
    setLuxButton_ = button(text("Установить"), "bSetLx", light_);
    correction_ = label(Dashes, "lLuxCorProcess", light_);
    luxUpdate_ = new QCheckBox(text(" Автообновление"), light_);
    luxUpdate_->setObjectName(QStringLiteral("cbLuxUpdate"));
    luxUpdate_->setChecked(true);
    lightTuneButton_ = button(text("Визуализация"), "bLightTune", light_);
    lightTuneButton_->setToolTip(text("Циклическое изменение чувствительности"));
    grid->addWidget(new QLabel(text("Текущая:"), light_), 1, 0);
    grid->addWidget(currentLux_, 1, 1);
    grid->addWidget(new QLabel(text("Требуемая:"), light_), 2, 0);
    grid->addWidget(targetLux_, 2, 1);
    grid->addWidget(luxEdit_, 2, 2);
    grid->addWidget(setLuxButton_, 2, 3);
    grid->addWidget(correction_, 3, 0, 1, 2);
    grid->addWidget(luxUpdate_, 3, 2);
    grid->addWidget(lightTuneButton_, 3, 3);

    auto* rate = new QGroupBox(text("СКОРОСТЬ ПОДСТРОЙКИ"), light_);
    auto* rateRow = new QHBoxLayout(rate);
    correctionRate_ = label(Dashes, "lCorrRate", rate);
    // Index 4 is only a starting value: readChannel sets it to 4 again, and showReadout replaces
    // it with the sensor's rate or -1.
    correctionRateChooser_ = chooser(correctionRateItems(), 4, "cbCorrRate", rate);
    correctionRateButton_ = button(text("Установить"), "bCorrRate", rate);
    const QString rateHint = text("Как часто датчик посылает команды подстройки яркости");
    correctionRateChooser_->setToolTip(rateHint);
    correctionRateButton_->setToolTip(rateHint);
    rateRow->addWidget(new QLabel(text("Текущая:"), rate));
    rateRow->addWidget(correctionRate_);
    rateRow->addWidget(correctionRateChooser_, 1);
    rateRow->addWidget(correctionRateButton_);
    grid->addWidget(rate, 4, 0, 1, 4);
    // Hidden until readChannel shows it for a light channel.
    light_->hide();
    return light_;
}

QWidget* SensorPage::buildMotion()
{
    motion_ = new QGroupBox(text("НАСТРОЙКИ ДАТЧИКА ДВИЖЕНИЯ"), this);
    motion_->setObjectName(QStringLiteral("gbPIR"));
    auto* box = new QVBoxLayout(motion_);
    auto* head = new QHBoxLayout;
    // The arrows are labels, not buttons: eventFilter turns a mouse release on them into the
    // previous or next page.
    pirPrev_ = label(QStringLiteral("◀"), "imgPIROptionsPrev", motion_);
    pirNext_ = label(QStringLiteral("▶"), "imgPIROptionsNext", motion_);
    pirPrev_->installEventFilter(this);
    pirNext_->installEventFilter(this);
    pirPrev_->setCursor(Qt::PointingHandCursor);
    pirNext_->setCursor(Qt::PointingHandCursor);
    pirTitle_ = label(QString(), "lPIROptionsName", motion_);
    pirTitle_->setAlignment(Qt::AlignCenter);
    head->addWidget(pirPrev_);
    head->addWidget(pirTitle_, 1);
    head->addWidget(pirNext_);
    box->addLayout(head);
    pirPageBar_ = new QProgressBar(motion_);
    pirPageBar_->setObjectName(QStringLiteral("pbPIROptionsPage"));
    // The bar runs 0..6 and showPirPage sets it to page + 1, so the first page fills one sixth.
    pirPageBar_->setRange(0, PirPageCount);
    pirPageBar_->setTextVisible(false);
    pirPageBar_->setMaximumHeight(4);
    box->addWidget(pirPageBar_);
    pirPages_ = new QStackedWidget(motion_);
    box->addWidget(pirPages_);

    // Each call adds one page to the stack, so the order of the calls below fixes the page indices
    // 0..5 that PirTitles and showPirPage rely on.
    auto page = [this](const char* name) {
        auto* w = new QWidget(pirPages_);
        w->setObjectName(QString::fromLatin1(name));
        pirPages_->addWidget(w);
        return new QGridLayout(w);
    };
    const QString motionHint = text("Датчик издает звуки, когда фиксирует движение");

    QGridLayout* p0 = page("gbPIRThr");
    threshold_ = label(Dashes, "lPIRThr", motion_);
    // Three digits allow up to 999; thresholdEdited turns anything from 256 up into 255 as it is
    // typed.
    thresholdEdit_ = digitsEdit(QStringLiteral("235"), "ePIRThr", 3, motion_);
    thresholdEdit_->setToolTip(text("Условные единицы [0...255]"));
    thresholdButton_ = button(text("Установить"), "bPIRSns", motion_);
    visualiseButton_ = button(text("Визуализация"), "bPIRViz", motion_);
    soundIndicationButton_ = button(text("Звуковая индикация"), "bPIRTune", motion_);
    visualiseButton_->setToolTip(motionHint);
    soundIndicationButton_->setToolTip(motionHint);
    p0->addWidget(new QLabel(text("Текущий порог срабатывания:"), motion_), 0, 0);
    p0->addWidget(threshold_, 0, 1);
    p0->addWidget(thresholdEdit_, 1, 0);
    p0->addWidget(thresholdButton_, 1, 1);
    p0->addWidget(visualiseButton_, 2, 0);
    p0->addWidget(soundIndicationButton_, 2, 1);

    // The two level pages: the current level, a slider with its value, "try" and "set".
    struct LevelNames {
        const char* page;
        const char* caption;
        const char* now;
        const char* slider;
        const char* value;
        const char* tryButton;
        const char* setButton;
    };
    // The lambda fills the caller's member pointers through references, so one body builds both
    // level pages with their own widgets.
    auto levelPage = [&](const LevelNames& n, QLabel*& now, QSlider*& slider, QLabel*& value, FlatButton*& tryButton,
                         FlatButton*& setButton) {
        QGridLayout* grid = page(n.page);
        now = label(Dashes, n.now, motion_);
        slider = levelSlider(n.slider, motion_);
        value = label(QStringLiteral("254"), n.value, motion_);
        tryButton = button(text("Посмотреть на светильниках"), n.tryButton, motion_);
        setButton = button(text("Установить"), n.setButton, motion_);
        grid->addWidget(new QLabel(text(n.caption), motion_), 0, 0);
        grid->addWidget(now, 0, 1);
        grid->addWidget(slider, 1, 0);
        grid->addWidget(value, 1, 1);
        grid->addWidget(tryButton, 2, 0);
        grid->addWidget(setButton, 2, 1);
    };
    // Page 1: luminaire brightness.
    levelPage({"gbPIRBightness", "Текущая яркость светильников:", "lPIRCurBrightness", "tbPIRBrightness",
               "lPIRBrightness", "bPIRBrTest", "bPIRBrightness"},
              brightnessNow_, brightness_, brightnessValue_, brightnessTry_, brightnessSet_);
    // Page 2: orienting-light level.
    levelPage({"gbPIROrientingBightness", "Текущая яркость ориент. освещ.:", "lPIRCurOrientingLvl",
               "tbPIROrientingLvl", "lPIROrientingLvl", "bPIRTryOrientLvl", "bPIRSetOrientLvl"},
              orientingLevelNow_, orientingLevel_, orientingLevelValue_, orientingTry_, orientingSet_);

    QGridLayout* p3 = page("gbPIRTRise");
    fadeTime_ = label(Dashes, "lFadeTime", motion_);
    // Starts at index 0, but readChannel sets it to 4 and showReadout to the read fade time or -1.
    fadeTimeChooser_ = chooser(fadeTimeItems(), 0, "cbPIRFadeTime", motion_);
    fadeTimeButton_ = button(text("Установить всем в группе"), "bPIRFadeTime", motion_);
    p3->addWidget(new QLabel(text("Текущее время нарастания/спада:"), motion_), 0, 0);
    p3->addWidget(fadeTime_, 0, 1);
    p3->addWidget(fadeTimeChooser_, 1, 0);
    p3->addWidget(fadeTimeButton_, 1, 1);

    QGridLayout* p4 = page("gbPIRTHold");
    holdTime_ = label(Dashes, "lPIRLightOn", motion_);
    // Hold-time items; showReadout picks the index from the read rate value, and setHoldTime
    // writes that index.
    holdTimeChooser_ = chooser(holdTimeItems(), 4, "cbPIRLightOn", motion_);
    holdTimeChooser_->setToolTip(text("Свет удерживается при отсутствии движения, а затем гаснет"));
    holdTimeButton_ = button(text("Установить"), "bPIRPeriod", motion_);
    p4->addWidget(new QLabel(text("Текущее время удержания:"), motion_), 0, 0);
    p4->addWidget(holdTime_, 0, 1);
    p4->addWidget(holdTimeChooser_, 1, 0);
    p4->addWidget(holdTimeButton_, 1, 1);

    QGridLayout* p5 = page("gbPIROrienting");
    orientingPeriod_ = label(Dashes, "lPIROrientingPeriod", motion_);
    // Two digits each; orientingHoursEdited and orientingMinutesEdited cap typed values at 23 and
    // 59.
    hoursEdit_ = digitsEdit(QStringLiteral("23"), "ePIROrientingHr", 2, motion_);
    minutesEdit_ = digitsEdit(QStringLiteral("59"), "ePIROrientingMin", 2, motion_);
    endless_ = new QCheckBox(text("Никогда не выключать"), motion_);
    endless_->setObjectName(QStringLiteral("cbPIROrientingEndless"));
    orientingTimeButton_ = button(text("Установить"), "bPIROrientingTimeSet", motion_);
    p5->addWidget(new QLabel(text("Текущее время ориент. освещения:"), motion_), 0, 0, 1, 2);
    p5->addWidget(orientingPeriod_, 0, 2, 1, 2);
    p5->addWidget(hoursEdit_, 1, 0);
    p5->addWidget(new QLabel(text("ч."), motion_), 1, 1);
    p5->addWidget(minutesEdit_, 1, 2);
    p5->addWidget(new QLabel(text("мин."), motion_), 1, 3);
    p5->addWidget(endless_, 2, 0, 1, 2);
    p5->addWidget(orientingTimeButton_, 2, 2, 1, 2);

    // The test button sits below the page stack, so it is reachable from every motion page.
    testButton_ = button(text("Режим тестирования датчика"), "bPIRTest", motion_);
    testButton_->setToolTip(text("Датчик, не чувствуя движения, сразу выключает свет"));
    box->addWidget(testButton_);
    // Sets the title and the page bar before the box is first shown.
    showPirPage(0);
    motion_->hide();
    return motion_;
}

void SensorPage::wire()
{
    // The first readout starts 20 ms after a selection; runReadout then sets the interval to 500
    // ms, so later refresh() calls without an interval wait half a second.
    tSnsUpdate_.setSingleShot(true);
    tSnsUpdate_.setInterval(20);
    // State and lux are polled every 2 seconds for as long as the page exists; updateStateAndLux
    // skips the ticks while the page is inactive or busy.
    tSnsStateUpd_.setInterval(2000);
    connect(&tSnsUpdate_, &QTimer::timeout, this, &SensorPage::runReadout);
    connect(&tSnsStateUpd_, &QTimer::timeout, this, &SensorPage::updateStateAndLux);
    tSnsStateUpd_.start();

    // A click goes through selectRow, which also stops the diagnostics update and does nothing
    // while the process lock is busy.
    connect(list_, &QListView::clicked, this, [this](const QModelIndex& i) { selectRow(i.row()); });
    // Every way the selection changes (mouse, arrow keys, Home/End, Page Up/Down, type-ahead,
    // the program) comes here, not only a click.
    connect(list_->selectionModel(), &QItemSelectionModel::currentChanged, this, &SensorPage::followSelection);
    // Both signals lead to followSelection, which returns early when the channel is already shown
    // or being read, so a double call reads only once.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &SensorPage::followSelection);
    connect(&s_.network.model, &network::NetworkModel::listsRenewed, this, [this] {
        // A new list: what the pane shows belongs to the list before it.
        list_->clearSelection();
        clearPane();
    });
    // A rebuilt view may keep the channel being read; only one that is no longer listed clears the
    // pane.
    connect(&s_.network.model, &network::NetworkModel::viewsRebuilt, this, [this] {
        // The channel read is gone from the model or changed there (a constructor change).
        if (reading_ && !reading_->stillListed(s_.network.model))
            clearPane();
        followSelection(); // a row may now stand for another channel than before
    });
    connect(list_, &QListView::customContextMenuRequested, this,
            [this](const QPoint& pos) { updateMenu_->popup(list_->viewport()->mapToGlobal(pos)); });
    // A new search makes the last row unknown until a channel is read again.
    connect(&s_.network.search, &network::DeviceSearch::started, this, [this] { lastRow_ = -1; });

    connect(searchButton_, &FlatButton::clicked, this, &SensorPage::searchSensors);
    connect(setupButton_, &FlatButton::clicked, this, &SensorPage::toggleSetupMode);
    connect(updateButton_, &FlatButton::clicked, this, [this] { refresh(); });
    connect(locateButton_, &FlatButton::clicked, this, &SensorPage::locate);
    connect(onOffButton_, &FlatButton::clicked, this, &SensorPage::switchOnOff);
    connect(setGroupButton_, &FlatButton::clicked, this, &SensorPage::setGroup);
    connect(sound_, &QCheckBox::clicked, this, &SensorPage::soundClicked);
    connect(aboutLink_, &FlatButton::clicked, this, &SensorPage::aboutSensor);

    connect(modeThreshold_, &FlatButton::clicked, this, [this] { setMode(false); });
    connect(modeConstant_, &FlatButton::clicked, this, [this] { setMode(true); });
    connect(calibrateButton_, &FlatButton::clicked, this, &SensorPage::calibrate);
    connect(setLuxButton_, &FlatButton::clicked, this, &SensorPage::setLux);
    connect(lightTuneButton_, &FlatButton::clicked, this, &SensorPage::lightTuning);
    connect(correctionRateButton_, &FlatButton::clicked, this, &SensorPage::setCorrectionRate);

    connect(thresholdEdit_, &QLineEdit::textEdited, this, &SensorPage::thresholdEdited);
    connect(thresholdButton_, &FlatButton::clicked, this, &SensorPage::setThreshold);
    connect(visualiseButton_, &FlatButton::clicked, this, &SensorPage::motionTuning);
    connect(soundIndicationButton_, &FlatButton::clicked, this, &SensorPage::soundIndication);
    connect(testButton_, &FlatButton::clicked, this, &SensorPage::testMode);
    // The value label follows the slider; sliderPressed below also covers a press that does not
    // move the value.
    connect(brightness_, &QSlider::valueChanged, brightnessValue_, qOverload<int>(&QLabel::setNum));
    connect(orientingLevel_, &QSlider::valueChanged, orientingLevelValue_, qOverload<int>(&QLabel::setNum));
    // A slider the user moves (mouse or keys) holds a chosen value from then on.
    connect(brightness_, &QSlider::actionTriggered, this, [this] { brightnessKnown_ = true; });
    connect(orientingLevel_, &QSlider::actionTriggered, this, [this] { orientingLevelKnown_ = true; });
    // A press without a move sends no valueChanged, so the value label is set here to replace the
    // dashes of an unanswered level.
    connect(brightness_, &QSlider::sliderPressed, this, [this] {
        brightnessKnown_ = true;
        brightnessValue_->setNum(brightness_->value());
    });
    connect(orientingLevel_, &QSlider::sliderPressed, this, [this] {
        orientingLevelKnown_ = true;
        orientingLevelValue_->setNum(orientingLevel_->value());
    });
    connect(brightnessTry_, &FlatButton::clicked, this, [this] { showLevel(brightness_); });
    connect(orientingTry_, &FlatButton::clicked, this, [this] { showLevel(orientingLevel_); });
    connect(brightnessSet_, &FlatButton::clicked, this, &SensorPage::setBrightness);
    connect(orientingSet_, &FlatButton::clicked, this, &SensorPage::setOrientingLevel);
    // A checked "never off" locks the hour and minute edits; setOrientingTime then writes "never"
    // and ignores them.
    connect(endless_, &QCheckBox::clicked, this, [this](bool checked) {
        hoursEdit_->setEnabled(!checked);
        minutesEdit_->setEnabled(!checked);
    });
    connect(hoursEdit_, &QLineEdit::textEdited, this, &SensorPage::orientingHoursEdited);
    connect(minutesEdit_, &QLineEdit::textEdited, this, &SensorPage::orientingMinutesEdited);
    connect(orientingTimeButton_, &FlatButton::clicked, this, &SensorPage::setOrientingTime);
    connect(fadeTimeButton_, &FlatButton::clicked, this, &SensorPage::setFadeTime);
    connect(holdTimeButton_, &FlatButton::clicked, this, &SensorPage::setHoldTime);
}

// The lock enables or disables these widgets as a whole; the three group boxes cover every setting
// control inside them.
void SensorPage::registerControls(ControlLock& lock)
{
    for (QWidget* w : std::initializer_list<QWidget*>{searchButton_, setupButton_, about_, light_, motion_, list_})
        lock.addLockable(enabler(w));
}

// Mouse releases on the arrow and lux labels act as clicks. In the list, "+" opens diagnostics for
// the shown channel; every other event goes to the base filter.
bool SensorPage::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == pirPrev_)
            showPirPage(pirPage_ - 1);
        else if (watched == pirNext_)
            showPirPage(pirPage_ + 1);
        else if (watched == currentLux_ || watched == targetLux_)
            luxUpdate();
    } else if (watched == list_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->text() == QLatin1String("+")) {
            if (const auto c = target(); c && hooks_.openDiagnostics)
                hooks_.openDiagnostics(c->address);
            // "+" is consumed even with no channel shown, so the list's type-ahead never sees it.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- helpers ----------------------------------------------------------------------------------

std::optional<network::ListEntry> SensorPage::selectedChannel() const
{
    // A current index can remain after clearSelection, so the row must also be selected to count;
    // with no entry behind the row, nothing is returned.
    const QModelIndex index = list_->currentIndex();
    if (!index.isValid() || !list_->selectionModel()->isSelected(index))
        return std::nullopt;
    if (const auto* e = listModel_.entry(index.row()))
        return *e;
    return std::nullopt;
}

// Only a TCP, RTU or USB connection counts; every other mode returns false.
bool SensorPage::connected() const
{
    const ConnectionMode m = s_.mode();
    return m == ConnectionMode::Tcp || m == ConnectionMode::Rtu || m == ConnectionMode::Usb;
}

// Returns true after telling the user, so the caller stops without a second message.
bool SensorPage::refusedInEditor()
{
    if (!editorMode())
        return false;
    s_.prompts.message(text(texts::EditorRefusal), text(texts::Warning), PromptIcon::Information);
    return true;
}

// In editor mode the user gets a message; with no connection the call just returns false,
// silently.
bool SensorPage::requireConnection()
{
    if (refusedInEditor())
        return false;
    return connected();
}

// A positive interval replaces the timer's one; zero or less keeps it (500 ms after the first
// readout). A start while the timer runs restarts the wait.
void SensorPage::refresh(int intervalMs)
{
    if (intervalMs > 0)
        tSnsUpdate_.setInterval(intervalMs);
    tSnsUpdate_.start();
}

// Empty when nothing is read, the group did not answer, or the sensor is in no group; showLevel,
// setFadeTime and calibrate use this to find the group to act on.
std::optional<int> SensorPage::shownGroup() const
{
    if (!readout_)
        return std::nullopt;
    const auto g = readout_->group();
    if (!g || *g == NoGroup)
        return std::nullopt;
    return g;
}

// statusBit is tri-state: "== true" makes an unanswered Working bit count as not working, as does
// editor mode.
bool SensorPage::working() const
{
    return !editorMode() && readout_ && readout_->statusBit(quadris_status::Working) == true;
}

void SensorPage::warnSwitchOnFirst()
{
    s_.prompts.message(text(texts::SwitchOnFirst), text(texts::Warning), PromptIcon::Warning);
}

// Parses the trimmed text: for example " 42 " gives 42, while "" or "4a" shows a message and gives
// nothing, so the caller returns without writing.
std::optional<int> SensorPage::integerOf(QLineEdit* edit)
{
    bool ok = false;
    const int n = edit->text().trimmed().toInt(&ok);
    if (!ok) {
        s_.prompts.message(text(texts::NotANumber), text(texts::InvalidValue), PromptIcon::Information);
        return std::nullopt;
    }
    return n;
}

void SensorPage::setLabel(QLabel* l, const QString& t, std::uint32_t colour)
{
    l->setText(t);
    setTextColour(l, colour);
}

// ---- selection and readout --------------------------------------------------------------------

void SensorPage::selectRow(int row)
{
    // Stops the diagnostics update before anything else, even when the row is then refused.
    if (hooks_.stopDiagnosticsUpdate)
        hooks_.stopDiagnosticsUpdate();
    dropStateUpdate(); // its result would belong to the sensor chosen before
    // While another job holds the process lock, or for a row with no entry, the click is ignored
    // and the selection is left as it is.
    if (s_.process.busy() || !listModel_.entry(row))
        return;
    list_->setCurrentIndex(listModel_.index(row));
    followSelection();
}

void SensorPage::followSelection()
{
    const auto entry = selectedChannel();
    if (!entry) {
        // With nothing selected, the pane is cleared only if it shows or reads a channel;
        // otherwise there is nothing to clear.
        if (reading_ || readingOf_ || about_->isVisibleTo(this))
            clearPane();
        return;
    }
    // The pane shows this channel already, or is about to read it.
    if ((reading_ && reading_->is(*entry)) || (readingOf_ && *readingOf_ == *entry))
        return;
    if (hooks_.stopDiagnosticsUpdate)
        hooks_.stopDiagnosticsUpdate();
    dropStateUpdate(); // its result would belong to the sensor chosen before
    readChannel(*entry);
}

// Switches the pane to a new channel: it empties every value, shows the box that matches the
// channel type, and starts the readout timer. The bus work itself starts later in runReadout.
void SensorPage::readChannel(const network::ListEntry& entry)
{
    // Remembers the row of the channel now being read; clearPane and a new search reset it to -1.
    lastRow_ = list_->currentIndex().row();
    // Nothing of the channel shown before stays to be written into this one.
    reading_.reset();
    readout_.reset();
    readingOf_ = entry;
    clearValues();
    // The channel type alone decides which box is shown: a motion channel shows the PIR pages, any
    // other type the light box.
    const bool motion = entry.type == MotionChannelType;
    light_->setVisible(!motion);
    motion_->setVisible(motion);
    type_->setText(motion ? QStringLiteral("PIR") : QStringLiteral("Light"));
    about_->show();
    placeholder_->hide();
    if (motion)
        showPirPage(0);
    address_->setText(QStringLiteral("A%1").arg(entry.address));
    updateProgress_->setValue(0);
    updatePanel_->show();
    s_.status.showStatus(text(texts::Updating));
    // A store message from the channel shown before must not be announced with this channel's
    // readout.
    lastStore_.reset();
    tSnsUpdate_.start();
    // The rate, hold and fade choosers get index 4 until the readout sets the sensor's values or
    // -1.
    correctionRateChooser_->setCurrentIndex(4);
    holdTimeChooser_->setCurrentIndex(4);
    fadeTimeChooser_->setCurrentIndex(4);
    // The first readout of this channel binds the sensor record to it first (see bindAndRead);
    // later refreshes only read.
    bindPending_ = entry.address;
}

void SensorPage::clearPane()
{
    // Only the pending timer is stopped. A readout already running still ends, finds readingOf_
    // empty in finishReadout and goes back to followSelection.
    tSnsUpdate_.stop();
    reading_.reset();
    readingOf_.reset();
    readout_.reset();
    bindPending_.reset();
    lastRow_ = -1;
    clearValues();
    about_->hide();
    light_->hide();
    motion_->hide();
    updatePanel_->hide();
    placeholder_->show();
    address_->setText(Dashes);
    type_->setText(Dashes);
}

void SensorPage::clearValues()
{
    // The values of a readout with nothing answered: dashes, empty edits, no chooser set.
    ChannelReadout none;
    // With no channel being read, address 0 and the motion type stand for the empty readout.
    none.address = readingOf_ ? readingOf_->address : 0;
    none.type = readingOf_ ? readingOf_->type : MotionChannelType;
    // showReadout fills only the side of the channel type, so the other side is emptied by hand
    // below.
    const bool motion = none.type == MotionChannelType;
    showReadout(none);
    if (!motion) {
        // The motion side too, so that no edit keeps the channel shown before.
        none.type = MotionChannelType;
        showMotion(none);
    } else {
        none.type = LightChannelType;
        showLight(none);
    }
    setLabel(state_, Dashes, colours::Black);
}

// Both addresses are set only when finishReadout found a valid record that covers this channel.
bool SensorPage::boundToShown() const
{
    // The readout found the sensor record bound to this channel and its pair.
    return reading_ && reading_->motionAddress && reading_->lightAddress;
}

// Gives the channel shown, optionally only if its type matches kind. For example,
// target(LightChannelType) while a motion channel is shown gives nothing, so setMode writes
// nothing.
std::optional<network::DeviceReading> SensorPage::target(std::optional<int> kind) const
{
    // A setting of the other channel kind has no place in the pane shown: nothing to write.
    if (!reading_ || (kind && reading_->deviceType != kind))
        return std::nullopt;
    return reading_;
}

// Unlike followSelection, this reads again even when the same channel is already shown; it does
// nothing while the process lock is busy.
void SensorPage::updateInfo()
{
    if (const auto entry = selectedChannel(); entry && !s_.process.busy())
        readChannel(*entry);
}

void SensorPage::runReadout()
{
    // From here on, a refresh() without an interval waits 500 ms.
    tSnsUpdate_.setInterval(500);
    const auto channel = selectedChannel();
    if (!channel)
        return;
    if (!mayBegin()) {
        // Another job holds the bus: a channel not read yet is read when it has ended.
        if (!reading_ || !reading_->is(*channel))
            tSnsUpdate_.start();
        return;
    }
    // Set again because finishReadout cleared it; finishReadout compares against it to know the
    // result is still wanted.
    readingOf_ = *channel;
    updateProgress_->setValue(0);
    // The window thread never waits on the bus: the queries go to the worker thread and the
    // readout is shown when it has ended (finishReadout).
    beginJob(Job::Readout, bindAndRead(channel->address, channel->type), text(texts::PageReadout), false, true);
}

// A coroutine run by run_. The bind happens only for the first read after readChannel, because
// bindPending_ is cleared before awaiting; the bind result is not checked.
procedure::Procedure SensorPage::bindAndRead(int address, int type)
{
    if (bindPending_ == address) {
        bindPending_.reset();
        bool bound = false;
        co_await s_.quadris.binding(address, bound); // a failed bind keeps the sensor bound before
    }
    // The fetched values go into fetched_, which finishReadout copies; each step n moves the bar
    // to 30 * n.
    co_await sensors::fetchChannel(address, type, fetched_, [this](int step) { updateProgress_->setValue(30 * step); });
}

// Returns false when another job holds the bus, so the caller must undo whatever it disabled (see
// aboutSensor); then runs in jobEnded only if the query started.
bool SensorPage::runQuery(procedure::Procedure query, const QString& lockName, std::function<void()> then)
{
    if (!mayBegin())
        return false;
    then_ = std::move(then);
    // The query runs on the worker thread outside editor mode, and to its end on this thread in
    // editor mode.
    return beginJob(Job::Query, std::move(query), lockName, false, !editorMode());
}

// Despite its name, this waits for the current job of any kind, running it to the end on this
// thread; restoreBeforeClosing relies on that.
void SensorPage::waitForReadout()
{
    while (job_ != Job::None && run_.active())
        run_.runToEnd();
}

// ---- the page's jobs --------------------------------------------------------------------------

bool SensorPage::mayBegin()
{
    // Side effect on every call: a running state poll is dropped, even when the answer is false
    // because another job or page holds the lock.
    dropStateUpdate();
    return job_ == Job::None && !s_.process.busy();
}

bool SensorPage::beginJob(Job job, procedure::Procedure procedure, const QString& lockName, bool showProgress,
                          bool background)
{
    if (!mayBegin())
        return false;
    job_ = job;
    // The named lock also makes s_.process.busy() true for the other pages until jobEnded releases
    // it.
    s_.process.setProcess(true, lockName, showProgress);
    // A procedure without exchanges ends inside begin(): jobEnded has run then.
    run_.begin(std::move(procedure));
    // begin() may already have ended the job (see the comment above), and then there is nothing
    // left to move to the worker or run.
    if (run_.active() && !run_.inBackground()) {
        if (background)
            run_.runInBackground();
        else
            run_.runToEnd(); // editor mode: the offline store answers at once, on this thread
    }
    return true;
}

// Only a state poll is given up this way; readouts, writes, setup switches and queries always run
// to their end.
void SensorPage::dropStateUpdate()
{
    if (job_ != Job::State)
        return;
    // The next job goes to the same worker after the exchange in flight: they never overlap.
    run_.drop();
    job_ = Job::None;
    s_.process.setProcess(false, QString(), false);
}

// Instead of dropping the poll, this runs it to its end on this thread, so no poll exchange is
// still in flight when motionTuning opens its window.
void SensorPage::settleStateUpdate()
{
    while (job_ == Job::State && run_.active())
        run_.runToEnd();
}

// Only a setup switch shows progress; a cancel request made through the process lock is passed on
// to the procedure here, between steps.
void SensorPage::jobProgress(const procedure::Progress& progress)
{
    if (job_ != Job::Setup)
        return;
    updateProgress_->setValue(progress.percent());
    s_.process.setProgress(progress.percent());
    if (s_.process.cancelRequested())
        run_.cancel();
}

void SensorPage::jobEnded()
{
    // job_ is cleared before the finish methods run, because finishWrite and finishSetupMode start
    // the next readout at once, and mayBegin needs job_ to be None.
    const Job job = std::exchange(job_, Job::None);
    // A job dropped earlier has already set job_ to None, so a late end signal does nothing here.
    if (job == Job::None)
        return;
    s_.process.setProcess(false, QString(), false);
    switch (job) {
    case Job::Readout:
        finishReadout();
        break;
    case Job::Write:
        finishWrite();
        break;
    case Job::State:
        finishState();
        break;
    case Job::Setup:
        finishSetupMode();
        break;
    case Job::Query:
        // then_ is taken out before it runs, so a callback that starts another query can set a new
        // one.
        if (const auto then = std::exchange(then_, {}))
            then();
        break;
    case Job::None:
        break;
    }
}

// what == empty shows no status line (locate, sound indication, test mode, level preview). After
// the write: readNow reads at once, refreshMs reads after that delay (0 keeps the timer's
// interval), and nullopt with readNow false does not read again.
void SensorPage::runWrite(int address, procedure::Procedure write, const QString& what, std::optional<int> refreshMs,
                          bool readNow)
{
    if (!mayBegin())
        return;
    write_ = PendingWrite{address, what, refreshMs, readNow};
    // The write procedures get writeOk_ by reference; it starts false, so a write that never
    // reports success is shown as failed.
    writeOk_ = false;
    beginJob(Job::Write, std::move(write), text(texts::PageWrite), false, !editorMode());
}

void SensorPage::finishWrite()
{
    const PendingWrite w = write_;
    if (!w.what.isEmpty())
        stored(w.address, writeOk_, w.what);
    // runReadout may start at once here, because jobEnded has already set job_ to None and
    // released the lock.
    if (w.readNow)
        runReadout();
    else if (w.refreshMs)
        refresh(*w.refreshMs);
}

void SensorPage::finishReadout()
{
    const ChannelReadout r = fetched_;
    const auto selected = selectedChannel();
    // The result is shown only if the selection still equals the channel being read and the
    // fetched address and type are that channel's.
    const bool current = readingOf_ && selected && *selected == *readingOf_ && readingOf_->address == r.address
                         && readingOf_->type == r.type;
    if (!current) {
        // The selection moved while this channel was read (by the program): its values are not
        // shown as the selected one's; the selected channel is read next.
        followSelection();
        return;
    }
    updatePanel_->hide();
    // From now on the pane shows this channel: every write goes to it.
    const network::ListEntry read = *std::exchange(readingOf_, std::nullopt);
    network::DeviceReading reading = network::DeviceReading::of(read, s_.network.model);
    const sensors::QuadrisRecord& bound = s_.quadris.record();
    // Keeps addresses in 0..AddressCount-1. For example, a record address of -1 gives nullopt, and
    // boundToShown then stays false.
    const auto channelAddress = [](int a) { return a >= 0 && a < network::AddressCount ? std::optional<int>(a) : std::nullopt; };
    // The record's addresses apply only when the bound record belongs to this channel as its
    // motion or light half; otherwise both stay unset.
    if (bound.valid && (bound.motionAddress == read.address || bound.lightAddress == read.address)) {
        reading.motionAddress = channelAddress(bound.motionAddress);
        reading.lightAddress = channelAddress(bound.lightAddress);
    }
    reading_ = reading;
    // readout_ is what shownGroup and working read; reading_ is what every write goes to.
    readout_ = r;
    showReadout(r);
    announceReadout(r);
    if (hooks_.channelRead)
        hooks_.channelRead(r.address);
    emit readoutDone();
}

void SensorPage::showReadout(const ChannelReadout& r)
{
    // In editor mode there is no live status, so the label says so and the button offers switching
    // on.
    if (editorMode()) {
        setLabel(statusLabel_, text(texts::Editor), sc::Maroon);
        onOffButton_->setText(text(texts::SwitchOn));
    } else if (const auto on = r.statusBit(quadris_status::Working)) {
        setLabel(statusLabel_, text(*on ? texts::Working : texts::Off), *on ? sc::WorkingGreen : sc::Maroon);
        onOffButton_->setText(text(*on ? texts::SwitchOff : texts::SwitchOn));
    } else {
        setLabel(statusLabel_, Dashes, colours::Black);
        onOffButton_->setText(text(texts::SwitchOn));
    }
    locating_->setVisible(r.statusBit(quadris_status::Locating) == true);
    // An unanswered sound setting shows the partial state; soundClicked turns tristate off again
    // on the first click.
    if (const auto sound = r.soundEnabled()) {
        sound_->setTristate(false);
        sound_->setChecked(*sound);
    } else {
        sound_->setTristate(true);
        sound_->setCheckState(Qt::PartiallyChecked);
    }
    if (r.isMotion())
        showMotion(r);
    else
        showLight(r);
    if (const auto g = r.group(); !g) {
        setLabel(group_, Dashes, colours::Black);
        // Index -1 makes setGroup refuse until the user picks a group.
        groupChooser_->setCurrentIndex(-1); // no group of the last sensor to set by mistake
    } else if (*g == NoGroup) {
        groupChooser_->setCurrentIndex(NoGroup);
        setLabel(group_, text(texts::NoGroup), sc::Maroon);
    } else {
        groupChooser_->setCurrentIndex(*g);
        setLabel(group_, QString::number(*g), colours::Black);
    }
    if (r.isMotion()) {
        holdTime_->setText(r.holdTimeText());
        // An unanswered value leaves its chooser empty: "Установить" then writes nothing.
        const auto v = r.rateValue();
        // The chooser index is the rate value halved and capped at the last item: for example 9
        // gives 4, and any value past the list end gives the last item.
        holdTimeChooser_->setCurrentIndex(v ? std::min(*v / 2, HoldTimeItems - 1) : -1);
        fadeTime_->setText(r.fadeTimeText());
        const auto f = r.fadeTime();
        // The fade time is used as the chooser index directly; an unanswered one gives -1.
        fadeTimeChooser_->setCurrentIndex(f ? *f : -1);
    } else {
        correctionRate_->setText(r.correctionRateText());
        const auto v = r.rateValue();
        correctionRateChooser_->setCurrentIndex(v ? std::min(*v / 2, CorrectionRateItems - 1) : -1);
        const auto cl = r.statusBit(quadris_status::ConstantLight);
        // Constant Light turns green and Threshold orange according to the bit; an unanswered bit
        // leaves both silver.
        modeConstant_->setNormalColour(cl == true ? sc::ActiveGreen : colours::Silver);
        modeThreshold_->setNormalColour(cl == false ? sc::Orange : colours::Silver);
    }
    pair_->setText(r.pairText());
}

void SensorPage::showMotion(const ChannelReadout& r)
{
    // A level that did not answer shows "--" and is not written until the user moves its slider.
    brightnessKnown_ = r.brightness.has_value();
    if (r.brightness) {
        brightness_->setValue(*r.brightness);
        // setValue sends valueChanged only if the value changes, so the label is set again for the
        // case where it stays the same.
        brightnessValue_->setNum(brightness_->value());
    } else {
        brightnessValue_->setText(Dashes);
    }
    brightnessNow_->setText(valueOrDashes(r.brightness));
    threshold_->setText(valueOrDashes(r.powerOnLevel));
    // A threshold that did not answer leaves the edit empty, never the last sensor's value.
    if (r.powerOnLevel)
        thresholdEdit_->setText(QString::number(*r.powerOnLevel));
    else
        thresholdEdit_->clear();
    // Every readout says what it found, also that the threshold did not answer.
    if (hooks_.thresholdRead)
        hooks_.thresholdRead(r.powerOnLevel);
    // Red marks sound indication or test mode as on; the toggle handlers turn it off again.
    soundIndicationButton_->setNormalColour(r.statusBit(quadris_status::SoundIndication) == true ? sc::Red : sc::ButtonBlue);
    testButton_->setNormalColour(r.statusBit(quadris_status::TestMode) == true ? sc::Red : sc::ButtonBlue);
    // "Never off" shows 0 h 0 min in locked edits; setOrientingTime writes the endless state from
    // the check box only.
    if (r.orientingNever()) {
        endless_->setChecked(true);
        hoursEdit_->setText(QStringLiteral("0"));
        minutesEdit_->setText(QStringLiteral("0"));
        hoursEdit_->setEnabled(false);
        minutesEdit_->setEnabled(false);
    } else {
        // Hours or minutes that did not answer leave their edit empty, never the last sensor's time.
        endless_->setChecked(false);
        hoursEdit_->setText(r.orientingHours ? QString::number(*r.orientingHours) : QString());
        minutesEdit_->setText(r.orientingMinutes ? QString::number(*r.orientingMinutes) : QString());
        hoursEdit_->setEnabled(true);
        minutesEdit_->setEnabled(true);
    }
    orientingPeriod_->setText(r.orientingText());
    orientingLevelKnown_ = r.orientingLevel.has_value();
    if (r.orientingLevel) {
        orientingLevel_->setValue(*r.orientingLevel);
        orientingLevelValue_->setNum(orientingLevel_->value());
    } else {
        orientingLevelValue_->setText(Dashes);
    }
    orientingLevelNow_->setText(valueOrDashes(r.orientingLevel));
}

void SensorPage::showLight(const ChannelReadout& r)
{
    targetLux_->setText(r.setpointText());
    // Tri-state: calibrated, not calibrated, or unanswered, which shows dashes.
    const auto calibrated = r.statusBit(quadris_status::Calibrated);
    if (calibrated == true)
        setLabel(calibrated_, text(texts::Calibrated), sc::WorkingGreen);
    else if (calibrated == false)
        setLabel(calibrated_, text(texts::NotCalibrated), sc::Maroon);
    else
        setLabel(calibrated_, Dashes, colours::Black);
    currentLux_->setText(r.illuminanceText());
    // A setpoint may be entered only on a sensor known to be calibrated; an unanswered bit locks
    // the edit as well.
    const bool settable = calibrated == true;
    setLuxButton_->setEnabled(settable);
    luxEdit_->setEnabled(settable);
    setLuxButton_->setNormalColour(settable ? sc::ButtonBlue : colours::Silver);
    // On a sensor known to be uncalibrated, the edit shows 0; when the bit is unanswered, the edit
    // keeps its text.
    if (calibrated == false)
        luxEdit_->setText(QStringLiteral("0"));
}

// Runs on each 2-second tick. It does nothing without a valid sensor record, while the process
// lock is busy, or while the page is not the one on screen.
void SensorPage::updateStateAndLux()
{
    if (!s_.quadris.record().valid || s_.process.busy() || !s_.pageActive())
        return;
    bool askState = false;
    if (!stateUpdate_->isChecked())
        setLabel(state_, text(texts::NoData), colours::Silver);
    else if (s_.quadris.channel().IsBusy())
        setLabel(state_, QString(), colours::Black); // silent while a tuning window holds the sensor
    else
        askState = true;
    const auto channel = target();
    bool askLux = false;
    // Lux is asked only for a light channel shown in the pane; a motion channel asks for state
    // alone.
    if (channel && channel->deviceType == LightChannelType) {
        if (luxUpdate_->isChecked())
            askLux = true;
        else
            setLabel(correction_, text(texts::NoData), colours::Silver);
    }
    startStateUpdate(askState, askLux);
}

// Asks for the illuminance on a click of a lux label, outside the 2-second tick; a light channel
// must be shown.
void SensorPage::luxUpdate()
{
    const auto channel = target();
    if (!channel || channel->deviceType != LightChannelType || !s_.pageActive() || s_.process.busy())
        return;
    if (!luxUpdate_->isChecked()) {
        setLabel(correction_, text(texts::NoData), colours::Silver);
        return;
    }
    startStateUpdate(false, true);
}

void SensorPage::startStateUpdate(bool askState, bool askLux)
{
    const auto channel = target();
    // With neither value asked, or any job or page holding the lock, the tick is skipped.
    if ((!askState && !askLux) || job_ != Job::None || s_.process.busy())
        return; // skipped while another job holds the lock: the next tick asks again
    // The shown channel is remembered so that finishState can discard a result once another
    // channel is shown.
    stateChannel_ = channel ? std::optional<int>(channel->address) : std::nullopt;
    stateAsked_ = askState;
    luxAsked_ = askLux && channel;
    // The state comes from the bound record's motion address, whichever channel is shown, while
    // lux comes from the shown light channel.
    const std::optional<int> motion = askState ? std::optional<int>(s_.quadris.record().motionAddress) : std::nullopt;
    const std::optional<int> light = luxAsked_ ? std::optional<int>(channel->address) : std::nullopt;
    beginJob(Job::State, sensors::fetchPageState(motion, light, pageState_), text(texts::PageReadout), false,
             !editorMode());
}

void SensorPage::finishState()
{
    // A result for the sensor shown before is dropped.
    const auto channel = target();
    // A result for a channel no longer shown, or a poll started with none shown, changes nothing.
    if (!channel || !stateChannel_ || channel->address != *stateChannel_)
        return;
    const PageState& st = pageState_;
    if (stateAsked_)
        setLabel(state_, st.stateCode ? sensors::stateText(*st.stateCode) : QString(), colours::Black);
    if (!luxAsked_)
        return;
    const auto& status = st.status;
    // Lux is shown only when the status says the sensor is both working and calibrated; otherwise
    // the last value stays.
    const bool good = status && (*status & quadris_status::Working) && (*status & quadris_status::Calibrated);
    if (good)
        currentLux_->setText(st.level ? QString::number(*st.level * 4) + text(texts::Lux) : Dashes);
    const bool correcting = good && (*status & quadris_status::Correcting);
    // The label is black for no status, green while correcting, black for a good idle sensor, and
    // maroon when it is not working or not calibrated.
    setLabel(correction_, ChannelReadout::correctionStateText(status),
             !status ? colours::Black : (correcting ? sc::WorkingGreen : (good ? colours::Black : sc::Maroon)));
}

void SensorPage::showPirPage(int page)
{
    // The arrows call this with pirPage_ ± 1, so a click past the first or last page does nothing.
    if (page < 0 || page >= PirPageCount)
        return;
    pirPage_ = page;
    pirPages_->setCurrentIndex(page);
    // For example, page 2 shows the third title followed by "3/6)".
    pirTitle_->setText(text(PirTitles[page]) + QString::number(page + 1) + QStringLiteral("/6)"));
    pirPageBar_->setValue(page + 1);
}

// ---- list-side handlers -----------------------------------------------------------------------

void SensorPage::searchSensors()
{
    // Drops any pending readout and empties the pane before the list is renewed; listsRenewed
    // clears the pane again when the search ends.
    tSnsUpdate_.stop();
    list_->clearSelection();
    list_->setCurrentIndex(QModelIndex());
    clearPane();
    s_.status.showStatus(text(texts::Searching));
    s_.network.search.start();
}

void SensorPage::toggleSetupMode()
{
    // Needs a connection outside editor mode, and a free bus; a state poll is dropped to free it.
    if (!requireConnection() || !mayBegin())
        return;
    // The direction comes from the mode the sensors are in now, not from the button's text.
    setupTurningOn_ = !s_.setupMode.active();
    // While the mouse button is held and during the switching the button is blue.
    setupButton_->setColours(sc::SetupBlue, sc::SetupBlue);
    // The text shows the target mode while switching; finishSetupMode sets it again from the mode
    // actually reached.
    setupButton_->setText(text(setupTurningOn_ ? texts::SetupButtonOn : texts::SetupButtonOff));
    updateProgress_->setValue(0);
    if (setupTurningOn_) {
        std::vector<int> addresses;
        // All Quadris channels of the current view are switched off, not only the selected one.
        for (const network::ListEntry& e : s_.network.model.views().quadris)
            addresses.push_back(e.address);
        // Runs on the worker with progress shown, so jobProgress fills the bar and passes a cancel
        // request on.
        beginJob(Job::Setup, s_.setupMode.deactivation(std::move(addresses)), text(texts::SetupJob), true, true);
    } else {
        beginJob(Job::Setup, s_.setupMode.restoration(), text(texts::SetupJob), true, true);
    }
}

// Called while the program closes. It returns at once when setup mode is off; otherwise it blocks
// until the sensors are restored.
void SensorPage::restoreBeforeClosing()
{
    if (!s_.setupMode.active())
        return;
    // Lets any job of this page finish first, so beginJob can start the restoration.
    waitForReadout(); // a job of this page still running ends first
    setupTurningOn_ = false;
    // Outside editor mode the restoration starts on the worker; the wait below then runs it to its
    // end on this thread.
    if (!beginJob(Job::Setup, s_.setupMode.restoration(), text(texts::SetupJob), true, !editorMode())) {
        // Another page's job holds the bus: the restoration follows it on this thread, as the
        // program is closing and the sensors must not stay switched off.
        s_.setupMode.restoreAll();
        return;
    }
    waitForReadout();
}

void SensorPage::finishSetupMode()
{
    // A cancelled or partly failed switch may leave the mode as it was, so the button follows
    // setupMode, not setupTurningOn_.
    const bool on = s_.setupMode.active();
    // The button says the mode the sensors are in now (a cancelled switch may leave it unchanged).
    setupButton_->setColours(on ? sc::SetupBlue : colours::Gray, sc::SetupBlue);
    setupButton_->setText(text(on ? texts::SetupButtonOn : texts::SetupButtonOff));
    const bool cancelled = s_.setupMode.cancelled();
    if (setupTurningOn_) {
        // Switching on is clean only when it was not cancelled and every sensor answered and
        // switched; switching back checks only cancel and switching.
        const bool clean = !cancelled && s_.setupMode.unanswered().empty() && s_.setupMode.notSwitched().empty();
        s_.status.showStatus(s_.setupMode.outcomeText(true), clean ? sc::SetupBlue : colours::Error);
    } else {
        const bool clean = !cancelled && s_.setupMode.notSwitched().empty();
        s_.status.showStatus(s_.setupMode.outcomeText(false), clean ? 0 : colours::Error);
    }
    // Re-reads the shown channel, whose status the switch may have changed.
    refresh();
}

// ---- common handlers --------------------------------------------------------------------------

void SensorPage::locate()
{
    // Locating writes no status line and re-reads after 100 ms, so the locating mark appears soon
    // after.
    const auto c = target();
    if (!requireConnection() || !c)
        return;
    runWrite(c->address, quadris_control::locate(c->address), QString(), 100);
}

void SensorPage::switchOnOff()
{
    const auto c = target();
    if (!requireConnection() || !c)
        return;
    // The direction is taken from the button text that showReadout set: "switch on" when the
    // sensor is off or its status is unknown.
    const bool on = onOffButton_->text() == text(texts::SwitchOn);
    runWrite(c->address, quadris_control::switchDirect(c->address, on, writeOk_), text(on ? "включение" : "выключение"),
             1000);
}

void SensorPage::setGroup()
{
    const auto c = target();
    const int choice = groupChooser_->currentIndex();
    // An empty chooser (index -1, group unanswered) is refused with a status line; no connection
    // check is made here.
    if (!c || refuseUnread(choice >= 0, text("группа"), c->address))
        return;
    // The chosen group is read back right after the write (readNow), so the label shows what the
    // sensor holds.
    runWrite(c->address,
             choice == NoGroup ? quadris_control::removeFromAllGroups(c->address, writeOk_)
                               : quadris_control::addToGroup(c->address, choice, writeOk_),
             text("группа ") + (choice == NoGroup ? text(texts::NoGroup) : QString::number(choice)), std::nullopt, true);
}

void SensorPage::soundClicked()
{
    // Leaves the partial state shown for an unanswered readout, so isChecked below gives the value
    // the click chose.
    sound_->setTristate(false);
    const auto c = target();
    if (!requireConnection() || !c)
        return;
    runWrite(c->address, quadris_control::setSoundEnabled(c->address, sound_->isChecked(), writeOk_),
             text(sound_->isChecked() ? "звук включен" : "звук выключен"), std::nullopt);
}

void SensorPage::aboutSensor()
{
    // The information comes from the bound record, so it is read only when that record belongs to
    // the shown channel.
    if (!boundToShown())
        return;
    // Disabled while the query runs, against a second click; re-enabled in the callback, or at
    // once if the query could not start.
    aboutLink_->setEnabled(false);
    const bool started = runQuery(s_.quadris.identification(), text(texts::ReadingSensorInfo), [this] {
        if (hooks_.showSensorInfo)
            hooks_.showSensorInfo();
        aboutLink_->setEnabled(true);
    });
    if (!started)
        aboutLink_->setEnabled(true);
}

// ---- light channel ----------------------------------------------------------------------------

void SensorPage::setMode(bool constantLight)
{
    // Only for a light channel shown; refreshes after 100 ms so the mode buttons recolour soon.
    const auto c = target(LightChannelType);
    if (!c)
        return;
    runWrite(c->address, quadris_control::setConstantLight(c->address, constantLight, writeOk_),
             constantLight ? QStringLiteral("Constant Light") : text("пороговый режим"), 100);
}

void SensorPage::calibrate()
{
    // The calibration window works on the bound sensor record: it must be the sensor shown.
    if (!requireConnection() || !target(LightChannelType) || !boundToShown())
        return;
    // One message for both failures: no group in the readout, and no group in the fresh answer.
    const auto refuse = [this] {
        s_.prompts.message(text(texts::CalibrationNeedsGroup), text(texts::CalibrationError), PromptIcon::Error);
    };
    // The readout must show a group before the bus is asked.
    if (!shownGroup())
        return refuse();
    // The first group is asked again from the sensor, and the record takes it, so the calibration
    // window works on the current group.
    runQuery(s_.quadris.askFirstGroup(askedGroup_), text(texts::PageReadout), [this, refuse] {
        const auto group = askedGroup_;
        if (!group || *group == NoGroup)
            return refuse();
        s_.quadris.record().group = *group;
        if (hooks_.openCalibration)
            hooks_.openCalibration();
    });
}

void SensorPage::setLux()
{
    const auto c = target(LightChannelType);
    if (!requireConnection() || !c)
        return;
    const auto lux = integerOf(luxEdit_);
    if (!lux)
        return;
    // A number outside 0..MaxLuxSetpoint gets a message and nothing is written.
    if (*lux < 0 || *lux > MaxLuxSetpoint) {
        s_.prompts.message(text(texts::SetpointRange), text(texts::InvalidValue), PromptIcon::Information);
        return;
    }
    // The status text rounds down to a multiple of 4, for example 403 shows "уставка 400 лк"; the
    // value written is the full number.
    runWrite(c->address, quadris_control::setLuxSetpoint(c->address, *lux, writeOk_),
             text("уставка %1 лк").arg(*lux / 4 * 4), 0);
}

void SensorPage::lightTuning()
{
    const auto c = target(LightChannelType);
    if (!requireConnection() || !c)
        return;
    const int address = c->address;
    // The status is asked anew instead of trusting the readout, so a sensor calibrated since then
    // is accepted.
    runQuery(askStatus(address), text(texts::PageReadout), [this, address] {
        const auto status = askedStatus_;
        // An unanswered status shows a status line naming the address; no window opens.
        if (!status) {
            s_.status.showStatus(text(texts::NotAnsweredOf).arg(address).arg(text("состояние")), colours::Error);
            return;
        }
        if (!(*status & quadris_status::Calibrated)) {
            s_.prompts.message(text(texts::NotCalibratedBox), text(texts::Error), PromptIcon::Error);
            return;
        }
        if (hooks_.openLightTuning)
            hooks_.openLightTuning(address);
    });
}

procedure::Procedure SensorPage::askStatus(int address)
{
    // Cleared first, so the callback never sees the status of an earlier ask.
    askedStatus_.reset();
    const DaliReply status = co_await procedure::ask(procedure::Exchange::query(address, dali::cmd::QueryStatus));
    askedStatus_ = status.value();
}

void SensorPage::setCorrectionRate()
{
    if (const auto c = target(LightChannelType)) {
        const int index = correctionRateChooser_->currentIndex();
        const QString what = text("скорость подстройки");
        if (refuseUnread(index >= 0, what, c->address))
            return;
        // The chooser index is written as the rate; index -1 was refused above.
        runWrite(c->address, quadris_control::setCorrectionRate(c->address, index, writeOk_),
                 what + QLatin1Char(' ') + correctionRateChooser_->currentText(), 0);
    }
}

// ---- motion channel ---------------------------------------------------------------------------

void SensorPage::thresholdEdited()
{
    bool ok = false;
    // For example "300" shows a message and becomes "255"; "" or values up to 255 pass unchanged.
    if (thresholdEdit_->text().toInt(&ok) >= 256 && ok) {
        s_.prompts.message(text(texts::ThresholdRange));
        thresholdEdit_->setText(QStringLiteral("255"));
    }
}

void SensorPage::setThreshold()
{
    const auto c = target(MotionChannelType);
    if (!requireConnection() || !c)
        return;
    const auto threshold = integerOf(thresholdEdit_);
    // A value above 255 is dropped without a message here, since thresholdEdited has already
    // warned while typing.
    if (!threshold || *threshold > 255)
        return;
    runWrite(c->address, quadris_control::setThreshold(c->address, *threshold, writeOk_),
             text("порог %1").arg(*threshold), 0);
}

void SensorPage::motionTuning()
{
    // Runs a state poll to its end before the checks, instead of dropping it as mayBegin would.
    settleStateUpdate();
    // The tuning window works on the bound sensor record: it must be the sensor shown.
    if (!requireConnection() || !target(MotionChannelType) || !boundToShown())
        return;
    // Tuning, sound indication and test mode need a sensor known to be working; an unanswered
    // status counts as off.
    if (!working())
        return warnSwitchOnFirst();
    if (hooks_.openMotionTuning)
        hooks_.openMotionTuning();
}

void SensorPage::soundIndication()
{
    const auto c = target(MotionChannelType);
    if (!requireConnection() || !c)
        return;
    if (!working())
        return warnSwitchOnFirst();
    // The command toggles, so the next readout's status bit shows the resulting state on the
    // button colour.
    runWrite(c->address, quadris_control::toggleSoundIndication(c->address), QString(), 0);
}

void SensorPage::testMode()
{
    const auto c = target(MotionChannelType);
    if (!requireConnection() || !c)
        return;
    if (!working())
        return warnSwitchOnFirst();
    runWrite(c->address, quadris_control::toggleTestMode(c->address), QString(), 0);
}

void SensorPage::showLevel(QSlider* slider)
{
    if (!requireConnection())
        return;
    // The sensor's group comes from the pane: with no sensor shown there is no group to show it on.
    const auto c = target(MotionChannelType);
    if (!c)
        return;
    // A level neither read nor chosen is not shown on the luminaires either.
    const bool known = slider == brightness_ ? brightnessKnown_ : orientingLevelKnown_;
    // A level neither read nor moved by the user would show the slider's start value, 254, so it
    // is refused.
    if (refuseUnread(known, text(slider == brightness_ ? "яркость" : "яркость ориент."), c->address))
        return;
    // The level is shown on the sensor's group; with no group known, shownGroup passes nothing to
    // showLevelOnGroup.
    runWrite(c->address, quadris_control::showLevelOnGroup(shownGroup(), slider->value()), QString(), std::nullopt);
}

void SensorPage::setBrightness()
{
    if (const auto c = target(MotionChannelType)) {
        if (refuseUnread(brightnessKnown_, text("яркость"), c->address))
            return;
        runWrite(c->address, quadris_control::setBrightness(c->address, brightness_->value(), writeOk_),
                 text("яркость %1").arg(brightness_->value()), 0);
    }
}

void SensorPage::setOrientingLevel()
{
    if (const auto c = target(MotionChannelType)) {
        if (refuseUnread(orientingLevelKnown_, text("яркость ориент."), c->address))
            return;
        runWrite(c->address, quadris_control::setOrientingLevel(c->address, orientingLevel_->value(), writeOk_),
                 text("яркость ориент. %1").arg(orientingLevel_->value()), 0);
    }
}

void SensorPage::orientingHoursEdited()
{
    bool ok = false;
    // For example "30" shows a message and becomes "23"; an empty edit is left for
    // setOrientingTime to refuse.
    if (hoursEdit_->text().toInt(&ok) >= 24 && ok) {
        s_.prompts.message(text(texts::HoursRange), text(texts::InvalidValue), PromptIcon::Information);
        hoursEdit_->setText(QStringLiteral("23"));
    }
}

void SensorPage::orientingMinutesEdited()
{
    bool ok = false;
    if (minutesEdit_->text().toInt(&ok) >= 60 && ok) {
        s_.prompts.message(text(texts::MinutesRange), text(texts::InvalidValue), PromptIcon::Information);
        minutesEdit_->setText(QStringLiteral("59"));
    }
}

void SensorPage::setOrientingTime()
{
    const auto c = target(MotionChannelType);
    if (!c)
        return;
    const QString what = text("время ориент. освещения");
    // "Never off" writes no hours and 0 minutes, whatever the edits hold.
    if (endless_->isChecked()) {
        runWrite(c->address, quadris_control::setOrientingTime(c->address, std::nullopt, 0, writeOk_),
                 what + QLatin1Char(' ') + text(texts::NeverOff), 0);
    } else {
        // An empty hour or minute edit counts as not read: showMotion leaves them empty when the
        // sensor did not answer.
        if (refuseUnread(!hoursEdit_->text().trimmed().isEmpty() && !minutesEdit_->text().trimmed().isEmpty(), what,
                         c->address))
            return;
        const auto hours = integerOf(hoursEdit_);
        if (!hours)
            return;
        const auto minutes = integerOf(minutesEdit_);
        // Out-of-range hours or minutes are dropped without a message; the edit handlers have
        // warned while typing.
        if (!minutes || *hours > 23 || *minutes > 59)
            return;
        runWrite(c->address, quadris_control::setOrientingTime(c->address, *hours, *minutes, writeOk_),
                 what + text(" %1 ч. %2 мин.").arg(*hours).arg(*minutes), 0);
    }
}

void SensorPage::setFadeTime()
{
    const auto c = target(MotionChannelType);
    if (!requireConnection() || !c)
        return;
    const QString what = text("время нарастания/спада");
    if (refuseUnread(fadeTimeChooser_->currentIndex() >= 0, what, c->address))
        return;
    // The fade time goes to the whole group; with no group known the write still runs, and the
    // status text says the group is unknown.
    const auto group = shownGroup();
    runWrite(c->address, quadris_control::setGroupFadeTime(group, fadeTimeChooser_->currentIndex(), writeOk_),
             what + QLatin1Char(' ') + fadeTimeChooser_->currentText()
                 + (group ? text(", группа %1").arg(*group) : text(", группа не известна")),
             0);
}

void SensorPage::setHoldTime()
{
    if (const auto c = target(MotionChannelType)) {
        const QString what = text("время удержания");
        if (refuseUnread(holdTimeChooser_->currentIndex() >= 0, what, c->address))
            return;
        // The hold chooser index is written as the hold time; index -1 was refused above.
        runWrite(c->address, quadris_control::setHoldTime(c->address, holdTimeChooser_->currentIndex(), writeOk_),
                 what + QLatin1Char(' ') + holdTimeChooser_->currentText(), 0);
    }
}

// ---- results ----------------------------------------------------------------------------------

void SensorPage::stored(int address, bool ok, const QString& what)
{
    // A status line naming the address and what was written, black on success and in error colour
    // on failure.
    const QString line = text(ok ? texts::StoredOf : texts::StoreFailedOf).arg(address).arg(what);
    s_.status.showStatus(line, ok ? colours::Black : colours::Error);
    // Kept for the next readout's announcement, which replaces the plain "read done" line with it.
    lastStore_ = StoreResult{line, !ok};
}

void SensorPage::announceReadout(const ChannelReadout& r)
{
    // Order of precedence: a failed store, then unanswered values (outside editor mode), then a
    // successful store, then plain "read done". The store is consumed either way.
    const auto store = std::exchange(lastStore_, std::nullopt);
    const QStringList missing = r.unansweredValues();
    if (store && store->failed)
        s_.status.showStatus(store->text, colours::Error);
    else if (!missing.isEmpty() && !editorMode())
        s_.status.showStatus(text(texts::NotAnsweredOf).arg(r.address).arg(missing.join(QStringLiteral(", "))),
                             colours::Error);
    else if (store)
        s_.status.showStatus(store->text, colours::Black);
    else
        s_.status.showStatus(text(texts::ReadDone).arg(r.address), colours::Black);
}

bool SensorPage::refuseUnread(bool known, const QString& what, int address)
{
    // Returns true after showing a status line naming what is unread and the address, so the
    // caller writes nothing.
    if (known)
        return false;
    s_.status.showStatus(text(texts::NotReadOf).arg(what).arg(address), colours::Error);
    return true;
}

} // namespace brisa
