/*
 * Simulates a DALI gateway driven through 64 sixteen-bit registers. regs_ holds what reads show,
 * committed_ holds what Commit saved, and active_ holds what is in force after a reboot. advance
 * drives time in a fixed order: a frame in flight finishes first, then the search steps, then the
 * mailbox queue. Every register read and write runs advance before it acts. Compilation holds the
 * random-address search and sends its frames through the gateway's transmit, sharing lineFreeUs_
 * with mailbox frames.
 */
#include "simulator/Gateway.h"

#include <QJsonArray>

#include <algorithm>

namespace brisa::sim {

namespace {
// Registers 7..16 and 18..23 are settings, which go through Commit and Reboot.
bool isSetting(int r) { return (r >= 7 && r <= 16) || (r >= 18 && r <= 23); }
bool isReadOnly(int r)
{
    return r <= 6 || r == 13 || r == reg::DaliState || r == reg::DaliAnswer || r == reg::BusFault
        || r == reg::DevicesFound;
}
// E.g. pair(1, 4) = 0x0104.
std::uint16_t pair(int hi, int lo) { return static_cast<std::uint16_t>((hi << 8) | lo); }
} // namespace

// The gateway's own DALI random-address search, run one step at a time: the start (clearing or
// checking addresses, INITIALISE, RANDOMISE), one step per device found, and the end (TERMINATE).
class Gateway::Compilation {
public:
    // Bus time in microseconds at which the next step may start.
    std::int64_t nextUs;

    Compilation(Gateway& gateway, bool extension, std::int64_t startUs)
        : nextUs(startUs), gw_(gateway), extension_(extension)
    {
    }

    bool extension() const { return extension_; }
    bool done() const { return phase_ == Phase::Done; }
    std::uint16_t result() const { return result_; }

    // Runs one step beginning at bus time `atUs`; returns the bus time at which it ends.
    std::int64_t step(std::int64_t atUs)
    {
        t_ = atUs;
        switch (phase_) {
        case Phase::Start: start(); break;
        case Phase::Search: searchOne(); break;
        case Phase::Done: break;
        }
        // By now t_ has advanced by every transaction the step sent.
        return t_;
    }

    std::int64_t stop(std::int64_t atUs)
    {
        t_ = atUs;
        // Stopping still sends TERMINATE so the devices leave the search.
        send(special::frame(special::Terminate, 0));
        phase_ = Phase::Done;
        result_ = compilation::Stopped;
        return t_;
    }

private:
    enum class Phase { Start, Search, Done };

    BackwardFrame send(std::uint16_t frame)
    {
        const BackwardFrame answer = gw_.transmit(FrameSource::Search, frame, t_);
        // Each frame advances t_ by a transaction time that depends on whether the frame was
        // answered.
        t_ += gw_.timing_.transaction(answer.answered()).count();
        return answer;
    }
    void sendTwice(std::uint16_t frame)
    {
        send(frame);
        send(frame);
    }
    void randomise()
    {
        sendTwice(special::frame(special::Randomise, 0));
        // After RANDOMISE the search waits 100 ms scaled by speed, e.g. 50000 µs at speed 2. The
        // speed is floored at 0.001 so the division never uses zero.
        t_ += gw_.timing_.instant() ? 0 : static_cast<std::int64_t>(100000 / std::max(gw_.timing_.speed, 0.001));
    }
    void setSearch(std::uint32_t address)
    {
        const std::uint8_t bytes[3] = {std::uint8_t(address >> 16), std::uint8_t(address >> 8), std::uint8_t(address)};
        const int numbers[3] = {special::SearchAddrH, special::SearchAddrM, special::SearchAddrL};
        for (int i = 0; i < 3; ++i) {
            // Only changed search-address bytes are sent, which saves transactions when
            // consecutive addresses share high bytes.
            if (!sentValid_ || sent_[i] != bytes[i])
                send(special::frame(numbers[i], bytes[i]));
            sent_[i] = bytes[i];
        }
        sentValid_ = true;
    }
    bool compare() { return send(special::frame(special::Compare, 0)).answered(); }

    void finish(std::uint16_t result)
    {
        send(special::frame(special::Terminate, 0));
        phase_ = Phase::Done;
        result_ = result;
    }

    void start()
    {
        if (extension_) {
            // Give every device a fresh random address, then ask each short address for it:
            // two devices on one address answer at once and collide.
            sendTwice(special::frame(special::Initialise, 0x00));
            randomise();
            send(special::frame(special::Terminate, 0));
            for (int a = 0; a < 64; ++a) {
                // Query form of short address a: a = 5 gives 0x0B00, with commands 194..196 in the
                // low byte.
                const auto address = static_cast<std::uint16_t>(((a << 1) | 1) << 8);
                bool present = false;
                for (int q = 194; q <= 196; ++q) {
                    const BackwardFrame answer = send(address | q);
                    // A garbled reply means two devices share the short address, and that ends the
                    // search.
                    if (answer.kind == BackwardFrame::Kind::Garbled) {
                        finish(compilation::DuplicateAddress);
                        return;
                    }
                    // No answer means no device at this address, so one unanswered query is
                    // enough.
                    if (!answer.answered())
                        break;
                    present = true;
                }
                if (present)
                    used_.insert(a);
            }
            // Only gear without a short address stay in the search, so devices already addressed
            // keep their addresses.
            sendTwice(special::frame(special::Initialise, 0xFF));
        } else {
            send(special::frame(special::Dtr0, 0xFF));
            // DTR0 = 0xFF followed twice by the broadcast command clears every short address, so
            // the whole line is addressed anew.
            sendTwice(0xFF80); // SET SHORT ADDRESS (none) to all
            sendTwice(special::frame(special::Initialise, 0x00));
        }
        randomise();
        phase_ = Phase::Search;
    }

    void searchOne()
    {
        setSearch(0xFFFFFF);
        // No answer at the highest address means no device is left. The limit of 128 searches
        // stops the loop on a line that keeps answering.
        if (!compare() || ++searches_ > 128) {
            finish(compilation::Finished);
            return;
        }
        std::uint32_t low = 0, high = 0xFFFFFF;
        // Binary search for the lowest random address. COMPARE is answered when some device's
        // random address is at or below the search address, so high narrows to it in about 24
        // steps.
        while (low < high) {
            const std::uint32_t mid = low + (high - low) / 2;
            setSearch(mid);
            if (compare())
                high = mid;
            else
                low = mid + 1;
        }
        setSearch(low);
        int address = 0;
        // The lowest short address not yet used goes to the device just found.
        while (address < 64 && used_.count(address))
            ++address;
        if (address >= 64) {
            finish(compilation::Finished); // no free short address left
            return;
        }
        const auto data = static_cast<std::uint8_t>((address << 1) | 1);
        send(special::frame(special::ProgramShortAddress, data));
        // The device is counted only if it confirms the short address.
        if (send(special::frame(special::VerifyShortAddress, data)).answered()) {
            used_.insert(address);
            ++gw_.devicesFound_;
        }
        // WITHDRAW takes the found device out of later compares.
        send(special::frame(special::Withdraw, 0));
    }

    Gateway& gw_;
    bool extension_;
    Phase phase_ = Phase::Start;
    std::uint16_t result_ = compilation::Finished;
    // Short addresses already taken, from the extension check or from this search.
    std::set<int> used_;
    std::int64_t t_ = 0;
    std::uint8_t sent_[3] = {0, 0, 0};
    bool sentValid_ = false;
    int searches_ = 0;
};

RegisterSet Gateway::gatewayRegisters()
{
    RegisterSet r{};
    r[reg::DeviceType] = 0x0201;
    r[reg::Board] = 3;
    r[reg::Firmware] = pair(1, 4);
    r[4] = 0x001A;
    r[5] = 0x2B3C;
    r[6] = 0x4D5E;
    r[7] = pair(127, 0);
    r[8] = pair(0, 1);
    r[9] = pair(255, 255);
    r[10] = pair(255, 0);
    r[11] = pair(127, 0);
    r[12] = pair(0, 1);
    r[reg::UnitId] = 1;
    r[reg::TcpPort] = 1502;
    r[reg::MonitorPort] = 5000;
    r[reg::MonitorMode] = 0;
    r[reg::RtuAddress] = 21;
    r[reg::RtuBaud] = 6;
    return r;
}

RegisterSet Gateway::programmerRegisters()
{
    RegisterSet r = gatewayRegisters();
    r[reg::DeviceType] = 0x0301;
    r[reg::Board] = 2;
    r[reg::RtuAddress] = 1;
    r[reg::RtuBaud] = 10;
    return r;
}

Gateway::Gateway(RegisterSet initial, BusTiming timing, Clock* clock)
    : regs_(initial), committed_(initial), active_(initial), timing_(timing),
      ownClock_(clock ? nullptr : std::make_unique<SystemClock>()), clock_(clock ? clock : ownClock_.get())
{
    line_.setTiming(timing_);
    line_.setBusFault(regs_[reg::BusFault] != 0);
    regs_[reg::Commit] = 0;
    regs_[reg::Reboot] = 0;
    // A search cannot survive a restart: only Stopped is kept, and anything else reads as
    // Finished.
    compileState_ = regs_[reg::Compilation] == compilation::Stopped ? compilation::Stopped : compilation::Finished;
}

Gateway::~Gateway() = default;

std::int64_t Gateway::nowUs() const
{
    return std::chrono::duration_cast<Microseconds>(clock_->now()).count();
}

void Gateway::setBusFault(bool fault)
{
    line_.setBusFault(fault);
}

void Gateway::forceSetting(int r, std::uint16_t value)
{
    // Bypasses Commit and Reboot: all three copies take the value.
    regs_.at(static_cast<std::size_t>(r)) = value;
    committed_.at(static_cast<std::size_t>(r)) = value;
    active_.at(static_cast<std::size_t>(r)) = value;
}

void Gateway::setRegister(int r, std::uint16_t value)
{
    // BusFault is not stored in the registers; the line holds it.
    if (r == reg::BusFault) {
        line_.setBusFault(value != 0);
        return;
    }
    regs_.at(static_cast<std::size_t>(r)) = value;
    // Settings and identification registers (0..6 and 13) update every copy; other registers
    // update only what reads show.
    if (isSetting(r) || r <= 6 || r == 13) {
        committed_.at(static_cast<std::size_t>(r)) = value;
        active_.at(static_cast<std::size_t>(r)) = value;
    }
}

BackwardFrame Gateway::transmit(FrameSource source, std::uint16_t value, std::int64_t atUs)
{
    const ForwardFrame frame{value};
    // Taken before sending, so the monitor sees nothing while the bus is faulty.
    const bool faulty = line_.busFault();
    const BackwardFrame answer = line_.transmit(frame, std::chrono::duration_cast<Milliseconds>(Microseconds{atUs}));
    if (lineLog_)
        lineLog_->push_back({source, value, answer});
    if (monitorSink_ && !faulty) {
        // The monitor format follows the active setting, which changes only on a reboot.
        const bool simple = active_[reg::MonitorMode] != 0;
        monitorSink_(formatter_.forward(source, frame, simple));
        if (answer.answered())
            monitorSink_(formatter_.backward(frame, answer, simple));
    }
    return answer;
}

void Gateway::advance()
{
    const std::int64_t now = nowUs();
    for (;;) {
        // Order matters: a finished frame's answer is stored before anything else uses the line.
        if (inFlight_) {
            if (inFlight_->endUs > now)
                break;
            const BackwardFrame& a = inFlight_->answer;
            if (a.kind == BackwardFrame::Kind::Byte) {
                state24_ = dali_state::Answer;
                answer26_ = a.value;
            } else {
                state24_ = a.kind == BackwardFrame::Kind::Garbled ? dali_state::Garbled : dali_state::NoAnswer;
            }
            inFlight_.reset();
            continue;
        }
        if (compile_) {
            if (timing_.instant())
                break; // instant timing: one step per access (stepCompilationIfInstant)
            // A step waits for both its own next time and a free line.
            const std::int64_t start = std::max(compile_->nextUs, lineFreeUs_);
            if (start > now)
                break;
            lineFreeUs_ = compile_->nextUs = compile_->step(start);
            if (compile_->done()) {
                compileState_ = compile_->result();
                compile_.reset();
            }
            continue;
        }
        if (queue_.empty())
            break;
        // A queued frame starts once the line is free and its queue time has come. Mailbox frames
        // wait while a search runs.
        const std::int64_t start = std::max(lineFreeUs_, queue_.front().queuedUs);
        if (start > now)
            break;
        const std::uint16_t frame = queue_.front().frame;
        queue_.pop_front();
        const BackwardFrame answer = transmit(FrameSource::Mailbox, frame, start);
        // An answered frame ends after the forward frame, the answer delay and the backward frame.
        // An unanswered one ends after the forward frame and the answer window.
        const std::int64_t end = start + timing_.forwardFrame().count()
            + (answer.answered() ? (timing_.answerDelay() + timing_.backwardFrame()).count()
                                 : timing_.answerWindow().count());
        // The settling time keeps the next frame off the line after this one.
        lineFreeUs_ = end + timing_.settling().count();
        inFlight_ = InFlight{frame, answer, end};
    }
    // Devices are brought up to now after all frames are sent, so fades run on bus time.
    line_.advanceTo(std::chrono::duration_cast<Milliseconds>(Microseconds{now}));
}

void Gateway::stepCompilationIfInstant()
{
    if (!compile_ || !timing_.instant())
        return;
    compile_->step(nowUs());
    if (compile_->done()) {
        compileState_ = compile_->result();
        compile_.reset();
    }
}

std::uint16_t Gateway::peek(int r) const
{
    switch (r) {
    case reg::DaliState:
        // Sending shows as long as a frame is queued or in flight.
        return (inFlight_ || !queue_.empty()) ? dali_state::Sending : state24_;
    case reg::DaliFrame: return lastFrame_;
    case reg::DaliAnswer: return answer26_;
    case reg::BusFault: return line_.busFault() ? 1 : 0;
    case reg::Compilation:
        if (compile_)
            return compile_->extension() ? compilation::Extending : compilation::Compiling;
        return compileState_;
    case reg::DevicesFound: return devicesFound_;
    default: return regs_[static_cast<std::size_t>(r)];
    }
}

std::optional<std::uint16_t> Gateway::readRegister(int r)
{
    if (r < 0 || r >= 64)
        return std::nullopt;
    stepCompilationIfInstant();
    advance();
    return peek(r);
}

RegisterSet Gateway::readRegisters()
{
    stepCompilationIfInstant();
    advance();
    RegisterSet result{};
    for (int r = 0; r < 64; ++r)
        result[static_cast<std::size_t>(r)] = peek(r);
    return result;
}

bool Gateway::writeRegister(int r, std::uint16_t value)
{
    if (r < 0 || r >= 64)
        return false;
    stepCompilationIfInstant();
    advance();
    handleWrite(r, value);
    advance();
    return true;
}

void Gateway::handleWrite(int r, std::uint16_t value)
{
    if (isReadOnly(r))
        return;
    switch (r) {
    case reg::Commit:
        // Only value 1 commits. The values go to committed_ and take effect only after a reboot.
        if (value == 1)
            for (int s = 7; s <= 23; ++s)
                if (isSetting(s))
                    committed_[static_cast<std::size_t>(s)] = regs_[static_cast<std::size_t>(s)];
        return;
    case reg::DaliFrame:
        lastFrame_ = value;
        // Each write queues a frame stamped with its time, so frames go out in the order they were
        // written.
        queue_.push_back({value, nowUs()});
        return;
    case reg::Compilation:
        if (value == compilation::Compiling || value == compilation::Extending)
            startCompilation(value == compilation::Extending);
        else if (value == compilation::Stopped)
            stopCompilation();
        return;
    case reg::Reboot:
        // Only 85 reboots; other values are ignored.
        if (value == 85)
            reboot();
        return;
    default:
        regs_[static_cast<std::size_t>(r)] = value;
        return;
    }
}

void Gateway::startCompilation(bool extension)
{
    // A search starts no earlier than the moment the line is free.
    const std::int64_t start = std::max(nowUs(), lineFreeUs_);
    compile_ = std::make_unique<Compilation>(*this, extension, start);
    devicesFound_ = 0;
}

void Gateway::stopCompilation()
{
    if (compile_) {
        const std::int64_t start = std::max(nowUs(), lineFreeUs_);
        lineFreeUs_ = compile_->stop(start);
        compile_.reset();
    }
    compileState_ = compilation::Stopped;
}

void Gateway::reboot()
{
    for (int s = 7; s <= 23; ++s) {
        if (isSetting(s)) {
            // A reboot makes the committed settings both visible and active, discarding writes
            // that were not committed.
            regs_[static_cast<std::size_t>(s)] = committed_[static_cast<std::size_t>(s)];
            active_[static_cast<std::size_t>(s)] = committed_[static_cast<std::size_t>(s)];
        }
    }
    queue_.clear();
    inFlight_.reset();
    compile_.reset();
    compileState_ = compilation::Finished;
    devicesFound_ = 0;
    state24_ = dali_state::Idle;
    if (rebootHandler_)
        rebootHandler_();
}

QJsonObject Gateway::dump()
{
    // Works like readRegisters but does not step an instant search.
    advance();
    RegisterSet r{};
    for (int i = 0; i < 64; ++i)
        r[static_cast<std::size_t>(i)] = peek(i);
    QJsonObject o;
    QJsonArray registers;
    for (auto v : r)
        registers.append(v);
    o[QStringLiteral("registers")] = registers;
    o[QStringLiteral("busFault")] = line_.busFault();
    o[QStringLiteral("compilation")] = r[reg::Compilation];
    o[QStringLiteral("devicesFound")] = r[reg::DevicesFound];
    o[QStringLiteral("timing")] = timing_.instant() ? QStringLiteral("instant") : QStringLiteral("real");
    o[QStringLiteral("speed")] = timing_.speed;
    QJsonArray devices;
    for (std::size_t i = 0; i < line_.deviceCount(); ++i) {
        QJsonObject d = line_.device(i).state();
        d[QStringLiteral("index")] = static_cast<int>(i);
        devices.append(d);
    }
    o[QStringLiteral("devices")] = devices;
    return o;
}

} // namespace brisa::sim
