/*
 * Turns a DaliReply into a short English phrase for messages. An answer becomes its value in
 * decimal, and each other kind becomes a fixed phrase.
 */
#include "core/dali/DaliReply.h"

namespace brisa {

QString describeReply(const DaliReply& reply)
{
    using K = DaliReply::Kind;
    switch (reply.kind()) {
    case K::Answer:
        // Dereferencing is safe only on this branch, where the kind is Answer. A registerValue
        // reply also holds a 16-bit word, so the number can exceed 255.
        return QString::number(*reply.value());
    case K::Sent:
        return QStringLiteral("sent");
    case K::NoAnswer:
        return QStringLiteral("no answer");
    case K::Collision:
        return QStringLiteral("several devices answered at once");
    case K::GatewayBusy:
        return QStringLiteral("the gateway stayed busy");
    case K::LinkFailure:
        return QStringLiteral("the gateway did not answer");
    case K::PairInDoubt:
        return QStringLiteral("the pair's timing is in doubt");
    case K::BusFault:
        return QStringLiteral("DALI bus fault");
    case K::NotSent:
        return QStringLiteral("not sent");
    case K::Cancelled:
        return QStringLiteral("cancelled");
    }
    // Reached only for a value outside the enumerators, which yields an empty string.
    return {};
}

} // namespace brisa
