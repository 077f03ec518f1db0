#pragma once

#include <juce_core/juce_core.h>

namespace quillvane
{

// The scanner program inspects exactly one VST3 module per run, in a process of its own, so a
// module that crashes or hangs takes only this process down. It reads nothing but its command
// line, writes nothing to standard output, and one line to standard error only when it fails.
//
//   quillvane_plugin_scanner --scan <format> <module> <result file>
//
// Exit codes: 0 the result file was written; 1 the scan failed (the reason on standard
// error); 64 a wrong command line (nothing printed or written); 124 the 30-second watchdog
// ended the run. Anything else is an abnormal end, such as a crash inside the module.

// The whole scan on UTF-8 arguments; returns the exit code.
[[nodiscard]] int scannerMain(int argumentCount, char** arguments);

// Sleeps 30 seconds on the steady clock, then ends the process with code 124 without running
// destructors or exit handlers. Never returns.
[[noreturn]] void scanWatchdog();

// The module path the VST3 format is given: the text checked and folded by the VST3 path
// rules, a relative path resolved against the current working directory. Refusals pass through
// as the rules' std::invalid_argument.
[[nodiscard]] juce::String validatedModulePath(const juce::String& moduleText);

} // namespace quillvane
