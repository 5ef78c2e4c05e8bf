#include "core/dali/DaliChannel.h"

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

bool DaliChannel::mayWriteFrames()
{
    switch (route()) {
    case Route::Editor:
    case Route::NoConnection:
        lastOutcome_ = DaliOutcome::NotSent;
        return false;
    case Route::Gateway:
        break;
    }
    // Without a valid read of register 29 nothing is known about the bus (and the link is
    // failing anyway): a failed read is not taken for "no fault".
    const auto fault = readBusFault();
    if (!fault) {
        lastOutcome_ = DaliOutcome::LinkFailure;
        return false;
    }
    if (*fault) {
        lastOutcome_ = DaliOutcome::BusFault;
        return false;
    }
    return true;
}

void DaliChannel::setFastReplyPoll(Clock& clock, std::function<bool()> enabled)
{
    fastReplyPoll_.emplace(clock);
    fastReplyPollOn_ = std::move(enabled);
}

bool DaliChannel::fastPoll() const
{
    return fastReplyPoll_ && fastReplyPollOn_ && fastReplyPollOn_();
}

bool DaliChannel::writeFrame(std::uint16_t frame)
{
    lastFrame_ = frame;
    bool taken = false;
    if (!fastPoll()) {
        taken = registers_.writeRegister(ForwardFrameRegister, frame, true) == 1;
    } else {
        fastReplyPoll_->settle([this] { return registers_.tryReadRegisterUnpaced(ReplyStateRegister); });
        taken = registers_.writeRegisterUnpaced(ForwardFrameRegister, frame, true) == 1;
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

int DaliChannel::CheckReplyOnce()
{
    // A frame still queued or on the bus (2) is looked at again; the link waits 25 ms before
    // every read of register 24, so the looks are spread over a few DALI transactions.
    const int bound = BusyLookBound + LooksPerQueuedFrame * backlog_;
    lastReplyState_.reset();
    for (int look = 0; look < bound; ++look) {
        const auto state = lookAtReplyState();
        if (!state) {
            lastOutcome_ = DaliOutcome::LinkFailure;
            return -1;
        }
        if (*state == StillSending)
            continue;
        lastReplyState_ = *state;
        if (*state != AnswerReady) {
            lastOutcome_ = DaliOutcome::NoAnswer;
            return -1;
        }
        const auto answer = registers_.tryReadRegister(AnswerRegister);
        if (!answer) {
            // The answer is there but could not be read: nothing is known, never 0.
            lastOutcome_ = DaliOutcome::LinkFailure;
            return -1;
        }
        lastOutcome_ = DaliOutcome::Done;
        return *answer & 0xFF;
    }
    lastOutcome_ = DaliOutcome::NoAnswer;
    return -1;
}

int DaliChannel::WaitReplyWithResend()
{
    const int n = retries();
    bool linkFailed = false;
    // Looks that find the gateway still sending the frames queued before the query.
    int backlogLooks = LooksPerQueuedFrame * backlog_;
    for (int pass = 0; pass < n; ++pass) {
        for (int poll = 0; poll < n; ++poll) {
            const auto state = lookAtReplyState();
            if (!state) {
                linkFailed = true;
                continue;
            }
            if (*state == StillSending && backlogLooks > 0) {
                --backlogLooks;
                --poll; // not an unanswered poll: the query has not had its turn on the bus
                continue;
            }
            if (*state != AnswerReady)
                continue;
            // A failed read of the answer is an unanswered poll: the next poll or re-send runs.
            if (const auto answer = registers_.tryReadRegister(AnswerRegister)) {
                lastOutcome_ = DaliOutcome::Done;
                return *answer & 0xFF;
            }
            linkFailed = true;
        }
        // A failed re-send is reported by the link; the next pass simply finds no answer.
        if (!writeFrame(lastFrame_))
            linkFailed = true;
    }
    prompts_.message(QString::fromUtf8(NoAnswerText));
    lastOutcome_ = linkFailed ? DaliOutcome::LinkFailure : DaliOutcome::NoAnswer;
    return -1;
}

bool DaliChannel::WriteFrameDirect(std::uint16_t frame)
{
    backlog_ = unsettledFrames_;
    return writeFrame(frame);
}

bool DaliChannel::writeFrames(std::initializer_list<std::uint16_t> frames)
{
    // Each frame only after the one before was taken: a command sent after a lost DTR would
    // act on whatever the DTR held before.
    backlog_ = unsettledFrames_;
    for (const std::uint16_t frame : frames) {
        if (!writeFrame(frame)) {
            lastOutcome_ = DaliOutcome::LinkFailure;
            return false;
        }
    }
    lastOutcome_ = DaliOutcome::Done;
    return true;
}

void DaliChannel::sendFrames(std::initializer_list<std::uint16_t> frames)
{
    if (mayWriteFrames())
        writeFrames(frames);
}

bool DaliChannel::storedOffline(int address, int command, int value)
{
    if (route() != Route::Editor)
        return false;
    store_->storeSetting(address, command, value);
    lastOutcome_ = DaliOutcome::Done;
    return true;
}

int DaliChannel::askGateway(const std::function<int()>& editorAnswer, std::initializer_list<std::uint16_t> frames,
                            Reply reply)
{
    switch (route()) {
    case Route::Editor: {
        const int answer = editorAnswer ? editorAnswer() : -1;
        lastOutcome_ = answer >= 0 ? DaliOutcome::Done : DaliOutcome::NoAnswer;
        return answer;
    }
    case Route::NoConnection:
        lastOutcome_ = DaliOutcome::NotSent;
        return static_cast<int>(ConnectionMode::None);
    case Route::Gateway:
        break;
    }
    if (!mayWriteFrames())
        return -1;
    // A frame the gateway did not take gets no answer; polling would only find an old one.
    if (!writeFrames(frames))
        return -1;
    return reply == Reply::WithResend ? WaitReplyWithResend() : CheckReplyOnce();
}

int DaliChannel::query(int address, int command, Reply reply)
{
    lastOutcome_ = DaliOutcome::NotSent;
    if (!validAddress(address) || !validByte(command))
        return -1;
    return askGateway([&] { return store_->storeQuery(address, command); },
                      {dali::CommandToAddress(address, command)}, reply);
}

int DaliChannel::QueryWithRetry(int address, int command) { return query(address, command, Reply::WithResend); }

int DaliChannel::QueryOnce(int address, int command) { return query(address, command, Reply::Once); }

int DaliChannel::QueryDtrContent(int address, int which)
{
    lastOutcome_ = DaliOutcome::NotSent;
    static constexpr int commands[] = {dali::cmd::QueryContentDtr0, dali::cmd::QueryContentDtr1,
                                       dali::cmd::QueryContentDtr2};
    if (!validAddress(address) || which < 0 || which > 2)
        return -1;
    return askGateway({}, {dali::CommandToAddress(address, commands[which])}, Reply::Once);
}

void DaliChannel::SetDtr(int which, int value)
{
    lastOutcome_ = DaliOutcome::NotSent;
    static constexpr std::uint8_t addressBytes[] = {dali::Dtr0AddressByte, dali::Dtr1AddressByte,
                                                    dali::Dtr2AddressByte};
    if (which < 0 || which > 2 || !validByte(value))
        return;
    sendFrames({dali::ForwardFrame(addressBytes[which], static_cast<std::uint8_t>(value))});
}

void DaliChannel::StoreValue(int address, int command, int value)
{
    lastOutcome_ = DaliOutcome::NotSent;
    if (!validAddress(address) || !validByte(command) || !validByte(value))
        return;
    if (storedOffline(address, command, value))
        return;
    const std::uint16_t frame = dali::CommandToAddress(address, command);
    sendFrames({dali::SetDtr0Frame(value), frame, frame});
}

void DaliChannel::StoreGroupValue(int group, int command, int value)
{
    lastOutcome_ = DaliOutcome::NotSent;
    if (!validGroup(group) || !validByte(command) || !validByte(value))
        return;
    const std::uint16_t frame = dali::CommandToGroup(group, command);
    sendFrames({dali::SetDtr0Frame(value), frame, frame});
}

void DaliChannel::DirectArcPower(int address, int level)
{
    lastOutcome_ = DaliOutcome::NotSent;
    if (!validAddress(address) || !validByte(level))
        return;
    sendFrames({dali::DirectArcPowerToAddress(address, level)});
}

void DaliChannel::DirectArcPowerGroup(int group, int level)
{
    lastOutcome_ = DaliOutcome::NotSent;
    if (!validGroup(group) || !validByte(level))
        return;
    sendFrames({dali::DirectArcPowerToGroup(group, level)});
}

int DaliChannel::ReadMemory(int address, int bank, int location)
{
    lastOutcome_ = DaliOutcome::NotSent;
    if (!validByte(bank) || !validByte(location))
        return -1;
    return askGateway({}, {dali::SetDtr1Frame(bank), dali::SetDtr0Frame(location), readMemoryFrame(address)},
                      Reply::Once);
}

int DaliChannel::ReadNextMemory(int address) { return askGateway({}, {readMemoryFrame(address)}, Reply::Once); }

void DaliChannel::SendCommand(int address, int command)
{
    lastOutcome_ = DaliOutcome::NotSent;
    if (!validAddress(address) || !validByte(command))
        return;
    sendFrames({dali::CommandToAddress(address, command)});
}

void DaliChannel::SendCommandTwice(int address, int command)
{
    lastOutcome_ = DaliOutcome::NotSent;
    if (!validAddress(address) || !validByte(command))
        return;
    const std::uint16_t frame = dali::CommandToAddress(address, command);
    sendFrames({frame, frame});
}

void DaliChannel::SendConfig(int address, int command)
{
    lastOutcome_ = DaliOutcome::NotSent;
    if (!validAddress(address) || !validByte(command))
        return;
    if (storedOffline(address, command, 0))
        return;
    const std::uint16_t frame = dali::CommandToAddress(address, command);
    sendFrames({frame, frame});
}

void DaliChannel::SendFrame(std::uint8_t addressByte, std::uint8_t dataByte)
{
    lastOutcome_ = DaliOutcome::NotSent;
    sentLastFrame_ = false;
    if (!mayWriteFrames())
        return;
    sentLastFrame_ = writeFrames({dali::ForwardFrame(addressByte, dataByte)});
}

} // namespace brisa
