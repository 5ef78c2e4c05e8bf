/*
 * Builds the "pReplace" box: a hint, two FlatButtons that only forward their clicks as request
 * signals, and a result label hidden until first used. The view holds no run state; the caller
 * calls showRunning when a replacement starts and showResult when it ends, and only showResult
 * turns the buttons back on.
 */
#include "configurator/network/ReplacementView.h"

#include "widgets/FlatButton.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace brisa {

ReplacementView::ReplacementView(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("pReplace"));
    auto* outer = new QVBoxLayout(this);
    // Zero margins let the group box fill the whole area the page gives the view.
    outer->setContentsMargins(0, 0, 0, 0);
    auto* box = new QGroupBox(QStringLiteral("ЗАМЕНА УСТРОЙСТВА"), this);
    auto* layout = new QVBoxLayout(box);
    auto* hint = new QLabel(QStringLiteral("Отказавшее устройство заменяется новым: новое получает его короткий адрес, "
                                           "настройки, группы и сцены, все проверяется чтением."),
                            box);
    hint->setWordWrap(true);
    layout->addWidget(hint);
    auto* buttons = new QHBoxLayout;
    fromProfile_ = new FlatButton(QStringLiteral("Замена по профилю..."), box);
    fromProfile_->setObjectName(QStringLiteral("bReplaceProfile"));
    fromProfile_->setToolTip(QStringLiteral("План - профиль сети (*.dnp): настройки, группы и сцены каждого устройства"));
    fromNetwork_ = new FlatButton(QStringLiteral("Замена по текущей сети"), box);
    fromNetwork_->setObjectName(QStringLiteral("bReplaceNetwork"));
    fromNetwork_->setToolTip(QStringLiteral("План - сеть последнего поиска: адреса, типы и группы"));
    // Both buttons get the same grey colours and centred text in one pass.
    for (FlatButton* b : {fromProfile_, fromNetwork_}) {
        b->setColours(0x808080, 0x606060);
        b->setAlignment(Qt::AlignCenter);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);
    result_ = new QLabel(box);
    result_->setObjectName(QStringLiteral("lReplaceResult"));
    result_->setWordWrap(true);
    result_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Stays hidden until showRunning or showResult gives it text.
    result_->hide();
    layout->addWidget(result_);
    outer->addWidget(box);
    connect(fromProfile_, &FlatButton::clicked, this, &ReplacementView::fromProfileRequested);
    connect(fromNetwork_, &FlatButton::clicked, this, &ReplacementView::fromNetworkRequested);
}

void ReplacementView::showRunning()
{
    fromProfile_->setEnabled(false);
    fromNetwork_->setEnabled(false);
    // Clears the green or red left by an earlier result, so the running text uses the default
    // colour.
    result_->setStyleSheet(QString());
    result_->setText(QStringLiteral("Идет замена устройства..."));
    result_->show();
}

void ReplacementView::showResult(const QStringList& lines, bool ok)
{
    fromProfile_->setEnabled(true);
    fromNetwork_->setEnabled(true);
    result_->setStyleSheet(ok ? QStringLiteral("color:#2E7D32") : QStringLiteral("color:#C61800"));
    result_->setText(lines.join(QLatin1Char('\n')));
    // An empty list hides the label; for example, showResult({}, true) shows nothing but still
    // re-enables both buttons.
    result_->setVisible(!lines.isEmpty());
}

} // namespace brisa
