#pragma once

#include "core/dali/ChannelFlags.h"
#include "core/dali/DaliFrames.h"
#include "core/dali/FastReplyPoll.h"
#include "core/dali/OfflineStore.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>

namespace brisa {

class RegisterAccess;
class Prompts;

// What became of the last operation of a DaliChannel.
enum class DaliOutcome {
    Done,        // every frame was taken; for a query: the answer arrived
    NoAnswer,    // the frames were taken and no device answered (or the answer wait ran out)
    LinkFailure, // the gateway did not take a frame, or a register read failed: nothing is known
    BusFault,    // nothing sent: the DALI bus is faulty
    NotSent,     // nothing sent: arguments out of range, no connection, or editor mode without a store action
};

// The object through which all DALI traffic goes. Each operation writes forward frames into
// gateway register 25 (verified writes) and, for queries, polls the reply state in register 24
// and takes the answer byte from register 26. Before any frame the bus fault register 29 is
// read and nothing is sent while the bus is faulty. In editor mode no register is touched and
// the offline store answers instead.
//
// Every operation except SendFrame runs the same guard: argument checks, connection mode
// routing, RefreshBusFault, then the frames, then the answer wait.
//
// Queries return the answer byte 0..255 or -1 for no answer. With no connection (mode none)
// queries return 0, the number of that mode, as the rest of the program expects. lastOutcome()
// tells after any operation why there was no answer (or whether a command's frames all went
// out): a link failure (a frame not taken, a register read that failed) is not a DALI device
// that stayed silent, and callers that must tell them apart (the device search, the network
// constructor) look at it.
//
// A single look at the reply (CheckReplyOnce) keeps looking while the gateway reports the frame
// still queued or on the bus (register 24 = 2), up to BusyLookBound looks; only "no answer" (1),
// another final state or the bound end it without an answer.
//
// Commands are written without waiting for the bus (25 ms after each frame, while a frame that
// expects no answer keeps the bus for about 34 ms), so after a long run of them the gateway still
// has frames queued when the next query is written. The channel counts the frames written since
// register 24 last showed a settled state; a query written behind such a backlog gets
// LooksPerQueuedFrame more looks per queued frame while register 24 reads 2: the single look
// looks longer, and the reply wait neither counts those looks as unanswered polls nor re-sends
// the query behind frames the gateway has not sent yet.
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

    // The offline store used in editor mode (the composition root may swap it once loaded).
    void setOfflineStore(OfflineStore& store) { store_ = &store; }

    // Reads register 29; the flag is set when it is non-zero. Returns the new flag.
    bool RefreshBusFault();

    // Command to a short address, answer awaited with re-sends; after N unanswered passes shows
    // "Устройство DALI не ответило" and returns -1.
    int QueryWithRetry(int address, int command);
    // Command to a short address, one check of the reply; -1 silently when there is none.
    int QueryOnce(int address, int command);
    // QUERY CONTENT DTR0/DTR1/DTR2 (which = 0, 1, 2) to a short address; one check.
    int QueryDtrContent(int address, int which);
    // DTR0/DTR1/DTR2 (which = 0, 1, 2) = value.
    void SetDtr(int which, int value);
    // DTR0 = value, then the command to the address twice.
    void StoreValue(int address, int command, int value);
    // DTR0 = value, then the command to the group twice.
    void StoreGroupValue(int group, int command, int value);
    void DirectArcPower(int address, int level);
    void DirectArcPowerGroup(int group, int level);
    // DTR1 = bank, DTR0 = location, READ MEMORY LOCATION; address taken modulo 128.
    int ReadMemory(int address, int bank, int location);
    // READ MEMORY LOCATION again (the device advanced DTR0); address taken modulo 128.
    int ReadNextMemory(int address);
    void SendCommand(int address, int command);
    void SendCommandTwice(int address, int command);
    // A configuration command: sent twice; in editor mode stored with value 0.
    void SendConfig(int address, int command);
    // One raw frame; only the bus fault is checked (no argument checks, no answer).
    void SendFrame(std::uint8_t addressByte, std::uint8_t dataByte);
    // True when the last SendFrame put its frame into register 25 (not held back by the mode, the
    // bus fault or a failed write).
    bool sentLastFrame() const { return sentLastFrame_; }

    bool IsBusy() const { return flags_.busy.load(); }
    void SetBusy() { flags_.busy.store(true); }
    void ClearBusy() { flags_.busy.store(false); }

    bool busFault() const { return flags_.busFault.load(); }
    ChannelFlags& flags() { return flags_; }
    const ChannelFlags& flags() const { return flags_; }
    RegisterAccess& registers() { return registers_; }

    // What became of the last operation (see DaliOutcome).
    DaliOutcome lastOutcome() const { return lastOutcome_; }
    // The settled reply state (register 24) that ended the last single look at the reply
    // (CheckReplyOnce); nullopt when none was read. NoReply (1) is the gateway's "no answer".
    std::optional<int> lastReplyState() const { return lastReplyState_; }

    // The reply procedures, usable after a frame was sent through this channel. A failed read of
    // register 24 or 26 never stands in for an answer: WaitReplyWithResend counts it as an
    // unanswered poll; CheckReplyOnce gives -1 with the outcome LinkFailure.
    int WaitReplyWithResend();
    int CheckReplyOnce();

    // One frame written to register 25 without the guard sequence (no mode routing, no read of
    // register 29), paced like every frame of the channel (the fixed waits or the fast reply
    // poll) and counted for the reply procedures; true when the gateway took it. For the
    // constructor's frames that go to the gateway directly.
    bool WriteFrameDirect(std::uint16_t frame);

    static constexpr std::uint8_t ReplyStateRegister = 24;
    static constexpr std::uint8_t ForwardFrameRegister = 25;
    static constexpr std::uint8_t AnswerRegister = 26;
    static constexpr std::uint8_t BusFaultRegister = 29;
    static constexpr int NoReply = 1;
    static constexpr int AnswerReady = 3;
    static constexpr int StillSending = 2;
    // Looks at register 24 while it reads 2 before a single check gives up: with the link's 25 ms
    // before each read of register 24 about 250 ms, several DALI transactions.
    static constexpr int BusyLookBound = 10;
    // Extra looks while register 24 reads 2, per frame queued before the query: each look comes
    // at least 25 ms after the one before, and a frame keeps the bus for at most about 40 ms.
    static constexpr int LooksPerQueuedFrame = 2;

private:
    enum class Route { Gateway, Editor, NoConnection };
    Route route() const;
    // Mode routing and bus fault refresh: true when frames may be written; otherwise the outcome
    // says why not.
    bool mayWriteFrames();
    // Reads register 29 into the flag; nullopt (flag unchanged) when the read failed.
    std::optional<bool> readBusFault();
    bool writeFrame(std::uint16_t frame);
    bool fastPoll() const;
    // One read of register 24, paced by the link's fixed wait or by the fast reply poll.
    std::optional<std::uint16_t> lookAtReplyState();
    // Writes the frames in order, each only after the one before was taken; false at the first
    // frame the gateway did not take.
    bool writeFrames(std::initializer_list<std::uint16_t> frames);
    // A command: the frames go out when the mode and the bus allow it; nothing is answered.
    void sendFrames(std::initializer_list<std::uint16_t> frames);
    // In editor mode stores the setting in the offline store and returns true.
    bool storedOffline(int address, int command, int value);
    enum class Reply { Once, WithResend };
    // A query: in editor mode the editor answer (-1 without one), with no connection the number
    // of that mode; otherwise the bus fault check, the frames and the reply.
    int askGateway(const std::function<int()>& editorAnswer, std::initializer_list<std::uint16_t> frames,
                   Reply reply);
    int retries() const;
    int query(int address, int command, Reply reply);

    RegisterAccess& registers_;
    Prompts& prompts_;
    OfflineStore* store_;
    RetryCount retryCount_;
    ChannelFlags ownFlags_;
    ChannelFlags& flags_;
    std::optional<FastReplyPoll> fastReplyPoll_;
    std::function<bool()> fastReplyPollOn_;
    std::uint16_t lastFrame_ = 0;
    bool sentLastFrame_ = false;
    // Frames taken by the gateway since register 24 last read anything but 2.
    int unsettledFrames_ = 0;
    // The unsettled frames when the last batch of frames began: the backlog a query waits behind.
    int backlog_ = 0;
    DaliOutcome lastOutcome_ = DaliOutcome::NotSent;
    std::optional<int> lastReplyState_;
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
