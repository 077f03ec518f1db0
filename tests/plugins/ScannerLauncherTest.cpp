/*
 * Drives runScannerProcess against the stub scanner, whose behaviour each test picks through
 * QUILLVANE_STUB_* environment variables, and against the real scanner on the test plug-ins. The
 * fixture points TMPDIR at a scratch folder, so every test can check that the launcher's run
 * folders are gone afterwards. A test sets its plan and any planned result, then calls run and
 * checks the message, the cancelled flag and the entries that come back. The last two suites
 * check, without launching anything, how scanner diagnostics are cleaned and how Windows
 * command-line arguments are quoted.
 */
#include "plugins/ScannerLauncher.h"

#include "platform/Utf8.h"
#include "plugins/PluginCatalogWriter.h"
#include "plugins/ScannerDiagnostics.h"
#include "support/Eventually.h"
#include "support/TemporaryDirectory.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{
namespace fs = std::filesystem;

// Every crash message starts with this sentence; scannerFailureMessage joins any cleaned
// diagnostics to it with one space, as the diagnostics test checks.
const std::string crashSentence = "The scanner crashed or could not inspect this plug-in.";

// A file that does not exist yet gives an empty string, which the cancel test relies on while it
// polls for the grandchild's number.
std::string readText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// A class of the module at `modulePath` as a scanner would report it.
PluginCatalogEntry reportedClass(const std::string& modulePath, const std::string& name, int uniqueId)
{
    // The identifier string and the XML are built from the same description as the plain fields,
    // so they agree with each other; the results test changes one of them at a time to make the
    // launcher refuse the class.
    juce::PluginDescription description;
    description.name = name;
    description.pluginFormatName = "VST3";
    description.fileOrIdentifier = juce::String::fromUTF8(modulePath.c_str());
    description.uniqueId = uniqueId;
    description.deprecatedUid = uniqueId;
    description.manufacturerName = "Heron Audio";
    description.version = "1.2.0";
    PluginCatalogEntry entry;
    entry.name = name;
    entry.format = "VST3";
    entry.identifier = modulePath;
    entry.kind = 2;
    entry.classIdentifier = description.createIdentifierString().toStdString();
    entry.descriptionXml = description.createXml()->toString().toStdString();
    entry.manufacturer = "Heron Audio";
    entry.version = "1.2.0";
    entry.architecture = "x86_64";
    entry.location = modulePath;
    entry.status = 1;
    return entry;
}

// Runs the stand-in scanner with a plan, inside a private temporary folder (TMPDIR) so that
// the run folders it leaves, or not, can be seen.
class ScannerLauncher : public ::testing::Test
{
protected:
    // New run folders are created under TMPDIR, so pointing it at scratch lets runFoldersLeft list
    // every folder a run leaves behind.
    void SetUp() override
    {
        // An unset TMPDIR is saved as empty, and TearDown then unsets it instead of restoring a
        // value.
        savedTemporary = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "";
        ::setenv("TMPDIR", scratch.path().c_str(), 1);
        candidate.format = "VST3";
        // The module path sits in scratch, so the outside-the-module cases can use a sibling path
        // in the same folder.
        candidate.identifier = (scratch / "Heron.vst3").string();
        candidate.location = candidate.identifier;
        candidate.fingerprint = "fingerprint-1";
        candidate.architecture = "x86_64";
        candidate.bundled = false;
        options.scannerPath = QUILLVANE_STUB_SCANNER;
        // Generous: the stand-in's runs take milliseconds; only the time-limit test sets its own.
        options.scanTimeLimitMs = 60000;
    }

    // Clearing all the stub variables keeps one test's plan, text, result or report file from
    // reaching the next test.
    void TearDown() override
    {
        if (savedTemporary.empty())
            ::unsetenv("TMPDIR");
        else
            ::setenv("TMPDIR", savedTemporary.c_str(), 1);
        for (const char* name : { "QUILLVANE_STUB_PLAN", "QUILLVANE_STUB_TEXT", "QUILLVANE_STUB_RESULT",
                                  "QUILLVANE_STUB_PIDFILE", "QUILLVANE_STUB_REPORT" })
            ::unsetenv(name);
    }

    // The result is written with the real catalog writer, so the stub copies a genuine catalog; an
    // empty list still gives a valid document, which is how the no-class case reaches the class
    // check.
    void planResult(const std::vector<PluginCatalogEntry>& entries)
    {
        const auto file = scratch / "planned.json";
        std::ofstream(file, std::ios::binary) << pluginCatalogJsonText(writePluginCatalogDocument(entries));
        ::setenv("QUILLVANE_STUB_RESULT", file.c_str(), 1);
    }

    // The cancel flag is read by the launcher during the run, so another thread can set it while
    // this call blocks.
    ScannerRunResult run(const std::string& plan)
    {
        ::setenv("QUILLVANE_STUB_PLAN", plan.c_str(), 1);
        return runScannerProcess(candidate, options, cancel);
    }

    // Only names with the run-folder prefix count, since scratch also holds planned.json, the
    // report and the pid file.
    [[nodiscard]] std::vector<std::string> runFoldersLeft() const
    {
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(scratch.path()))
            if (entry.path().filename().string().starts_with("quillvane-plugin-scan-"))
                left.push_back(entry.path().filename().string());
        return left;
    }

    tests::TemporaryDirectory scratch;
    std::string savedTemporary;
    PluginCandidate candidate;
    PluginCatalogOptions options;
    std::atomic<bool> cancel { false };
};

TEST_F(ScannerLauncher, FailedRunsGiveOneMessageAndLeaveNothingBehind)
{
    const std::string otherModule = (scratch / "Other.vst3").string();
    struct Case
    {
        const char* what;
        std::string plan;
        std::string text;
        std::vector<PluginCatalogEntry> result;
        std::string message;
    };
    // Trace of the talkative case: the child writes 200000 bytes of noise, and the message holds
    // only 1024 of them after the sentence, so output is read to the end and then cut. The
    // watchdog's exit code 124 still counts as a crash, not a timeout. A result planted as a link
    // is refused even though it names a valid class.
    const std::vector<Case> cases = {
        { "diagnostics are cleaned and trimmed",
          "say exit:1",
          "Bad module\r\n",
          {},
          crashSentence + " Bad module?" },
        { "a silent failure", "exit:1", "", {}, crashSentence },
        { "the watchdog's code", "exit:124", "", {}, crashSentence },
        { "a talkative child is drained and cut",
          "noise:200000 exit:1",
          "",
          {},
          crashSentence + " " + std::string(1024, 'n') },
        { "success without a result", "exit:0", "", {}, "Plug-in catalog must be a regular file." },
        { "a result planted as a link",
          "link exit:0",
          "",
          { reportedClass(candidate.identifier, "Heron", 7) },
          "Plug-in catalog must be a regular file." },
        { "a growing result", "grow", "", {}, "Scanner result exceeded 16 MiB." },
        { "no class", "copy exit:0", "", {}, "No compatible classes were returned." },
        { "one class twice",
          "copy",
          "",
          { reportedClass(candidate.identifier, "Heron", 7),
            reportedClass(candidate.identifier, "Heron", 7) },
          "Scanner returned a duplicate class identity." },
        { "another module",
          "copy",
          "",
          { reportedClass(otherModule, "Heron", 7) },
          "Scanner returned a class outside the requested plug-in module." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ::setenv("QUILLVANE_STUB_TEXT", c.text.c_str(), 1);
        // Rewritten on every pass, so classes planned for an earlier case never reach a later one.
        planResult(c.result);
        const auto result = run(c.plan);
        EXPECT_EQ(result.message, c.message);
        EXPECT_FALSE(result.cancelled);
        EXPECT_TRUE(result.entries.empty());
        // Every failure, whatever its cause, must still remove the run folder.
        EXPECT_TRUE(runFoldersLeft().empty());
    }
}

TEST_F(ScannerLauncher, ResultsAreCheckedAgainstTheirDescriptions)
{
    // Each entry changes one field of a valid class. describedElsewhere keeps the candidate's
    // identifier, but its XML describes Other.vst3, and the launcher rejects it for that.
    auto wrongKind = reportedClass(candidate.identifier, "Heron", 7);
    wrongKind.kind = 1;
    auto wrongClass = reportedClass(candidate.identifier, "Heron", 7);
    wrongClass.classIdentifier = "VST3-Heron-0-0";
    auto wrongFormat = reportedClass(candidate.identifier, "Heron", 7);
    wrongFormat.format = "AU";
    auto brokenXml = reportedClass(candidate.identifier, "Heron", 7);
    brokenXml.descriptionXml = "<OTHER name=\"Heron\"/>";
    auto describedElsewhere = reportedClass((scratch / "Other.vst3").string(), "Heron", 7);
    describedElsewhere.identifier = candidate.identifier;

    const std::string identity =
        "Scanner returned inconsistent class identity or instrument/effect metadata.";
    const std::vector<std::pair<PluginCatalogEntry, std::string>> cases = {
        { wrongKind, identity },
        { wrongClass, identity },
        { wrongFormat, "Scanner returned a class with the wrong plug-in format." },
        { brokenXml, "Scanner returned an invalid class description." },
        { describedElsewhere, "Scanner returned a class outside the requested plug-in module." },
    };
    for (const auto& [entry, message] : cases)
    {
        SCOPED_TRACE(message);
        planResult({ entry });
        const auto result = run("copy");
        EXPECT_EQ(result.message, message);
        EXPECT_TRUE(result.entries.empty());
    }
}

TEST_F(ScannerLauncher, AcceptedClassesAreCompletedFromTheCandidate)
{
    // The identifier differs from the location. The classes are reported at the location, yet they
    // come back under the candidate's identifier, so identifier, location, fingerprint and bundled
    // are all taken from the candidate.
    candidate.identifier = "heron-module-key";
    candidate.bundled = true;
    candidate.architecture = "";
    auto instrument = reportedClass(candidate.location, "Heron Keys", 7);
    auto effect = reportedClass(candidate.location, "Heron Verb", 8);
    effect.statusMessage = "kept";
    effect.lastUsed = 42;
    effect.architecture = "arm64";
    planResult({ instrument, effect });

    const auto result = run("copy");
    ASSERT_EQ(result.message, "");
    // The entries come back in the order the scanner reported them.
    ASSERT_EQ(result.entries.size(), 2u);
    EXPECT_EQ(result.entries[0].name, "Heron Keys");
    EXPECT_EQ(result.entries[1].name, "Heron Verb");
    for (const auto& entry : result.entries)
    {
        EXPECT_EQ(entry.identifier, "heron-module-key");
        EXPECT_EQ(entry.location, candidate.location);
        EXPECT_EQ(entry.fingerprint, "fingerprint-1");
        EXPECT_TRUE(entry.bundled);
        EXPECT_EQ(entry.status, 1);
    }
    // An empty candidate architecture keeps the scanner's; the rest stays as reported.
    EXPECT_EQ(result.entries[1].architecture, "arm64");
    EXPECT_EQ(result.entries[1].statusMessage, "kept");
    EXPECT_EQ(result.entries[1].lastUsed, 42);
    EXPECT_TRUE(runFoldersLeft().empty());
}

TEST_F(ScannerLauncher, TheChildGetsOnlyItsArgumentsAPrivateFolderAndNoDescriptors)
{
    const auto reportFile = scratch / "report.txt";
    ::setenv("QUILLVANE_STUB_REPORT", reportFile.c_str(), 1);
    // A relative location is passed to the child as an absolute path, resolved against the test's
    // working directory, as the expected arguments show.
    candidate.location = "relative/Heron.vst3";
    const auto result = run("report exit:1");
    EXPECT_EQ(result.message, crashSentence);

    const std::string report = readText(reportFile);
    // Collects every value for a key, so a key reported twice shows up as a count above one.
    const auto line = [&](const std::string& key)
    {
        std::istringstream lines(report);
        std::string text;
        std::vector<std::string> found;
        while (std::getline(lines, text))
            if (text.starts_with(key + " "))
                found.push_back(text.substr(key.size() + 1));
        return found;
    };
    ASSERT_EQ(line("cwd").size(), 1u);
    const std::string folder = line("cwd")[0];
    // Compared with the canonical scratch path, because the working directory the child reports
    // has its links resolved.
    EXPECT_EQ(fs::path(folder).parent_path(), fs::canonical(scratch.path()));
    EXPECT_TRUE(fs::path(folder).filename().string().starts_with("quillvane-plugin-scan-"));
    // Run folder names have 32 characters after the prefix.
    EXPECT_EQ(fs::path(folder).filename().string().size(), std::string("quillvane-plugin-scan-").size() + 32);
    // Only the owner may enter or read the run folder.
    EXPECT_EQ(line("mode"), std::vector<std::string> { "700" });
    // The child's whole argument list is the scanner path, --scan, the format, the absolute module
    // path and the result file inside the run folder.
    const std::vector<std::string> arguments = { QUILLVANE_STUB_SCANNER, "--scan", "VST3",
                                                 (fs::current_path() / "relative/Heron.vst3").string(),
                                                 (fs::path(folder) / "result.json").string() };
    EXPECT_EQ(line("arg"), arguments);
    // The child reads nothing from the parent and inherits no descriptors beyond the three
    // standard ones.
    EXPECT_EQ(line("stdin"), std::vector<std::string> { "/dev/null" });
    EXPECT_EQ(line("fds"), std::vector<std::string> { "0 1 2" });
}

TEST_F(ScannerLauncher, TimeLimitEndsASleepingChild)
{
    // 0 asks for the shortest limit the launcher allows. The child would sleep for an hour, so a
    // launcher that waited for its own end instead of killing it hangs until CTest's timeout.
    for (const int limit : { 200, 0 })
    {
        SCOPED_TRACE(limit);
        options.scanTimeLimitMs = limit;
        // The child would sleep for an hour, so the test can only finish if the time limit ends
        // it; a timeout is not reported as a cancel.
        const auto result = run("sleep:3600000");
        EXPECT_EQ(result.message, "Plug-in scan timed out.");
        EXPECT_FALSE(result.cancelled);
        EXPECT_TRUE(runFoldersLeft().empty());
    }
}

// A killed process is soon gone; polled, since one that is not our child offers nothing to wait on.
bool processGone(pid_t pid)
{
    // A child of a reaper that has not collected it yet is a zombie: gone all the same.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    // No stat line means the process entry is already gone.
    if (!std::getline(stat, text))
        return true;
    // The state field follows the last ')' and a space, because the command name inside the
    // parentheses may itself contain ')' or spaces; Z and X both mean the process no longer runs.
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() &&
           (text[close + 2] == 'Z' || text[close + 2] == 'X');
}

// The grandchild is started by the child, so this test checks that cancelling ends every process
// the scan started, not only the one the launcher launched.
TEST_F(ScannerLauncher, CancelEndsTheChildAndItsChildren)
{
    const auto pidFile = scratch / "grandchild.pid";
    ::setenv("QUILLVANE_STUB_PIDFILE", pidFile.c_str(), 1);
    // Cancels once the child has written its grandchild's number whole.
    std::thread canceller(
        [this, &pidFile]
        {
            (void)tests::eventually([&pidFile] { return readText(pidFile).ends_with('\n'); });
            // Set from another thread while run still blocks on the main thread, so the launcher
            // has to notice the flag during the run.
            cancel = true;
        });
    const auto result = run("grandchild sleep:20000");
    canceller.join();
    EXPECT_EQ(result.message, "Scan cancelled.");
    EXPECT_TRUE(result.cancelled);
    EXPECT_TRUE(runFoldersLeft().empty());

    pid_t grandchild = 0;
    std::ifstream(pidFile) >> grandchild;
    ASSERT_GT(grandchild, 0);
    // The grandchild is not this process's child and cannot be waited on, so it is polled until it
    // is gone.
    EXPECT_TRUE(tests::eventually([grandchild] { return processGone(grandchild); }));
}

TEST_F(ScannerLauncher, AMissingScannerCannotLaunch)
{
    // A path with nothing behind it, so starting the process fails before any plan runs.
    options.scannerPath = (scratch / "no-such-scanner").string();
    const auto result = run("exit:0");
    EXPECT_EQ(result.message, "Cannot launch the plug-in scanner.");
    EXPECT_FALSE(result.cancelled);
    EXPECT_TRUE(runFoldersLeft().empty());
}

// scanPluginModule looks for the scanner through defaultScannerPath, next to the running
// executable; the test program has none there, so the launch failure comes back as an exception.
TEST_F(ScannerLauncher, ScanPluginModuleThrowsTheRunsMessage)
{
    // The test program has no scanner beside it.
    try
    {
        (void)scanPluginModule(candidate);
        FAIL() << "accepted";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "Cannot launch the plug-in scanner.");
    }
    EXPECT_EQ(fs::path(defaultScannerPath()).filename(), "quillvane_plugin_scanner");
    EXPECT_EQ(fs::path(defaultScannerPath()).parent_path(),
              fs::path(juce::File::getSpecialLocation(juce::File::currentExecutableFile)
                           .getParentDirectory()
                           .getFullPathName()
                           .toStdString()));
}

// The real scanner on the test plug-ins.
TEST_F(ScannerLauncher, TheScannerReportsARealModule)
{
    // The candidate's location is left empty, and the entry still reports the module's path as its
    // location, filled in from the identifier.
    options.scannerPath = QUILLVANE_PLUGIN_SCANNER;
    candidate.identifier = QUILLVANE_TEST_EFFECT;
    candidate.location = "";
    const auto result = run("");
    ASSERT_EQ(result.message, "");
    ASSERT_EQ(result.entries.size(), 1u);
    const auto& entry = result.entries[0];
    EXPECT_EQ(entry.name, "QuillvaneTestEffect");
    EXPECT_EQ(entry.kind, 2);
    EXPECT_EQ(entry.identifier, QUILLVANE_TEST_EFFECT);
    EXPECT_EQ(entry.location, QUILLVANE_TEST_EFFECT);
    EXPECT_EQ(entry.fingerprint, "fingerprint-1");
    EXPECT_EQ(entry.status, 1);
    EXPECT_TRUE(runFoldersLeft().empty());
}

TEST_F(ScannerLauncher, ACrashingModuleTakesOnlyTheScannerDown)
{
    options.scannerPath = QUILLVANE_PLUGIN_SCANNER;
    // The crashing module sits next to the test effect. The message is the bare sentence, so the
    // run gave no diagnostics, and the test process itself keeps running.
    candidate.identifier =
        (fs::path(QUILLVANE_TEST_EFFECT).parent_path() / "QuillvaneTestEffectCrashing.vst3").string();
    candidate.location = candidate.identifier;
    const auto result = run("");
    EXPECT_EQ(result.message, crashSentence);
    EXPECT_TRUE(result.entries.empty());
    EXPECT_TRUE(runFoldersLeft().empty());
}

TEST(ScannerDiagnostics, BecomeOneWellFormedLine)
{
    // Control characters other than tab and newline become '?', a UTF-8 byte-order mark is
    // dropped, and surrounding whitespace is trimmed. The '\r' is replaced before trimming, which
    // is why "Bad module\r\n" keeps a '?' where the carriage return was, while its trailing
    // newline is trimmed away.
    const std::vector<std::pair<std::string, std::string>> cases = {
        { "", "" },
        { " \t\n ", "" },
        { "Bad module\r\n", "Bad module?" },
        { "a\tb\nc\x1b", "a\tb\nc?" },
        { "\xEF\xBB\xBF"
          "caf\xC3\xA9",
          "caf\xC3\xA9" },
        // Bytes that are not UTF-8 are read as JUCE reads them, a character cut at the end too.
        { "Bad \xFF module \xE2\x82", "Bad \xC3\xBF module \xC3\xA2\xE2\x80\x9A" },
        // UTF-16 holding a lone surrogate would decode into bytes no reader accepts.
        { "\xFF\xFE\x3F\xD8", "???" },
    };
    for (const auto& [bytes, cleaned] : cases)
    {
        const std::string result = cleanScannerDiagnostics(bytes);
        // Whatever bytes come in, the cleaned text must be valid UTF-8.
        EXPECT_TRUE(platform::isValidUtf8(result)) << result;
        EXPECT_EQ(result, cleaned);
    }
    // Blank diagnostics clean to nothing, so the message is the bare sentence with no trailing
    // space.
    EXPECT_EQ(scannerFailureMessage(" \n"), crashSentence);
    EXPECT_EQ(scannerFailureMessage("x"), crashSentence + " x");
}

TEST(QuoteCommandLineArgument, FollowsTheWindowsParsersRule)
{
    // Every argument is wrapped in quotes, and each quote inside is escaped. Backslashes are
    // doubled only where a quote follows them: the closing quote, or an inner quote, as in a, two
    // backslashes and a quote, which becomes four backslashes, an escaped quote and then b.
    // Elsewhere backslashes are kept as they are, as "a\b\\c" shows. Non-ASCII text comes back as
    // the matching wide character.
    const std::vector<std::pair<juce::String, std::wstring>> cases = {
        { "plain", L"\"plain\"" },
        { "", L"\"\"" },
        { "with space", L"\"with space\"" },
        { "C:\\Program Files\\", L"\"C:\\Program Files\\\\\"" },
        { "say \"hi\"", L"\"say \\\"hi\\\"\"" },
        { "a\\\\\"b", L"\"a\\\\\\\\\\\"b\"" },
        { "a\\b\\\\c", L"\"a\\b\\\\c\"" },
        { juce::String::fromUTF8("caf\xC3\xA9"), L"\"caf\u00e9\"" },
    };
    for (const auto& [argument, quoted] : cases)
        EXPECT_EQ(quoteCommandLineArgument(argument), quoted) << argument;
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
