#pragma once

#include <juce_core/juce_core.h>

#include <mutex>

namespace quillvane::desktop
{

// Whether the last session ended cleanly, read once at start-up. The marker says "unclean" from
// the moment a normal start finishes until shutdown ends, and names the plug-in whose load was
// running, so a crash or a kill (a power cut included) is detected at the next start.
namespace LaunchRecovery
{
struct Previous
{
    bool uncleanSession = false;
    // The plug-in being loaded when the last session stopped; empty when none.
    juce::String loadingPlugin;
    // Where the last session's recovery package was moved aside; empty when nothing was moved.
    juce::String keptRecoveryPath;
};
} // namespace LaunchRecovery

// The session marker (Session.json) and the recovery package it protects. One per normal start.
class SessionGuard
{
public:
    SessionGuard(juce::File markerFile, juce::File recoveryPackage);

    // Reads the marker: missing, empty, malformed, over 1 MiB or not a JSON object reads as a
    // clean session without a plug-in. After an unclean session an existing recovery package is
    // moved aside, never over anything, to "Recovery before restart <local time> <8 hex>.plvp"
    // beside it, so the next session's autosave cannot overwrite it. Throws std::runtime_error
    // when that move fails; the package then stays where it was. The marker is not changed.
    [[nodiscard]] LaunchRecovery::Previous readMarker();

    // Rewrites the marker: a hidden temporary in the same folder, flushed to disk and renamed
    // over it, so a reader or a crash sees the old or the new content, never a torn one. Writers
    // on any thread take turns. A failure leaves the old marker and is not reported.
    void writeMarker(bool unclean, const juce::String& pluginName);

    // The marker's exact bytes: four CR LF-separated lines, no line end after the brace.
    [[nodiscard]] static std::string markerText(bool unclean, const juce::String& pluginName);

private:
    juce::File markerFile;
    juce::File recoveryPackage;
    std::mutex mutex;
};

// The safe-start prompt's text for what the marker said (or Shift held after a clean session).
[[nodiscard]] juce::String safeStartMessage(const LaunchRecovery::Previous& previous);

} // namespace quillvane::desktop
