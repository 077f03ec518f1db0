// The Workspace's fingerprint of a project: the inspection extended by the Windows document and
// the two companion folders, so that a change to any of them is seen.

#include "persistence/ProjectFileVersion.h"

#include "platform/Sha256.h"
#include "project/packages/ProjectPackageWriter.h"

#include "PersistenceTestSupport.h"

#include <fstream>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;
using ProjectFingerprintTest = testing::PersistenceTest;

// Any earlier content is cut off first. The temporary stream is destroyed at the end of the
// statement, so the bytes are flushed and the file closed before the next line inspects it.
void write(const fs::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Returns the text of the "|name:" segment up to the next '|' or the end, or "(absent)" when there
// is no such segment. For "a|windows-state:missing|folder-state:f" and "windows-state", from lands
// just past the colon and the result is "missing". On the last segment, find gives npos and substr
// stops at the end.
std::string segment(const std::string& version, const std::string& name)
{
    const auto start = version.find("|" + name + ":");
    if (start == std::string::npos)
        return "(absent)";
    // The 2 skips the leading '|' and the ':' that frame the name.
    const auto from = start + name.size() + 2;
    return version.substr(from, version.find('|', from) - from);
}

TEST_F(ProjectFingerprintTest, ALoneProjectFileCarriesEveryCompanionAsItsOwnSegment)
{
    const fs::path project = root / "Song.plv";
    write(project, "QUILLVANE_PROJECT 1\nEND\n");
    const auto version = projectFileVersion(project);
    const auto inspected = inspectProjectFileVersion(project);

    // The appended segments come in a fixed order: windows, recording, folder. A lone file has no
    // windows document, so its windows segment reads "missing".
    EXPECT_EQ(version.projectVersion, inspected.projectVersion + "|windows-state:missing|recording-state:" +
                                          inspected.recordingStateVersion +
                                          "|folder-state:" + inspected.workspaceStateVersion);
    EXPECT_EQ(version.projectSha256, inspected.projectSha256);
    EXPECT_EQ(projectFileVersion(project), version) << "an unchanged project keeps its fingerprint";
}

TEST_F(ProjectFingerprintTest, TheWindowsDocumentOfAPackageShowsInTheFingerprint)
{
    const fs::path package = root / "Song.plvp";
    fs::create_directories(package / "WindowsState");
    write(package / "Project.plv", "QUILLVANE_PROJECT 1\nEND\n");
    // The windows document is named after the SHA-256 of Project.plv, so the digest must be known
    // before the document is written. For an existing package the inspection is expected to carry
    // one.
    const std::string digest = *inspectProjectFileVersion(package).projectSha256;
    const fs::path windows = package / "WindowsState" / (digest + ".plvw");
    write(windows, "rows");

    const auto present = projectFileVersion(package);
    EXPECT_EQ(segment(present.projectVersion, "windows-state"),
              fileVersionText(windows, projectDocumentByteLimit));

    fs::remove(windows);
    const auto removed = projectFileVersion(package);
    EXPECT_EQ(segment(removed.projectVersion, "windows-state"), "missing");
    EXPECT_NE(removed, present);

    // A plain file where the folder should be yields "unavailable", which is kept apart from
    // "missing".
    fs::remove(package / "WindowsState");
    write(package / "WindowsState", "not a folder");
    EXPECT_EQ(segment(projectFileVersion(package).projectVersion, "windows-state"), "unavailable");
}

TEST_F(ProjectFingerprintTest, AMissingProjectIsTheInspectionUnchanged)
{
    const fs::path project = root / "Nothing.plvp";
    EXPECT_EQ(projectFileVersion(project), inspectProjectFileVersion(project));
    EXPECT_FALSE(projectFileVersion(project).exists);
    // No '|' at all means nothing was appended to the inspection of a missing project.
    EXPECT_EQ(projectFileVersion(project).projectVersion.find('|'), std::string::npos);
}

TEST_F(ProjectFingerprintTest, ASavedProjectMustBeWhatItsWriteProduced)
{
    const fs::path package = root / "Song.plvp";
    fs::create_directories(package / "WindowsState");
    write(package / "Project.plv", "QUILLVANE_PROJECT 1\nEND\n");
    const std::string digest = *inspectProjectFileVersion(package).projectSha256;
    write(package / "WindowsState" / (digest + ".plvw"), "rows");
    // The receipt states that a package was written, the project digest that write produced, and
    // the SHA-256 of the windows document bytes.
    const WindowsProjectWriteReceipt receipt { true, digest, platform::sha256Hex("rows") };

    EXPECT_EQ(verifySavedProjectVersion(package, receipt), projectFileVersion(package));

    const std::string changed =
        "The project changed outside Quillvane while saving. Your work is still open. "
        "Use Save As to preserve both versions.";
    // Returns the runtime_error text, or "accepted" when verification returns normally.
    const auto refusal = [&](const fs::path& path, const WindowsProjectWriteReceipt& expected) -> std::string
    {
        try
        {
            (void)verifySavedProjectVersion(path, expected);
        }
        catch (const std::runtime_error& error)
        {
            return error.what();
        }
        return "accepted";
    };
    // Each mismatch below is refused with the same message: the package flag, the windows digest,
    // and a path that no longer exists.
    WindowsProjectWriteReceipt plainFile = receipt;
    plainFile.package = false;
    EXPECT_EQ(refusal(package, plainFile), changed);
    WindowsProjectWriteReceipt otherRows = receipt;
    otherRows.windowsStateDigest = platform::sha256Hex("other rows");
    EXPECT_EQ(refusal(package, otherRows), changed);
    EXPECT_EQ(refusal(root / "Gone.plvp", receipt), changed);

    // Replaced by a package of another document.
    write(package / "Project.plv", "QUILLVANE_PROJECT 1\nTITLE other\nEND\n");
    // New content in Project.plv changes its digest, so the original receipt no longer matches.
    EXPECT_EQ(refusal(package, receipt), changed);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
