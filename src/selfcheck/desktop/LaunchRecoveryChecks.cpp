// The launch recovery check: on a private session marker and recovery package, the start-up
// guard reports a first launch as clean, an interrupted plug-in load as unclean with the
// plug-in's name, keeps the previous recovery copy under a new name, explains the load in the
// safe-start prompt, and leaves everything alone after a normal shutdown.

#include "selfcheck/harness/RunFolder.h"
#include "selfcheck/harness/SelfChecks.h"
#include "selfcheck/support/Expect.h"

#include "shell/SessionGuard.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>

#include <sys/stat.h>

namespace quillvane::desktop
{
namespace
{

using quillvane_test::expect;

constexpr const char* fixtureName = "Quillvane-launch-recovery";
constexpr const char* pluginName = "Fixture Verb";

// A new private folder "Quillvane-launch-recovery", else the same name followed by 2, 3, ...:
// made with one mkdir each, so a name that exists (a stale folder, or a link planted there) is
// never entered, only skipped.
std::filesystem::path makeFixtureFolder()
{
    const std::filesystem::path base = temporaryFolderBase();
    for (int n = 1; n <= 1'000; ++n)
    {
        const std::filesystem::path folder =
            base / (std::string(fixtureName) + (n > 1 ? std::to_string(n) : ""));
        if (::mkdir(folder.c_str(), 0700) == 0)
            return folder;
        if (errno != EEXIST)
            break;
    }
    throw std::runtime_error("Could not create the launch recovery fixture.");
}

// The recovery package stand-in: a folder holding Project.plv that reads "fixture".
bool makeRecoveryCopy(const std::filesystem::path& package)
{
    std::error_code error;
    if (!std::filesystem::create_directory(package, error))
        return false;
    std::ofstream out(package / "Project.plv", std::ios::binary | std::ios::trunc);
    out << "fixture";
    out.close();
    return out.good();
}

std::string fileText(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

} // namespace

void runLaunchRecoveryChecks()
{
    const std::filesystem::path folder = makeFixtureFolder();
    const std::filesystem::path package = folder / "Recovery.plvp";
    SessionGuard guard(juce::File((folder / "Session.json").string()), juce::File(package.string()));

    expect(!guard.readMarker().uncleanSession, "A first launch was reported as unclean.");

    guard.writeMarker(true, {});
    expect(makeRecoveryCopy(package), "Could not create the recovery copy fixture.");

    guard.writeMarker(true, pluginName);
    const LaunchRecovery::Previous interrupted = guard.readMarker();
    expect(interrupted.uncleanSession && interrupted.loadingPlugin == pluginName,
           "An interrupted plug-in load was not reported.");
    const std::filesystem::path kept(interrupted.keptRecoveryPath.toStdString());
    expect(!std::filesystem::exists(package) && !kept.empty() && fileText(kept / "Project.plv") == "fixture",
           "The previous recovery copy was not kept under a new name.");
    const juce::String prompt = safeStartMessage(interrupted);
    expect(prompt.contains(pluginName) && prompt.contains("not a proven cause"),
           "The startup prompt did not explain the interrupted load.");

    guard.writeMarker(true, {});
    const LaunchRecovery::Previous finished = guard.readMarker();
    expect(finished.uncleanSession && finished.loadingPlugin.isEmpty() && finished.keptRecoveryPath.isEmpty(),
           "A finished plug-in load was still reported, or a missing copy was invented.");

    guard.writeMarker(false, {});
    expect(makeRecoveryCopy(package), "Could not recreate the recovery copy fixture.");
    const LaunchRecovery::Previous clean = guard.readMarker();
    expect(!clean.uncleanSession && std::filesystem::is_directory(package) &&
               clean.keptRecoveryPath.isEmpty(),
           "A normal shutdown was reported as unclean or moved the recovery copy.");

    // Only after a pass: a failure leaves the folder for inspection. Links inside are removed as
    // links, never followed.
    std::filesystem::remove_all(folder);
}

} // namespace quillvane::desktop
