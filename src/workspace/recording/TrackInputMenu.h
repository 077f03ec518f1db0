#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <string>

namespace quillvane::desktop
{

class Workspace;

// The Monitor menu of one track as it opens, and what choosing one of its ids does (0: nothing).
// The menu shows a snapshot of the settings and devices; the choice refuses to act when any of
// them changed since, so it never applies a change to settings the user did not see.
struct TrackInputMenu
{
    juce::PopupMenu menu;
    std::function<void(int)> choose;
};

// None when editing is not allowed or no track has the id.
[[nodiscard]] std::optional<TrackInputMenu> buildTrackInputMenu(Workspace& workspace,
                                                                const std::string& trackId);

// "Estimated monitoring latency: " + the latency in milliseconds with one decimal + " ms".
[[nodiscard]] juce::String monitoringLatencyText(double seconds);

} // namespace quillvane::desktop
