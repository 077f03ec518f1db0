#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace quillvane::desktop
{

// Stands in for an editor or panel this build does not have yet. It paints its title and the
// line below, and the class that derives from it answers every question the Workspace asks as
// an idle panel does: nothing previewing, no draft, no drag, nothing on the clipboard, no rows.
class PlaceholderPanel : public juce::Component
{
public:
    static constexpr const char* arrivalText = "Arrives with the editors and panels";

    explicit PlaceholderPanel(juce::String title);

    [[nodiscard]] const juce::String& title() const noexcept { return title_; }

    // How often the Workspace asked it to follow the document; an idle panel only counts.
    [[nodiscard]] int syncCount() const noexcept { return syncs_; }
    void noteSync() noexcept { ++syncs_; }

    void paint(juce::Graphics& g) override;

private:
    juce::String title_;
    int syncs_ = 0;
};

} // namespace quillvane::desktop
