/*
 * Turns the command manager's text entries into a DALI frame and runs the send as a procedure. The
 * edit corrections and composeFrame share one digits-only parser, so non-numeric or overlong text
 * is judged alike in both. composeFrame yields a frame plus an optional DTR0 value for a
 * ManagerSend. sendCommand then fills a ManagerOutcome step by step, and outcomeText reads it back
 * through result() and the bus checks.
 */
#include "core/commands/CommandManager.h"

#include "core/dali/CommandFacts.h"
#include "core/dali/CommandList.h"
#include "core/dali/DaliFrames.h"
#include "core/procedure/Exchange.h"

namespace brisa::dali {

namespace {

// Empty text counts as not a number, so an empty field is refused at send rather than read as 0.
bool allDigits(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

// The number in a digits-only text, saturated at a large value so that overlong entries count as
// "too large" rather than failing to parse.
std::optional<long long> digitsValue(const QString& text)
{
    if (!allDigits(text))
        return std::nullopt;
    // Any text of 13 or more digits, leading zeros included, yields 999999999999, which is above
    // every limit used here.
    if (text.size() > 12)
        return 999999999999LL;
    return text.toLongLong();
}

// Only a number above the limit is replaced; e.g. correctValueText("300") gives {"255", true},
// while "abc" or "" come back unchanged with no message.
EditCorrection clampText(const QString& text, long long limit, const QString& replacement, bool message)
{
    const auto value = digitsValue(text);
    if (value && *value > limit)
        return {replacement, message};
    return {text, false};
}

QString fieldError(const char* field)
{
    return QStringLiteral("Введите число в поле \"%1\"").arg(QString::fromUtf8(field));
}

} // namespace

EditCorrection correctGroupText(const QString& text)
{
    return clampText(text, 15, QStringLiteral("15"), false);
}

EditCorrection correctAddressText(const QString& text)
{
    return clampText(text, 63, QStringLiteral("63"), false);
}

EditCorrection correctValueText(const QString& text)
{
    return clampText(text, 255, QStringLiteral("255"), true);
}

// Reserved numbers have no facts of their own; the rules of their number range hold for them.
bool commandTakesValue(int number)
{
    // The direct arc power list number is judged by DirectArcPowerRule rather than by its own
    // number.
    if (number == DirectArcPowerCommand)
        return CommandNeedsValue(DirectArcPowerRule);
    const CommandFacts* facts = commandFacts(number);
    return facts ? facts->takesValue : CommandNeedsValue(number);
}

bool commandGoesTwice(int number)
{
    if (number == DirectArcPowerCommand)
        return CommandSentTwice(DirectArcPowerRule);
    const CommandFacts* facts = commandFacts(number);
    return facts ? facts->sentTwice : CommandSentTwice(number);
}

bool commandStoresDtr0(int number)
{
    // Numbers outside the 0..255 data byte range never get a DTR0 step, even when they take a
    // value.
    return number >= 0 && number <= 255 && commandTakesValue(number);
}

bool specialSendsZero(int number)
{
    return (number >= 259 && number <= 263) || number == 269 || number == 270;
}

Composition composeFrame(const ManagerEntries& entries)
{
    const auto number = commandOfItem(entries.item);
    if (!number)
        return {std::nullopt, std::nullopt, QStringLiteral("Выберите команду из списка")};

    // Called only where the command needs the value, so the value field is not checked otherwise;
    // text above 255 or not a number gives no value.
    const auto value = [&]() -> std::optional<int> {
        const auto v = digitsValue(entries.valueText);
        if (!v || *v > 255)
            return std::nullopt;
        return static_cast<int>(*v);
    };

    // Special commands skip the address mode: the address byte comes from the command number, and
    // the data byte is the value, or 0 for the numbers specialSendsZero lists.
    if (IsSpecialCommand(*number)) {
        int data = 0;
        if (!specialSendsZero(*number)) {
            const auto v = value();
            if (!v)
                return {std::nullopt, std::nullopt, fieldError("Значение")};
            data = *v;
        }
        return {ComposedFrame{SpecialAddressByte(*number), static_cast<std::uint8_t>(data)}, {}, {}};
    }

    const bool dapc = *number == DirectArcPowerCommand;
    std::uint8_t addressByte = 0xFF;
    switch (entries.mode) {
    case ManagerAddressMode::All:
        addressByte = 0xFF;
        break;
    case ManagerAddressMode::Group: {
        const auto g = digitsValue(entries.groupText);
        if (!g || *g > MaxGroup)
            return {std::nullopt, std::nullopt, fieldError("Группе")};
        // The group goes into bits 1..4 with the top and low bits set; e.g. group 3 gives 0x81 |
        // 0x06 = 0x87.
        addressByte = static_cast<std::uint8_t>(0x81 | (*g << 1));
        break;
    }
    case ManagerAddressMode::ShortAddress: {
        const auto a = digitsValue(entries.addressText);
        if (!a || *a > MaxShortAddress)
            return {std::nullopt, std::nullopt, fieldError("Короткому адресу")};
        // The short address is shifted left with the low bit set; e.g. address 5 gives 0x0B.
        addressByte = static_cast<std::uint8_t>((*a << 1) | 1);
        break;
    }
    }
    // Direct arc power clears the low bit of the address byte and sends the value as data; e.g.
    // 0x0B becomes 0x0A, and broadcast 0xFF becomes 0xFE.
    if (dapc) {
        const auto v = value();
        if (!v)
            return {std::nullopt, std::nullopt, fieldError("Значение")};
        return {ComposedFrame{static_cast<std::uint8_t>(addressByte & 0xFE), static_cast<std::uint8_t>(*v)}, {}, {}};
    }
    std::optional<std::uint8_t> dtr0;
    if (commandStoresDtr0(*number)) {
        const auto v = value();
        if (!v)
            return {std::nullopt, std::nullopt, fieldError("Значение")};
        dtr0 = static_cast<std::uint8_t>(*v);
    }
    // Ordinary commands send their number as the data byte; dtr0 is set only for commands that
    // store the value.
    return {ComposedFrame{addressByte, static_cast<std::uint8_t>(*number)}, dtr0, {}};
}

DaliReply ManagerOutcome::result() const
{
    // Checks follow send order, so the earliest exchange that did not go out is reported; an
    // outcome with no frame reads as NotSent.
    if (dtr0 && dtr0->kind() != DaliReply::Kind::Sent)
        return *dtr0;
    if (!frame)
        return DaliReply::of(DaliReply::Kind::NotSent);
    if (frame->kind() != DaliReply::Kind::Sent)
        return *frame;
    return answer ? *answer : DaliReply::of(DaliReply::Kind::NotSent);
}

procedure::Procedure sendCommand(ManagerSend request, ManagerOutcome& outcome)
{
    using procedure::Exchange;
    // Reset first so that fields from an earlier send never mix with this one's.
    outcome = {};
    if (request.dtr0) {
        const DaliReply dtr = co_await procedure::ask(Exchange::frame(SetDtr0Frame(*request.dtr0)));
        outcome.dtr0 = dtr;
        // A DTR0 frame that did not go out ends the send, leaving frame and answer empty.
        if (dtr.kind() != DaliReply::Kind::Sent)
            co_return;
    }
    const std::uint16_t frame = request.frame.frame();
    const Exchange send = request.twice ? Exchange::framePair(frame) : Exchange::frame(frame);
    const DaliReply sent = co_await procedure::ask(send);
    outcome.frame = sent;
    if (sent.kind() != DaliReply::Kind::Sent)
        co_return;
    // The answer and the bus fault register are each read once, only after the frame went out.
    const DaliReply answer = co_await procedure::ask(Exchange::checkReply());
    outcome.answer = answer;
    const DaliReply bus = co_await procedure::ask(Exchange::busCheck());
    outcome.busAfter = bus;
}

QString answerText(const DaliReply& reply)
{
    return reply.answered() ? QStringLiteral("Ответ: %1").arg(*reply.value()) : QString();
}

QString outcomeText(const ManagerOutcome& outcome)
{
    const DaliReply reply = outcome.result();
    if (!outcome.sent()) {
        if (reply.kind() == DaliReply::Kind::BusFault)
            return QStringLiteral("Неисправность шины DALI: команда не отправлена");
        return QStringLiteral("Команда не отправлена");
    }
    // busFaultAfter is tested before busUnknownAfter, which is also true for a BusFault, so a
    // fault keeps its own message.
    if (outcome.busFaultAfter())
        return QString::fromUtf8(BusFaultDuringSendText);
    if (outcome.busUnknownAfter())
        return QStringLiteral("Ответ не прочитан");
    switch (reply.kind()) {
    case DaliReply::Kind::Answer:
        return answerText(reply);
    case DaliReply::Kind::Collision:
        return QStringLiteral("Ответили несколько устройств");
    case DaliReply::Kind::NoAnswer:
        return QString();
    default:
        return QStringLiteral("Ответ не прочитан");
    }
}

} // namespace brisa::dali
