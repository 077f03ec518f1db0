/*
 * Tests the plug-in catalog end to end against the real scanner, which is run through a shell
 * script that logs each launch. The tests cover which modules each scan mode runs; how records
 * keep user fields, go missing and come back; cancelling and destroying mid-scan; an absent
 * scanner; unreadable or unreachable catalog paths; folder normalisation; and when the engine
 * admits an outside plug-in. The fixture gives each test a private HOME, a plug-in folder holding
 * two copied test bundles, and a catalog file. Counting the lines in the script's log counts
 * scanner launches. scan() starts a scan and polls status until it ends, because scanning runs on
 * the catalog's own thread.
 */
#include "plugins/PluginCatalog.h"

#include "PluginTestSupport.h"
#include "plugins/BuiltinPluginRegistry.h"
#include "plugins/GuardedJsonFile.h"
#include "plugins/ModuleFingerprint.h"
#include "plugins/PluginCatalogFile.h"
#include "plugins/PluginCatalogReader.h"
#include "plugins/PluginHost.h"
#include "plugins/PluginPresence.h"
#include "plugins/PluginStateCreation.h"
#include "plugins/ReadyPluginRecords.h"
#include "support/Eventually.h"
#include "support/TemporaryDirectory.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{
namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The status message every record of a no-longer-found module must carry.
const std::string missingText = "Plug-in is no longer present in the configured locations. Reinstall it or "
                                "add its folder, then Scan Changes.";

// Reads the whole file in binary. A missing file gives an empty string, which runs() relies on
// before the first launch and after the log is removed.
std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Truncates any existing file; write errors are not reported.
void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// A copy of a test plug-in's bundle under `bundle`, its binary named after the new bundle.
void copyTestPlugin(const fs::path& original, const fs::path& bundle)
{
    // The bundle layout is Contents/x86_64-linux/<stem>.so. Copying QuillvaneTestEffect.vst3 to
    // QuillvaneTestEffectBlocking.vst3 yields QuillvaneTestEffectBlocking.so. The folders are
    // created first because copy_file does not create them.
    const fs::path binaries = bundle / "Contents" / "x86_64-linux";
    fs::create_directories(binaries);
    fs::copy_file(original / "Contents" / "x86_64-linux" / (original.stem().string() + ".so"),
                  binaries / (bundle.stem().string() + ".so"));
}

// Each test gets its own HOME (so the user's standard plug-in folder is private), plug-in
// folder and catalog file. The scanner is the real one behind a script that logs every run.
class PluginCatalogScan : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // HOME is saved before it is overridden so that TearDown can put it back for later tests.
        if (const char* home = std::getenv("HOME"))
            savedHome = home;
        fs::create_directories(scratch / "home");
        ::setenv("HOME", (scratch / "home").c_str(), 1);
        copyTestPlugin(QUILLVANE_TEST_EFFECT, effect);
        copyTestPlugin(QUILLVANE_TEST_INSTRUMENT, instrument);
        // The script appends its arguments as one line to runs.log and then execs the real scanner
        // with the same arguments, so each launch adds exactly one log line.
        writeText(scanner, "#!/bin/sh\nprintf '%s\\n' \"$*\" >> " + tests::quoted(scratch / "runs.log") +
                               "\nexec " + tests::quoted(QUILLVANE_PLUGIN_SCANNER) + " \"$@\"\n");
        // Without the execute bit the catalog treats the scanner as missing, as the non-executable
        // case below shows.
        fs::permissions(scanner, fs::perms::owner_all);
    }
    void TearDown() override { ::setenv("HOME", savedHome.c_str(), 1); }

    // The catalog file sits in scratch/config, which does not exist yet, so the first save must
    // create that folder.
    PluginCatalogOptions options() const
    {
        PluginCatalogOptions result;
        result.catalogPath = catalogFile.string();
        result.scannerPath = scanner.string();
        result.folders = { folder.string() };
        return result;
    }

    // The scan runs on the catalog's own thread, with nothing to wait on but its status.
    static PluginScanStatus finish(PluginCatalog& catalog)
    {
        // This throws rather than asserting, so the static helpers can stop a test from any call
        // site, including inside expressions.
        if (!tests::eventually([&catalog] { return !catalog.status().scanning; }))
            throw std::runtime_error("the scan did not end");
        return catalog.status();
    }

    static PluginScanStatus scan(PluginCatalog& catalog, PluginScanMode mode = PluginScanMode::scanChanges)
    {
        // When startScan refuses, its reason is only in the status message, so that message is
        // carried into the exception.
        if (!catalog.startScan(mode))
            throw std::runtime_error("the scan did not start: " + catalog.status().message);
        return finish(catalog);
    }

    // The module paths the scanner was run on, in order.
    std::vector<std::string> runs() const
    {
        std::vector<std::string> lines;
        std::istringstream log(readText(scratch / "runs.log"));
        for (std::string line; std::getline(log, line);)
            lines.push_back(line);
        return lines;
    }

    // Matches the identifier against the module's full path string. A module could yield several
    // records, so the tests check the count before using front().
    static std::vector<PluginCatalogEntry> recordsOf(const PluginCatalog& catalog, const fs::path& module)
    {
        std::vector<PluginCatalogEntry> found;
        for (const auto& entry : catalog.plugins())
            if (entry.identifier == module.string())
                found.push_back(entry);
        return found;
    }

    // Moves the binary's modification time 3 s forward, which changes the module fingerprint that
    // a changes-only scan compares.
    static void touch(const fs::path& bundle)
    {
        const fs::path binary = bundle / "Contents" / "x86_64-linux" / (bundle.stem().string() + ".so");
        fs::last_write_time(binary, fs::last_write_time(binary) + 3s);
    }

    // Reads the file on disk directly, independent of the catalog's in-memory list, to check what
    // was actually saved.
    std::vector<PluginCatalogEntry> savedRecords() const
    {
        return readPluginCatalogDocument(readGuardedJsonFile(juce::File(catalogFile.string())));
    }

    // Members are initialised in declaration order, and the paths below are built from scratch, so
    // scratch must stay declared above them.
    juce::ScopedJuceInitialiser_GUI juce;
    tests::TemporaryDirectory scratch;
    std::string savedHome;
    const fs::path folder = scratch / "plugins";
    const fs::path effect = folder / "QuillvaneTestEffect.vst3";
    const fs::path instrument = folder / "QuillvaneTestInstrument.vst3";
    const fs::path scanner = scratch / "scanner.sh";
    const fs::path catalogFile = scratch / "config" / "PluginCatalog.json";
};

TEST_F(PluginCatalogScan, ScansEveryModuleOnceThenOnlyWhatChanged)
{
    PluginCatalog catalog(options());
    auto status = scan(catalog);
    EXPECT_EQ(status.message, "");
    EXPECT_FALSE(status.cancelled);
    EXPECT_EQ(status.current, "");
    EXPECT_EQ(status.completed, status.total);
    // The total counts every built-in plus the two copied modules.
    EXPECT_EQ(status.total, listBuiltinPlugins(true).size() + 2);

    const auto records = catalog.plugins();
    for (const auto& record : records)
    {
        EXPECT_EQ(record.status, PluginCatalogStatus::ready) << record.name;
        if (record.format == "Quillvane")
        {
            EXPECT_EQ(record.fingerprint, "builtin-1") << record.name;
        }
    }
    // Bundled records must all come before the others.
    EXPECT_TRUE(std::is_partitioned(records.begin(), records.end(), [](const auto& r) { return r.bundled; }));
    ASSERT_EQ(recordsOf(catalog, effect).size(), 1u);
    EXPECT_EQ(recordsOf(catalog, instrument).front().kind, 1);
    // Two runs means only the two copied modules launched the scanner; the built-ins never do.
    EXPECT_EQ(runs().size(), 2u);
    EXPECT_EQ(savedRecords().size(), records.size());

    // An unchanged second scan launches nothing, yet it still reports itself complete.
    status = scan(catalog);
    EXPECT_EQ(runs().size(), 2u) << "an unchanged module is not scanned again";
    EXPECT_EQ(status.completed, status.total);

    // The module touched is the one that is not last yet, so its move to the end shows.
    const fs::path changed = savedRecords().back().identifier == effect.string() ? instrument : effect;
    touch(changed);
    scan(catalog);
    ASSERT_EQ(runs().size(), 3u);
    EXPECT_NE(runs().back().find(changed.filename().string()), std::string::npos) << runs().back();
    EXPECT_EQ(recordsOf(catalog, changed).front().fingerprint, moduleFingerprint(changed, nullptr));
    // The saved order puts the most recently scanned module last.
    EXPECT_EQ(savedRecords().back().identifier, changed.string()) << "a rescanned module moves to the end";
}

TEST_F(PluginCatalogScan, FavouritesSurviveARescan)
{
    {
        PluginCatalog catalog(options());
        scan(catalog);
    }
    auto records = savedRecords();
    for (auto& record : records)
        if (record.identifier == effect.string())
        {
            record.favorite = true;
            record.lastUsed = 1234;
        }
    // An empty return string means the save succeeded.
    ASSERT_EQ(savePluginCatalogFile(catalogFile, records, { folder.string() }), "");

    PluginCatalog catalog(options());
    // rescanAll runs both modules again despite no change: 2 earlier runs plus 2 gives 4. The user
    // fields must still survive this.
    scan(catalog, PluginScanMode::rescanAll);
    EXPECT_EQ(runs().size(), 4u);
    EXPECT_TRUE(recordsOf(catalog, effect).front().favorite);
    EXPECT_EQ(recordsOf(catalog, effect).front().lastUsed, 1234);
    EXPECT_FALSE(recordsOf(catalog, instrument).front().favorite);
}

TEST_F(PluginCatalogScan, ModulesOfARemovedFolderAreMissingUntilItReturns)
{
    PluginCatalog catalog(options());
    scan(catalog);
    // With no folders the next scan marks both modules missing without launching the scanner;
    // their records are kept, not dropped.
    catalog.setFolders({});
    scan(catalog);
    for (const auto& module : { effect, instrument })
    {
        const auto records = recordsOf(catalog, module);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records.front().status, PluginCatalogStatus::missing);
        EXPECT_EQ(records.front().statusMessage, missingText);
    }
    catalog.setFolders({ folder.string() });
    scan(catalog);
    EXPECT_EQ(recordsOf(catalog, effect).front().status, PluginCatalogStatus::ready);
    EXPECT_EQ(recordsOf(catalog, instrument).front().statusMessage, "");
    // Two runs from the first scan plus one for each returning module gives 4.
    EXPECT_EQ(runs().size(), 4u) << "a missing module is scanned again when it returns";
}

TEST_F(PluginCatalogScan, FailedAndForeignModulesAreRetriedOnlyWhenAsked)
{
    const fs::path blocking = folder / "QuillvaneTestEffectBlocking.vst3";
    copyTestPlugin(QUILLVANE_TEST_EFFECT, blocking);
    const fs::path payload = scratch / "payload.bin";
    writeText(payload, "old");
    // objcopy wraps the 3-byte payload in a 32-bit x86 ELF object named Old.vst3. The catalog
    // classifies it by architecture and never passes it to the scanner.
    tests::runTool("objcopy -I binary -O elf32-i386 -B i386 " + tests::quoted(payload) + " " +
                   tests::quoted(folder / "Old.vst3"));
    // The blocking module runs into the limit; the others load within a fraction of it even on
    // a busy machine.
    auto given = options();
    // 5 s is the per-module limit the blocking module runs into.
    given.scanTimeLimitMs = 5000;
    PluginCatalog catalog(given);
    scan(catalog);

    const auto failed = recordsOf(catalog, blocking);
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed.front().status, PluginCatalogStatus::scanFailed);
    EXPECT_FALSE(failed.front().statusMessage.empty());
    const auto old = recordsOf(catalog, folder / "Old.vst3");
    ASSERT_EQ(old.size(), 1u);
    EXPECT_EQ(old.front().status, PluginCatalogStatus::wrongArchitecture);
    EXPECT_EQ(old.front().architecture, "x86");
    EXPECT_EQ(old.front().statusMessage,
              "This binary is x86. Install a version matching this Quillvane architecture.");
    const auto scanned = runs();
    // Three runs: effect, instrument and the blocking module; Old.vst3 is not among them.
    EXPECT_EQ(scanned.size(), 3u);
    EXPECT_TRUE(std::none_of(scanned.begin(), scanned.end(),
                             [](const std::string& run)
                             { return run.find("Old.vst3") != std::string::npos; }));

    scan(catalog);
    // A plain scan of changes does not retry the failed module.
    EXPECT_EQ(runs().size(), 3u);
    // retryFailed runs only the failed module, giving 4 runs. The wrong-architecture module is not
    // retried.
    scan(catalog, PluginScanMode::retryFailed);
    ASSERT_EQ(runs().size(), 4u);
    EXPECT_NE(runs().back().find("Blocking"), std::string::npos);
    scan(catalog, PluginScanMode::rescanAll);
    // rescanAll runs the three scannable modules again: 4 + 3 = 7. The blocking one fails the same
    // way.
    EXPECT_EQ(runs().size(), 7u);
    EXPECT_EQ(recordsOf(catalog, blocking).front().status, PluginCatalogStatus::scanFailed);
}

TEST_F(PluginCatalogScan, CancellingOrDestroyingMidScanKeepsWhatWasMerged)
{
    const fs::path slowFolder = scratch / "slow";
    const fs::path blocking = slowFolder / "QuillvaneTestEffectBlocking.vst3";
    copyTestPlugin(QUILLVANE_TEST_EFFECT, blocking);
    auto given = options();
    // Only the slow folder is scanned, so the blocking module is the only outside one.
    given.folders = { slowFolder.string() };
    // The blocking scanner would hold on until this limit: an hour, so a cancel or a destroy that
    // waited for it instead of ending the scan hangs until CTest's timeout.
    given.scanTimeLimitMs = 3'600'000;
    auto catalog = std::make_unique<PluginCatalog>(given);

    // Waits for the first log line, then checks that the status names the module being scanned,
    // without its .vst3 extension.
    const auto waitForBlockingRun = [&]
    {
        ASSERT_TRUE(tests::eventually([&] { return !runs().empty(); }));
        ASSERT_EQ(catalog->status().current, "QuillvaneTestEffectBlocking");
    };
    ASSERT_TRUE(catalog->startScan(PluginScanMode::scanChanges));
    waitForBlockingRun();
    // While a scan is active, a second start and a folder change are both refused, and the folders
    // stay as they were.
    EXPECT_FALSE(catalog->startScan(PluginScanMode::scanChanges));
    EXPECT_EQ(tests::runtimeRefusal([&] { catalog->setFolders({ folder.string() }); }),
              "Cancel the active scan before changing folders.");
    EXPECT_EQ(catalog->folders(), given.folders);

    // The return value is false here, yet the status afterwards still reports the scan as
    // cancelled.
    EXPECT_FALSE(catalog->cancelScan());
    const auto status = finish(*catalog);
    EXPECT_TRUE(status.cancelled);
    EXPECT_EQ(status.current, "");
    EXPECT_LT(status.completed, status.total);
    const auto saved = savedRecords();
    // After the cancel, the built-ins are saved as ready and the outside module as not scanned,
    // which shows that completed merges were kept.
    EXPECT_TRUE(std::all_of(saved.begin(), saved.end(),
                            [&](const PluginCatalogEntry& record)
                            {
                                return record.format == "Quillvane"
                                           ? record.status == PluginCatalogStatus::ready
                                           : record.status == PluginCatalogStatus::notScanned;
                            }));
    EXPECT_EQ(recordsOf(*catalog, blocking).size(), 1u);

    // The log is removed so the next wait sees only the new run's line.
    fs::remove(scratch / "runs.log");
    ASSERT_TRUE(catalog->startScan(PluginScanMode::scanChanges));
    waitForBlockingRun();
    // Destroying the catalog ends the blocked scan: it returns at all only because it does.
    catalog.reset();
}

TEST_F(PluginCatalogScan, WithoutAScannerNothingRunsButNewPluginsAreListed)
{
    auto given = options();
    given.scannerPath = (scratch / "absent").string();
    PluginCatalog absent(given);
    // The missing scanner is caught at start, before a scan thread begins, so status never shows
    // scanning.
    EXPECT_FALSE(absent.startScan(PluginScanMode::scanChanges));
    const std::string missingScanner =
        "The isolated audio plug-in scanner is missing. Reinstall this Quillvane build.";
    EXPECT_EQ(absent.status().message, missingScanner);
    EXPECT_FALSE(absent.status().scanning);
    // Even without a scanner the catalog saves the built-in records.
    EXPECT_EQ(savedRecords().size(), listBuiltinPlugins(true).size());

    // An existing file that is not executable gets the same message, and the script never ran, so
    // the log stays empty.
    writeText(scratch / "not-executable", "#!/bin/sh\n");
    given.scannerPath = (scratch / "not-executable").string();
    PluginCatalog notExecutable(given);
    EXPECT_FALSE(notExecutable.startScan(PluginScanMode::scanChanges));
    EXPECT_EQ(notExecutable.status().message, missingScanner);
    EXPECT_TRUE(runs().empty());
}

TEST_F(PluginCatalogScan, AnUnreadableCatalogLoadsEmptyAndIsKeptAside)
{
    fs::create_directories(catalogFile.parent_path());
    // This is valid JSON but not a catalog document, so parsing succeeds and reading refuses it.
    writeText(catalogFile, "[1, 2, 3]");
    PluginCatalogOptions given = options();
    given.folders.clear();
    PluginCatalog catalog(given);
    EXPECT_EQ(catalog.status().message, "Invalid plug-in catalog JSON.");
    // Generation 0 shows that no catalog content was loaded.
    EXPECT_EQ(catalog.status().generation, 0u);
    EXPECT_TRUE(catalog.plugins().empty());
    EXPECT_EQ(readText(catalogFile), "[1, 2, 3]") << "loading never writes";

    // The first save moves the unreadable file aside to the .invalid name and then writes a fresh
    // catalog with no records.
    catalog.setFolders({ folder.string() });
    EXPECT_EQ(readText(catalogFile.string() + ".invalid"), "[1, 2, 3]");
    EXPECT_TRUE(savedRecords().empty());
    catalog.setFolders({ folder.string(), scratch.path().string() });
    // A second save leaves the set-aside copy untouched rather than overwriting it.
    EXPECT_EQ(readText(catalogFile.string() + ".invalid"), "[1, 2, 3]") << "moved aside once";
}

// A catalog path that cannot name a file (a folder on the way is missing, is a file or is a loop
// of links) holds nothing: the catalog starts empty without a message and the save stops at the
// folder. A folder we may not search could hold the user's catalog, so that one is reported as
// unreadable and nothing is written into it.
TEST_F(PluginCatalogScan, ACatalogPathThatCannotNameAFileHoldsNothing)
{
    const std::string notAFile = "Plug-in catalog must be a regular file.";
    const std::string noFolder = "Cannot create the plug-in catalog folder.";
    const std::string notSaved =
        "Cannot save the plug-in catalog. Completed results remain available in this session.";
    writeText(scratch / "blocker", "a file, not a folder");
    // The link's target is its own name, resolved within scratch, so any path through it loops.
    fs::create_directory_symlink("loop", scratch / "loop");
    fs::create_directories(scratch / "locked");
    // Dropping the owner execute bit removes search permission on the folder.
    fs::permissions(scratch / "locked", fs::perms::owner_read | fs::perms::owner_write);
    struct Case
    {
        const char* name;
        fs::path catalog;
        std::string constructed; // the message after construction
        std::string saved;       // the message after the first save
        // Whether the catalog file exists after the first save.
        bool written;
    };
    const Case cases[] = {
        { "missing parent", scratch / "absent" / "deeper" / "PluginCatalog.json", "", "", true },
        { "a file as parent", scratch / "blocker" / "PluginCatalog.json", "", noFolder, false },
        { "a file above a missing folder", scratch / "blocker" / "sub" / "PluginCatalog.json", "", noFolder,
          false },
        { "a parent without search permission", scratch / "locked" / "PluginCatalog.json", notAFile, notSaved,
          false },
        { "a loop of links as parent", scratch / "loop" / "PluginCatalog.json", "", noFolder, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Root can search the folder regardless of its permissions, so that case would not hold
        // there.
        if (c.catalog.parent_path() == scratch / "locked" && ::geteuid() == 0)
            continue; // root searches any folder
        PluginCatalogOptions given = options();
        given.catalogPath = c.catalog.string();
        PluginCatalog catalog(given);
        EXPECT_EQ(catalog.status().message, c.constructed);
        catalog.setFolders({ folder.string() });
        EXPECT_EQ(catalog.status().message, c.saved);
        EXPECT_EQ(catalog.folders(), std::vector<std::string> { folder.string() }) << "kept in this session";
        std::error_code error;
        // The error_code overload keeps the loop and locked cases from throwing; their errors
        // count as not existing.
        EXPECT_EQ(fs::exists(c.catalog, error), c.written);
    }
    // Search permission is restored so the folder can be listed and removed, and then it is
    // checked to hold nothing.
    fs::permissions(scratch / "locked", fs::perms::owner_all);
    EXPECT_TRUE(fs::is_empty(scratch / "locked"));
}

TEST_F(PluginCatalogScan, FoldersAreStoredOnceEachAndGivenFoldersWinOverStoredOnes)
{
    PluginCatalogOptions given = options();
    given.folders.clear();
    {
        PluginCatalog catalog(given);
        // A trailing slash and a doubled slash both normalise to /p/vst, so only the first copy is
        // kept; the empty entry is dropped.
        catalog.setFolders({ "/p/vst", "/p/vst/", "/p//vst", "", "/q/vst" });
        EXPECT_EQ(catalog.folders(), (std::vector<std::string> { "/p/vst", "/q/vst" }));
    }
    // A new catalog given no folders takes the stored ones from the saved file.
    EXPECT_EQ(PluginCatalog(given).folders(), (std::vector<std::string> { "/p/vst", "/q/vst" }));
    given.folders = { "/given" };
    // Folders given in the options replace the stored ones.
    EXPECT_EQ(PluginCatalog(given).folders(), given.folders);
}

// The engine admits an outside slot only when hosting finds its module and the module is listed
// ready with the fingerprint it has now; this is that composition.
bool engineAdmits(juce::AudioPluginFormatManager& formats, const PluginState& state)
{
    if (!hostedPluginStillExists(formats, state))
        return false;
    // The fingerprint is taken from the module's current file, so a touched or different module
    // stops matching its ready record.
    const std::string module = resolvePluginModulePath(state);
    return readyPluginRecordMatches(module, moduleFingerprint(module, nullptr));
}

// Rewrites both the state's identifier and the fileOrIdentifier inside its description, so the
// state consistently names the other module.
PluginState namingModule(PluginState state, const std::string& module)
{
    juce::PluginDescription description;
    description.loadFromXml(*juce::parseXML(juce::String(state.description)));
    description.fileOrIdentifier = module;
    state.identifier = module;
    state.description = description.createXml()->toString().toStdString();
    return state;
}

TEST_F(PluginCatalogScan, OnlyModulesScannedAndUnchangedSinceAreAdmitted)
{
    auto catalog = std::make_unique<PluginCatalog>(options());
    scan(*catalog);
    const auto host = makePluginHost();
    // The false argument asks for an effect slot, which fits the test effect.
    const PluginState state = createPluginState(host, recordsOf(*catalog, effect).front(), false);
    auto& formats = host->formats();
    EXPECT_TRUE(engineAdmits(formats, state));

    const fs::path elsewhere = scratch / "elsewhere" / "QuillvaneTestEffect.vst3";
    copyTestPlugin(QUILLVANE_TEST_EFFECT, elsewhere);
    // An identical binary at a path the catalog never scanned has no ready record, so it is not
    // admitted.
    EXPECT_FALSE(engineAdmits(formats, namingModule(state, elsewhere.string())));
    // A relative module path fails both when hosting looks for it and when matched against ready
    // records.
    const PluginState relative = namingModule(state, "Synth.vst3");
    EXPECT_FALSE(hostedPluginStillExists(formats, relative));
    EXPECT_FALSE(readyPluginRecordMatches("Synth.vst3", moduleFingerprint("Synth.vst3", nullptr)));

    catalog.reset();
    // The ready records are process-wide and outlive the destroyed catalog, so they are cleared
    // before checking that admission fails.
    publishReadyPluginRecords({});
    EXPECT_FALSE(engineAdmits(formats, state));
    catalog = std::make_unique<PluginCatalog>(options());
    EXPECT_TRUE(engineAdmits(formats, state)) << "a loaded catalog publishes its ready records";

    // Touching the module changes its fingerprint, so it is refused until a scan records the new
    // one.
    touch(effect);
    EXPECT_FALSE(engineAdmits(formats, state));
    scan(*catalog);
    EXPECT_TRUE(engineAdmits(formats, state));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
