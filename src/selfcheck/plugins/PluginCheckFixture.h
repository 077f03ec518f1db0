#pragma once

// What the three plug-in workflow checks share: the six-track song they host the two
// command-line plug-ins in, the waits that pump the message loop until a headless Workspace has
// finished what a gesture started, and the searches that find a live editor's "Gain" control.

#include <cstdint>
#include <functional>
#include <string>

namespace juce
{
class Component;
class Label;
class Slider;
} // namespace juce

namespace quillvane
{
struct PluginState;
struct Song;
} // namespace quillvane

namespace quillvane::desktop
{

class Workspace;

// "Six track plug-in workflow" at 120 BPM, four bars, the first bar looped: four instrument
// tracks (instrument-0 … instrument-3, gain 0.5, each a copy of the synthesizer in slot
// "<id>-synth" and of the effect in slot "<id>-effect", one note of pitch 60 + i over all four
// bars) and two audio tracks (audio-0, audio-1, gain 0.25, eight seconds of a constant 0.02 and
// 0.04 at 44,100 Hz). The notes end up in patterns placed by MIDI clips. The edit operations'
// refusals pass through.
[[nodiscard]] Song buildSixTrackPluginFixture(const PluginState& synthesizer, const PluginState& effect);

// Nanoseconds of a monotonic clock; the waits read std::chrono::steady_clock unless given one.
using NanosecondClock = std::function<std::int64_t()>;

// Pumps the message loop in 5 ms slices until no job runs, the job thread has finished and no
// file choice (native, or synthetic and not yet delivered) is
// outstanding. After each slice the time limit comes first:
// once more than 30 s have passed since the call, std::runtime_error `failureText`, even when the
// workspace would now be idle.
void waitForWorkspaceIdle(Workspace& workspace, const std::string& failureText);
void waitForWorkspaceIdle(Workspace& workspace, const std::string& failureText, const NanosecondClock& clock);

// The loop under every wait here: 5 ms slices until `finished` holds, the 30 s limit examined
// first after each slice.
void pumpMessagesUntil(const std::function<bool()>& finished, const std::string& failureText);
void pumpMessagesUntil(const std::function<bool()>& finished, const std::string& failureText,
                       const NanosecondClock& clock);

// No job runs, the job thread has finished and no file choice is outstanding.
[[nodiscard]] bool isWorkspaceIdle(const Workspace& workspace);
// Idle, and no side-panel refresh is posted.
[[nodiscard]] bool isWorkspaceSettled(const Workspace& workspace);
void waitForWorkspaceSettled(Workspace& workspace, const std::string& failureText);
void waitForWorkspaceSettled(Workspace& workspace, const std::string& failureText,
                             const NanosecondClock& clock);

// Settled, and `flag` (set by a callback the check is waiting for) is set.
void waitForCallbackSettled(const bool& flag, Workspace& workspace, const std::string& failureText);
void waitForCallbackSettled(const bool& flag, Workspace& workspace, const std::string& failureText,
                            const NanosecondClock& clock);

// Depth-first in child order: the first label reading exactly "Gain", or null.
[[nodiscard]] juce::Label* findGainLabel(juce::Component& root);
// Depth-first in child order, the component itself first: the first slider, or null.
[[nodiscard]] juce::Slider* findFirstSlider(juce::Component& root);

} // namespace quillvane::desktop
