/*
 * Runs every emergency-gear exchange for the page, one at a time. Each user action builds a
 * coroutine procedure and passes it to begin(). begin() refuses to start while a run is active or
 * the channel is busy, sets the busy flag, and stores a completion callback. The ended handler
 * clears the flag and calls that callback, which updates the page and the status line from the
 * shared members units_, readings_, unit_ and sent_. A started test adds its units to followed_.
 * The poll timer then reads their state each round, and finishRound logs each unit whose test ends
 * and stops the timer when none remain.
 */
#include "configurator/emergency/EmergencyPanel.h"

#include "configurator/emergency/EmergencyPage.h"
#include "core/dali/DaliChannel.h"
#include "core/network/NetworkModel.h"
#include "core/platform/Colours.h"
#include "core/platform/Prompts.h"
#include "core/platform/StatusLine.h"

#include <algorithm>

namespace brisa {

using namespace emergency;

// run_ is built from runner_, which relies on runner_ being declared before run_ in the class.
EmergencyPanel::EmergencyPanel(EmergencyPage& page, const Services& services, QObject* parent)
    : QObject(parent), page_(page), s_(services), runner_(services.channel), run_(runner_)
{
    poll_.setInterval(PollMilliseconds);
    connect(&poll_, &QTimer::timeout, this, &EmergencyPanel::pollFollowed);
    // Clears the busy flag set by begin. done_ is moved out and emptied before the call, so a
    // callback that starts another job can store its own done_ without being overwritten while it
    // runs.
    connect(&run_, &procedure::ProcedureRun::ended, this, [this] {
        s_.channel.ClearBusy();
        auto done = std::move(done_);
        done_ = nullptr;
        if (done)
            done();
    });
    connect(&page_, &EmergencyPage::refreshRequested, this, &EmergencyPanel::refresh);
    connect(&page_, &EmergencyPage::unitChosen, this, &EmergencyPanel::choose);
    connect(&page_, &EmergencyPage::functionTestRequested, this, [this] { startTest(TestKind::Function); });
    connect(&page_, &EmergencyPage::durationTestRequested, this, [this] { startTest(TestKind::Duration); });
    connect(&page_, &EmergencyPage::stopRequested, this, &EmergencyPanel::stop);
    connect(&page_, &EmergencyPage::identifyRequested, this, &EmergencyPanel::identify);
    connect(&page_, &EmergencyPage::writeRequested, this, &EmergencyPanel::write);
    // A log that fails to open is only reported in the journal. The panel still works, but test
    // records may not be kept.
    if (!log_.open())
        page_.addLine(log_.problem());
}

EmergencyPanel::~EmergencyPanel()
{
    // Drops any pending run before members such as done_ and the page reference go away.
    run_.drop();
}

bool EmergencyPanel::begin(procedure::Procedure job, std::function<void()> done)
{
    // Both checks are needed: run_ covers this panel's own job, and the channel's busy flag covers
    // jobs started elsewhere. Refusing returns false and drops the job and its callback.
    if (run_.active() || s_.channel.IsBusy()) {
        s_.status.showStatus(QStringLiteral("Дождитесь окончания текущей операции"), colours::Error, true);
        return false;
    }
    // An empty connected callback counts as connected.
    if (s_.connected && !s_.connected()) {
        s_.status.showStatus(QStringLiteral("Нет соединения со шлюзом"), colours::Error, true);
        return false;
    }
    // The flag is set before the run starts and is cleared only in the ended handler.
    s_.channel.SetBusy();
    done_ = std::move(done);
    run_.begin(std::move(job));
    // Moves to the background only if begin left the run active.
    if (run_.active())
        run_.runInBackground();
    return true;
}

procedure::Procedure EmergencyPanel::refreshJob()
{
    // Pairs each present address with its device type from the network model, for the
    // emergency-unit selection.
    std::vector<std::pair<int, int>> devices;
    for (int a : s_.model.presentAddresses())
        devices.emplace_back(a, s_.model.device(a).type);
    // With no retries callback, 3 attempts are used.
    const int attempts = s_.retries ? s_.retries() : 3;
    co_await selectEmergencyUnits(devices, attempts, units_);
    // readings_ is resized to match units_ after selection, and each unit's state is then fetched
    // in turn.
    readings_.assign(units_.size(), Reading{});
    for (std::size_t i = 0; i < units_.size(); ++i)
        co_await EmergencyGear(units_[i], attempts).fetchState(readings_[i]);
}

void EmergencyPanel::refresh()
{
    begin(refreshJob(), [this] {
        std::vector<std::pair<int, Reading>> rows;
        int silent = 0;
        // The loop is bounded by both vectors. For example, 5 units with 2 unread states gives 5
        // rows and the status "не ответили: 2".
        for (std::size_t i = 0; i < units_.size() && i < readings_.size(); ++i) {
            rows.emplace_back(units_[i], readings_[i]);
            silent += readings_[i].stateRead() ? 0 : 1;
        }
        page_.showUnits(rows);
        if (silent > 0)
            s_.status.showStatus(QStringLiteral("Аварийные светильники не ответили: %1").arg(silent), colours::Error, true);
    });
}

void EmergencyPanel::choose(int address)
{
    // The address and an empty reading are set before the job, so showUnitNow shows exactly what
    // this read fetched.
    unitAddress_ = address;
    unit_ = Reading{};
    begin(EmergencyGear(address, s_.retries ? s_.retries() : 3).fetchReading(unit_), [this] { showUnitNow(); });
}

void EmergencyPanel::showUnitNow()
{
    // Walks the whole log, so the last matching record in log order wins.
    const auto latest = [this](TestKind kind) -> std::optional<TestRecord> {
        std::optional<TestRecord> last;
        for (const TestRecord& r : log_.records())
            if (r.address == unitAddress_ && r.kind == kind)
                last = r;
        return last;
    };
    page_.showUnit(unitAddress_, unit_, latest(TestKind::Function), latest(TestKind::Duration));
    if (!unit_.stateRead())
        s_.status.showStatus(QStringLiteral("Устройство A%1 не ответило").arg(unitAddress_), colours::Error, true);
}

std::optional<Target> EmergencyPanel::chosenTarget(const QString& what)
{
    // Group and All need no shown unit. Only the Unit scope requires the pane to show one, and
    // what names the action in the error.
    switch (page_.chosenScope()) {
    case EmergencyPage::Scope::Group: return Target::group(page_.chosenGroup());
    case EmergencyPage::Scope::All: return Target::all();
    case EmergencyPage::Scope::Unit: break;
    }
    if (!page_.shownUnit()) {
        s_.status.showStatus(QStringLiteral("Выберите аварийный светильник: %1").arg(what), colours::Error, true);
        return std::nullopt;
    }
    return Target::unit(*page_.shownUnit());
}

std::vector<int> EmergencyPanel::unitsOf(const Target& target) const
{
    // A single unit is returned even if it is absent from units_.
    if (target.kind == Target::Kind::Unit)
        return {target.number};
    std::vector<int> out;
    for (int a : units_) {
        if (target.kind == Target::Kind::All)
            out.push_back(a);
        else if (s_.model.device(a).present && (s_.model.device(a).groups >> target.number) & 1u)
            out.push_back(a);
    }
    return out;
}

void EmergencyPanel::startTest(TestKind kind)
{
    const auto target = chosenTarget(testKindText(kind));
    if (!target)
        return;
    // A function test of one unit starts without a prompt. A duration test, or any test of a group
    // or of all, asks first.
    const bool ask = kind == TestKind::Duration || target->kind != Target::Kind::Unit;
    if (ask) {
        QString text = QStringLiteral("Начать %1: %2?").arg(testKindText(kind), target->text());
        if (kind == TestKind::Duration)
            text += QStringLiteral("\nТест разряжает батареи на несколько часов; до их зарядки светильники не дадут "
                                   "аварийного света.");
        if (!s_.prompts.askYesNo(PromptMessage{text, QStringLiteral("Аварийное освещение"), PromptIcon::Question, true}))
            return;
    }
    // The units are taken from units_ as it is now, before the job runs.
    const std::vector<int> units = unitsOf(*target);
    const Target t = *target;
    begin(emergency::startTest(t, kind, sent_), [this, t, kind, units] {
        if (!sent_) {
            s_.status.showStatus(QStringLiteral("Не удалось начать %1: %2").arg(testKindText(kind), t.text()),
                                 colours::Error, true);
            return;
        }
        const QDateTime now = QDateTime::currentDateTime();
        for (int a : units) {
            // A restarted test replaces the earlier follow-up of the same address and kind, so its
            // start time and silent count reset.
            followed_.erase(std::remove_if(followed_.begin(), followed_.end(),
                                           [&](const Followed& f) { return f.address == a && f.kind == kind; }),
                            followed_.end());
            followed_.push_back({a, kind, now, 0, {}});
        }
        page_.addLine(QStringLiteral("%1 — начат %2").arg(t.text(), testKindText(kind)));
        s_.status.showStatus(QStringLiteral("Начат %1: %2").arg(testKindText(kind), t.text()), 0, true);
        // A group with no known units adds nothing, and the timer is not started.
        if (!followed_.empty())
            poll_.start();
    });
}

void EmergencyPanel::stop()
{
    const auto target = chosenTarget(QStringLiteral("остановка тестов"));
    if (!target)
        return;
    const Target t = *target;
    begin(sendCommand(t, ecmd::StopTest, sent_), [this, t] {
        if (!sent_) {
            s_.status.showStatus(QStringLiteral("Не удалось остановить тесты: %1").arg(t.text()), colours::Error, true);
            return;
        }
        // Follow-ups of both kinds are dropped for every stopped address.
        const std::vector<int> stopped = unitsOf(t);
        followed_.erase(std::remove_if(followed_.begin(), followed_.end(),
                                       [&](const Followed& f) {
                                           return std::find(stopped.begin(), stopped.end(), f.address) != stopped.end();
                                       }),
                        followed_.end());
        // The timer stops only when nothing else is still followed.
        if (followed_.empty())
            poll_.stop();
        page_.addLine(QStringLiteral("%1 — тесты остановлены").arg(t.text()));
        s_.status.showStatus(QStringLiteral("Тесты остановлены: %1").arg(t.text()), 0, true);
    });
}

void EmergencyPanel::identify()
{
    if (!page_.shownUnit()) {
        s_.status.showStatus(QStringLiteral("Выберите аварийный светильник"), colours::Error, true);
        return;
    }
    const Target t = Target::unit(*page_.shownUnit());
    begin(sendCommand(t, ecmd::StartIdentification, sent_), [this, t] {
        s_.status.showStatus(sent_ ? QStringLiteral("Светильник %1 показывает себя").arg(t.text())
                                   : QStringLiteral("Не удалось отправить команду светильнику %1").arg(t.text()),
                             sent_ ? 0 : colours::Error, true);
    });
}

procedure::Procedure EmergencyPanel::writeJob(int address, std::vector<std::pair<int, int>> stores, bool& sent)
{
    // sent starts true, becomes false at the first store that fails, and the remaining stores are
    // skipped. The read-back runs only after every store succeeded.
    sent = true;
    for (const auto& [command, value] : stores) {
        bool one = false;
        co_await storeValue(Target::unit(address), command, value, one);
        if (!one) {
            sent = false;
            co_return;
        }
    }
    // unit_ is cleared before the read-back, so fields the unit did not answer stay empty.
    unit_ = Reading{};
    co_await EmergencyGear(address, s_.retries ? s_.retries() : 3).fetchReading(unit_);
}

void EmergencyPanel::write()
{
    // The target is the unit the pane shows, whatever row the list has selected meanwhile.
    if (!page_.shownUnit()) {
        s_.status.showStatus(QStringLiteral("Выберите аварийный светильник"), colours::Error, true);
        return;
    }
    const int address = *page_.shownUnit();
    const EmergencyPage::Settings set = page_.settings();
    std::vector<std::pair<int, int>> stores;
    // Stores follow a fixed order: level, function interval, duration interval, prolong. Fields
    // left at "--" are omitted.
    if (set.level)
        stores.emplace_back(ecmd::StoreDtrAsEmergencyLevel, *set.level);
    if (set.functionInterval)
        stores.emplace_back(ecmd::StoreFunctionTestInterval, *set.functionInterval);
    if (set.durationInterval)
        stores.emplace_back(ecmd::StoreDurationTestInterval, *set.durationInterval);
    if (set.prolong)
        stores.emplace_back(ecmd::StoreProlongTime, *set.prolong);
    if (stores.empty()) {
        s_.status.showStatus(QStringLiteral("Значение не считано, выберите его: аварийный уровень (A%1)").arg(address),
                             colours::Error, true);
        return;
    }
    // Set so that showUnitNow and the log lookup in the callback use the written address.
    unitAddress_ = address;
    begin(writeJob(address, stores, sent_), [this, address, set] {
        if (!sent_) {
            s_.status.showStatus(QStringLiteral("Не удалось записать в аварийный светильник A%1").arg(address),
                                 colours::Error, true);
            return;
        }
        QStringList wrong;
        // Only fields that were written are checked. A read-back that is empty or different counts
        // as wrong: writing level 200 and reading 200 passes, while reading nothing fails.
        const auto check = [&](const std::optional<int>& want, const std::optional<int>& got, const char* name) {
            if (want && got != want)
                wrong << QString::fromUtf8(name);
        };
        check(set.level, unit_.emergencyLevel, "аварийный уровень");
        check(set.functionInterval, unit_.functionInterval, "интервал функционального теста");
        check(set.durationInterval, unit_.durationInterval, "интервал теста продолжительности");
        check(set.prolong, unit_.prolongTime, "время продления");
        // The pane is refreshed from the read-back before the result is reported.
        showUnitNow();
        if (wrong.isEmpty())
            s_.status.showStatus(QStringLiteral("Настройки записаны в аварийный светильник A%1").arg(address), 0, true);
        else
            s_.status.showStatus(QStringLiteral("Устройство A%1: записано не так: %2").arg(address).arg(wrong.join(QStringLiteral(", "))),
                                 colours::Error, true);
    });
}

procedure::Procedure EmergencyPanel::pollJob()
{
    const int attempts = s_.retries ? s_.retries() : 3;
    // Each followed unit's state is cleared and read in sequence. Its reading stays on its
    // Followed entry for finishRound.
    for (Followed& f : followed_) {
        f.reading = Reading{};
        co_await EmergencyGear(f.address, attempts).fetchState(f.reading);
    }
}

void EmergencyPanel::pollFollowed()
{
    if (followed_.empty()) {
        poll_.stop();
        return;
    }
    // The tick is skipped while the bus is taken, but the timer keeps running so a later tick
    // tries again.
    if (run_.active() || s_.channel.IsBusy())
        return; // another job has the bus: the next tick reads
    begin(pollJob(), [this] { finishRound(); });
}

void EmergencyPanel::finishRound()
{
    std::vector<Followed> still;
    for (Followed& f : followed_) {
        TestResult result = judgeTest(f.kind, f.reading);
        // A unit is kept through two silent rounds in a row. On the third, silentRounds reaches 3
        // and the entry goes on to the finished check: 0→1 kept, 1→2 kept, 2→3 falls through.
        if (result.outcome == TestOutcome::NoAnswer && ++f.silentRounds < 3) {
            still.push_back(f);
            continue;
        }
        // Any answer resets the count, so only consecutive silent rounds add up.
        if (result.outcome != TestOutcome::NoAnswer)
            f.silentRounds = 0;
        if (!result.finished()) {
            still.push_back(f);
            continue;
        }
        // The record takes its start time from the follow-up and its end time from now. Charge and
        // failure come from the last reading.
        TestRecord record;
        record.address = f.address;
        record.kind = f.kind;
        record.started = f.started;
        record.ended = QDateTime::currentDateTime();
        record.result = result;
        record.batteryCharge = f.reading.batteryCharge;
        record.failure = f.reading.failure;
        // A failed log write is reported, but the result line is still shown.
        if (!log_.add(record))
            page_.addLine(log_.problem());
        const QString line = QStringLiteral("A%1 — %2: %3").arg(f.address).arg(testKindText(f.kind), resultText(f.kind, result));
        page_.addLine(line);
        s_.status.showStatus(line, result.outcome == TestOutcome::Passed ? 0 : colours::Error, true);
    }
    // Units whose test ended are dropped. The timer stops once none remain.
    followed_ = std::move(still);
    if (followed_.empty())
        poll_.stop();
}

} // namespace brisa
