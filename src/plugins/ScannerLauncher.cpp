/*
 * Runs one scan in a contained child process and turns the outcome into a ScannerRunResult.
 * runScannerProcess makes a private run folder, starts the scanner in it with absolute paths, and
 * hands the child to watchScanner. watchScanner loops: it drains the diagnostic pipe, polls the
 * child, and checks the cancel flag, the time limit and the result size. Only an exit with code 0
 * and no message reaches readScanResult, which parses the result file and checks each class
 * against the candidate. The run folder goes when runFolder leaves scope, after the child's scope
 * has ended.
 */
#include "plugins/ScannerLauncher.h"

#include "platform/ContainedProcess.h"
#include "plugins/GuardedJsonFile.h"
#include "plugins/PluginCatalogReader.h"
#include "plugins/ScanRunFolder.h"
#include "plugins/ScannerDiagnostics.h"
#include "plugins/ScannerResultChecks.h"

#include <sys/stat.h>

#include <chrono>
#include <exception>
#include <stdexcept>

namespace quillvane
{
namespace fs = std::filesystem;

namespace
{

constexpr int waitStepMs = 10;

// The size of the result file as it stands, without following a link; 0 while there is none.
std::int64_t resultFileSize(const fs::path& path)
{
    struct stat status
    {
    };
    // lstat measures a link planted at result.json itself, not its target. A missing file counts
    // as 0, so the absence of a result never trips the size limit.
    if (::lstat(path.c_str(), &status) != 0)
        return 0;
    return static_cast<std::int64_t>(status.st_size);
}

bool resultTooLarge(const fs::path& path)
{
    return resultFileSize(path) > static_cast<std::int64_t>(pluginCatalogByteLimit);
}

// The child runs in its run folder, so every path it gets must already be absolute.
std::string absoluteText(const std::string& path)
{
    if (path.empty())
        return path;
    std::error_code error;
    const auto absolute = fs::absolute(fs::path(path), error);
    // When the path cannot be made absolute, it is passed on as given.
    return error ? path : absolute.string();
}

std::string startFailureMessage(platform::ContainedProcess::StartFailure failure)
{
    using StartFailure = platform::ContainedProcess::StartFailure;
    switch (failure)
    {
        case StartFailure::outputPipe:
            return "Cannot create the private scanner diagnostic pipe.";
        case StartFailure::input:
            return "Cannot prepare the private scanner input.";
        case StartFailure::none:
        case StartFailure::launch:
            break;
    }
    return "Cannot launch the plug-in scanner.";
}

struct WatchOutcome
{
    bool exited = false;
    int exitCode = -1;
};

// Drains the child's output continuously and sleeps only in 10 ms waits after a drain that
// found nothing; stops at the child's end, the cancel flag, the time limit or an oversized
// result. The child's whole group is killed and the child reaped before this returns.
WatchOutcome watchScanner(platform::ContainedProcess& child, const fs::path& resultFile, int limitMs,
                          const std::atomic<bool>& cancel, std::string& diagnostics, ScannerRunResult& result)
{
    using Clock = std::chrono::steady_clock;
    const auto startTime = Clock::now();
    WatchOutcome outcome;
    // If output is already waiting in this first drain, the loop's first pass skips the 10 ms
    // wait.
    bool readSomething = drainScannerDiagnostics(child.outputDescriptor(), diagnostics);
    auto state = child.poll();
    for (;;)
    {
        if (state == platform::ContainedProcess::State::exited)
        {
            outcome.exited = true;
            outcome.exitCode = child.exitCode();
            // A last drain after exit collects what the child wrote between the previous drain and
            // its end.
            drainScannerDiagnostics(child.outputDescriptor(), diagnostics);
            break;
        }
        if (state == platform::ContainedProcess::State::unavailable)
        {
            result.message = "Plug-in scanner process became unavailable.";
            break;
        }
        const bool cancelled = cancel.load();
        // Cancel is read before the time limit is compared, so a cancel seen at the deadline is
        // reported as cancelled, not as a timeout.
        if (cancelled || Clock::now() - startTime >= std::chrono::milliseconds(limitMs))
        {
            result.cancelled = cancelled;
            result.message = cancelled ? "Scan cancelled." : "Plug-in scan timed out.";
            break;
        }
        // Checked while the child still runs, so a child writing an endless result is stopped at
        // the limit instead of being waited on.
        if (resultTooLarge(resultFile))
        {
            result.message = "Scanner result exceeded 16 MiB.";
            break;
        }
        // The loop waits only after an empty drain, so a child writing steadily is read without 10
        // ms pauses.
        if (!readSomething)
            child.waitForActivity(waitStepMs);
        readSomething = drainScannerDiagnostics(child.outputDescriptor(), diagnostics);
        state = child.poll();
    }
    // Every exit from the loop, including a normal exit, reaches this line.
    child.terminate();
    return outcome;
}

void readScanResult(const fs::path& resultFile, const PluginCandidate& candidate,
                    const std::string& modulePath, ScannerRunResult& result)
{
    // The size is checked again after exit, because the child may have grown the file after the
    // loop's last size check.
    if (resultTooLarge(resultFile))
    {
        result.message = "Scanner returned no valid result.";
        return;
    }
    try
    {
        const auto document = readGuardedJsonFile(juce::File(juce::String::fromUTF8(resultFile.c_str())));
        result.entries = checkScannedClasses(readPluginCatalogDocument(document), candidate, modulePath);
    }
    catch (const std::exception& failure)
    {
        // Entries are cleared so that a failure never returns some of the classes.
        result.entries.clear();
        result.message = failure.what();
    }
}

} // namespace

ScannerRunResult runScannerProcess(const PluginCandidate& candidate, const PluginCatalogOptions& options,
                                   const std::atomic<bool>& cancel)
{
    ScannerRunResult result;
    try
    {
        std::error_code error;
        const fs::path temporary = systemTemporaryFolder(error);
        // An empty temporary path is refused here, since the run folder needs a parent to be
        // created in.
        if (error || temporary.empty())
        {
            result.message = "Cannot locate the temporary scan folder.";
            return result;
        }
        ScanRunFolder runFolder;
        if (!runFolder.create(temporary))
        {
            result.message = "Cannot create a temporary plug-in scan directory.";
            return result;
        }
        const fs::path resultFile = runFolder.path() / "result.json";
        const std::string modulePath =
            absoluteText(candidate.location.empty() ? candidate.identifier : candidate.location);
        const std::string scanner = absoluteText(options.scannerPath);
        // Limits below 11 ms become 10 ms, so 0 or a negative value still gives a 10 ms run. 11
        // and above are kept as given.
        const int limitMs = options.scanTimeLimitMs < 11 ? 10 : options.scanTimeLimitMs;

        std::string diagnostics;
        diagnostics.reserve(1024);
        WatchOutcome outcome;
        {
            platform::ContainedProcess child;
            const auto failure =
                child.start(scanner, { scanner, "--scan", candidate.format, modulePath, resultFile.string() },
                            runFolder.path());
            if (failure != platform::ContainedProcess::StartFailure::none)
            {
                result.message = startFailureMessage(failure);
                return result;
            }
            outcome = watchScanner(child, resultFile, limitMs, cancel, diagnostics, result);
        }

        // watchScanner leaves a message on cancel, timeout, an oversized result or an unavailable
        // child. Any of these skips both the exit code and the result file.
        if (result.cancelled || !result.message.empty())
            return result;
        if (outcome.exitCode != 0)
        {
            result.message = scannerFailureMessage(diagnostics);
            return result;
        }
        readScanResult(resultFile, candidate, modulePath, result);
    }
    catch (const std::exception& failure)
    {
        // Only memory exhaustion reaches here; the run still fails with a message, not a throw.
        result.entries.clear();
        result.message = failure.what();
    }
    return result;
}

std::vector<PluginCatalogEntry> scanPluginModule(const PluginCandidate& candidate)
{
    PluginCatalogOptions options;
    options.scannerPath = defaultScannerPath();
    options.scanTimeLimitMs = 30000;
    options.includeDefaults = true;
    // This local flag is never set, so only the time limit or the child's own end stops this run.
    const std::atomic<bool> neverCancelled { false };
    auto result = runScannerProcess(candidate, options, neverCancelled);
    if (!result.message.empty())
        throw std::runtime_error(result.message);
    return std::move(result.entries);
}

std::string defaultScannerPath()
{
    return juce::File::getSpecialLocation(juce::File::currentExecutableFile)
        .getSiblingFile("quillvane_plugin_scanner")
        .getFullPathName()
        .toStdString();
}

fs::path systemTemporaryFolder(std::error_code& error)
{
    return fs::temp_directory_path(error);
}

std::wstring quoteCommandLineArgument(const juce::String& argument)
{
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    // Example: the four characters a, backslash, double quote, b become "a\\\"b". The backslash
    // before the quote is doubled and the quote is escaped.
    for (auto character = argument.getCharPointer(); !character.isEmpty(); ++character)
    {
        const auto c = static_cast<wchar_t>(*character);
        if (c == L'\\')
        {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 : backslashes, L'\\');
        if (c == L'"')
            quoted += L'\\';
        quoted += c;
        backslashes = 0;
    }
    quoted.append(backslashes * 2, L'\\');
    quoted += L'"';
    return quoted;
}

} // namespace quillvane
