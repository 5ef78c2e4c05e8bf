/*
 * Turns each forward and backward frame into one monitor record, either in the full text form or
 * in the simple hex form. forward also tracks ENABLE DEVICE TYPE across calls in enabledType_,
 * enabledFrame_ and repeatSeen_. It must therefore see every forward frame in line order, in
 * either mode. backward keeps no state.
 */
#include "simulator/MonitorFormat.h"

#include "core/dali/CommandFacts.h"

namespace brisa::sim {
namespace {

// Commands are named as the program's one table of DALI command facts names them, so that a
// monitor reading either mode finds the same commands; a number without a name is "COMMAND n".
QString commandText(int number)
{
    if (const dali::CommandFacts* facts = dali::commandFacts(number))
        return facts->name;
    return QStringLiteral("COMMAND %1").arg(number);
}

QString extendedText(int deviceType, int number)
{
    if (const dali::CommandFacts* facts = dali::extendedCommandFacts(deviceType, number))
        return facts->name;
    return QStringLiteral("COMMAND %1").arg(number);
}

bool sentTwice(int deviceType, const ForwardFrame& frame)
{
    // Looked up for any frame; only a command whose facts mark it as sent twice counts.
    const dali::CommandFacts* facts = dali::extendedCommandFacts(deviceType, frame.dataByte());
    return frame.isCommand() && facts && facts->sentTwice;
}

} // namespace

QByteArray MonitorFormatter::forward(FrameSource source, const ForwardFrame& frame, bool simple)
{
    // The enable holds for the next frame and, for a configuration command that is sent twice,
    // for its identical second copy, as the control gear take it.
    int enabled = -1;
    // Trace for ENABLE DEVICE TYPE 6: that frame sets enabledType_ to 6. The next frame takes the
    // first branch and is remembered. An identical copy right after takes the second branch only
    // if DT6 marks the command as sent twice. Any other frame clears the enable.
    if (enabledType_ >= 0 && !enabledFrame_) {
        enabled = enabledType_;
        enabledFrame_ = frame.value;
    } else if (enabledType_ >= 0 && enabledFrame_ == frame.value && !repeatSeen_ && sentTwice(enabledType_, frame)) {
        enabled = enabledType_;
        repeatSeen_ = true;
    } else {
        enabledType_ = -1;
        enabledFrame_.reset();
        repeatSeen_ = false;
    }
    // Runs after the branch above, so an enable that arrives while another holds replaces it and
    // applies from the following frame.
    if (frame.specialNumber() == special::EnableDeviceType) {
        enabledType_ = frame.dataByte();
        enabledFrame_.reset();
        repeatSeen_ = false;
    }

    // The enable state is updated before this return, so switching modes between frames keeps the
    // names right.
    if (simple)
        return QStringLiteral("%1\r").arg(frame.value, 4, 16, QLatin1Char('0')).toUpper().toLatin1();

    QString text = source == FrameSource::Mailbox ? QStringLiteral("REG25 ") : QStringLiteral("SEARCH ");
    text += addressText(frame);
    switch (frame.addressing()) {
    case Addressing::Special:
        text += QStringLiteral(" %1").arg(frame.dataByte());
        break;
    case Addressing::Reserved:
        // The whole 16-bit frame is shown as four upper-case hex digits.
        text += QStringLiteral(" %1").arg(frame.value, 4, 16, QLatin1Char('0')).toUpper();
        break;
    default:
        // Arc-power frames show DAPC with the level. Extended names are used only for commands 224
        // and up while an enable holds; everything else takes its standard name.
        if (!frame.isCommand())
            text += QStringLiteral(" DAPC %1").arg(frame.dataByte());
        else if (enabled >= 0 && frame.dataByte() >= 224)
            text += QStringLiteral(" DT%1 ").arg(enabled) + extendedText(enabled, frame.dataByte());
        else
            text += QLatin1Char(' ') + commandText(frame.dataByte());
        break;
    }
    text += QLatin1Char('\r');
    return text.toLatin1();
}

QByteArray MonitorFormatter::backward(const ForwardFrame& question, const BackwardFrame& answer, bool simple) const
{
    // With no backward frame, an empty array is returned instead of a record.
    if (!answer.answered())
        return {};
    if (simple) {
        if (answer.kind == BackwardFrame::Kind::Garbled)
            return QByteArrayLiteral("XX\r");
        return QStringLiteral("%1\r").arg(answer.value, 2, 16, QLatin1Char('0')).toUpper().toLatin1();
    }
    QString text = QStringLiteral("ANSWER ") + addressText(question);
    // toUpper also turns "0x" into "0X", so the replace restores the lower-case x: 171 becomes "
    // 171 (0xAB)".
    if (answer.kind == BackwardFrame::Kind::Garbled)
        text += QStringLiteral(" COLLISION");
    else
        text += QStringLiteral(" %1 (0x%2)").arg(answer.value).arg(answer.value, 2, 16, QLatin1Char('0')).toUpper()
                    .replace(QStringLiteral("(0X"), QStringLiteral("(0x"));
    text += QLatin1Char('\r');
    return text.toLatin1();
}

} // namespace brisa::sim
