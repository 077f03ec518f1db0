// The recording workflow check: archive folders with long and non-ASCII paths first, then the
// recordings made through the real Record command. Only the archive paths are built so far;
// the check fails with the name of the first part still missing, so the mode cannot pass
// without it.

#include "selfcheck/harness/SelfChecks.h"
#include "selfcheck/recording/RecordingCheckSupport.h"
#include "selfcheck/support/Expect.h"

#include "platform/RandomUuid.h"
#include "recording/capture/RecoveryArchiveTargets.h"

#include <filesystem>
#include <fstream>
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
    throw std::runtime_error("The recording workflow self-check is not built yet.");
}

} // namespace quillvane::desktop
