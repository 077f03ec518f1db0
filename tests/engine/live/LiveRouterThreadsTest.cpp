#include "engine/live/LiveRouter.h"

#include "engine/live/FakeMonitorPort.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// The router's clock, which stamps the notes it posts. Event-based: no test asserts anything
// about the times.
double steadySeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Live Keys from four threads while the message thread keeps setting, emptying and dropping the
// routes: every call must see either the old routes or the new ones whole, and none may wait on
// another for good.
TEST(LiveRouterThreads, LiveKeysRaceRouteChangesWithoutHarm)
{
    tests::FakeMonitorPort port;
    port.instrumentOf = { { "a", 1 }, { "b", 1 } };
    LiveRouter router { &steadySeconds };
    const std::vector<std::vector<LiveMidiInputRoute>> lists = {
        { { "a", "", 0, true, true }, { "b", "", 0, true, true } },
        { { "a", "", 2, true, true }, { "c", "", 0, false, false } },
        { { "c", "", 0, true, true } },
    };

    std::atomic<bool> stop { false };
    std::vector<std::thread> players;
    for (int player = 0; player < 4; ++player)
        players.emplace_back(
            [&, player]
            {
                int note = 36 + player * 12;
                while (!stop.load())
                {
                    router.noteOn(note, 100);
                    router.noteOff(note);
                    if (++note % 12 == 0)
                        router.allNotesOff();
                    (void)router.isLiveActive();
                }
            });

    // On a loaded machine the players may not get a turn in the first rounds, so the rounds go on
    // until some Live Keys got through (at most ten million rounds, whatever the load).
    std::size_t delivered = 0;
    for (int round = 0; round < 300 || (delivered == 0 && round < 10'000'000); ++round)
    {
        const auto& routes = lists[static_cast<std::size_t>(round) % lists.size()];
        router.install(router.prepare(port, routes));
        delivered += port.takePosts().size();
        if (round % 5 == 4)
        {
            router.stopRouting();
            (void)router.detach();
            router.attachEmpty(port);
        }
        std::this_thread::yield();
    }
    stop.store(true);
    for (std::thread& player : players)
        player.join();
    router.stopRouting();
    (void)router.detach();

    EXPECT_GT(delivered, 0U);
    EXPECT_EQ(port.openCount(), 0U);
    EXPECT_TRUE(router.routes().empty());
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
