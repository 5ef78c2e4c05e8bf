/*
 * Runs setup mode's two halves as coroutine procedures over the DALI channel. Deactivation reads
 * each channel's QUERY STATUS into a map of working states, then switches each channel off.
 * Restoration switches each saved channel back to its saved state. Both switch through
 * switchConfirmed, which trusts only a status read after the frames, and both fill notSwitched_
 * for outcomeText. save and load keep the map in a JSON file so that separate processes can share
 * it.
 */
#include "core/sensors/SetupMode.h"

#include "core/dali/DaliChannel.h"
#include "core/dali/DaliFrames.h"
#include "core/procedure/BlockingDriver.h"
#include "core/sensors/QuadrisCodes.h"
#include "core/sensors/QuadrisControl.h"
#include "core/sensors/SensorTexts.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStringList>

namespace brisa::sensors {

namespace {
using procedure::ask;
using procedure::Exchange;

bool cancelledReply(const DaliReply& reply) { return reply.kind() == DaliReply::Kind::Cancelled; }

// Switches a channel and reads its state back: switched only when QUERY STATUS shows the working
// bit as it must be. The frames' own fate does not decide: a pair the gateway did not confirm may
// have been taken all the same, and a pair that went out may never have reached the sensor (a bus
// fault, a copy lost).
procedure::Procedure switchConfirmed(int address, bool on, bool& switched, bool* cancelled)
{
    // Cleared first so that every early return, whether cancelled or unanswered, reports the
    // channel as not switched.
    switched = false;
    bool sent = false;
    co_await quadris_control::switchDirect(address, on, sent, cancelled);
    if (cancelled && *cancelled)
        co_return;
    constexpr int Attempts = 3;
    // Only a failed reply of a kind other than BusFault or NotSent is asked again, up to three
    // times; a value, a silent channel, a cancel or those two faults end the loop.
    for (int attempt = 0; attempt < Attempts; ++attempt) {
        const DaliReply status = co_await ask(Exchange::query(address, dali::cmd::QueryStatus));
        if (cancelledReply(status)) {
            if (cancelled)
                *cancelled = true;
            co_return;
        }
        if (const auto value = status.value()) {
            // Switched when the working bit matches the target: turning off (on is false) with the
            // bit clear gives false == false, so true.
            switched = ((*value & quadris_status::Working) != 0) == on;
            co_return;
        }
        if (!status.failed())
            co_return; // a silent channel confirms nothing
        if (status.kind() == DaliReply::Kind::BusFault || status.kind() == DaliReply::Kind::NotSent)
            co_return;
    }
}
} // namespace

procedure::Procedure SetupMode::deactivation(std::vector<int> addresses)
{
    cancelled_ = false;
    unanswered_.clear();
    notSwitched_.clear();
    // Two steps per channel, one query and one switch: three addresses give a total of 6, with
    // progress 1 to 3 while asking and 4 to 6 while switching.
    const int total = static_cast<int>(addresses.size()) * 2;
    int done = 0;
    SavedStates states;
    std::vector<int> unanswered;
    for (int address : addresses) {
        // A channel whose state did not answer is put back to working at the end.
        const DaliReply status = co_await ask(Exchange::query(address, dali::cmd::QueryStatus));
        if (cancelledReply(status)) {
            cancelled_ = true;
            co_return; // nothing switched yet: setup mode stays as it was
        }
        const auto value = status.value();
        // A missing value counts as working, so restoration later switches that channel on rather
        // than leaving it off.
        states[address] = !value || (*value & quadris_status::Working) != 0;
        if (!value)
            unanswered.push_back(address);
        procedure::Progress asked{++done, total, QString()};
        co_await procedure::report(std::move(asked));
    }
    // Committed after every status was read and before any switch: a cancel in the first loop
    // leaves the previous saved_ and active_ as they were, and a cancel while switching leaves
    // setup mode on.
    saved_ = std::move(states);
    unanswered_ = std::move(unanswered);
    active_ = true;
    for (int address : addresses) {
        bool switched = false;
        // After a cancel, the remaining channels are not switched but are still listed in
        // notSwitched_ and still counted, so progress reaches its total.
        if (!cancelled_)
            co_await switchConfirmed(address, false, switched, &cancelled_);
        if (!switched)
            notSwitched_.push_back(address);
        procedure::Progress off{++done, total, QString()};
        co_await procedure::report(std::move(off));
    }
}

procedure::Procedure SetupMode::restoration()
{
    cancelled_ = false;
    notSwitched_.clear();
    const int total = static_cast<int>(saved_.size());
    int done = 0;
    // Works on a copy of saved_; an empty map gives a total of 0 and turns setup mode off at once.
    const SavedStates states = saved_; // the run works on its own copy
    for (const auto& [address, working] : states) {
        bool switched = false;
        if (!cancelled_)
            co_await switchConfirmed(address, working, switched, &cancelled_);
        if (!switched)
            notSwitched_.push_back(address);
        procedure::Progress restored{++done, total, QString()};
        co_await procedure::report(std::move(restored));
    }
    // A cancelled restoration keeps setup mode on, so restoreAll can be run again over the same
    // saved states.
    if (!cancelled_)
        active_ = false;
}

void SetupMode::deactivateAll(const std::vector<int>& addresses, const Progress& progress)
{
    procedure::BlockingDriver driver(runner_);
    driver.run(deactivation(addresses), [&progress](const procedure::Progress& p) {
        if (progress)
            progress(p.percent());
    });
}

void SetupMode::restoreAll()
{
    procedure::BlockingDriver(runner_).run(restoration());
}

namespace {
// Joins the addresses as A-prefixed names, so {7, 3} gives "A7, A3"; an empty list gives an empty
// string.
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
    // Cancelled while the states were still being asked: nothing was switched and setup mode
    // stayed off, so the text says the turn-on was cancelled and nothing changed.
    if (cancelled_ && on && !active_)
        return QStringLiteral("%1: %2").arg(text(texts::SetupOnCancelled), text(texts::SetupUnchanged));
    QString text = cancelled_ ? sensors::text(on ? texts::SetupOnCancelled : texts::SetupOffCancelled)
                              : sensors::text(on ? texts::SetupOn : texts::SetupOff);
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
    // Written as {"working": {"7": true, ...}}, with each short address as decimal text, which is
    // the shape load reads back.
    QJsonObject working;
    for (const auto& [address, on] : states)
        working[QString::number(address)] = on;
    QSaveFile file(path);
    // QSaveFile replaces the target only on commit, so a failed open, write or commit leaves any
    // earlier file in place and reports its error.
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
    // Unreadable JSON yields an empty object, so a broken file ends up here too.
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
        // One bad entry rejects the whole file: the key must be a whole number from 0 to
        // dali::MaxShortAddress and the value a boolean; an empty working object gives an empty
        // map.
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
