#include "core/dali/DaliChannel.h"

#include "core/dali/FrameFacts.h"

#include "core/link/RegisterAccess.h"
#include "core/platform/Prompts.h"

#include <algorithm>

namespace brisa {

namespace {

bool validAddress(int address) { return address >= 0 && address <= dali::MaxShortAddress; }
bool validGroup(int group) { return group >= 0 && group <= dali::MaxGroup; }
bool validByte(int value) { return value >= 0 && value <= 255; }

const char* const NoAnswerText = "Устройство DALI не ответило";

// READ MEMORY LOCATION to a short address taken modulo 128 (the command's address byte form).
std::uint16_t readMemoryFrame(int address)
{
    const int a = ((address % 128) + 128) % 128;
    return dali::ForwardFrame(static_cast<std::uint8_t>((a << 1) | 1), dali::cmd::ReadMemoryLocation);
}

} // namespace

DaliChannel::DaliChannel(RegisterAccess& registers, Prompts& prompts, OfflineStore& offlineStore,
                         RetryCount retryCount)
    : registers_(registers)
    , prompts_(prompts)
    , store_(&offlineStore)
    , retryCount_(std::move(retryCount))
    , flags_(ownFlags_)
{
}

DaliChannel::DaliChannel(RegisterAccess& registers, Prompts& prompts, OfflineStore& offlineStore,
                         RetryCount retryCount, ChannelFlags& flags)
    : registers_(registers)
    , prompts_(prompts)
    , store_(&offlineStore)
    , retryCount_(std::move(retryCount))
    , flags_(flags)
{
}

DaliChannel::Route DaliChannel::route() const
{
    switch (registers_.mode()) {
    case ConnectionMode::Tcp:
    case ConnectionMode::Rtu:
    case ConnectionMode::Usb:
        return Route::Gateway;
    case ConnectionMode::Editor:
        return Route::Editor;
    case ConnectionMode::None:
    default:
        return Route::NoConnection;
    }
}

int DaliChannel::retries() const
{
    const int n = retryCount_ ? retryCount_() : 3;
    return std::clamp(n, 1, 10);
}

std::optional<bool> DaliChannel::readBusFault()
{
    const auto value = registers_.tryReadRegister(BusFaultRegister);
    if (!value)
        return std::nullopt;
    const bool fault = *value != 0;
    flags_.busFault.store(fault);
    return fault;
}

bool DaliChannel::RefreshBusFault()
{
    if (route() != Route::Gateway)
        return busFault();
    // A failed read leaves the flag as it was; mayWriteFrames() does not send after it.
    readBusFault();
    return busFault();
}

DaliReply DaliChannel::CheckBusAfterFrames()
{
    switch (route()) {
    case Route::Editor:
        return DaliReply::sent();
    case Route::NoConnection:
        return DaliReply::of(DaliReply::Kind::NotSent);
    case Route::Gateway:
        break;
    }
    const auto fault = readBusFault();
    if (!fault)
        return DaliReply::of(DaliReply::Kind::LinkFailure);
    return *fault ? DaliReply::of(DaliReply::Kind::BusFault) : DaliReply::sent();
}

std::optional<DaliReply> DaliChannel::mayWriteFrames()
{
    switch (route()) {
    case Route::Editor:
    case Route::NoConnection:
        return DaliReply::of(DaliReply::Kind::NotSent);
    case Route::Gateway:
        break;
    }
    // Without a valid read of register 29 nothing is known about the bus (and the link is
    // failing anyway): a failed read is not taken for "no fault".
    const auto fault = readBusFault();
    if (!fault)
        return DaliReply::of(DaliReply::Kind::LinkFailure);
    if (*fault)
        return DaliReply::of(DaliReply::Kind::BusFault);
    return std::nullopt;
}

void DaliChannel::setFastReplyPoll(Clock& clock, std::function<bool()> enabled)
{
    fastReplyPoll_.emplace(clock);
    fastReplyPollOn_ = std::move(enabled);
    clock_ = &clock;
}

bool DaliChannel::fastPoll() const
{
    return fastReplyPoll_ && fastReplyPollOn_ && fastReplyPollOn_();
}

bool DaliChannel::writeFrame(std::uint16_t frame, bool single)
{
    lastFrame_ = frame;
    bool taken = false;
    if (!fastPoll()) {
        taken = (single ? registers_.writeRegisterSingle(ForwardFrameRegister, frame, true, true)
                        : registers_.writeRegister(ForwardFrameRegister, frame, true))
                == 1;
    } else {
        fastReplyPoll_->settle([this] { return registers_.tryReadRegisterUnpaced(ReplyStateRegister); });
        taken = (single ? registers_.writeRegisterSingle(ForwardFrameRegister, frame, true, false)
                        : registers_.writeRegisterUnpaced(ForwardFrameRegister, frame, true))
                == 1;
        if (taken)
            fastReplyPoll_->wrote();
    }
    if (taken)
        ++unsettledFrames_;
    return taken;
}

std::optional<std::uint16_t> DaliChannel::lookAtReplyState()
{
    const auto state = fastPoll()
                           ? fastReplyPoll_->look([this] { return registers_.tryReadRegisterUnpaced(ReplyStateRegister); })
                           : registers_.tryReadRegister(ReplyStateRegister);
    if (state && *state != StillSending)
        unsettledFrames_ = 0;
    return state;
}

DaliReply DaliChannel::CheckReplyOnce()
{
    // A frame still queued or on the bus (2) is looked at again; the link waits 25 ms before
    // every read of register 24, so the looks are spread over a few DALI transactions. Past the
    // bound the gateway is busy: that is no answer of the device.
    const int bound = BusyLookBound + LooksPerQueuedFrame * backlog_;
    for (int look = 0; look < bound; ++look) {
        const auto state = lookAtReplyState();
        if (!state)
            return DaliReply::of(DaliReply::Kind::LinkFailure);
        if (*state == StillSending)
            continue;
        if (*state == CollidedAnswers)
            return DaliReply::of(DaliReply::Kind::Collision);
        if (*state != AnswerReady)
            return DaliReply::of(DaliReply::Kind::NoAnswer);
        const auto answer = registers_.tryReadRegister(AnswerRegister);
        if (!answer) // the answer is there but could not be read: nothing is known, never 0
            return DaliReply::of(DaliReply::Kind::LinkFailure);
        return DaliReply::answer(static_cast<std::uint8_t>(*answer & 0xFF));
    }
    return DaliReply::of(DaliReply::Kind::GatewayBusy);
}

DaliReply DaliChannel::WaitReplyWithResend()
{
    const int n = retries();
    bool linkFailed = false;
    // Looks that find the gateway still sending: the query has not had its turn on the bus, so
    // they are not unanswered polls, and the query is not re-sent behind itself.
    int busyLooks = BusyLookBound + LooksPerQueuedFrame * backlog_;
    for (int pass = 0; pass < n; ++pass) {
        for (int poll = 0; poll < n; ++poll) {
            const auto state = lookAtReplyState();
            if (!state) {
                linkFailed = true;
                continue;
            }
            if (*state == StillSending) {
                if (busyLooks-- <= 0)
                    return DaliReply::of(DaliReply::Kind::GatewayBusy);
                --poll;
                continue;
            }
            if (*state == CollidedAnswers)
                return DaliReply::of(DaliReply::Kind::Collision);
            if (*state != AnswerReady)
                continue;
            // A failed read of the answer is an unanswered poll: the next poll or re-send runs.
            if (const auto answer = registers_.tryReadRegister(AnswerRegister))
                return DaliReply::answer(static_cast<std::uint8_t>(*answer & 0xFF));
            linkFailed = true;
        }
        // A failed re-send is reported by the link; the next pass simply finds no answer.
        if (!writeFrame(lastFrame_))
            linkFailed = true;
    }
    if (noAnswerMessage_)
        prompts_.message(QString::fromUtf8(NoAnswerText));
    return DaliReply::of(linkFailed ? DaliReply::Kind::LinkFailure : DaliReply::Kind::NoAnswer);
}

bool DaliChannel::WriteFrameDirect(std::uint16_t frame)
{
    backlog_ = unsettledFrames_;
    return writeFrame(frame);
}

RegisterAccess::CopyWrite DaliChannel::writeCopy(std::uint16_t frame, bool second)
{
    lastFrame_ = frame;
    const std::optional<Milliseconds> before = clock_ ? std::optional<Milliseconds>(clock_->now()) : std::nullopt;
    RegisterAccess::CopyWrite copy;
    if (!fastPoll()) {
        copy = registers_.writeRegisterCopy(ForwardFrameRegister, frame, true);
    } else {
        // Nothing goes between the two copies: the second follows the first's echo at once.
        if (!second)
            fastReplyPoll_->settle([this] { return registers_.tryReadRegisterUnpaced(ReplyStateRegister); });
        copy = registers_.writeRegisterCopy(ForwardFrameRegister, frame, false);
        if (copy.outcome == RegisterAccess::CopyWrite::Outcome::Echoed)
            fastReplyPoll_->wrote();
    }
    if (copy.outcome == RegisterAccess::CopyWrite::Outcome::Echoed) {
        ++unsettledFrames_;
        // An access that does not know when the gateway took the frame: somewhere between the
        // start of the write and its confirmation.
        if (before && (!copy.earliest || !copy.latest)) {
            copy.earliest = before;
            copy.latest = clock_->now();
        }
    }
    return copy;
}

DaliChannel::PairFate DaliChannel::judgePair(const RegisterAccess::CopyWrite& first, const RegisterAccess::CopyWrite& second)
{
    using Outcome = RegisterAccess::CopyWrite::Outcome;
    if (second.outcome == Outcome::Refused)
        return PairFate::Lost; // only the first copy reached the bus: no device takes it alone
    if (second.outcome == Outcome::Unknown)
        return PairFate::InDoubt;
    if (!first.earliest || !first.latest || !second.earliest || !second.latest)
        return PairFate::Taken; // not timed: the link confirmed both copies
    // The gateway took each copy somewhere in its span; the starts on the bus are at most this far
    // apart (the time each frame waits for the bus after the one before is the same for both).
    const Milliseconds span = *second.latest - *first.earliest;
    if (span <= PairLimit)
        return PairFate::Taken;
    return PairFate::InDoubt;
}

DaliReply DaliChannel::writeFrames(const std::vector<std::uint16_t>& frames, Group group)
{
    // Each frame only after the one before was taken: a command sent after a lost DTR would
    // act on whatever the DTR held before. A frame that is not idempotent gets one attempt; in a
    // repeatable group the whole group goes again, otherwise nothing more is sent. The two copies
    // of a pair go as close together as the link allows, each confirmed by its echo.
    using Outcome = RegisterAccess::CopyWrite::Outcome;
    backlog_ = unsettledFrames_;
    const int attempts = group == Group::Repeat ? retries() : 1;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        PairFate fate = PairFate::Taken;
        bool timing = false; // the doubt is the pair's timing, not a lost echo
        RegisterAccess::CopyWrite firstCopy;
        for (std::size_t i = 0; i < frames.size() && fate == PairFate::Taken; ++i) {
            const std::uint16_t frame = frames[i];
            const bool secondCopy = i > 0 && frames[i - 1] == frame;
            const bool firstOfPair = !secondCopy && i + 1 < frames.size() && frames[i + 1] == frame;
            if (firstOfPair) {
                // The slow pair said is that of the last pair sent (a read-back query after it
                // keeps it, so that the caller can still say why the pair was in doubt).
                slowPair_.reset();
                firstCopy = writeCopy(frame, false);
                // Without the first copy's echo the second is not sent: no device takes a lone copy.
                if (firstCopy.outcome != Outcome::Echoed)
                    fate = PairFate::Lost;
                continue;
            }
            if (secondCopy) {
                const RegisterAccess::CopyWrite second = writeCopy(frame, true);
                fate = judgePair(firstCopy, second);
                timing = fate == PairFate::InDoubt && second.outcome == Outcome::Echoed;
                if (timing) {
                    const Milliseconds span = *second.latest - *firstCopy.earliest;
                    const Milliseconds rt1 = firstCopy.roundTrip.value_or(*firstCopy.latest - *firstCopy.earliest);
                    const Milliseconds rt2 = second.roundTrip.value_or(*second.latest - *second.earliest);
                    // What the span holds beside the two round trips (the pause between the
                    // copies, less the serial frames' own time): the round trip that fits is
                    // what is left of the limit, shared by the two writes.
                    const Milliseconds overhead = span - rt1 - rt2;
                    const Milliseconds limit = std::max(Milliseconds(0), (PairLimit - overhead) / 2);
                    slowPair_ = SlowPair{std::max(rt1, rt2), limit};
                }
                if (fate == PairFate::Taken && !registers_.confirmCopies(ForwardFrameRegister, frame))
                    fate = PairFate::Lost;
                continue;
            }
            const bool single = group == Group::Repeat || !dali::frameIsIdempotent(frame);
            if (!writeFrame(frame, single))
                fate = PairFate::Lost;
        }
        if (fate == PairFate::Taken)
            return DaliReply::sent();
        if (fate == PairFate::InDoubt && (timing || attempt + 1 == attempts)) {
            // A link too slow for pairs stays too slow: sending the pair again changes nothing.
            // What the devices made of it is read back by the caller.
            if (slowPair_ && status_)
                status_->showStatus(slowLinkText(*slowPair_), colours::Error);
            return DaliReply::of(DaliReply::Kind::PairInDoubt);
        }
        if (registers_.mode() != ConnectionMode::Tcp && registers_.mode() != ConnectionMode::Rtu
            && registers_.mode() != ConnectionMode::Usb)
            break; // the connection is gone
    }
    return DaliReply::of(DaliReply::Kind::LinkFailure);
}

QString DaliChannel::slowLinkText(const SlowPair& pair)
{
    return QStringLiteral("Связь со шлюзом слишком медленная для команд настройки: %1 мс на обмен, нужно не больше %2 мс")
        .arg(pair.roundTrip.count())
        .arg(pair.limit.count());
}

DaliReply DaliChannel::sendFrames(const std::vector<std::uint16_t>& frames, Group group)
{
    if (const auto refused = mayWriteFrames())
        return *refused;
    return writeFrames(frames, group);
}

bool DaliChannel::storedOffline(int address, int command, int value)
{
    if (route() != Route::Editor)
        return false;
    store_->storeSetting(address, command, value);
    return true;
}

DaliReply DaliChannel::askGateway(const std::function<std::optional<int>()>& editorAnswer, const std::vector<std::uint16_t>& frames,
                                  Reply reply, Group group)
{
    switch (route()) {
    case Route::Editor: {
        const std::optional<int> answer = editorAnswer ? editorAnswer() : std::nullopt;
        return answer && *answer >= 0 && *answer <= 255 ? DaliReply::answer(static_cast<std::uint8_t>(*answer))
                                                        : DaliReply::of(DaliReply::Kind::NoAnswer);
    }
    case Route::NoConnection:
        return DaliReply::of(DaliReply::Kind::NotSent);
    case Route::Gateway:
        break;
    }
    if (const auto refused = mayWriteFrames())
        return *refused;
    // A frame the gateway did not take gets no answer; polling would only find an old one.
    const DaliReply written = writeFrames(frames, group);
    if (written.failed())
        return written;
    return reply == Reply::WithResend ? WaitReplyWithResend() : CheckReplyOnce();
}

DaliReply DaliChannel::query(int address, int command, Reply reply)
{
    if (!validAddress(address) || !validByte(command))
        return DaliReply::of(DaliReply::Kind::NotSent);
    return askGateway([&] { return store_->storeQuery(address, command); },
                      {dali::CommandToAddress(address, command)}, reply);
}

DaliReply DaliChannel::QueryWithRetry(int address, int command) { return query(address, command, Reply::WithResend); }

DaliReply DaliChannel::QueryOnce(int address, int command) { return query(address, command, Reply::Once); }

DaliReply DaliChannel::QueryDtrContent(int address, int which)
{
    static constexpr int commands[] = {dali::cmd::QueryContentDtr0, dali::cmd::QueryContentDtr1,
                                       dali::cmd::QueryContentDtr2};
    if (!validAddress(address) || which < 0 || which > 2)
        return DaliReply::of(DaliReply::Kind::NotSent);
    return askGateway({}, {dali::CommandToAddress(address, commands[which])}, Reply::Once);
}

DaliReply DaliChannel::SetDtr(int which, int value)
{
    static constexpr std::uint8_t addressBytes[] = {dali::Dtr0AddressByte, dali::Dtr1AddressByte,
                                                    dali::Dtr2AddressByte};
    if (which < 0 || which > 2 || !validByte(value))
        return DaliReply::of(DaliReply::Kind::NotSent);
    return sendFrames({dali::ForwardFrame(addressBytes[which], static_cast<std::uint8_t>(value))});
}

DaliReply DaliChannel::StoreValue(int address, int command, int value)
{
    if (!validAddress(address) || !validByte(command) || !validByte(value))
        return DaliReply::of(DaliReply::Kind::NotSent);
    if (storedOffline(address, command, value))
        return DaliReply::sent();
    const std::uint16_t frame = dali::CommandToAddress(address, command);
    return sendFrames({dali::SetDtr0Frame(value), frame, frame}, Group::Repeat);
}

DaliReply DaliChannel::StoreGroupValue(int group, int command, int value)
{
    if (!validGroup(group) || !validByte(command) || !validByte(value))
        return DaliReply::of(DaliReply::Kind::NotSent);
    const std::uint16_t frame = dali::CommandToGroup(group, command);
    return sendFrames({dali::SetDtr0Frame(value), frame, frame}, Group::Repeat);
}

DaliReply DaliChannel::DirectArcPower(int address, int level)
{
    if (!validAddress(address) || !validByte(level))
        return DaliReply::of(DaliReply::Kind::NotSent);
    return sendFrames({dali::DirectArcPowerToAddress(address, level)});
}

DaliReply DaliChannel::DirectArcPowerGroup(int group, int level)
{
    if (!validGroup(group) || !validByte(level))
        return DaliReply::of(DaliReply::Kind::NotSent);
    return sendFrames({dali::DirectArcPowerToGroup(group, level)});
}

DaliReply DaliChannel::ReadMemory(int address, int bank, int location)
{
    memoryCursor_.reset();
    const int a = ((address % 128) + 128) % 128;
    // An unknown address (255: "no address") would become the broadcast address byte.
    if (!validByte(bank) || !validByte(location) || !validAddress(a))
        return DaliReply::of(DaliReply::Kind::NotSent);
    const std::vector<std::uint16_t> frames = {dali::SetDtr1Frame(bank), dali::SetDtr0Frame(location),
                                               readMemoryFrame(a)};
    // A reply lost on the link may have let the device move DTR0 on: the three frames go again
    // together rather than the read alone.
    DaliReply reply = askGateway({}, frames, Reply::Once, Group::Repeat);
    for (int again = 1; again < retries() && reply.kind() == DaliReply::Kind::LinkFailure
                        && route() == Route::Gateway;
         ++again)
        reply = askGateway({}, frames, Reply::Once, Group::Repeat);
    if (reply.reachedBus())
        memoryCursor_ = MemoryCursor{a, bank, location + 1};
    return reply;
}

DaliReply DaliChannel::ReadNextMemory(int address)
{
    const int a = ((address % 128) + 128) % 128;
    if (!validAddress(a))
        return DaliReply::of(DaliReply::Kind::NotSent);
    const auto cursor = memoryCursor_;
    if (cursor && cursor->address == a && cursor->location <= 255) {
        // One attempt: a lost read is never re-sent alone, its location is read with its DTRs.
        DaliReply reply = askGateway({}, {readMemoryFrame(a)}, Reply::Once, Group::Frames);
        if (reply.kind() == DaliReply::Kind::LinkFailure && route() == Route::Gateway)
            return ReadMemory(a, cursor->bank, cursor->location);
        memoryCursor_ = reply.reachedBus() ? std::optional<MemoryCursor>(MemoryCursor{a, cursor->bank, cursor->location + 1})
                                           : std::nullopt;
        return reply;
    }
    // Where the device's DTR0 stands is not known: one attempt, never repeated blind.
    memoryCursor_.reset();
    return askGateway({}, {readMemoryFrame(a)}, Reply::Once, Group::Frames);
}

DaliReply DaliChannel::SendCommand(int address, int command)
{
    if (!validAddress(address) || !validByte(command))
        return DaliReply::of(DaliReply::Kind::NotSent);
    return sendFrames({dali::CommandToAddress(address, command)});
}

DaliReply DaliChannel::SendCommandTwice(int address, int command)
{
    if (!validAddress(address) || !validByte(command))
        return DaliReply::of(DaliReply::Kind::NotSent);
    const std::uint16_t frame = dali::CommandToAddress(address, command);
    return sendFrames({frame, frame}, dali::frameMayRepeatAsPair(frame) ? Group::Repeat : Group::Frames);
}

DaliReply DaliChannel::SendConfig(int address, int command)
{
    if (!validAddress(address) || !validByte(command))
        return DaliReply::of(DaliReply::Kind::NotSent);
    if (storedOffline(address, command, 0))
        return DaliReply::sent();
    const std::uint16_t frame = dali::CommandToAddress(address, command);
    return sendFrames({frame, frame}, Group::Repeat);
}

DaliReply DaliChannel::SendFrame(std::uint8_t addressByte, std::uint8_t dataByte)
{
    return sendFrames({dali::ForwardFrame(addressByte, dataByte)});
}

DaliReply DaliChannel::SendFramePair(std::uint8_t addressByte, std::uint8_t dataByte)
{
    const std::uint16_t frame = dali::ForwardFrame(addressByte, dataByte);
    return sendFrames({frame, frame}, dali::frameMayRepeatAsPair(frame) ? Group::Repeat : Group::Frames);
}

} // namespace brisa

namespace brisa {

DaliReply DaliChannel::SendGroup(const std::vector<std::uint16_t>& frames)
{
    const bool repeatable = std::all_of(frames.begin(), frames.end(), dali::frameIsIdempotent);
    return sendFrames(frames, repeatable ? Group::Repeat : Group::Frames);
}

} // namespace brisa
