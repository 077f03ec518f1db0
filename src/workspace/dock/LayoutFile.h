#pragma once

#include "engine/take/AudioRecorder.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace quillvane::desktop
{

// What WorkspaceLayout.json holds: the window layout and the few user settings that survive a
// restart. Every value starts at the built-in default, which a missing or malformed value
// leaves in place.
struct WorkspaceLayoutSettings
{
    struct Panel
    {
        bool floating = false;
        bool visible = false;
        juce::Rectangle<int> bounds; // screen bounds of its window; empty when it never floated
    };

    bool hoverHelp = false;
    int appearance = 0; // the appearance mode (shell/Appearance.h); dark unless "light" or "system"
    bool increaseContrast = false;
    int positionDisplay = 1; // 1-6
    bool browserVisible = true;
    bool editorVisible = false;
    int editorMode = 1;                // 1-7
    int browserWidth = 232;            // 200-380
    float timelineFraction = 0.55f;    // 0.15-0.85
    AudioRecorderInput recordingInput; // as read; the recorder decides whether it is valid
    bool midiInputExplicit = false;
    std::string midiInputIdentifier;
    std::string midiInputName;
    std::array<Panel, 8> panels {};
};

// Files beyond these are treated as malformed: larger than 1 MiB, or with arrays and objects
// nested deeper than 32 levels.
inline constexpr std::int64_t maximumLayoutFileBytes = 1 << 20;
inline constexpr int maximumLayoutNesting = 32;

// ~/.config/Quillvane/WorkspaceLayout.json (the user's application-data folder).
[[nodiscard]] juce::File workspaceLayoutFile();

// The settings the text describes, or nothing when it is not a JSON object within the limits.
// Values of the wrong type are converted, numbers clamped into their ranges. A string counts as
// true only when it is "true" or a non-zero integer (blanks and case ignored).
[[nodiscard]] std::optional<WorkspaceLayoutSettings> parseWorkspaceLayout(const juce::String& text);
// The same for a file; nothing when it is missing, unreadable or too large.
[[nodiscard]] std::optional<WorkspaceLayoutSettings> readWorkspaceLayout(const juce::File& file);

// The JSON text with the keys in their fixed order (line ends are the writer's concern).
[[nodiscard]] juce::String workspaceLayoutText(const WorkspaceLayoutSettings& settings);
// Creates the folder when missing and replaces the file (written aside, then renamed); false
// when either fails, which callers ignore: the file can always be made again.
bool writeWorkspaceLayout(const juce::File& file, const WorkspaceLayoutSettings& settings);

} // namespace quillvane::desktop
