// The order of the focused editor checks, the Workspaces they run on and what a failure leaves.

#include "workspace/steps/FocusedEditorChecks.h"
#include "workspace/core/Workspace.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

class FocusedEditorChecksTest : public tests::WorkspaceTest
{
protected:
    // Checks that log their name and the Workspace they got; Workspaces that log their end.
    FocusedEditorChecks logging()
    {
        FocusedEditorChecks checks;
        // Each named check logs its name and the number of the Workspace it got, and throws when
        // its name equals `failing`.
        const auto note = [this](const std::string& name)
        {
            return [this, name](Workspace& workspace)
            {
                log.push_back(name + " on " + std::to_string(numberOf(workspace)));
                if (name == failing)
                    throw std::runtime_error("The " + name + " check failed.");
            };
        };
        checks.soundImport = note("sound");
        checks.stepsSmoke = note("smoke");
        // This check gets no Workspace and logs only its name.
        checks.drumPianoSteps = [this] { log.push_back("drum piano"); };
        checks.producerWorkflow = note("producer");
        checks.sampleDrops = note("drops");
        checks.makeWorkspace = [this]
        {
            // Workspaces are numbered from 1 in creation order; the deleter logs "end N" before
            // deleting, which exposes the destruction order.
            const int number = static_cast<int>(made.size()) + 1;
            auto* workspace = new Workspace(true);
            made.push_back(workspace);
            return std::shared_ptr<Workspace>(workspace,
                                              [this, number](Workspace* gone)
                                              {
                                                  log.push_back("end " + std::to_string(number));
                                                  delete gone;
                                              });
        };
        return checks;
    }

    int numberOf(const Workspace& workspace) const
    {
        // Returns 0 for a Workspace this fixture did not make.
        for (std::size_t i = 0; i < made.size(); ++i)
            if (made[i] == &workspace)
                return static_cast<int>(i) + 1;
        return 0;
    }

    std::vector<std::string> log;
    std::vector<const Workspace*> made;
    std::string failing;
};

TEST_F(FocusedEditorChecksTest, StepsChecksRunInOrderEachLateOneOnAFreshWorkspace)
{
    runFocusedEditorChecks(false, logging());
    // Smoke and drum piano share Workspace 1; producer and drops each get a fresh one, and all
    // three end newest first.
    EXPECT_EQ(log, (std::vector<std::string> { "smoke on 1", "drum piano", "producer on 2", "drops on 3",
                                               "end 3", "end 2", "end 1" }));
}

TEST_F(FocusedEditorChecksTest, TheSoundSwitchRunsTheSoundChecksOnly)
{
    // With the sound switch only the sound check runs, on its own Workspace.
    runFocusedEditorChecks(true, logging());
    EXPECT_EQ(log, (std::vector<std::string> { "sound on 1", "end 1" }));
}

TEST_F(FocusedEditorChecksTest, AFailureStopsTheRunAndTakesTheWorkspacesDownNewestFirst)
{
    failing = "producer";
    try
    {
        runFocusedEditorChecks(false, logging());
        ADD_FAILURE() << "the failure must leave the run";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "The producer check failed.");
    }
    // Drops never runs; Workspaces 2 and 1 still end, newest first.
    EXPECT_EQ(log,
              (std::vector<std::string> { "smoke on 1", "drum piano", "producer on 2", "end 2", "end 1" }));
}

TEST_F(FocusedEditorChecksTest, ACheckNotHandedInFailsAsNotBuiltYet)
{
    auto checks = logging();
    // An empty drum piano check fails the run after smoke has used Workspace 1, which still ends.
    checks.drumPianoSteps = {};
    try
    {
        runFocusedEditorChecks(false, checks);
        ADD_FAILURE();
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "The --steps-test self-check is not built yet.");
    }
    EXPECT_EQ(log, (std::vector<std::string> { "smoke on 1", "end 1" }));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
