/*
 * Tests runSelfCheckMode, which reads command-line tokens, picks one entry of a SelfCheckTable by
 * switch, runs it in a private temporary folder and reports through the given out and err streams
 * and its return code. The fixture's table only records which entry ran, the tokens it got and the
 * TMPDIR it saw, so the dispatch can be checked without running real checks. Cases cover which
 * switch wins when several appear, switches that run another entry, whole-token matching and
 * refusals, the plug-in run's argument rule, the run folder's name, removal and TMPDIR restore,
 * and failures thrown directly or from a posted message.
 */
#include "selfcheck/harness/SelfCheckMode.h"

#include "support/ScopedEnvironmentVariable.h"
#include "support/TemporaryDirectory.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Splits at spaces, keeps double-quoted spans as one token and drops empty tokens, so an empty
// command line gives no tokens at all.
juce::StringArray tokensOf(const char* commandLine)
{
    juce::StringArray tokens;
    tokens.addTokens(commandLine, " ", "\"");
    tokens.removeEmptyStrings();
    return tokens;
}

// A table whose every entry records which ran and with which tokens, and where TMPDIR pointed.
class SelfCheckModeTest : public ::testing::Test
{
protected:
    // The table has five entries. --steps-test and --recording-panels-test have no entry of their
    // own here, and the cases show them running the --sound-test and --recording-smoke-test
    // entries.
    SelfCheckTable recordingTable()
    {
        SelfCheckTable table;
        for (const char* entry : { "--plugin-integration-test", "--workflow-smoke-test", "--sound-test",
                                   "--recording-smoke-test", "--smoke-test" })
            table.entries[entry] = [this, entry](const juce::StringArray& tokens)
            {
                ran.push_back(entry);
                given = tokens;
                // TMPDIR is read inside the entry so that it captures the private run folder the
                // mode set up, not the fixture's scratch path.
                runFolder = std::getenv("TMPDIR");
            };
        return table;
    }

    int run(const char* commandLine, const SelfCheckTable& table)
    {
        // Both streams are cleared so each run's output is checked on its own.
        out.str({});
        err.str({});
        return runSelfCheckMode(tokensOf(commandLine), out, err, table);
    }

    [[nodiscard]] bool scratchIsEmpty() const { return std::filesystem::is_empty(scratch.path()); }

    // scratch comes before tmpdir so the folder exists when tmpdir reads its path; messages starts
    // the JUCE message system that the posted-failure case dispatches on.
    tests::TemporaryDirectory scratch;
    tests::ScopedEnvironmentVariable tmpdir { "TMPDIR", scratch.path().string() };
    juce::ScopedJuceInitialiser_GUI messages;
    std::vector<std::string> ran;
    juce::StringArray given;
    std::string runFolder;
    std::ostringstream out;
    std::ostringstream err;
};

TEST_F(SelfCheckModeTest, TheFirstSwitchOfTheTableWinsAndOnlyItsEntryRuns)
{
    struct Case
    {
        const char* commandLine;
        const char* entry;
        const char* passLine;
    };
    const Case cases[] = {
        { "--smoke-test --workflow-smoke-test", "--workflow-smoke-test",
          "Quillvane workflow upgrade checks passed." },
        { "--sound-test --steps-test", "--sound-test", "Quillvane focused editor checks passed." },
        { "--steps-test", "--sound-test", "Quillvane focused editor checks passed." },
        { "--recording-smoke-test --recording-panels-test", "--recording-smoke-test",
          "Quillvane recording workflow smoke test passed." },
        { "--recording-panels-test --smoke-test", "--recording-smoke-test",
          "Quillvane recording workflow smoke test passed." },
        { "song.plv \"--smoke-test\"", "--smoke-test", "Quillvane desktop smoke test passed." },
        { "--plugin-integration-test a.vst3 b.vst3", "--plugin-integration-test",
          "Quillvane in-process plug-in workflow checks passed." },
    };
    const SelfCheckTable table = recordingTable();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.commandLine);
        ran.clear();
        ASSERT_EQ(run(c.commandLine, table), 0);
        EXPECT_EQ(ran, std::vector<std::string>({ c.entry }));
        EXPECT_EQ(given, tokensOf(c.commandLine)) << "the driver reads the whole command line";
        // Only the --smoke-test entry prints a start line before its pass line.
        const std::string start =
            std::string(c.entry) == "--smoke-test" ? "Starting Quillvane desktop smoke test.\n" : "";
        EXPECT_EQ(out.str(), start + c.passLine + "\n");
        EXPECT_EQ(err.str(), "");
    }
}

TEST_F(SelfCheckModeTest, SwitchesMatchWholeTokensOnlyAndAnyOtherSwitchIsRefused)
{
    const std::string unknown = "\". Quillvane opens the project file it is given, or runs one self-check: "
                                "--plugin-integration-test <synth> <effect>, --workflow-smoke-test, "
                                "--sound-test, --steps-test, --recording-smoke-test, --recording-panels-test "
                                "or --smoke-test.\n";
    struct Case
    {
        const char* commandLine;
        int result;
        std::string err;
    };
    // A result of -1 means no self-check switch was found: no tokens, a bare file name, or a
    // switch joined onto a longer token. A token that looks like a switch but is not a whole known
    // one returns 1 with the usage text.
    const Case cases[] = {
        { "", -1, "" },
        { "song.plv", -1, "" },
        { "x--smoke-test", -1, "" },
        { "--smoke-tests", 1, "Unknown switch \"--smoke-tests" + unknown },
        { "song.plv --smoke-test=1", 1, "Unknown switch \"--smoke-test=1" + unknown },
        { "\"--stepstest\" song.plv", 1, "Unknown switch \"--stepstest" + unknown },
        { "song.plv --plugin-integration-test a b", 1,
          "\"--plugin-integration-test\" must come first, followed by the synth and effect plug-in "
          "paths.\n" },
    };
    const SelfCheckTable table = recordingTable();
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.commandLine);
        EXPECT_EQ(run(c.commandLine, table), c.result);
        EXPECT_TRUE(ran.empty());
        EXPECT_EQ(out.str(), "");
        EXPECT_EQ(err.str(), c.err);
    }
    EXPECT_TRUE(scratchIsEmpty()) << "no run folder when no mode runs";
}

TEST_F(SelfCheckModeTest, APlugInRunWithoutBothFixturesFailsBeforeItsDriver)
{
    EXPECT_EQ(run("--plugin-integration-test /x.vst3", recordingTable()), 1);
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "The plug-in integration check requires explicit synth and effect fixture paths.\n");
}

TEST_F(SelfCheckModeTest, APassRunsInAPrivateFolderThatIsThenGone)
{
    ASSERT_EQ(run("--workflow-smoke-test", recordingTable()), 0);
    const std::filesystem::path folder(runFolder);
    EXPECT_EQ(folder.parent_path(), scratch.path());
    EXPECT_TRUE(folder.filename().string().starts_with("quillvane-selfcheck-"));
    // The folder name is the prefix plus exactly six more characters, and the folder is gone once
    // the pass is reported.
    EXPECT_EQ(folder.filename().string().size(), std::string("quillvane-selfcheck-").size() + 6);
    EXPECT_FALSE(std::filesystem::exists(folder));
    EXPECT_EQ(std::getenv("TMPDIR"), scratch.path().string()) << "TMPDIR is put back";
}

TEST_F(SelfCheckModeTest, AFailureKeepsItsLinesInOrderAndItsFolder)
{
    // Two progress lines, then a failure thrown directly or from a posted message that the
    // driver's wait dispatches.
    for (const bool posted : { false, true })
    {
        SCOPED_TRACE(posted ? "posted" : "direct");
        SelfCheckTable table;
        table.entries["--workflow-smoke-test"] = [this, posted](const juce::StringArray&)
        {
            runFolder = std::getenv("TMPDIR");
            std::ofstream(std::filesystem::path(runFolder) / "fixture.txt") << "left for inspection";
            printSelfCheckLine("Checking one.");
            printSelfCheckLine("Checking two.");
            // In the direct case the throw ends the entry at once; in the posted case it is raised
            // inside the dispatch loop, and the "Never printed." line checks that the run stops
            // there as well.
            if (!posted)
                throw std::runtime_error("The second check failed.");
            juce::MessageManager::callAsync([] { throw std::runtime_error("The second check failed."); });
            juce::MessageManager::getInstance()->runDispatchLoopUntil(50);
            printSelfCheckLine("Never printed.");
        };
        EXPECT_EQ(run("--workflow-smoke-test", table), 1);
        EXPECT_EQ(out.str(), "Checking one.\nChecking two.\n");
        EXPECT_EQ(err.str(), "The second check failed.\n");
        const std::filesystem::path folder(runFolder);
        EXPECT_TRUE(std::filesystem::is_regular_file(folder / "fixture.txt"));
        // A failed run keeps its folder, so the test removes it before the next case.
        std::filesystem::remove_all(folder);
    }
}

TEST_F(SelfCheckModeTest, ARunFolderThatCannotBeMadeFailsTheRun)
{
    // A TMPDIR that points at a regular file makes the private folder impossible to create, so the
    // run fails before any entry is called.
    const std::filesystem::path file = scratch / "not-a-folder";
    std::ofstream(file) << "x";
    const tests::ScopedEnvironmentVariable blocked("TMPDIR", file.string());
    EXPECT_EQ(run("--workflow-smoke-test", recordingTable()), 1);
    EXPECT_TRUE(ran.empty());
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "Could not create the self-check's private temporary folder.\n");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
