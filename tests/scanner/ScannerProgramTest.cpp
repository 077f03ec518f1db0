/*
 * Runs the built plug-in scanner as a separate contained process against test VST3 modules, then
 * checks its exit code, its combined output and the result file it writes. runScanner starts the
 * scanner in a given working folder, reads its output pipe while it runs and once more after it
 * stops, and returns the exit code with all the text. The tests cover malformed command lines
 * (code 64, no output, no file), one-line failure messages (code 1), the catalog entry written for
 * each test plug-in, relative paths resolved against the working folder, and crashing or blocking
 * modules that end only the scanner.
 */
#include "platform/ContainedProcess.h"
#include "plugins/GuardedJsonFile.h"
#include "plugins/PluginCatalogReader.h"
#include "support/Eventually.h"
#include "support/TemporaryDirectory.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{
namespace fs = std::filesystem;
// exitCode stays -1 when the process cannot be started, because runScanner returns the default
// Outcome at that point.
struct Outcome
{
    int exitCode = -1;
    std::string output; // standard output and standard error together
};

// Runs the scanner with `arguments` after its path, in `folder`, and waits for its end. A
// scanner still running after the generous timeout is ended (exit code 128 + 9): far above its
// own 30-second watchdog, that bound only turns a hang into a failure.
Outcome runScanner(const std::vector<std::string>& arguments, const fs::path& folder)
{
    // The scanner's own path goes first as argv[0], followed by the caller's arguments.
    std::vector<std::string> argv = { QUILLVANE_PLUGIN_SCANNER };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    platform::ContainedProcess child;
    Outcome outcome;
    // Generous timeout (see support/Eventually.h), not a speed check.
    const auto giveUp = std::chrono::steady_clock::now() + tests::generousTimeout;
    if (child.start(QUILLVANE_PLUGIN_SCANNER, argv, folder) != platform::ContainedProcess::StartFailure::none)
        return outcome;
    char buffer[4096];
    // drain keeps reading until read returns 0 (end of output) or less, appending each chunk to
    // outcome.output.
    const auto drain = [&]
    {
        for (;;)
        {
            const ssize_t got = ::read(child.outputDescriptor(), buffer, sizeof buffer);
            if (got <= 0)
                return;
            outcome.output.append(buffer, static_cast<std::size_t>(got));
        }
    };
    // The loop wakes at least once a second to recheck both the process state and the deadline,
    // and drains between waits so output does not pile up in the pipe.
    while (child.poll() == platform::ContainedProcess::State::running &&
           std::chrono::steady_clock::now() < giveUp)
    {
        child.waitForActivity(1000);
        drain();
    }
    // terminate ends a scanner still running at the deadline; the last drain collects output
    // written before the end, and only then is the exit code read.
    child.terminate();
    drain();
    outcome.exitCode = child.exitCode();
    return outcome;
}

std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Needs at least one CRLF and no bare LF, so a text with no line ends fails. For example
// "a\r\nb\n" fails at its last LF, while "a\r\nb" passes.
bool everyLineEndIsCrLf(const std::string& text)
{
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            return false;
    return text.find("\r\n") != std::string::npos;
}

// Wrong argument counts, an empty, differently cased or space-padded switch, and no arguments at
// all each give exit code 64 with no output and no result file.
TEST(ScannerProgram, AWrongCommandLineIsRefusedSilently)
{
    tests::TemporaryDirectory scratch;
    const std::string result = (scratch / "result.json").string();
    const std::vector<std::vector<std::string>> commandLines = {
        { "--scan", "VST3", QUILLVANE_TEST_EFFECT },
        { "--scan", "VST3", QUILLVANE_TEST_EFFECT, result, "extra" },
        { "", "VST3", QUILLVANE_TEST_EFFECT, result },
        { "--Scan", "VST3", QUILLVANE_TEST_EFFECT, result },
        { "--scan ", "VST3", QUILLVANE_TEST_EFFECT, result },
        {},
    };
    for (const auto& arguments : commandLines)
    {
        // The trace shows only the argument count (3, 5, 4, 4, 4, 0), which tells every case apart
        // except the three four-argument ones.
        SCOPED_TRACE(arguments.size());
        const auto outcome = runScanner(arguments, scratch.path());
        EXPECT_EQ(outcome.exitCode, 64);
        EXPECT_EQ(outcome.output, "");
        EXPECT_FALSE(fs::exists(result));
    }
}

TEST(ScannerProgram, FailuresExitWithOneLineOfText)
{
    tests::TemporaryDirectory scratch;
    const std::string result = (scratch / "result.json").string();
    struct Case
    {
        std::vector<std::string> arguments;
        std::string output;
    };
    // Each failure prints one sentence ending in a newline and exits with 1. The first case shows
    // the format name is case-sensitive, and the missing-folder case shows the result file's
    // parent folder is not created.
    const std::vector<Case> cases = {
        { { "--scan", "vst3", QUILLVANE_TEST_EFFECT, result }, "Unsupported audio plug-in format.\n" },
        { { "--scan", "VST3", "", result }, "The VST3 path is empty or contains a null character.\n" },
        { { "--scan", "VST3", QUILLVANE_TEST_EFFECT, (scratch / "missing" / "result.json").string() },
          "Cannot write plug-in scan result.\n" },
        { { "--scan", "VST3", (scratch / "Absent.vst3").string(), result },
          "No compatible plug-in classes found. Check architecture and installation.\n" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.output);
        const auto outcome = runScanner(c.arguments, scratch.path());
        EXPECT_EQ(outcome.exitCode, 1);
        EXPECT_EQ(outcome.output, c.output);
        EXPECT_FALSE(fs::exists(result));
    }
}

TEST(ScannerProgram, ReportsEachTestPlugIn)
{
    struct Case
    {
        std::string module;
        std::string name;
        int kind;
    };
    // The kind codes expected are 1 for the instrument module and 2 for the effect.
    for (const auto& c : { Case { QUILLVANE_TEST_INSTRUMENT, "QuillvaneTestInstrument", 1 },
                           Case { QUILLVANE_TEST_EFFECT, "QuillvaneTestEffect", 2 } })
    {
        SCOPED_TRACE(c.name);
        tests::TemporaryDirectory scratch;
        const auto result = scratch / "result.json";
        const auto outcome = runScanner({ "--scan", "VST3", c.module, result.string() }, scratch.path());
        ASSERT_EQ(outcome.exitCode, 0) << outcome.output;
        EXPECT_EQ(outcome.output, "");

        const std::string text = readText(result);
        // Line ends and the missing byte-order mark are checked on the raw bytes, before the JSON
        // is parsed.
        EXPECT_TRUE(everyLineEndIsCrLf(text));
        EXPECT_NE(static_cast<unsigned char>(text[0]), 0xEF); // no byte-order mark
        const auto document = readGuardedJsonFile(juce::File(result.string()));
        EXPECT_EQ(static_cast<int>(document["schema"]), 1);
        EXPECT_FALSE(document.hasProperty("folders"));
        const auto entries = readPluginCatalogDocument(document);
        ASSERT_EQ(entries.size(), 1u);
        const auto& entry = entries[0];
        EXPECT_EQ(entry.name, c.name);
        EXPECT_EQ(entry.format, "VST3");
        EXPECT_EQ(entry.kind, c.kind);
        EXPECT_EQ(entry.identifier, c.module);
        // identifier and location both equal the module path exactly as given on the command line.
        EXPECT_EQ(entry.location, entry.identifier);
        EXPECT_EQ(entry.architecture, "x86_64");
        EXPECT_EQ(entry.status, 1);
        EXPECT_EQ(entry.manufacturer, "Quillvane Tests");
        EXPECT_FALSE(entry.bundled);
        EXPECT_EQ(entry.fingerprint, "");
        EXPECT_TRUE(entry.descriptionXml.starts_with("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
        EXPECT_TRUE(entry.classIdentifier.starts_with("VST3-" + c.name + "-"));
    }
}

TEST(ScannerProgram, ARelativeModuleAndResultResolveAgainstTheWorkingFolder)
{
    tests::TemporaryDirectory scratch;
    const fs::path module(QUILLVANE_TEST_EFFECT);
    // The working folder is two levels above the module file. The relative module path goes down
    // into VST3, back up and down again, and the expected identifier is still the plain absolute
    // module path, so dot segments are resolved.
    const fs::path folder = module.parent_path().parent_path();
    const std::string relative = "./VST3/../VST3/" + module.filename().string();
    const auto result = scratch / "result.json";
    // The result path is relative too: from the module's folder back into the scratch folder.
    const auto relativeResult = fs::relative(result, folder);
    const auto outcome = runScanner({ "--scan", "VST3", relative, relativeResult.string() }, folder);
    ASSERT_EQ(outcome.exitCode, 0) << outcome.output;
    const auto entries = readPluginCatalogDocument(readGuardedJsonFile(juce::File(result.string())));
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].identifier, module.string());
}

TEST(ScannerProgram, MisbehavingModulesEndOnlyTheScanner)
{
    tests::TemporaryDirectory scratch;
    const fs::path folder = fs::path(QUILLVANE_TEST_EFFECT).parent_path();
    const auto result = scratch / "result.json";

    const auto crashed = runScanner(
        { "--scan", "VST3", (folder / "QuillvaneTestEffectCrashing.vst3").string(), result.string() },
        scratch.path());
    // A crash must give some code other than success (0) and ordinary failure (1).
    EXPECT_NE(crashed.exitCode, 0);
    EXPECT_NE(crashed.exitCode, 1);
    EXPECT_FALSE(fs::exists(result));

    const auto blocked = runScanner(
        { "--scan", "VST3", (folder / "QuillvaneTestEffectBlocking.vst3").string(), result.string() },
        scratch.path());
    // The scanner's own watchdog ended it (its code 124), long before the generous timeout.
    EXPECT_EQ(blocked.exitCode, 124);
    // The blocked module leaves no output and no result file.
    EXPECT_EQ(blocked.output, "");
    EXPECT_FALSE(fs::exists(result));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
