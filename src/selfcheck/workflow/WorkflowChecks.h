#pragma once

// The workflow check's shared routines and scenarios. The driver (WorkflowSmokeTest.cpp) builds
// the check workspace, its window and the fixture song, runs the folder and Undo History steps
// and then the scenarios below in its order. Message thread only.

#include "document/model/Song.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace quillvane
{
struct RecordingState;
}

namespace quillvane::desktop
{

class Workspace;

// A shown check window with the workspace as non-owned content, centred at 1024 x 640.
class WorkflowCheckWindow final : public juce::DocumentWindow
{
public:
    WorkflowCheckWindow(const juce::String& title, Workspace& workspace);
};

// The fixture song "Workflow UI checks": 120 BPM, eight bars, one section, the tracks "Decoy"
// and "Played keys" with the built-in polysynth.
[[nodiscard]] Song makeWorkflowFixtureSong();

// Pumps 5 ms slices (at least one) until the workspace has neither a job nor a pending panel
// sync; "Workflow UI operation timed out." once 30,000 ms or more passed by `clock` (the
// millisecond counter when empty).
void waitForWorkflowIdle(Workspace& workspace, const std::function<std::uint32_t()>& clock = {});

// The first timeline row whose folder key is `key`, while the rows are current; -1 otherwise.
[[nodiscard]] int findTimelineRowByKey(Workspace& workspace, const std::string& key);

// One retained take lane "layout-lane" ("Take 1") on "Played keys", nothing else.
[[nodiscard]] RecordingState buildRetainedTakeFixture();

// The action of the first item (sub-menus included) whose text is `text`. Throws
// "Workflow menu '<text>' has enabled=E, action=A." when it is disabled or has no action, and
// "Required workflow context command is missing: <text>" when no item has that text.
[[nodiscard]] std::function<void()> findWorkflowMenuAction(const juce::PopupMenu& menu,
                                                           const juce::String& text);

// Puts a moved "Unplaced Takes" folder back while armed: removes whatever stands at the
// original path, then renames the held folder back. Both paths must lie inside `runFolder`.
class RecoveryFolderGuard
{
public:
    RecoveryFolderGuard() = default;
    ~RecoveryFolderGuard();
    RecoveryFolderGuard(const RecoveryFolderGuard&) = delete;
    RecoveryFolderGuard& operator=(const RecoveryFolderGuard&) = delete;

    void arm(std::filesystem::path original, std::filesystem::path held);
    void disarm() noexcept { armed = false; }
    // Removes what stands at the original path and renames the held folder back; disarms.
    void restore();

private:
    std::filesystem::path original;
    std::filesystem::path held;
    bool armed = false;
};

// The refusal of the recording folder guard.
inline constexpr const char* workflowFolderOutsideText =
    "The workflow check's recording folder is outside its private temporary folder.";
// Throws workflowFolderOutsideText unless `path` lies strictly inside the process's temporary
// folder, judged lexically on absolute normalised paths, without following any link.
void requireInsideRunFolder(const std::filesystem::path& path);

// Scenario A of the recent MIDI check, on the check workspace (RecentMidiChecks.cpp).
void runRecentMidiWorkflowChecks(Workspace& workspace, const Song& fixture, RecoveryFolderGuard& guard);
// Scenario B: live preset capture on a second headless workspace.
void runLivePresetCaptureChecks(const Song& fixture);
// The contextual groove commands on a workspace of their own (ContextualWorkflowChecks.cpp).
void runContextualWorkflowChecks();
// A workspace destroyed while its job saves, then while it renders (ShutdownWhileSaving.cpp).
void runShutdownWhileSavingChecks(const Song& fixture);

} // namespace quillvane::desktop
