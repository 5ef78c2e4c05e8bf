#pragma once

#include "core/procedure/ExchangeRunner.h"

#include <QStringList>

#include <deque>

namespace brisa::test {

// A bus that answers the exchanges of a procedure from a script (`whenUsedUp` once it is used
// up: a silent bus, or a gateway that stopped answering) and records each as its describe()
// line. Pauses pass at once.
class ScriptedBus : public procedure::ExchangeRunner {
public:
    DaliReply run(const procedure::Exchange& e) override
    {
        asked.push_back(e.describe());
        if (e.isWait())
            return DaliReply::sent();
        if (replies.empty())
            return DaliReply::of(whenUsedUp);
        const DaliReply r = replies.front();
        replies.pop_front();
        return r;
    }
    void answer(std::initializer_list<int> bytes)
    {
        for (int b : bytes)
            replies.push_back(DaliReply::answer(static_cast<std::uint8_t>(b)));
    }
    void add(DaliReply::Kind kind, int count = 1)
    {
        for (int i = 0; i < count; ++i)
            replies.push_back(DaliReply::of(kind));
    }

    std::deque<DaliReply> replies;
    QStringList asked;
    DaliReply::Kind whenUsedUp = DaliReply::Kind::NoAnswer;
};

} // namespace brisa::test
