/*
 * Replaces devices that a plan lists but that no longer answer, using new devices found on the
 * DALI line. run() probes all 64 short addresses and splits them into missing planned addresses
 * and unplanned newcomers. It then has the gateway extend the network so that gear without a short
 * address gets one, and probes the silent addresses again. For each missing address, choose()
 * picks a newcomer with the user's help, and replace() moves the newcomer to the planned address,
 * writes the planned settings, reads them back and reads its identity. Every coroutine shares
 * cancelled_, which ends the run once set. Text goes to messages_, outcomes to results_, and the
 * address bookkeeping lives in newcomers_, used_, occupied_ and plannedAddresses_.
 */
#include "core/network/DeviceReplacement.h"

#include "core/dali/DaliFrames.h"
#include "core/network/NetworkModel.h"
#include "core/platform/Prompts.h"

#include <algorithm>
#include <tuple>

namespace brisa::network {

namespace {

using procedure::ask;
using procedure::Exchange;
namespace cmd = dali::cmd;

// extend() writes and polls these gateway register numbers and state values; StartExtension is
// written to begin, Stopped is written to abort, and Finished, Stopped and SharedAddress are
// recognised when read back.
constexpr int ExtensionRegister = 30;
constexpr int AddedRegister = 31;
constexpr int StartExtension = 2;
constexpr int Finished = 0;
constexpr int Stopped = 3;
constexpr int SharedAddress = 6;
constexpr Milliseconds PollInterval{500};

QString u(const char* text) { return QString::fromUtf8(text); }
// Formats a short address as "A<n>", e.g. 12 gives "A12".
QString a(int address) { return QStringLiteral("A%1").arg(address); }

QString typeName(int type)
{
    // A negative type, meaning not known, shows as "--".
    return type >= 0 ? QStringLiteral("%1").arg(type) : QStringLiteral("--");
}

// Replies after which a retry makes no sense; any other failure is asked again by probe() and
// query().
bool stopping(const DaliReply& reply)
{
    return reply.kind() == DaliReply::Kind::Cancelled || reply.kind() == DaliReply::Kind::BusFault
           || reply.kind() == DaliReply::Kind::NotSent;
}

} // namespace

// One record per present device. The 16-bit group mask is split into bytes, so groups 0x0103 give
// groupsLow 3 (groups 0 and 1) and groupsHigh 1 (group 8).
std::vector<profiles::ProfileRecord> planFromModel(const NetworkModel& model)
{
    std::vector<profiles::ProfileRecord> plan;
    for (int address = 0; address < AddressCount; ++address) {
        const DeviceEntry& d = model.device(address);
        if (!d.present)
            continue;
        profiles::ProfileRecord r;
        r.name = d.name;
        r.address = address;
        r.type = d.type;
        r.groupsLow = static_cast<int>(d.groups & 0xFFu);
        r.groupsHigh = static_cast<int>((d.groups >> 8) & 0xFFu);
        plan.push_back(r);
    }
    return plan;
}

// Retries are clamped to 1..10, so 0 still gives one attempt and 50 gives ten.
DeviceReplacement::DeviceReplacement(std::vector<profiles::ProfileRecord> plan, Prompts& prompts, int retries,
                                     std::optional<int> onlyAddress, bool confirmed)
    : plan_(std::move(plan)), prompts_(prompts), retries_(std::clamp(retries, 1, 10)), onlyAddress_(onlyAddress),
      confirmed_(confirmed)
{
}

// Filled by replace() for each address that got through writing and checking, whether the check
// passed or not.
std::optional<luminaires::GearIdentity> DeviceReplacement::identityAt(int address) const
{
    const auto it = identities_.find(address);
    if (it == identities_.end())
        return std::nullopt;
    return it->second;
}

bool DeviceReplacement::succeeded() const
{
    // An empty result list, as when nothing was missing, does not count as success, and a single
    // failed or cancelled replacement makes the whole run unsuccessful.
    return !results_.empty() && !cancelled_
           && std::all_of(results_.begin(), results_.end(), [](const ReplacementResult& r) { return r.replaced; });
}

void DeviceReplacement::say(const QString& text) { messages_ << text; }

void DeviceReplacement::sayEither(bool first, const char* ifFirst, const char* otherwise)
{
    say(QString::fromUtf8(first ? ifFirst : otherwise));
}

void DeviceReplacement::fail(int address, const QString& text)
{
    say(text);
    // Every failure is both said and recorded as a result with replaced = false.
    results_.push_back({address, false, text});
}

bool DeviceReplacement::askUser(const QString& question)
{
    return prompts_.askYesNo({question, u(texts::ReplaceCaption), PromptIcon::Question, true});
}

// ok becomes true once the device answered or gave a NoAnswer reply; both count as a definite
// result, and type takes whatever value the reply holds. Other failures are retried up to retries_
// times. A stopping reply ends at once with ok false, and so does running out of attempts.
procedure::Procedure DeviceReplacement::probe(int address, std::optional<int>& type, bool& ok)
{
    type.reset();
    ok = false;
    for (int i = 0; i < retries_; ++i) {
        // QUERY DEVICE TYPE is idempotent: a failed attempt is asked again as a whole.
        const DaliReply reply = co_await ask(Exchange::queryOnce(address, cmd::QueryDeviceType));
        if (reply.answered() || reply.kind() == DaliReply::Kind::NoAnswer) {
            type = reply.value();
            ok = true;
            co_return;
        }
        if (stopping(reply)) {
            // cancelled_ is only ever raised here, never cleared, so an earlier cancellation
            // survives a later bus fault.
            cancelled_ = cancelled_ || reply.kind() == DaliReply::Kind::Cancelled;
            co_return;
        }
    }
}

// Stops at the first address that could not be asked, with ok false. found gets only addresses
// that returned a type, and progress is reported after each address.
procedure::Procedure DeviceReplacement::probeAll(const std::vector<int>& addresses, std::map<int, int>& found, bool& ok)
{
    ok = true;
    int done = 0;
    for (const int address : addresses) {
        std::optional<int> type;
        bool asked = false;
        co_await probe(address, type, asked);
        if (!asked) {
            ok = false;
            co_return;
        }
        if (type)
            found[address] = *type;
        const procedure::Progress probed{++done, static_cast<int>(addresses.size()), u(texts::ReplaceProcess)};
        co_await procedure::report(probed);
    }
}

// Starts the extension and then polls the register every 500 ms, at most ExtensionPollLimit times.
// ok becomes true only when Finished is read, and added then holds the count read from
// AddedRegister.
procedure::Procedure DeviceReplacement::extend(std::optional<int>& added, bool& ok)
{
    ok = false;
    added.reset();
    const DaliReply started = co_await ask(Exchange::writeRegister(ExtensionRegister, StartExtension, false));
    if (started.failed()) {
        // This is an assignment, so a failure other than cancellation leaves cancelled_ false.
        cancelled_ = started.kind() == DaliReply::Kind::Cancelled;
        sayEither(cancelled_, "Замена отменена до расширения сети", "Расширение сети не запущено: шлюз не принял команду");
        co_return;
    }
    int failedPolls = 0;
    for (int poll = 0; poll < ExtensionPollLimit; ++poll) {
        const bool waited = co_await procedure::pauseFor(PollInterval);
        // A pause that does not complete is treated as cancellation.
        if (!waited) {
            cancelled_ = true;
            break;
        }
        const DaliReply state = co_await ask(Exchange::readRegister(ExtensionRegister));
        if (state.kind() == DaliReply::Kind::Cancelled) {
            cancelled_ = true;
            break;
        }
        if (!state.answered()) {
            // Only unanswered polls in a row are counted; any answer resets the count, so the
            // gateway must stay silent for retries_ polls before the extension is given up.
            if (++failedPolls >= retries_) {
                say(QStringLiteral("Расширение сети: шлюз не отвечает"));
                co_return;
            }
            continue;
        }
        failedPolls = 0;
        const int value = *state.value();
        if (value == SharedAddress) {
            say(QStringLiteral("Расширение сети отклонено: два устройства с одним коротким адресом"));
            co_return;
        }
        if (value == Stopped) {
            say(QStringLiteral("Расширение сети остановлено"));
            co_return;
        }
        // Any other value means the extension is still running, so polling goes on.
        if (value != Finished)
            continue;
        const DaliReply count = co_await ask(Exchange::readRegister(AddedRegister));
        // If the count is not answered, added stays empty while ok is still true; run() then
        // treats the count as unknown.
        added = count.value();
        ok = true;
        co_return;
    }
    // Reached either after a cancellation broke the loop or when the poll limit ran out.
    if (cancelled_) {
        // The gateway goes on by itself unless told to stop.
        co_await ask(Exchange::writeRegister(ExtensionRegister, Stopped, true));
        say(QStringLiteral("Замена отменена во время расширения сети"));
        co_return;
    }
    say(QStringLiteral("Расширение сети не закончилось"));
}

// The broadcast frame 0xFF00 | RecallMinLevel goes first and the newcomer's own frame second, so
// the newcomer ends at maximum. The address byte is (address << 1) | 1, e.g. address 5 gives 0x0B.
// ok is true when the group was not refused.
procedure::Procedure DeviceReplacement::locate(int address, bool& ok)
{
    // The newcomer goes to its maximum, every other device to its minimum.
    std::vector<std::uint16_t> frames{static_cast<std::uint16_t>(0xFF00 | cmd::RecallMinLevel),
                                      dali::ForwardFrame(static_cast<std::uint8_t>((address << 1) | 1), cmd::RecallMaxLevel)};
    const DaliReply sent = co_await ask(Exchange::group(std::move(frames)));
    if (sent.kind() == DaliReply::Kind::Cancelled)
        cancelled_ = true;
    ok = !sent.failed();
}

// chosen is left empty when nothing fits, the user declines or the run is cancelled, and every one
// of these except cancellation records a failed result for the planned address.
procedure::Procedure DeviceReplacement::choose(const profiles::ProfileRecord& planned, std::optional<std::size_t>& chosen)
{
    // Each local of this coroutine has a name of its own and no temporary is made conditionally:
    // GCC 12 mixes up same-named locals of different scopes in a coroutine frame.
    chosen.reset();
    // Only newcomers not yet taken by an earlier missing address are candidates.
    std::vector<std::size_t> candidates;
    for (std::size_t i = 0; i < newcomers_.size(); ++i)
        if (!used_[i])
            candidates.push_back(i);
    // Newcomers of the planned type first.
    const int plannedType = planned.type;
    const int plannedAddress = planned.address;
    // stable_sort keeps address order among equals, so with plannedType 6 and newcomers of types
    // 4, 6, 6 the order becomes the two type-6 newcomers, then the type-4 one.
    std::stable_sort(candidates.begin(), candidates.end(), [this, plannedType](std::size_t x, std::size_t y) {
        return (newcomers_[x].type == plannedType) > (newcomers_[y].type == plannedType);
    });
    if (candidates.empty()) {
        const QString notFound = QStringLiteral("%1 не заменено: новое устройство не найдено").arg(a(plannedAddress));
        fail(plannedAddress, notFound);
        co_return;
    }
    std::optional<std::size_t> picked;
    // One candidate for one missing device is picked without showing it. A type mismatch skips the
    // first question because the type question below asks anyway, and confirmed_ skips it for a
    // matching type.
    if (candidates.size() == 1 && missing_.size() == 1) {
        const std::size_t only = candidates.front();
        const Newcomer single = newcomers_[only];
        if (single.type != plannedType || confirmed_) {
            picked = only;
        } else {
            const QString question = QStringLiteral("%1 не отвечает. Найдено новое устройство %2 (тип %3).\nЗаменить им %1?")
                                         .arg(a(plannedAddress), a(single.address), typeName(single.type));
            if (askUser(question))
                picked = only;
        }
    } else {
        // Several candidates: each shows itself in turn and the user says which one it is.
        for (const std::size_t index : candidates) {
            const Newcomer shownOne = newcomers_[index];
            bool shown = false;
            co_await locate(shownOne.address, shown);
            // A cancellation during locate() ends the choice without recording a result; run()
            // then stops.
            if (cancelled_)
                co_return;
            const QString which = QStringLiteral("Новое устройство %1 (тип %2) включено на максимум, остальные на минимум.\n"
                                                 "Это замена для %3 (тип %4)?")
                                      .arg(a(shownOne.address), typeName(shownOne.type), a(plannedAddress),
                                           typeName(plannedType));
            const bool itIs = askUser(which);
            if (itIs) {
                // The first candidate the user accepts wins, and the rest are not shown.
                picked = index;
                break;
            }
        }
    }
    if (!picked) {
        const QString declined = QStringLiteral("%1 не заменено: отказ пользователя").arg(a(plannedAddress));
        fail(plannedAddress, declined);
        co_return;
    }
    const Newcomer chosenOne = newcomers_[*picked];
    // A newcomer of another device type: only the user's own answer lets it be written.
    if (chosenOne.type != plannedType) {
        // A refusal here fails the address before anything has been sent to the newcomer.
        const QString typeQuestion = QStringLiteral("Тип нового устройства %1 (%2) отличается от типа %3 (%4).\n"
                                                    "Все равно записать в него настройки %3?")
                                         .arg(a(chosenOne.address), typeName(chosenOne.type), a(plannedAddress),
                                              typeName(plannedType));
        if (!askUser(typeQuestion)) {
            const QString refused = QStringLiteral("%1 не заменено: тип нового устройства %2 (%3) отличается от "
                                                   "планового (%4); ничего не записано")
                                        .arg(a(plannedAddress), a(chosenOne.address), typeName(chosenOne.type),
                                             typeName(plannedType));
            fail(plannedAddress, refused);
            co_return;
        }
    }
    chosen = picked;
}

procedure::Procedure DeviceReplacement::run()
{
    // Each local of this coroutine has a name of its own and no temporary is made conditionally:
    // GCC 12 mixes up same-named locals of different scopes in a coroutine frame.
    messages_.clear();
    results_.clear();
    missing_.clear();
    newcomers_.clear();
    identities_.clear();
    occupied_.clear();
    cancelled_ = false;

    // 1. What answers now.
    std::vector<int> everyAddress;
    for (int each = 0; each < AddressCount; ++each)
        everyAddress.push_back(each);
    std::map<int, int> present;
    bool lineRead = false;
    co_await probeAll(everyAddress, present, lineRead);
    // lineRead is false either because of a cancellation or because some address could not be
    // asked at all.
    if (!lineRead) {
        sayEither(cancelled_, "Замена отменена", "Линия не прочитана: замена не начата");
        co_return;
    }
    // Planned records are keyed by address; records outside 0..63 are ignored, and a later record
    // with the same address replaces an earlier one.
    std::map<int, const profiles::ProfileRecord*> planned;
    for (const auto& record : plan_)
        if (record.address >= 0 && record.address < AddressCount)
            planned[record.address] = &record;
    if (onlyAddress_ && !planned.count(*onlyAddress_)) {
        say(QStringLiteral("%1: в плане нет такого устройства").arg(a(*onlyAddress_)));
        co_return;
    }
    // Because the map is ordered, missing_ comes out in ascending address order; with
    // onlyAddress_, it holds at most that one address.
    for (const auto& plannedEntry : planned) {
        if (onlyAddress_ && plannedEntry.first != *onlyAddress_)
            continue;
        if (!present.count(plannedEntry.first))
            missing_.push_back(plannedEntry.first);
    }
    // Newcomers that already answer have an address of their own, so they are marked as not
    // unaddressed.
    for (const auto& presentEntry : present)
        if (!planned.count(presentEntry.first))
            newcomers_.push_back({presentEntry.first, presentEntry.second, false});
    if (missing_.empty()) {
        if (onlyAddress_)
            say(QStringLiteral("%1 отвечает: заменять нечего").arg(a(*onlyAddress_)));
        else
            say(QStringLiteral("Все устройства плана отвечают: заменять нечего"));
        co_return;
    }

    // 2. Gear without a short address gets one.
    std::optional<int> added;
    bool extended = false;
    co_await extend(added, extended);
    if (!extended)
        co_return;
    // The extension runs whenever something is missing. An unknown count (value_or(1)) still leads
    // to a second probe, and only a reported 0 skips it.
    if (added.value_or(1) > 0) {
        // Only addresses silent in step 1 are probed again, since they are where the extension can
        // have put gear.
        std::vector<int> silentBefore;
        for (int candidate = 0; candidate < AddressCount; ++candidate)
            if (!present.count(candidate))
                silentBefore.push_back(candidate);
        std::map<int, int> now;
        bool readAgain = false;
        co_await probeAll(silentBefore, now, readAgain);
        if (!readAgain) {
            sayEither(cancelled_, "Замена отменена", "Линия не прочитана после расширения сети");
            co_return;
        }
        for (const auto& nowEntry : now) {
            // A device now answering at a missing planned address becomes a newcomer, while one at
            // a planned address outside onlyAddress_'s scope does not; both kinds of newly found
            // devices are marked unaddressed.
            const bool plannedAndAnswering = planned.count(nowEntry.first)
                                             && std::find(missing_.begin(), missing_.end(), nowEntry.first) == missing_.end();
            if (!plannedAndAnswering)
                newcomers_.push_back({nowEntry.first, nowEntry.second, true});
        }
    }
    // used_ runs parallel to newcomers_ by index.
    used_.assign(newcomers_.size(), false);
    // occupied_ collects every address in use, and plannedAddresses_ keeps replace() from moving a
    // newcomer aside onto an address the plan needs.
    for (const auto& presentAgain : present)
        occupied_.insert(presentAgain.first);
    for (const Newcomer& newcomer : newcomers_)
        occupied_.insert(newcomer.address);
    plannedAddresses_.clear();
    for (const auto& plannedAgain : planned)
        plannedAddresses_.insert(plannedAgain.first);

    // 3..5. Each missing device in address order.
    for (const int missingAddress : missing_) {
        // at() cannot throw here because missing_ was built only from keys of planned.
        const profiles::ProfileRecord& record = *planned.at(missingAddress);
        std::optional<std::size_t> chosen;
        co_await choose(record, chosen);
        if (cancelled_)
            break;
        // An address with no chosen newcomer already has its failure recorded, and the loop goes
        // on to the next.
        if (!chosen)
            continue;
        used_[*chosen] = true;
        co_await replace(record, static_cast<int>(*chosen));
        if (cancelled_)
            break;
    }
    if (cancelled_) {
        say(QStringLiteral("Замена отменена"));
        co_return;
    }
    // A newcomer that had no short address and was not taken gets none again, so that the line
    // is as before and a later run finds the same devices missing.
    for (std::size_t left = 0; left < newcomers_.size(); ++left) {
        if (used_[left] || !newcomers_[left].unaddressed)
            continue;
        const int leftAddress = newcomers_[left].address;
        // Storing 0xFF as the short address removes it from the device.
        const DaliReply released = co_await ask(Exchange::storeValue(leftAddress, cmd::StoreDtrAsShortAddress, 0xFF));
        const QString releasedText =
            QStringLiteral("Новое устройство %1 не использовано: короткий адрес снят").arg(a(leftAddress));
        const QString keptText = QStringLiteral("Новое устройство %1 не использовано; снять его короткий адрес не "
                                                "удалось (%2)")
                                     .arg(a(leftAddress), describeReply(released));
        say(released.failed() ? keptText : releasedText);
    }
}

procedure::Procedure DeviceReplacement::replace(const profiles::ProfileRecord& planned, int newcomerIndex)
{
    const Newcomer n = newcomers_[static_cast<std::size_t>(newcomerIndex)];
    const int address = planned.address;
    bool ok = false;
    // When the extension already put the chosen newcomer on the planned address, no move is
    // needed.
    if (n.address != address) {
        // Another newcomer that the extension put on this address moves aside first, so that
        // two devices never share it.
        for (std::size_t j = 0; j < newcomers_.size(); ++j) {
            if (static_cast<int>(j) == newcomerIndex || newcomers_[j].address != address)
                continue;
            int aside = 0;
            // aside is the lowest address that is neither occupied nor planned; with occupied
            // {0,1,2} and planned {3}, it is 4.
            while (aside < AddressCount && (occupied_.count(aside) || plannedAddresses_.count(aside)))
                ++aside;
            if (aside < AddressCount)
                co_await moveAddress(address, aside, newcomers_[j].type, ok);
            if (cancelled_)
                co_return;
            if (aside >= AddressCount || !ok) {
                fail(address, QStringLiteral("%1 не заменено: другое новое устройство занимает %1 и не переведено на "
                                             "свободный адрес")
                                  .arg(a(address)));
                co_return;
            }
            // The bookkeeping follows the move, so later searches for an aside address and later
            // replacements see where the moved newcomer now is.
            occupied_.insert(aside);
            occupied_.erase(address);
            newcomers_[j].address = aside;
        }
        // Reached with ok false only when no other newcomer sat on the planned address, or true
        // when one was moved aside; moveAddress() resets it either way.
        co_await moveAddress(n.address, address, n.type, ok);
        if (cancelled_) {
            fail(address, QStringLiteral("%1: замена отменена при смене адреса %2").arg(a(address), a(n.address)));
            co_return;
        }
        // On success, the chosen newcomer's entry and occupied_ now show it at the planned
        // address.
        if (ok) {
            occupied_.erase(n.address);
            occupied_.insert(address);
            newcomers_[static_cast<std::size_t>(newcomerIndex)].address = address;
        }
        if (!ok) {
            fail(address, QStringLiteral("%1 не заменено: новое устройство не отвечает по адресу %1 после смены адреса "
                                         "%2; настройки не записаны")
                              .arg(a(address), a(n.address)));
            co_return;
        }
    }
    const procedure::Progress writing{1, 3, QStringLiteral("%1: запись настроек").arg(a(address))};
    co_await procedure::report(writing);
    co_await writePlanned(planned, ok);
    // A failure from here on leaves the device at its new address, which the message says.
    if (!ok) {
        QString why = QStringLiteral("%1: настройки не записаны (шлюз не принял кадры); адрес уже изменен").arg(a(address));
        if (cancelled_)
            why = QStringLiteral("%1: замена отменена при записи настроек; адрес уже изменен").arg(a(address));
        fail(address, why);
        co_return;
    }
    const procedure::Progress checking{2, 3, QStringLiteral("%1: проверка").arg(a(address))};
    co_await procedure::report(checking);
    QStringList differences, unanswered;
    co_await readBack(planned, differences, unanswered, ok);
    if (cancelled_) {
        fail(address, QStringLiteral("%1: замена отменена при проверке; настройки записаны, не проверены").arg(a(address)));
        co_return;
    }
    // The identity is read and stored even when the check found differences, so the message can
    // give the serial number.
    luminaires::GearIdentity identity;
    co_await luminaires::readGearIdentity(address, retries_, identity);
    identities_[address] = identity;
    const QString serial = luminaires::serialText(identity);
    if (!differences.isEmpty() || !unanswered.isEmpty()) {
        QStringList parts;
        if (!differences.isEmpty())
            parts << QStringLiteral("прочитано иначе: %1").arg(differences.join(QStringLiteral(", ")));
        if (!unanswered.isEmpty())
            parts << QStringLiteral("не ответило: %1").arg(unanswered.join(QStringLiteral(", ")));
        fail(address, QStringLiteral("%1: новое устройство, серийный номер %2, настройки записаны, но проверка не прошла: %3")
                          .arg(a(address), serial, parts.join(QStringLiteral("; "))));
        co_return;
    }
    const QString text =
        QStringLiteral("%1 заменено: новое устройство, серийный номер %2, настройки записаны и проверены").arg(a(address), serial);
    say(text);
    // Only this path records replaced = true.
    results_.push_back({address, true, text});
}

// ok becomes true only when the store was accepted, the device answers at `to` with the expected
// type, and `from` no longer answers. The stored value is (to << 1) | 1, so to = 7 stores 15.
procedure::Procedure DeviceReplacement::moveAddress(int from, int to, int type, bool& ok)
{
    ok = false;
    // DTR0 and the pair go as one group: re-sent only together.
    const DaliReply stored =
        co_await ask(Exchange::storeValue(from, cmd::StoreDtrAsShortAddress, (to << 1) | 1));
    if (stored.kind() == DaliReply::Kind::Cancelled) {
        cancelled_ = true;
        co_return;
    }
    if (stored.failed())
        co_return;
    std::optional<int> there;
    bool asked = false;
    co_await probe(to, there, asked);
    if (!asked || !there || *there != type)
        co_return;
    std::optional<int> left;
    // asked is reused; ok needs this second probe to have been asked and to have found nothing at
    // `from`.
    co_await probe(from, left, asked);
    ok = asked && !left;
}

// Negative values in the record are skipped, and the write stops at the first failed reply with ok
// false, so settings written before that point stay on the device.
procedure::Procedure DeviceReplacement::writePlanned(const profiles::ProfileRecord& r, bool& ok)
{
    ok = false;
    const int address = r.address;
    const std::pair<int, int> values[] = {{cmd::StoreDtrAsFadeTime, r.fadeTime},
                                          {cmd::StoreDtrAsFadeRate, r.fadeRate},
                                          {cmd::StoreDtrAsMinLevel, r.minLevel},
                                          {cmd::StoreDtrAsMaxLevel, r.maxLevel},
                                          {cmd::StoreDtrAsSystemFailureLevel, r.systemFailureLevel},
                                          {cmd::StoreDtrAsPowerOnLevel, r.powerOnLevel}};
    for (const auto& [command, value] : values) {
        if (value < 0)
            continue;
        const DaliReply reply = co_await ask(Exchange::storeValue(address, command, value));
        // A cancelled reply is also failed(), so it both raises cancelled_ and ends the write.
        if (reply.kind() == DaliReply::Kind::Cancelled)
            cancelled_ = true;
        if (reply.failed())
            co_return;
    }
    const int halves[2] = {r.groupsLow, r.groupsHigh};
    for (int half = 0; half < 2; ++half) {
        if (halves[half] < 0)
            continue;
        // Each present half is written bit by bit, with an add for members and a remove for the
        // rest; groupsLow = 5 adds groups 0 and 2 and removes 1 and 3..7.
        for (int bit = 0; bit < 8; ++bit) {
            const int group = half * 8 + bit;
            const bool member = (halves[half] >> bit) & 1;
            const DaliReply reply =
                co_await ask(Exchange::config(address, (member ? cmd::AddToGroup0 : cmd::RemoveFromGroup0) + group));
            if (reply.kind() == DaliReply::Kind::Cancelled)
                cancelled_ = true;
            if (reply.failed())
                co_return;
        }
    }
    for (int scene = 0; scene < profiles::SceneCount; ++scene) {
        const int level = r.scenes[static_cast<std::size_t>(scene)];
        if (level < 0)
            continue;
        const DaliReply reply = co_await ask(Exchange::storeValue(address, cmd::StoreDtrAsScene0 + scene, level));
        if (reply.kind() == DaliReply::Kind::Cancelled)
            cancelled_ = true;
        if (reply.failed())
            co_return;
    }
    ok = true;
}

// Unlike probe(), ok stays true when every attempt failed without a stopping reply; into is then
// empty, and readBack() lists the value as unanswered. ok is false only after a stopping reply.
procedure::Procedure DeviceReplacement::query(int address, int command, std::optional<int>& into, bool& ok)
{
    into.reset();
    ok = true;
    for (int i = 0; i < retries_; ++i) {
        const DaliReply reply = co_await ask(Exchange::queryOnce(address, command));
        if (!reply.failed()) {
            into = reply.value();
            co_return;
        }
        if (stopping(reply)) {
            cancelled_ = cancelled_ || reply.kind() == DaliReply::Kind::Cancelled;
            ok = false;
            co_return;
        }
    }
}

procedure::Procedure DeviceReplacement::readBack(const profiles::ProfileRecord& r, QStringList& differences,
                                                 QStringList& unanswered, bool& ok)
{
    const int address = r.address;
    // A missing value goes to unanswered and a different one to differences, e.g. "Min 10 вместо
    // 20" when 20 was wanted and 10 read.
    const auto compare = [&](const QString& name, int wanted, const std::optional<int>& found) {
        if (!found)
            unanswered << name;
        else if (*found != wanted)
            differences << QStringLiteral("%1 %2 вместо %3").arg(name).arg(*found).arg(wanted);
    };
    std::optional<int> v;
    // One query gives both values: fade time in the high nibble and fade rate in the low one, so
    // 0x73 gives time 7 and rate 3.
    if (r.fadeTime >= 0 || r.fadeRate >= 0) {
        co_await query(address, cmd::QueryFadeTimeRate, v, ok);
        if (!ok)
            co_return;
        if (r.fadeTime >= 0)
            compare(QStringLiteral("Fade_time"), r.fadeTime, v ? std::optional<int>((*v >> 4) & 0x0F) : std::nullopt);
        if (r.fadeRate >= 0)
            compare(QStringLiteral("Fade_rate"), r.fadeRate, v ? std::optional<int>(*v & 0x0F) : std::nullopt);
    }
    const std::tuple<int, int, const char*> levels[] = {{cmd::QueryMinLevel, r.minLevel, "Min"},
                                                        {cmd::QueryMaxLevel, r.maxLevel, "Max"},
                                                        {cmd::QuerySystemFailureLevel, r.systemFailureLevel, "Sys_failure"},
                                                        {cmd::QueryPowerOnLevel, r.powerOnLevel, "Power_on"}};
    for (const auto& [command, wanted, name] : levels) {
        if (wanted < 0)
            continue;
        co_await query(address, command, v, ok);
        if (!ok)
            co_return;
        compare(QString::fromLatin1(name), wanted, v);
    }
    const std::tuple<int, int, int> halves[] = {{cmd::QueryGroups0To7, r.groupsLow, 0}, {cmd::QueryGroups8To15, r.groupsHigh, 8}};
    for (const auto& [groupQuery, groupsWanted, first] : halves) {
        if (groupsWanted < 0)
            continue;
        co_await query(address, groupQuery, v, ok);
        if (!ok)
            co_return;
        // A half that does not answer is listed once as a range, e.g. "G8-G15".
        if (!v) {
            unanswered << QStringLiteral("G%1-G%2").arg(first).arg(first + 7);
            continue;
        }
        // Each group bit that differs is listed on its own, with the value read first and the
        // wanted value second.
        for (int bit = 0; bit < 8; ++bit)
            if (((*v >> bit) & 1) != ((groupsWanted >> bit) & 1))
                differences << QStringLiteral("G%1 %2 вместо %3").arg(first + bit).arg((*v >> bit) & 1).arg((groupsWanted >> bit) & 1);
    }
    // Scenes follow the same rule: only levels of 0 or more in the plan are read back and
    // compared.
    for (int sceneRead = 0; sceneRead < profiles::SceneCount; ++sceneRead) {
        const int sceneWanted = r.scenes[static_cast<std::size_t>(sceneRead)];
        if (sceneWanted < 0)
            continue;
        co_await query(address, cmd::QuerySceneLevel0 + sceneRead, v, ok);
        if (!ok)
            co_return;
        compare(QStringLiteral("Scene %1").arg(sceneRead), sceneWanted, v);
    }
}

} // namespace brisa::network
