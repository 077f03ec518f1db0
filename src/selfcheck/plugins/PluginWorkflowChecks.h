#pragma once

// The checks the plug-in integration check runs on the Workspace it opened, and after it with
// the same two plug-in states.

#include <string>

namespace quillvane
{
struct PluginState;
}

namespace quillvane::desktop
{

class Workspace;

// Plays the workspace's song as a loop through its own Loop, Play and Stop controls on a
// measured realtime audio thread; prints the measurement line headed by `title`.
void runControlStallAudioChecks(Workspace& workspace, const std::string& title);
// Inserts an effect through the real "+ Effect" buttons and the effect picker.
void runAddEffectWorkflowChecks(const PluginState& synth, const PluginState& effect);
// A live plug-in edit that cannot be captured holds up edits, saves and quitting.
void runUncapturedPluginEditChecks(const PluginState& synth, const PluginState& effect);

} // namespace quillvane::desktop
