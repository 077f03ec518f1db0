#pragma once

// The order of the focused editor checks ("--sound-test", "--steps-test") and the headless
// Workspaces they run on. The checks themselves are handed in, so that the self-check library
// can wire its own; a check not handed in fails its run as not built yet.

#include <functional>
#include <memory>

namespace quillvane::desktop
{

class Workspace;

struct FocusedEditorChecks
{
    // On the first Workspace's Sound panel: the sample import checks ("--sound-test").
    std::function<void(Workspace&)> soundImport;
    // "--steps-test", in this order: the Steps smoke checks on the first Workspace, the drum,
    // piano and Steps checks on a Workspace of their own, then the producer workflow and the
    // sample drops, each on a fresh Workspace.
    std::function<void(Workspace&)> stepsSmoke;
    std::function<void()> drumPianoSteps;
    std::function<void(Workspace&)> producerWorkflow;
    std::function<void(Workspace&)> sampleDrops;
    // Makes each test Workspace; empty: a headless one.
    std::function<std::shared_ptr<Workspace>()> makeWorkspace;
};

// Runs the sound checks only (`soundOnly`) or the four Steps checks; throws at the first failure.
// Every Workspace made here is gone when it returns or throws, the most recent first.
void runFocusedEditorChecks(bool soundOnly, const FocusedEditorChecks& checks);

} // namespace quillvane::desktop
