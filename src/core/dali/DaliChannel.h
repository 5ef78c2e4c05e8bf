#pragma once

#include "core/platform/ChannelFlags.h"
#include "core/dali/DaliFrames.h"
#include "core/dali/DaliReply.h"
#include "core/dali/FastReplyPoll.h"
#include "core/dali/OfflineStore.h"
#include "core/link/RegisterAccess.h"
#include "core/platform/StatusLine.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <vector>

namespace brisa {

class Prompts;

// The object through which all DALI traffic goes. Each operation writes forward frames into
// gateway register 25 (verified writes) and, for queries, polls the reply state in register 24
// and takes the answer byte from register 26. Before any frame the bus fault register 29 is
// read and nothing is sent while the bus is faulty. In editor mode no register is touched and
// the offline store answers instead. Every query and send returns a DaliReply: an answer byte
// only when a device answered; without a connection nothing is sent (NotSent).
//
// Re-sending: a frame whose Modbus answer was lost may or may not have reached the bus, so the
// link re-sends on its own only idempotent frames. A frame that is not (READ MEMORY LOCATION,
// UP, DOWN, STEP..., a frame that must arrive twice) is written with a single attempt; when that
// fails the channel repeats the whole group that makes it safe (DTR1, DTR0 and the read; the
// pair of a configuration command with its DTR0), or reports a link failure for a command that
// may never be sent blind (UP, DOWN, STEP, RANDOMISE, INITIALISE).
//
// The reply state (register 24) reads 2 while the frame is queued or on the bus. The looks at 2
// are bounded (BusyLookBound, plus LooksPerQueuedFrame per frame queued before the query); past
// the bound the reply is GatewayBusy, never "no answer". A collision (4) is Collision.
//
// The operations block the calling thread and are not re-entrant with respect to the gateway;
// callers serialise through the busy flags.
class DaliChannel {
public:
    // Supplies the link's retry count N (1..10): passes and polls of the reply wait.
    using RetryCount = std::function<int()>;

    DaliChannel(RegisterAccess& registers, Prompts& prompts, OfflineStore& offlineStore, RetryCount retryCount);
    // A channel whose flags live elsewhere (the main channel uses the program's operation lock
    // flags); `flags` must outlive the channel.
    DaliChannel(RegisterAccess& registers, Prompts& prompts, OfflineStore& offlineStore, RetryCount retryCount,
                ChannelFlags& flags);

    DaliChannel(const DaliChannel&) = delete;
    DaliChannel& operator=(const DaliChannel&) = delete;

    // The fast reply poll (FastReplyPoll.h): `enabled` is asked before every frame and every look
    // at the reply state; `clock` paces the looks. Without it the link's fixed waits pace the
    // mailbox. The frames, the re-sends and the answers are the same either way.
    void setFastReplyPoll(Clock& clock, std::function<bool()> enabled);
    // The clock that times the two copies of a frame that must arrive twice when the register
    // access does not say when the gateway took them (the link does). Without either the copies
    // are not timed. setFastReplyPoll sets it as well.
    void setClock(Clock& clock) { clock_ = &clock; }
    // Where a pair that the link was too slow for is reported ("Связь со шлюзом слишком
    // медленная для команд настройки: ..."); none by default.
    void setStatusLine(StatusLine* status) { status_ = status; }

    // The message box "Устройство DALI не ответило" after an unanswered query with re-sends (on by
    // default). The configurator switches it off: that box names no device, so each caller says
    // which device and which values did not answer, once per device.
    void setNoAnswerMessage(bool shown) { noAnswerMessage_ = shown; }
    bool noAnswerMessage() const { return noAnswerMessage_; }

    // The offline store used in editor mode (the composition root may swap it once loaded).
    void setOfflineStore(OfflineStore& store) { store_ = &store; }

    // Reads register 29; the flag is set when it is non-zero. Returns the new flag.
    bool RefreshBusFault();

    // The look after the frames: reads register 29 again once frames went out. Sent when the bus
    // is not faulty; BusFault when a fault rose meanwhile (the frames may never have reached the
    // devices: their result is not known, a silence is no answer); LinkFailure when the register
    // could not be read. NotSent without a connection; in editor mode there is no bus: Sent.
    DaliReply CheckBusAfterFrames();

    // Command to a short address, answer awaited with re-sends; after N unanswered passes shows
    // "Устройство DALI не ответило" unless the no-answer message is switched off.
    DaliReply QueryWithRetry(int address, int command);
    // Command to a short address, one check of the reply, silent.
    DaliReply QueryOnce(int address, int command);
    // QUERY CONTENT DTR0/DTR1/DTR2 (which = 0, 1, 2) to a short address; one check.
    DaliReply QueryDtrContent(int address, int which);
    // DTR0/DTR1/DTR2 (which = 0, 1, 2) = value.
    DaliReply SetDtr(int which, int value);
    // DTR0 = value, then the command to the address twice (the three again when the pair failed).
    DaliReply StoreValue(int address, int command, int value);
    // DTR0 = value, then the command to the group twice.
    DaliReply StoreGroupValue(int group, int command, int value);
    DaliReply DirectArcPower(int address, int level);
    DaliReply DirectArcPowerGroup(int group, int level);
    // DTR1 = bank, DTR0 = location, READ MEMORY LOCATION; address taken modulo 128. When the
    // read's frame or its reply was lost, the three frames go again together.
    DaliReply ReadMemory(int address, int bank, int location);
    // READ MEMORY LOCATION again (the device advanced DTR0); address taken modulo 128. When the
    // frame was lost, the location that was next is read with DTR1 and DTR0 set again.
    DaliReply ReadNextMemory(int address);
    DaliReply SendCommand(int address, int command);
    DaliReply SendCommandTwice(int address, int command);
    // A configuration command: sent twice; in editor mode stored with value 0.
    DaliReply SendConfig(int address, int command);
    // One raw frame; only the bus fault is checked (no argument checks, no answer).
    DaliReply SendFrame(std::uint8_t addressByte, std::uint8_t dataByte);
    // A raw frame that must arrive twice within 100 ms: sent as a pair, re-sent only as a pair.
    DaliReply SendFramePair(std::uint8_t addressByte, std::uint8_t dataByte);
    // Raw frames that belong together (a DTR, ENABLE DEVICE TYPE, a command sent twice): when
    // every frame is idempotent a lost one sends the whole group again; otherwise each frame has
    // one attempt and a lost one ends the group.
    DaliReply SendGroup(const std::vector<std::uint16_t>& frames);

    bool IsBusy() const { return flags_.busy.load(); }
    void SetBusy() { flags_.busy.store(true); }
    void ClearBusy() { flags_.busy.store(false); }

    bool busFault() const { return flags_.busFault.load(); }
    ChannelFlags& flags() { return flags_; }
    const ChannelFlags& flags() const { return flags_; }
    RegisterAccess& registers() { return registers_; }

    // The reply procedures, usable after a frame was sent through this channel. A failed read of
    // register 24 or 26 never stands in for an answer.
    DaliReply WaitReplyWithResend();
    DaliReply CheckReplyOnce();

    // One frame written to register 25 without the guard sequence (no mode routing, no read of
    // register 29), paced like every frame of the channel (the fixed waits or the fast reply
    // poll) and counted for the reply procedures; true when the gateway took it. For the
    // constructor's frames that go to the gateway directly.
    bool WriteFrameDirect(std::uint16_t frame);

    static constexpr std::uint8_t ReplyStateRegister = 24;
    static constexpr std::uint8_t ForwardFrameRegister = 25;
    static constexpr std::uint8_t AnswerRegister = 26;
    static constexpr std::uint8_t BusFaultRegister = 29;
    static constexpr int AnswerReady = 3;
    static constexpr int StillSending = 2;
    static constexpr int CollidedAnswers = 4;
    // A DALI forward frame on the bus: 38 half-bits at 1200 bit/s.
    static constexpr std::chrono::microseconds ForwardFrameTime{15833};
    // The devices take two copies as a pair when the second starts within 100 ms of the end of
    // the first: their starts at most this far apart (whole milliseconds, rounded down).
    static constexpr Milliseconds PairLimit{115};

    // The last pair that went out but not surely in time: the slowest round trip of its two
    // writes and the round trip at which the pair would have been in time.
    struct SlowPair {
        Milliseconds roundTrip{0};
        Milliseconds limit{0};
    };
    std::optional<SlowPair> lastSlowPair() const { return slowPair_; }
    // "Связь со шлюзом слишком медленная для команд настройки: 120 мс на обмен, нужно не больше 57 мс"
    static QString slowLinkText(const SlowPair& pair);
    // Looks at register 24 while it reads 2 before a single check gives up: with the link's 25 ms
    // before each read of register 24 about 250 ms, several DALI transactions.
    static constexpr int BusyLookBound = 10;
    // Extra looks while register 24 reads 2, per frame queued before the query: each look comes
    // at least 25 ms after the one before, and a frame keeps the bus for at most about 40 ms.
    static constexpr int LooksPerQueuedFrame = 2;

private:
    enum class Route { Gateway, Editor, NoConnection };
    Route route() const;
    // Mode routing and bus fault refresh: nullopt when frames may be written, otherwise why not.
    std::optional<DaliReply> mayWriteFrames();
    // Reads register 29 into the flag; nullopt (flag unchanged) when the read failed.
    std::optional<bool> readBusFault();
    // Writes one frame; `single`: one attempt, the link does not re-send it.
    bool writeFrame(std::uint16_t frame, bool single = false);
    // Writes one copy of a pair, timed (by the access, or by the channel's clock around it).
    RegisterAccess::CopyWrite writeCopy(std::uint16_t frame, bool second);
    enum class PairFate { Taken, Lost, InDoubt };
    // The second copy written: whether the devices surely took the two copies as a pair.
    PairFate judgePair(const RegisterAccess::CopyWrite& first, const RegisterAccess::CopyWrite& second);
    bool fastPoll() const;
    // One read of register 24, paced by the link's fixed wait or by the fast reply poll.
    std::optional<std::uint16_t> lookAtReplyState();
    // How a group of frames may be written again when one of its frames was not confirmed.
    enum class Group {
        Frames, // each frame as its facts allow; a lost frame that is not idempotent fails the group
        Repeat, // the frames not idempotent go with one attempt; a failure repeats the whole group
    };
    // Writes the frames in order, each only after the one before was taken.
    DaliReply writeFrames(const std::vector<std::uint16_t>& frames, Group group = Group::Frames);
    // A command: the frames go out when the mode and the bus allow it; nothing is answered.
    DaliReply sendFrames(const std::vector<std::uint16_t>& frames, Group group = Group::Frames);
    // In editor mode stores the setting in the offline store and returns true.
    bool storedOffline(int address, int command, int value);
    enum class Reply { Once, WithResend };
    // A query: in editor mode the editor answer, with no connection NotSent; otherwise the bus
    // fault check, the frames and the reply.
    DaliReply askGateway(const std::function<std::optional<int>()>& editorAnswer, const std::vector<std::uint16_t>& frames,
                         Reply reply, Group group = Group::Frames);
    int retries() const;
    DaliReply query(int address, int command, Reply reply);

    RegisterAccess& registers_;
    Prompts& prompts_;
    OfflineStore* store_;
    RetryCount retryCount_;
    ChannelFlags ownFlags_;
    ChannelFlags& flags_;
    Clock* clock_ = nullptr;
    StatusLine* status_ = nullptr;
    std::optional<SlowPair> slowPair_;
    bool noAnswerMessage_ = true;
    std::optional<FastReplyPoll> fastReplyPoll_;
    std::function<bool()> fastReplyPollOn_;
    std::uint16_t lastFrame_ = 0;
    // Frames taken by the gateway since register 24 last read anything but 2.
    int unsettledFrames_ = 0;
    // The unsettled frames when the last batch of frames began: the backlog a query waits behind.
    int backlog_ = 0;
    // The memory location the next READ MEMORY LOCATION reads, after a read of it.
    struct MemoryCursor {
        int address = 0;
        int bank = 0;
        int location = 0;
    };
    std::optional<MemoryCursor> memoryCursor_;
};

// The three channels of the program, each with its own flags: the main channel (network, luminaire
// pages, sensor page lists), the Quadris channel (sensor model and dialogs, command manager,
// profile tasks) and the Photix channel.
struct DaliChannels {
    DaliChannels(RegisterAccess& registers, Prompts& prompts, OfflineStore& offlineStore,
                 const DaliChannel::RetryCount& retryCount)
        : main(registers, prompts, offlineStore, retryCount)
        , quadris(registers, prompts, offlineStore, retryCount)
        , photix(registers, prompts, offlineStore, retryCount)
    {
    }
    // The main channel on the program's operation lock flags.
    DaliChannels(RegisterAccess& registers, Prompts& prompts, OfflineStore& offlineStore,
                 const DaliChannel::RetryCount& retryCount, ChannelFlags& mainFlags)
        : main(registers, prompts, offlineStore, retryCount, mainFlags)
        , quadris(registers, prompts, offlineStore, retryCount)
        , photix(registers, prompts, offlineStore, retryCount)
    {
    }
    void setFastReplyPoll(Clock& clock, const std::function<bool()>& enabled)
    {
        main.setFastReplyPoll(clock, enabled);
        quadris.setFastReplyPoll(clock, enabled);
        photix.setFastReplyPoll(clock, enabled);
    }
    void setNoAnswerMessage(bool shown)
    {
        main.setNoAnswerMessage(shown);
        quadris.setNoAnswerMessage(shown);
        photix.setNoAnswerMessage(shown);
    }
    void setStatusLine(StatusLine* status)
    {
        main.setStatusLine(status);
        quadris.setStatusLine(status);
        photix.setStatusLine(status);
    }
    void setOfflineStore(OfflineStore& store)
    {
        main.setOfflineStore(store);
        quadris.setOfflineStore(store);
        photix.setOfflineStore(store);
    }
    DaliChannel main;
    DaliChannel quadris;
    DaliChannel photix;
};

} // namespace brisa
