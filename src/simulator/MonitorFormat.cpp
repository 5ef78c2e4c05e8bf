#include "simulator/MonitorFormat.h"

namespace brisa::sim {

QByteArray MonitorFormatter::forward(FrameSource source, const ForwardFrame& frame, bool simple)
{
    const int enabled = enabledType_;
    enabledType_ = -1;
    if (frame.specialNumber() == special::EnableDeviceType)
        enabledType_ = frame.dataByte();

    if (simple)
        return QStringLiteral("%1\r").arg(frame.value, 4, 16, QLatin1Char('0')).toUpper().toLatin1();

    QString text = source == FrameSource::Mailbox ? QStringLiteral("REG25 ") : QStringLiteral("SEARCH ");
    text += addressText(frame);
    switch (frame.addressing()) {
    case Addressing::Special:
        text += QStringLiteral(" %1").arg(frame.dataByte());
        break;
    case Addressing::Reserved:
        text += QStringLiteral(" %1").arg(frame.value, 4, 16, QLatin1Char('0')).toUpper();
        break;
    default:
        if (!frame.isCommand())
            text += QStringLiteral(" DAPC %1").arg(frame.dataByte());
        else if (enabled >= 0 && frame.dataByte() >= 224)
            text += QStringLiteral(" DT%1 ").arg(enabled) + extendedCommandName(enabled, frame.dataByte());
        else
            text += QLatin1Char(' ') + standardCommandName(frame.dataByte());
        break;
    }
    text += QLatin1Char('\r');
    return text.toLatin1();
}

QByteArray MonitorFormatter::backward(const ForwardFrame& question, const BackwardFrame& answer, bool simple) const
{
    if (!answer.answered())
        return {};
    if (simple) {
        if (answer.kind == BackwardFrame::Kind::Garbled)
            return QByteArrayLiteral("XX\r");
        return QStringLiteral("%1\r").arg(answer.value, 2, 16, QLatin1Char('0')).toUpper().toLatin1();
    }
    QString text = QStringLiteral("ANSWER ") + addressText(question);
    if (answer.kind == BackwardFrame::Kind::Garbled)
        text += QStringLiteral(" COLLISION");
    else
        text += QStringLiteral(" %1 (0x%2)").arg(answer.value).arg(answer.value, 2, 16, QLatin1Char('0')).toUpper()
                    .replace(QStringLiteral("(0X"), QStringLiteral("(0x"));
    text += QLatin1Char('\r');
    return text.toLatin1();
}

} // namespace brisa::sim
