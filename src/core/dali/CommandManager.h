#pragma once

#include "core/dali/DaliReply.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace brisa {
class DaliChannel;
}

namespace brisa::dali {

// The logic behind the command manager window: the corrections of its edits, the frame it
// composes and the send with its single answer check. The window only shows what this decides.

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

// Either the frame, or the message that explains why nothing can be sent.
struct Composition {
    std::optional<ComposedFrame> frame;
    QString error;
};

inline constexpr const char* EntryErrorCaption = "Недопустимое значение";

// Composes the frame from the entries. A field the frame needs that is empty or not a number
// refuses the send with a message naming the field.
Composition composeFrame(const ManagerEntries& entries);

// True when the special command sends data 0 whatever the value field holds.
bool specialSendsZero(int number);

// Sends the frame on the channel (twice when asked, as a pair) and reads the answer once. Nothing
// is read when the frame was kept back or not taken, so an answer left over from earlier traffic
// is never shown as the answer to this frame.
DaliReply sendComposed(DaliChannel& channel, const ComposedFrame& frame, bool twice);

// The answer panel's text for a reply: empty unless it answered, else "Ответ: " and the number.
QString answerText(const DaliReply& reply);

} // namespace brisa::dali
