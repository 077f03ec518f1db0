/*
 * Turns command-line tokens into a self-check mode and runs it. selfCheckSwitchOf picks the
 * switch, and selfCheckEntryOf maps that switch to the table key whose driver runs it.
 * runSelfCheckMode wraps the driver in a private run folder and an OutputScope. runningOutput is
 * the only shared state: OutputScope points it at `out` for the run, so printSelfCheckLine writes
 * to the same stream as the pass line. The scope restores the previous pointer whether the run
 * returns or throws.
 */
#include "selfcheck/harness/SelfCheckMode.h"

#include "selfcheck/harness/RunFolder.h"

#include <exception>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>

namespace quillvane::desktop
{
namespace
{

// Tested in this order, first match wins, so a command line holding both "--smoke-test" and
// "--workflow-smoke-test" runs only the workflow driver.
const char* const anywhereSwitches[] = {
    "--workflow-smoke-test",   "--sound-test", "--steps-test", "--recording-smoke-test",
    "--recording-panels-test", "--smoke-test",
};

constexpr const char* pluginSwitch = "--plugin-integration-test";

// Strips one matching pair of quotes: "x" and 'x' both become x. A lone quote character or a mixed
// pair such as "x' stays as given.
juce::String unquoted(juce::String token)
{
    if (token.length() >= 2 && ((token.startsWithChar('"') && token.endsWithChar('"')) ||
                                (token.startsWithChar('\'') && token.endsWithChar('\''))))
        token = token.substring(1, token.length() - 1);
    return token;
}

// Where printSelfCheckLine writes while a mode runs.
std::ostream* runningOutput = nullptr;

class OutputScope
{
public:
    explicit OutputScope(std::ostream& out)
        : previous(std::exchange(runningOutput, &out))
    {
    }
    // Restoring the previous pointer, rather than clearing it, lets scopes nest.
    ~OutputScope() { runningOutput = previous; }
    OutputScope(const OutputScope&) = delete;
    OutputScope& operator=(const OutputScope&) = delete;

private:
    std::ostream* previous;
};

// Each line is flushed at once so it stays in order with lines on the other stream, such as a
// progress line on `out` before an error on `err`.
void writeLine(std::ostream& stream, std::string_view line)
{
    stream << line << '\n';
    stream.flush();
}

// Only the first token that starts with "--" after unquoting decides the message. A plain project
// path starts with no "--", so it yields an empty message.
std::string unknownSwitchMessage(const juce::StringArray& tokens)
{
    for (const auto& token : tokens)
    {
        const juce::String plain = unquoted(token);
        if (!plain.startsWith("--"))
            continue;
        // This is reached only when the plug-in switch is present but not first; as the first
        // token, selfCheckSwitchOf would already have chosen it.
        if (plain == pluginSwitch)
            return "\"--plugin-integration-test\" must come first, followed by the synth and effect plug-in "
                   "paths.";
        // Every switch the matcher knows, in its order, the plug-in switch first.
        juce::String known = juce::String(pluginSwitch) + " <synth> <effect>";
        const std::size_t count = std::size(anywhereSwitches);
        // With six switches, i = 0 to 4 get ", " and i = 5 gets " or ", ending in "...,
        // --recording-panels-test or --smoke-test".
        for (std::size_t i = 0; i < count; ++i)
            known << (i + 1 == count ? " or " : ", ") << anywhereSwitches[i];
        return ("Unknown switch \"" + plain +
                "\". Quillvane opens the project file it is given, or runs one self-check: " + known + ".")
            .toStdString();
    }
    return {};
}

} // namespace

juce::String selfCheckSwitchOf(const juce::StringArray& tokens)
{
    // The plug-in switch counts only as the first token, because the tokens after it are read as
    // the synth and effect paths.
    if (!tokens.isEmpty() && unquoted(tokens[0]) == pluginSwitch)
        return pluginSwitch;
    juce::StringArray plain;
    for (const auto& token : tokens)
        plain.add(unquoted(token));
    // The order of anywhereSwitches decides which switch wins, not the order of the tokens on the
    // command line.
    for (const char* candidate : anywhereSwitches)
        if (plain.contains(candidate))
            return candidate;
    return {};
}

juce::String selfCheckEntryOf(const juce::String& selfCheckSwitch)
{
    // The steps and recording-panels switches have no entries of their own; they run the driver of
    // their sibling, which reads the tokens to tell them apart.
    if (selfCheckSwitch == "--steps-test")
        return "--sound-test";
    if (selfCheckSwitch == "--recording-panels-test")
        return "--recording-smoke-test";
    return selfCheckSwitch;
}

const char* selfCheckPassLine(const juce::String& selfCheckSwitch)
{
    const juce::String entry = selfCheckEntryOf(selfCheckSwitch);
    if (entry == "--workflow-smoke-test")
        return "Quillvane workflow upgrade checks passed.";
    if (entry == "--sound-test")
        return "Quillvane focused editor checks passed.";
    if (entry == "--recording-smoke-test")
        return "Quillvane recording workflow smoke test passed.";
    if (entry == "--smoke-test")
        return "Quillvane desktop smoke test passed.";
    // Everything else, the plug-in switch included, falls through to the plug-in pass line.
    return "Quillvane in-process plug-in workflow checks passed.";
}

int runSelfCheckMode(const juce::StringArray& tokens, std::ostream& out, std::ostream& err,
                     const SelfCheckTable& table)
{
    const juce::String name = selfCheckSwitchOf(tokens);
    if (name.isEmpty())
    {
        // A misspelt switch must not start the program as if it named a project file.
        const std::string unknown = unknownSwitchMessage(tokens);
        // An empty message means no switch was found at all; -1 then leaves the tokens untouched.
        if (unknown.empty())
            return -1;
        writeLine(err, unknown);
        return 1;
    }
    // The folder is made before the driver runs, so TMPDIR already points inside it while the
    // checks run.
    SelfCheckRunFolder folder;
    if (folder.path().empty())
    {
        writeLine(err, SelfCheckRunFolder::creationFailure);
        return 1;
    }
    const OutputScope output(out);
    bool passed = false;
    try
    {
        // The plug-in mode needs the switch plus two paths, so it needs at least three tokens.
        // Throwing inside the try makes a short command line fail like any check: the text goes to
        // `err` and the folder is kept.
        if (name == pluginSwitch && tokens.size() < 3)
            throw std::invalid_argument(
                "The plug-in integration check requires explicit synth and effect fixture paths.");
        if (name == "--smoke-test")
            writeLine(out, "Starting Quillvane desktop smoke test.");
        // at() throws std::out_of_range when the table lacks the key, and the catch below reports
        // that like a failed check.
        table.entries.at(selfCheckEntryOf(name))(tokens);
        writeLine(out, selfCheckPassLine(name));
        passed = true;
    }
    catch (const std::exception& error)
    {
        // `out` is flushed first so any buffered progress appears before the failure text.
        out.flush();
        writeLine(err, error.what());
    }
    // The folder is removed only after a pass. TMPDIR is restored later, by the destructor when
    // the function returns.
    folder.finish(passed);
    return passed ? 0 : 1;
}

void printSelfCheckLine(std::string_view line)
{
    writeLine(runningOutput != nullptr ? *runningOutput : std::cout, line);
}

} // namespace quillvane::desktop
