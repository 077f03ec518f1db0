#pragma once

#include "engine/live/RecentMidiHistory.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace quillvane
{
struct RetrospectiveMidiRecovery;
} // namespace quillvane

namespace quillvane::desktop
{

// The content of "Keep what I just played": the recent MIDI sections (newest first) and the
// performance retained from an earlier attempt, the stretch to recover, a summary of what the
// chosen performance holds and where it was played, and Keep in Project / Save Separate. It
// reaches the Workspace only through its actions, which the window hands it holding a weak
// reference. Message thread only.
class RecentMidiPanel : public juce::Component
{
public:
    using Recovery = std::shared_ptr<const RetrospectiveMidiRecovery>;

    // Calling an empty action throws std::bad_function_call.
    struct Actions
    {
        std::function<Recovery(std::uint64_t sectionId, double seconds)> recover;
        std::function<void(Recovery)> retain;
        std::function<std::uint64_t()> currentProject;
        std::function<bool()> canApply;
        std::function<void(Recovery, bool saveSeparately)> apply;
        std::function<void()> close;
    };

    // 580 x 400, the default section chosen and recovered at once.
    RecentMidiPanel(std::vector<RetrospectiveMidiSegment> sectionList, Recovery retainedPerformance,
                    Actions handed);
    ~RecentMidiPanel() override;

    // "Playback / 3.25 seconds / notes" and the like.
    [[nodiscard]] static juce::String sectionText(const RetrospectiveMidiSegment& segment);
    // Recovers the chosen section (or takes the retained performance), retains it, and shows what
    // it holds; a refusal becomes the summary with both actions disabled.
    void updateSelection();
    void resized() override;

    std::vector<RetrospectiveMidiSegment> segments;
    Recovery retained;
    Recovery selected; // what Keep and Save Separate act on
    Actions actions;

    juce::Label introLabel;
    juce::Label durationLabel;
    juce::Label summaryLabel;
    juce::ComboBox sectionBox;
    juce::ComboBox durationBox;
    juce::TextButton keepButton { "Keep in Project" };
    juce::TextButton separateButton { "Save Separate" };
    juce::TextButton cancelButton { "Cancel" };

private:
    static void act(const juce::Component::SafePointer<RecentMidiPanel>& self, bool saveSeparately);
};

} // namespace quillvane::desktop
