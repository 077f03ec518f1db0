#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace quillvane::desktop
{

// The rules of which file a command or a drop means, kept apart from the Workspace so that each
// can be checked on its own. JUCE's extension tests ignore letter case, and so do these.

// Everything a drop may hold, and the project kinds among them.
inline constexpr const char* dropExtensions = "plvp;plv;mid;midi;wav;wave;aif;aiff;flac;ogg;mp3;m4a;wma";
inline constexpr const char* projectExtensions = "plvp;plv";
inline constexpr int maximumDroppedFiles = 64;
// The last tick of the longest song (two hours at the fastest tempo's grid of the format).
inline constexpr std::int64_t lastDropTick = 115'200'000;

// The manifest "Project.plv" chosen inside a ".plvp" package opens the package; anything else
// opens itself.
[[nodiscard]] juce::File projectToOpen(const juce::File& chosen);

// A chosen save destination with a project extension: ".plv" and ".plvp" stay, anything else
// (or none) becomes ".plvp".
[[nodiscard]] juce::File withProjectExtension(const juce::File& chosen);

enum class DropKind
{
    refused,          // empty, more than 64 files, or a file of another kind among them
    oneProject,       // exactly one project: open it
    projectAmongMany, // a project among several files: refused with its own text
    import,           // audio and MIDI files only
};

[[nodiscard]] DropKind classifyDrop(const juce::StringArray& files);

// A tick snapped to the grid (nearest grid line, halves away from zero; negative results become
// 0) and kept at or below lastDropTick. A grid of 0 or less leaves the tick unsnapped.
[[nodiscard]] std::int64_t snappedDropTick(double tick, std::int64_t grid);

} // namespace quillvane::desktop
