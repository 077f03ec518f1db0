/*
 * Tests that VST3 modules are found on disk and turned into catalogue records: the default search
 * folders, walking folders, listing a module reached by several paths once, treating links named
 * like modules, cancellation, and matching a stored description against a bundle's binary. Most
 * tests build the same small tree with makeModules in a temporary folder and pass folders plus a
 * cancel check to findVST3Modules.
 */
#include "plugins/VST3ModuleDiscovery.h"

#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;

// Sorted so the comparison does not depend on the order in which the walk visits entries.
std::vector<std::string> namesOf(const std::vector<PluginCatalogEntry>& entries)
{
    std::vector<std::string> names;
    for (const auto& entry : entries)
        names.push_back(entry.name);
    std::sort(names.begin(), names.end());
    return names;
}

// Synth.vst3 (a bundle with its binary inside) and Old/Effect.VST3 (a plain file).
void makeModules(const fs::path& root)
{
    // Synth.vst3 is a folder holding its binary; Old/Effect.VST3 uses an upper-case extension.
    // readme.txt has another extension, and ".vst3" is a dot file whose std::filesystem extension
    // is empty, so neither may be listed.
    fs::create_directories(root / "Synth.vst3" / "Contents" / "x86_64-linux");
    tests::writeTestFile(root / "Synth.vst3" / "Contents" / "x86_64-linux" / "Synth.so", "ELF");
    fs::create_directories(root / "Old");
    tests::writeTestFile(root / "Old" / "Effect.VST3", "module");
    tests::writeTestFile(root / "Old" / "readme.txt", "not a module");
    tests::writeTestFile(root / ".vst3", "hidden file without an extension");
}

TEST(VST3ModuleDiscovery, DefaultFoldersAreTheStandardOnes)
{
    const auto folders = defaultVST3Folders();
    // Exactly three folders, system ones first and the per-user folder last.
    ASSERT_EQ(folders.size(), 3u);
    EXPECT_EQ(folders[0], "/usr/lib/vst3");
    EXPECT_EQ(folders[1], "/usr/local/lib/vst3");
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    EXPECT_EQ(folders[2], (fs::path(home) / ".vst3").string());

    // Without HOME the account's home folder from the user database stands in.
    const std::string savedHome = home;
    ::unsetenv("HOME");
    // The account is looked up and the folders taken while HOME is unset, and HOME is restored
    // before any ASSERT can return early and leave it unset.
    const passwd* account = ::getpwuid(::getuid());
    const auto withoutHome = defaultVST3Folders();
    ::setenv("HOME", savedHome.c_str(), 1);
    ASSERT_NE(account, nullptr);
    EXPECT_EQ(withoutHome[2], (fs::path(account->pw_dir) / ".vst3").string());
}

TEST(VST3ModuleDiscovery, BundlesAndFilesBecomeOneRecordEach)
{
    tests::TemporaryDirectory folder;
    makeModules(folder.path());
    // One folder and no cancel check: the walk runs to the end.
    const auto entries = findVST3Modules({ folder.path().string() }, {});

    EXPECT_EQ(namesOf(entries), (std::vector<std::string> { "Effect", "Synth" }));
    for (const auto& entry : entries)
    {
        // Fresh records carry no scan results: not scanned, not bundled, no description,
        // fingerprint or architecture, and an absolute identifier that is also the location.
        EXPECT_EQ(entry.format, "VST3");
        EXPECT_EQ(entry.location, entry.identifier);
        EXPECT_EQ(entry.kind, 0);
        EXPECT_EQ(entry.status, PluginCatalogStatus::notScanned);
        EXPECT_FALSE(entry.bundled);
        EXPECT_TRUE(entry.descriptionXml.empty() && entry.fingerprint.empty() && entry.architecture.empty());
        EXPECT_TRUE(fs::path(entry.identifier).is_absolute()) << entry.identifier;
    }
}

TEST(VST3ModuleDiscovery, AModuleReachedTwiceIsListedOnce)
{
    tests::TemporaryDirectory folder;
    makeModules(folder / "outer");
    // The alias is a directory link to Old, a fourth way of reaching Effect.VST3.
    fs::create_directory_symlink(folder / "outer" / "Old", folder / "alias");
    const std::string outer = (folder / "outer").string();
    // Old is reached directly, through "/./Old/..", which folds back to outer, and through the
    // alias; the missing folder is skipped without failing the walk.
    const std::vector<std::string> folders { outer, (folder / "outer" / "Old").string(), outer + "/./Old/..",
                                             (folder / "alias").string(), (folder / "missing").string() };
    EXPECT_EQ(namesOf(findVST3Modules(folders, {})), (std::vector<std::string> { "Effect", "Synth" }));
}

TEST(VST3ModuleDiscovery, LinksNamedLikeModulesAreListedButNeverWalked)
{
    tests::TemporaryDirectory folder;
    makeModules(folder / "elsewhere");
    fs::create_directory(folder / "scan");
    // A link named like a module counts as one module but is not entered, so Synth and Effect
    // behind it are not found; plain-link is neither listed nor walked.
    fs::create_directory_symlink(folder / "elsewhere", folder / "scan" / "Linked.vst3");
    fs::create_directory_symlink(folder / "elsewhere", folder / "scan" / "plain-link");
    const auto entries = findVST3Modules({ (folder / "scan").string() }, {});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "Linked");
}

TEST(VST3ModuleDiscovery, CancelEndsTheWalk)
{
    tests::TemporaryDirectory folder;
    makeModules(folder.path());
    // A check that always cancels yields no records at all.
    EXPECT_TRUE(findVST3Modules({ folder.path().string() }, [] { return true; }).empty());

    // Cancelled after the first entry: what was found so far, nothing more.
    int asked = 0;
    // The first call sees asked 0 and goes on, the second sees 1 and cancels, leaving asked at 2.
    const auto partial = findVST3Modules({ folder.path().string() }, [&] { return asked++ >= 1; });
    EXPECT_EQ(asked, 2);
    EXPECT_LE(partial.size(), 1u);
}

TEST(VST3ModuleDiscovery, DescriptionMatchesTheBundleBinaryOnlyWhileItExists)
{
    tests::TemporaryDirectory folder;
    makeModules(folder.path());
    const std::string bundle = (folder / "Synth.vst3").string();
    const std::string binary = bundle + "/Contents/x86_64-linux/Synth.so";

    // Matching needs the described binary to exist at that path inside the bundle; a trailing
    // "/./" on the bundle is folded away.
    EXPECT_TRUE(moduleMatchesDescription("VST3", binary, bundle));
    EXPECT_TRUE(moduleMatchesDescription("VST3", bundle + "/./", bundle));
    // Neither the other architecture folder nor a lower-case file name exists in the tree, so both
    // fail.
    EXPECT_FALSE(moduleMatchesDescription("VST3", bundle + "/Contents/aarch64-linux/Synth.so", bundle));
    EXPECT_FALSE(moduleMatchesDescription("VST3", bundle + "/Contents/x86_64-linux/synth.so", bundle));
    // A different format or relative paths fail even though the binary is real.
    EXPECT_FALSE(moduleMatchesDescription("LV2", binary, bundle));
    EXPECT_FALSE(moduleMatchesDescription("VST3", "Synth.vst3/Contents/x86_64-linux/Synth.so", "Synth.vst3"));

    // The same text matches for any format, even when nothing exists.
    EXPECT_TRUE(moduleMatchesDescription("AU", "relative/Nothing.vst3", "relative/Nothing.vst3"));

    // The binary as a folder, or the bundle as a plain file, no longer match.
    fs::remove(binary);
    // Same path, but now a folder instead of a file.
    fs::create_directory(binary);
    EXPECT_FALSE(moduleMatchesDescription("VST3", binary, bundle));
    // A plain file with a bundle's name cannot hold a binary.
    const fs::path plain = folder / "Plain.vst3";
    tests::writeTestFile(plain, "not a bundle");
    EXPECT_FALSE(
        moduleMatchesDescription("VST3", plain.string() + "/Contents/x86_64-linux/Plain.so", plain.string()));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
