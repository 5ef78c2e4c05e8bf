#include "core/sensors/SetupMode.h"

#include "core/dali/DaliChannel.h"
#include "core/dali/DaliFrames.h"
#include "core/sensors/QuadrisCodes.h"
#include "core/sensors/QuadrisControl.h"
#include "core/sensors/SensorTexts.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStringList>

namespace brisa::sensors {

void SetupMode::deactivateAll(const std::vector<int>& addresses, const Progress& progress)
{
    saved_.clear();
    unanswered_.clear();
    notSwitched_.clear();
    for (int address : addresses) {
        if (progress)
            progress(0);
        // A channel whose state did not answer is put back to working at the end.
        const auto status = channel_.QueryWithRetry(address, dali::cmd::QueryStatus).value();
        saved_[address] = !status || (*status & quadris_status::Working) != 0;
        if (!status)
            unanswered_.push_back(address);
    }
    for (int address : addresses)
        if (!QuadrisControl(channel_).switchDirect(address, false))
            notSwitched_.push_back(address);
    active_ = true;
}

void SetupMode::restoreAll()
{
    notSwitched_.clear();
    for (const auto& [address, working] : saved_)
        if (!QuadrisControl(channel_).switchDirect(address, working))
            notSwitched_.push_back(address);
    active_ = false;
}

namespace {
QString addressList(const std::vector<int>& addresses)
{
    QStringList names;
    for (int a : addresses)
        names << QStringLiteral("A%1").arg(a);
    return names.join(QStringLiteral(", "));
}
} // namespace

QString SetupMode::outcomeText(bool on) const
{
    QString text = QString::fromUtf8(on ? texts::SetupOn : texts::SetupOff);
    if (on && !unanswered_.empty())
        text += QStringLiteral("; нет ответа о состоянии: %1 (будут включены при выходе)").arg(addressList(unanswered_));
    if (!notSwitched_.empty())
        text += QStringLiteral("; не переключены: %1").arg(addressList(notSwitched_));
    return text;
}

void SetupMode::resume(SavedStates saved)
{
    saved_ = std::move(saved);
    active_ = true;
}

bool SetupMode::save(const QString& path, const SavedStates& states, QString* error)
{
    QJsonObject working;
    for (const auto& [address, on] : states)
        working[QString::number(address)] = on;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(QJsonObject{{QStringLiteral("working"), working}}).toJson()) < 0
        || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}

std::optional<SetupMode::SavedStates> SetupMode::load(const QString& path, QString* error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        if (error)
            *error = file.errorString();
        return std::nullopt;
    }
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    const QJsonValue working = doc.object().value(QStringLiteral("working"));
    if (!working.isObject()) {
        if (error)
            *error = QStringLiteral("not a setup-mode file");
        return std::nullopt;
    }
    SavedStates states;
    const QJsonObject o = working.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        bool ok = false;
        const int address = it.key().toInt(&ok);
        if (!ok || address < 0 || address > dali::MaxShortAddress || !it.value().isBool()) {
            if (error)
                *error = QStringLiteral("bad entry \"%1\"").arg(it.key());
            return std::nullopt;
        }
        states[address] = it.value().toBool();
    }
    return states;
}

} // namespace brisa::sensors
