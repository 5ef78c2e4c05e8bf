// DALI channel throughput over the in-process simulated gateway: queries with and without the
// re-send wait, and configuration stores, per second. Prints figures; asserts nothing.
#include "core/dali/DaliChannel.h"
#include "core/platform/Clock.h"
#include "core/platform/Prompts.h"
#include "simulator/InMemoryGatewayAccess.h"

#include <QCoreApplication>

#include <chrono>
#include <cstdio>

using namespace brisa;

namespace {
// Calls body with each index from 0 to count - 1 and times the whole loop on the steady clock, so
// the printed rate also includes the loop and the lambda call. For example, 20000 calls in 0.5 s
// print 40000 /s.
template <typename F>
void measure(const char* name, int count, F&& body)
{
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i)
        body(i);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-36s %8d in %7.3f s  %10.0f /s\n", name, count, seconds, count / seconds);
}
} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    ManualClock clock;
    auto access = sim::InMemoryGatewayAccess::withControlGear(16, 6, true, &clock);
    RecordingPrompts prompts;
    EmptyOfflineStore store;
    DaliChannel channel(access, prompts, store, [] { return 3; });

    // The index modulo 16 cycles through short addresses 0 to 15, so every query goes to one of
    // the same sixteen addresses.
    measure("QueryWithRetry (answered)", 20000, [&](int i) { channel.QueryWithRetry(i % 16, dali::cmd::QueryActualLevel); });
    measure("QueryOnce (absent device)", 20000, [&](int i) { channel.QueryOnce(32 + i % 16, dali::cmd::QueryDeviceType); });
    measure("StoreValue", 20000, [&](int i) {
        // The manual clock moves only when it is advanced, so each store sees 200 ms of clock time
        // since the previous one.
        clock.advance(Milliseconds(200));
        channel.StoreValue(i % 16, dali::cmd::StoreDtrAsFadeTime, i % 16);
    });
    // Drops the prompts that the earlier loops recorded before the run whose queries go
    // unanswered.
    prompts.messages.clear();
    // There are a tenth as many iterations here, because each unanswered query is retried up to
    // the 3 given to the channel.
    measure("QueryWithRetry (no answer, N = 3)", 2000, [&](int i) { channel.QueryWithRetry(40 + i % 16, dali::cmd::QueryDeviceType); });
    std::printf("register accesses logged: %zu\n", access.log().size());
    return 0;
}
