#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <iosfwd>
#include <map>
#include <string_view>

namespace quillvane::desktop
{

// A mode's driver: runs every check of the mode in order, given the command line's tokens, and
// throws a std::exception at the first broken expectation. A driver never catches its checks'
// failures, so no mode passes without running all of them.
using SelfCheckDriver = std::function<void(const juce::StringArray& tokens)>;

// The modes the program can run, by the switch of the table below, which has an entry for each.
// "--sound-test" also runs "--steps-test" and "--recording-smoke-test" also runs
// "--recording-panels-test" (the driver reads the tokens to tell which was given).
struct SelfCheckTable
{
    std::map<juce::String, SelfCheckDriver> entries;
};

// The switch whose mode the tokens choose, or empty: "--plugin-integration-test" as the first
// token; otherwise the first of "--workflow-smoke-test", "--sound-test", "--steps-test",
// "--recording-smoke-test", "--recording-panels-test", "--smoke-test" that is one of the tokens
// (whole tokens, surrounding quotes ignored).
[[nodiscard]] juce::String selfCheckSwitchOf(const juce::StringArray& tokens);
// The table entry that runs the switch's mode.
[[nodiscard]] juce::String selfCheckEntryOf(const juce::String& selfCheckSwitch);
// The line a passed mode ends with.
[[nodiscard]] const char* selfCheckPassLine(const juce::String& selfCheckSwitch);

// Runs the mode the tokens choose, on the message thread, before any window exists: makes the
// run's private temporary folder (SelfCheckRunFolder), prints the mode's start line, runs its
// driver and prints its pass line, each line on `out` and flushed. A std::exception from the run
// writes its text and a newline to `err`. Returns 0 after a pass (the folder is removed), 1
// after a failure (the folder is kept) or when the folder cannot be made, and -1 when the tokens
// name no mode and hold no switch (nothing is done then). Tokens that hold a switch but name no
// mode (a misspelt switch, the plug-in switch not first) write what is wrong to `err` and return
// 1, so the program never starts as if such a switch named a project file.
[[nodiscard]] int runSelfCheckMode(const juce::StringArray& tokens, std::ostream& out, std::ostream& err,
                                   const SelfCheckTable& table);

// A check's progress line: written whole, with a newline, to the running mode's output (standard
// output outside a run) and flushed at once, so it stays in order with a later failure line.
void printSelfCheckLine(std::string_view line);

} // namespace quillvane::desktop
