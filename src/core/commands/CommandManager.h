#pragma once

#include "core/dali/DaliReply.h"
#include "core/procedure/Procedure.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace brisa {
class DaliChannel;
}

namespace brisa::dali {

// The logic behind the command manager window and `brisa-cli dali send`: the corrections of the
// window's edits, the frame composed from the entries and the send with its single answer check
// (a procedure). The window only shows what this decides.

enum class ManagerAddressMode { All = 0, Group = 1, ShortAddress = 2 };

// Result of an edit's correction: the text the edit must show and whether the value message
// ("Введите значение от 0 до 255") must be shown.
struct EditCorrection {
    QString text;
    bool showValueMessage = false;
};

// eGNum: above 15 -> "15". eAdrNum: 64 or more -> "63". eVal: 256 or more -> "255" with the
// message. Empty or non-numeric texts are left as they are (refused at send).
EditCorrection correctGroupText(const QString& text);
EditCorrection correctAddressText(const QString& text);
EditCorrection correctValueText(const QString& text);

inline constexpr const char* ValueMessageText = "Введите значение от 0 до 255";
inline constexpr const char* ValueMessageCaption = "Недопустимое значение";

// The entries of the window at the moment of sending.
struct ManagerEntries {
    ManagerAddressMode mode = ManagerAddressMode::All;
    QString groupText = QStringLiteral("0");
    QString addressText = QStringLiteral("0");
    QString valueText = QStringLiteral("0");
    int item = 0; // selected list item
    bool twice = false;
};

struct ComposedFrame {
    std::uint8_t addressByte = 0;
    std::uint8_t dataByte = 0;
    std::uint16_t frame() const { return static_cast<std::uint16_t>((addressByte << 8) | dataByte); }
    friend bool operator==(const ComposedFrame&, const ComposedFrame&) = default;
};

// Either the frame, or the message that explains why nothing can be sent. `dtr0` is the value a
// STORE DTR AS ... command stores: it goes out as DTR0 before the frame.
struct Composition {
    std::optional<ComposedFrame> frame;
    std::optional<std::uint8_t> dtr0;
    QString error;
};

// What the command facts say of a command of the list (999: direct arc power): whether it takes
// the value field, and whether it goes twice unless the user says otherwise.
bool commandTakesValue(int number);
bool commandGoesTwice(int number);
// True for a standard command that stores the value it is given through DTR0.
bool commandStoresDtr0(int number);

inline constexpr const char* EntryErrorCaption = "Недопустимое значение";
// The answer panel while another job holds the bus: nothing was sent.
// A bus fault rose while the frames went out: whether they reached the devices is not known.
inline constexpr const char* BusFaultDuringSendText = "Шина DALI неисправна во время отправки";
inline constexpr const char* BusTakenText = "Шина занята другой операцией: команда не отправлена";

// Composes the frame from the entries. A field the frame needs that is empty or not a number
// refuses the send with a message naming the field.
Composition composeFrame(const ManagerEntries& entries);

// True when the special command sends data 0 whatever the value field holds.
bool specialSendsZero(int number);

// One send: DTR0 first when given, then the frame (twice as a pair when asked), then one look at
// the answer and one at the bus fault register (a fault that rose during the send).
struct ManagerSend {
    std::optional<std::uint8_t> dtr0;
    ComposedFrame frame;
    bool twice = false;
};

// What a send came to. Each exchange is only made after the one before went out, so an answer
// left over from earlier traffic is never shown as the answer to this frame.
struct ManagerOutcome {
    std::optional<DaliReply> dtr0; // the DTR0 frame, when one was asked for
    std::optional<DaliReply> frame; // the frame (or the pair); empty when DTR0 was not taken
    std::optional<DaliReply> answer; // the look at the answer; empty when the frame was not taken
    // The look at the bus fault register after the frames: anything but Sent (a fault that rose
    // meanwhile, an unreadable register) leaves the result of the send not known.
    std::optional<DaliReply> busAfter;
    bool busFaultAfter() const { return busAfter && busAfter->kind() == DaliReply::Kind::BusFault; }
    bool busUnknownAfter() const { return busAfter && busAfter->kind() != DaliReply::Kind::Sent; }
    // Every frame went out (the answer may still be missing or unreadable).
    bool sent() const { return frame && frame->kind() == DaliReply::Kind::Sent; }
    // The first exchange that did not come through, or the answer.
    DaliReply result() const;
};

// The send as a procedure. Nothing is re-sent blind: a frame pair is repeated only as a pair by
// the channel, and a frame whose fate is unknown ends the send.
procedure::Procedure sendCommand(ManagerSend request, ManagerOutcome& outcome);

// The answer panel's text for a reply: empty unless it answered, else "Ответ: " and the number.
QString answerText(const DaliReply& reply);
// The answer panel's text after a send: the answer, nothing for a silent bus, or what failed
// (the frame not sent, several answers at once, the answer not readable, a bus fault that rose
// during the send).
QString outcomeText(const ManagerOutcome& outcome);

} // namespace brisa::dali
