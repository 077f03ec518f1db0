#pragma once

// A Workspace that plays on the memory-only device, so a test decides when the device thread
// runs: each block() is one device callback, in which the main engine takes or lets go of its
// output previews. The clock is the test's own.

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "engine/device/FakeAudioDevice.h"
#include "support/Eventually.h"

#include <array>
#include <chrono>
#include <memory>
#include <stdexcept>

namespace quillvane::tests
{

class AuditionTest : public WorkspaceTest
{
protected:
    // Non-headless: the audition and the hand-off then depend on the device thread.
    std::unique_ptr<desktop::Workspace> makeWorkspace()
    {
        auto made = std::make_unique<desktop::Workspace>(false);
        made->engine.installSyntheticDeviceType(
            std::make_unique<quillvane_test::FakeAudioDeviceType>(device));
        made->millisecondClock = [this] { return now; };
        made->ensureAudioOutput();
        return made;
    }

    // One device block: the main engine renders, and with it any preview it holds.
    void block()
    {
        ASSERT_NE(device->callback, nullptr);
        float* outputs[] = { left.data(), right.data() };
        device->callback->audioDeviceIOCallbackWithContext(nullptr, 0, outputs, 2,
                                                           static_cast<int>(left.size()), {});
    }

    // Dispatches messages until the Workspace's job has finished and its completion has run.
    static void finishJob(desktop::Workspace& workspace)
    {
        const auto start = std::chrono::steady_clock::now();
        desktop::dispatchMessagesUntil(
            [&] { return !workspace.jobRunning.load(); }, 5,
            static_cast<std::uint32_t>(std::chrono::milliseconds(generousTimeout).count()),
            [start]
            {
                return static_cast<std::uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                      std::chrono::steady_clock::now() - start)
                                                      .count());
            },
            [] { throw std::runtime_error("The Workspace's job did not finish."); });
    }

    std::shared_ptr<quillvane_test::FakeAudioDeviceState> device =
        std::make_shared<quillvane_test::FakeAudioDeviceState>();
    double now = 1'000.0;
    std::array<float, 64> left {};
    std::array<float, 64> right {};
};

} // namespace quillvane::tests
