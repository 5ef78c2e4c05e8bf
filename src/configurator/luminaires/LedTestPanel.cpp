/*
 * Builds the test panel and sends each button's single DALI frame through the luminaire page's
 * ActionRunner. The ramp, on/off and scene buttons read address_ when clicked, so openFor()
 * retargets them without rebuilding anything. The level slider, field and percentage label are
 * kept in step by onSlider() and onField(), with syncing_ stopping each from re-triggering the
 * other. done() reports the close of a visible panel through closed().
 */
#include "configurator/luminaires/LedTestPanel.h"

#include "core/procedure/ActionRunner.h"
#include "core/luminaires/GearWrite.h"
#include "core/luminaires/LevelCurve.h"
#include "widgets/FlatButton.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QSlider>
#include <QVBoxLayout>

namespace brisa {

using namespace luminaires;

namespace {

constexpr WinColour Blue = 0x804000;
// The single-action kind of a direct level (distinct from the luminaire page's kinds).
constexpr int LevelAction = 100;

// Each test button gets its own colour, with gray as its second colour, and a common minimum size.
FlatButton* testButton(const QString& text, const QString& name, WinColour colour, QWidget* parent)
{
    auto* b = new FlatButton(text, parent);
    b->setObjectName(name);
    b->setColours(colour, colours::Gray);
    b->setMinimumSize(56, 26);
    return b;
}

} // namespace

LedTestPanel::LedTestPanel(procedure::ActionRunner& actions, QWidget* parent)
    : Dialog(parent, Qt::Tool), actions_(actions)
{
    setObjectName(QStringLiteral("Form11"));
    setWindowTitle(QStringLiteral("Тест светильника DALI"));
    setModal(false);
    auto* root = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;

    auto* commands = new QGroupBox(QStringLiteral("Команды"), this);
    auto* cl = new QGridLayout(commands);
    struct Command {
        const char* text;
        const char* name;
        WinColour colour;
        TestCommand command;
    };
    const Command ramp[] = {{"MIN", "bMin", 0x000000, TestCommand::Min},
                            {"DOWN", "bDown", 0x303030, TestCommand::Down},
                            {"Step DOWN", "bStepDown", 0x595959, TestCommand::StepDown},
                            {"Step UP", "bStepUp", 0x9E9E9E, TestCommand::StepUp},
                            {"UP", "bUp", 0xE4E4E4, TestCommand::Up},
                            {"MAX", "bMax", 0xFFFFFF, TestCommand::Max}};
    int column = 0;
    for (const Command& c : ramp) {
        auto* b = testButton(QString::fromLatin1(c.text), QString::fromLatin1(c.name), c.colour, commands);
        // The command is captured per button, while the address is read at the moment of the
        // click.
        connect(b, &FlatButton::clicked, this, [this, command = c.command] { send(testFrame(address_, command)); });
        cl->addWidget(b, 0, column++);
    }
    auto* off = testButton(QStringLiteral("Off"), QStringLiteral("bOff"), colours::Maroon, commands);
    auto* on = testButton(QStringLiteral("On"), QStringLiteral("bOn"), Blue, commands);
    connect(off, &FlatButton::clicked, this, [this] { send(testFrame(address_, TestCommand::Off)); });
    connect(on, &FlatButton::clicked, this, [this] { send(testFrame(address_, TestCommand::On)); });
    // Off and On share row 1, three columns each, under the six ramp buttons.
    cl->addWidget(off, 1, 0, 1, 3);
    cl->addWidget(on, 1, 3, 1, 3);
    left->addWidget(commands);

    auto* scenes = new QGroupBox(QStringLiteral("Сцены"), this);
    auto* sl = new QGridLayout(scenes);
    // Scenes 0..15 are laid out in two rows of eight.
    for (int n = 0; n < 16; ++n) {
        auto* b = testButton(QString::number(n), QStringLiteral("bS%1").arg(n), Blue, scenes);
        b->setMinimumWidth(32);
        connect(b, &FlatButton::clicked, this, [this, n] { send(sceneFrame(address_, n)); });
        sl->addWidget(b, n / 8, n % 8);
    }
    left->addWidget(scenes);
    root->addLayout(left, 1);

    auto* brightness = new QGroupBox(QStringLiteral("Яркость"), this);
    auto* bl = new QVBoxLayout(brightness);
    slider_ = new QSlider(Qt::Vertical, brightness);
    slider_->setObjectName(QStringLiteral("tbBr"));
    slider_->setRange(0, LevelCurve::MaxLevel);
    // Together with onSlider(), which turns a position into MaxLevel minus that position, the
    // inverted appearance and controls put full level at the top. Position 0 gives MaxLevel, and
    // position MaxLevel gives 0.
    slider_->setInvertedAppearance(true);
    slider_->setInvertedControls(true);
    bl->addWidget(slider_, 1, Qt::AlignHCenter);
    field_ = new QLineEdit(QStringLiteral("254"), brightness);
    field_->setObjectName(QStringLiteral("eBr"));
    // The field takes digits only, up to nine. onField() brings anything above MaxLevel back down
    // to it.
    field_->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), field_));
    field_->setMaximumWidth(60);
    bl->addWidget(field_);
    percent_ = new QLabel(QStringLiteral("100%"), brightness);
    percent_->setObjectName(QStringLiteral("lReal"));
    bl->addWidget(percent_);
    auto* set = testButton(QStringLiteral("Установить"), QStringLiteral("bSetBr"), colours::Maroon, brightness);
    bl->addWidget(set);
    root->addWidget(brightness);

    connect(slider_, &QSlider::valueChanged, this, &LedTestPanel::onSlider);
    connect(field_, &QLineEdit::textChanged, this, &LedTestPanel::onField);
    connect(set, &FlatButton::clicked, this, [this] {
        // An empty field fails to convert and sends nothing. A level goes out with LevelAction as
        // its kind, unlike the buttons.
        bool ok = false;
        const int level = field_->text().toInt(&ok);
        if (ok)
            send(levelFrame(address_, level), LevelAction);
    });
}

void LedTestPanel::openFor(int address, std::optional<int> level)
{
    address_ = address;
    setWindowTitle(QStringLiteral("Тест светильника DALI (A%1)").arg(address));
    // Setting the text runs onField(), which moves the slider and percentage to the clamped level.
    // An unknown level opens at MaxLevel.
    field_->setText(QString::number(std::clamp(level.value_or(LevelCurve::MaxLevel), 0, LevelCurve::MaxLevel)));
    showOver();
}

void LedTestPanel::send(std::uint16_t frame, int kind)
{
    // Refused only while another job holds the bus (a readout or a store of the page).
    actions_.post(kind, [this, frame] {
        // The job sends its one frame and leaves the answer in reply_, which every job of this
        // panel shares.
        std::vector<std::uint16_t> frames{frame};
        return sendFrameGroup(std::move(frames), reply_);
    });
}

void LedTestPanel::onSlider(int position)
{
    // syncing_ is set while onField() moves the slider, so a field edit is not written back into
    // the field.
    if (syncing_)
        return;
    const int level = LevelCurve::MaxLevel - position;
    syncing_ = true;
    field_->setText(QString::number(level));
    syncing_ = false;
    percent_->setText(QStringLiteral("%1%").arg(LevelCurve::percent(level)));
}

void LedTestPanel::onField(const QString& text)
{
    if (syncing_)
        return;
    bool ok = false;
    qlonglong value = text.toLongLong(&ok);
    // The validator allows only digits, so a failed conversion of a non-empty text means a number
    // too long for the type.
    if (!ok && !text.isEmpty())
        value = LevelCurve::MaxLevel + 1; // too long to convert: above the range as well
    // An emptied field leaves the slider and percentage where they were.
    if (text.isEmpty())
        return;
    // A level above the range is rewritten in the field; for example, 300 becomes MaxLevel, and
    // the slider goes to position 0 at the top.
    if (value > LevelCurve::MaxLevel) {
        syncing_ = true;
        field_->setText(QString::number(LevelCurve::MaxLevel));
        syncing_ = false;
        value = LevelCurve::MaxLevel;
    }
    syncing_ = true;
    slider_->setValue(LevelCurve::MaxLevel - static_cast<int>(value));
    syncing_ = false;
    percent_->setText(QStringLiteral("%1%").arg(LevelCurve::percent(static_cast<int>(value))));
}

FlatButton* LedTestPanel::button(const char* objectName) const
{
    // Finds a button by its object name, such as "bMin" or "bS3".
    return findChild<FlatButton*>(QString::fromLatin1(objectName));
}

void LedTestPanel::done(int result)
{
    // Visibility is read before Dialog::done(), so closed() fires only when a panel that was shown
    // gets closed.
    const bool wasVisible = isVisible();
    Dialog::done(result);
    if (wasVisible)
        emit closed();
}

} // namespace brisa
