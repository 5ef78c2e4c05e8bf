#include "core/procedure/ConfigReadBack.h"

#include "core/dali/CommandFacts.h"
#include "core/dali/DaliFrames.h"

namespace brisa::procedure {

namespace {

using Check = ConfigOutcome::Check;

// Failed looks (a lost Modbus answer, a gateway busy past its bound) are asked again, the query
// being idempotent; a silence, an answer or a bus fault ends the asking.
constexpr int QueryAttempts = 3;

bool nothingWentOut(const DaliReply& reply)
{
    const auto k = reply.kind();
    return k == DaliReply::Kind::BusFault || k == DaliReply::Kind::NotSent || k == DaliReply::Kind::Cancelled;
}

Procedure askQuery(int address, int command, DaliReply& into)
{
    for (int attempt = 0; attempt < QueryAttempts; ++attempt) {
        const DaliReply reply = co_await ask(Exchange::queryOnce(address, command));
        into = reply;
        if (!reply.failed() || nothingWentOut(reply))
            co_return;
    }
}

// A silence at `address`: every one of QueryAttempts looks finds no answer (one backward frame
// missed is not taken for a device gone), and the bus was not faulty after them.
Procedure askSilence(int address, int command, ConfigOutcome& outcome, bool& silent)
{
    silent = false;
    DaliReply reply;
    for (int look = 0; look < QueryAttempts; ++look) {
        co_await askQuery(address, command, reply);
        if (reply.kind() != DaliReply::Kind::NoAnswer) {
            outcome.reply = reply;
            co_return;
        }
    }
    const DaliReply bus = co_await ask(Exchange::busCheck());
    if (bus.kind() != DaliReply::Kind::Sent) {
        outcome.reply = bus;
        co_return;
    }
    outcome.reply = reply;
    silent = true;
}

} // namespace

Procedure readBackConfig(ConfigWrite write, ConfigOutcome& outcome)
{
    const dali::CommandFacts* facts = dali::commandFacts(write.command);
    const std::optional<dali::ReadBack> readBack = facts ? facts->readBack : std::nullopt;
    outcome.check = Check::Unknown;
    outcome.found.reset();
    outcome.value = write.value;
    if (!readBack || write.address < 0 || write.address > dali::MaxShortAddress) {
        outcome.reply = DaliReply::of(DaliReply::Kind::NotSent);
        co_return;
    }
    if (readBack->usesValue() && !write.value) {
        outcome.reply = DaliReply::of(DaliReply::Kind::NotSent);
        co_return;
    }
    // Past the check above, a missing value is one the expectation does not look at.
    const int value = write.value.value_or(0);
    if (readBack->expect == dali::ReadBack::Expect::ShortAddress) {
        // The device answers at its new address and nothing any more at the old one; an address
        // taken away (255) shows only as the silence.
        const std::optional<int> moved = dali::storedShortAddress(value);
        if (!moved && value != dali::NoAddress) {
            outcome.reply = DaliReply::of(DaliReply::Kind::NotSent);
            co_return;
        }
        if (moved) {
            DaliReply there;
            co_await askQuery(*moved, readBack->query, there);
            outcome.reply = there;
            if (!there.answered()) {
                outcome.check = Check::Unknown;
                co_return;
            }
            outcome.found = there.value();
            if (*moved == write.address) {
                outcome.check = Check::Holds;
                co_return;
            }
        }
        bool silent = false;
        co_await askSilence(write.address, readBack->query, outcome, silent);
        if (silent) {
            outcome.check = Check::Holds;
        } else if (outcome.reply.answered()) {
            outcome.check = Check::Differs; // still answers at the old address
            if (!moved)
                outcome.found = outcome.reply.value();
        } else {
            outcome.check = Check::Unknown;
        }
        co_return;
    }
    DaliReply reply;
    co_await askQuery(write.address, readBack->query, reply);
    outcome.reply = reply;
    if (!reply.answered()) {
        outcome.check = Check::Unknown;
        co_return;
    }
    outcome.found = reply.value();
    outcome.check = dali::readBackHolds(*readBack, value, *reply.value()) ? Check::Holds : Check::Differs;
}

Procedure writeConfig(ConfigWrite write, ConfigOutcome& outcome)
{
    outcome = ConfigOutcome{};
    const dali::CommandFacts* facts = dali::commandFacts(write.command);
    const std::optional<dali::ReadBack> readBack = facts ? facts->readBack : std::nullopt;
    if (write.address < 0 || write.address > dali::MaxShortAddress || write.command < 0 || write.command > 255
        || (write.value && (*write.value < 0 || *write.value > 255))) {
        outcome.check = Check::NotSent;
        outcome.sent = outcome.reply = DaliReply::of(DaliReply::Kind::NotSent);
        co_return;
    }
    std::optional<int> value = write.value;
    DaliReply dtr = DaliReply::sent();
    if (!value && readBack && readBack->usesValue()) {
        // The command stores whatever DTR0 holds: that is what it must read back.
        co_await askQuery(write.address, dali::cmd::QueryContentDtr0, dtr);
        if (nothingWentOut(dtr)) {
            outcome.check = Check::NotSent;
            outcome.sent = outcome.reply = dtr;
            co_return;
        }
        value = dtr.value();
    }
    const DaliReply sent = co_await ask(write.value ? Exchange::storeValue(write.address, write.command, *write.value)
                                                    : Exchange::config(write.address, write.command));
    outcome.sent = sent;
    outcome.value = value;
    if (nothingWentOut(sent)) {
        outcome.check = Check::NotSent;
        outcome.reply = sent;
        co_return;
    }
    if (!readBack) {
        outcome.check = Check::Unknown;
        outcome.reply = sent;
        co_return;
    }
    if (readBack->usesValue() && !value) {
        outcome.check = Check::Unknown; // the device's DTR0 did not answer: what it stored is not known
        outcome.reply = dtr;
        co_return;
    }
    // Also after a failed send: a pair whose fate is unknown may have been stored all the same,
    // and only the device can say.
    ConfigWrite stored = write;
    stored.value = value;
    co_await readBackConfig(stored, outcome);
}

} // namespace brisa::procedure
