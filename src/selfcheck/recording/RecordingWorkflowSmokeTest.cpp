// The recording workflow check: archive folders with long and non-ASCII paths first, then the
// recordings made through the real Record command on the main Workspace and on Workspaces of
// their own, in a fixed order (later sub-checks use what earlier ones published).

#include "selfcheck/harness/SelfChecks.h"
#include "selfcheck/recording/RecordingCheckSupport.h"
#include "selfcheck/recording/RecordingWorkflowChecks.h"
#include "selfcheck/recording/RecordingWorkflowFixture.h"
#include "selfcheck/support/Expect.h"

#include "platform/RandomUuid.h"
#include "recording/capture/RecoveryArchiveTargets.h"

#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

namespace quillvane::desktop
{
namespace
{

namespace fs = std::filesystem;
using quillvane_test::expect;

constexpr const char* unrelatedText = "Preserve unrelated file";

// Removes the archive root however the check ends; removal errors are ignored.
struct RemovedTree
{
    fs::path root;
    ~RemovedTree()
    {
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
};

std::string readWhole(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// A folder chain past 300 characters with a non-ASCII name keeps its spelling in archive
// targets; an archive folder occupied by a plain file refuses and leaves the file as it was.
void checkPortableArchivePaths()
{
    const RemovedTree tree { fs::canonical(fs::temp_directory_path()) /
                             ("quillvane-recording-archive-" + platform::randomUuidText()) };
    fs::path deep = tree.root;
    const fs::path link = fs::path(u8"Recording projects caf\u00e9 and retained performances");
    while (deep.native().size() < 300)
        deep /= link;
    fs::create_directories(deep);

    const fs::path history = deep / "Project History";
    expect(!fs::exists(history), "Long-path archive fixture already exists.");
    const RecordingProjectTarget target = makeRecoveryArchiveTarget(history, "Recorded take edit");
    expect(fs::is_directory(history) && target.path.parent_path() == history &&
               target.path.extension() == ".plvp" && target.generationId.size() == 36,
           "Long-path archive creation failed or changed its public destination spelling.");

    const fs::path unplaced = deep / "Unplaced Takes";
    {
        std::ofstream out(unplaced, std::ios::binary);
        out << unrelatedText;
    }
    bool threw = false;
    try
    {
        (void)makeRecoveryArchiveTarget(unplaced, retainedRecordingLabel);
    }
    catch (const std::exception&)
    {
        threw = true;
    }
    expect(threw && readWhole(unplaced) == unrelatedText,
           "Archive creation replaced an unrelated file occupying its folder.");
}

} // namespace

void runRecordingWorkflowSmokeTest()
{
    printRecordingWorkflowLine("portable archive paths");
    checkPortableArchivePaths();

    printRecordingWorkflowLine("mixed inputs, count-in and cancelled publication");
    const std::unique_ptr<RecordingWorkflowRun> run = startRecordingWorkflowRun();
    checkMixedInputsAndCountIn(*run);
    printRecordingWorkflowLine("completed count-in graph loss and exact retained MIDI prefix");
    checkCountInGraphLossAndPublication(*run);
    printRecordingWorkflowLine("clean comp refresh and preserved stale draft");
    checkCleanCompRefreshAndStaleDraft(*run);
    printRecordingWorkflowLine("failed recovery save, retry and restored MIDI routing");
    checkFailedRecoverySaveAndRetry(*run);
    printRecordingWorkflowLine("empty failed take and restored MIDI routing");
    checkEmptyFailedTake(*run);
    printRecordingWorkflowLine("single punch");
    checkPunchAndLoopRecording(*run, false);
    printRecordingWorkflowLine("two linked loop passes with punch");
    checkPunchAndLoopRecording(*run, true);
    printRecordingWorkflowLine("three full audio loop passes and comp selection");
    checkThreePassLoopRecording(*run);
    checkLinearMidiAtSongEnd(*run);

    std::cout
        << "Windows recording coordinator passed: synthetic mixed mono/stereo/MIDI, silent armed audio, "
           "count-in cancel/retry retirement, cancelled publication retention, paired archive reopen and "
           "one Undo/Redo.\n"
        << "Windows punch/loop and comp workflow passed: automatic punch-out, complete linked loop "
           "passes, held MIDI notes, earlier audio/MIDI comp application, cancellation, retained sources "
           "and paired Undo/Redo.\n"
        << "Windows recovery and comp regressions passed: failed archive retry, retained originals, MIDI "
           "route restoration, clean Solo refresh, preserved stale drafts, three full four-bar passes "
           "through Setup, comp selection and archive reopen.\n";
    std::cout.flush();
}

} // namespace quillvane::desktop
