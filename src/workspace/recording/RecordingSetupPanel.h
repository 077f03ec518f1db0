#pragma once

#include "document/model/ArrangementRecords.h"
#include "document/model/Song.h"
#include "recording/plan/RecordingSettings.h"
#include "shell/DesktopTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace quillvane
{
class MeterMap;
struct RecordingPlan;
} // namespace quillvane

namespace quillvane::desktop
{

// Recording Setup: punch range and pass limit for the next recording. While the musician types,
// the panel resolves the settings exactly as Record will (same plan, same refusals, the two-hour
// rule counted at 48,000 frames a second), shows the range that will be captured, and disables
// Apply while Record would refuse. It works on the snapshot it was opened with and never reads
// the live document; the hosting window decides when it goes. Message thread only.
class RecordingSetupPanel : public juce::Component
{
public:
    using ApplyCallback = std::function<void(const RecordingSettings&)>;
    using CancelCallback = std::function<void()>;

    // `loopRange` is the song's loop range when it has one, else 0 to the arrangement end.
    RecordingSetupPanel(const Song& song, RecordingSettings settings, std::uint64_t projectIdentity,
                        std::int64_t playheadTick, TimelineLoopRange loopRange,
                        std::optional<TimelineLoopRange> selection, ApplyCallback onApply,
                        CancelCallback onCancel, bool mainLoopOn);
    ~RecordingSetupPanel() override;
    RecordingSetupPanel(const RecordingSetupPanel&) = delete;
    RecordingSetupPanel& operator=(const RecordingSetupPanel&) = delete;

    // The settings the controls describe, validated as Record would; std::invalid_argument with
    // the text to show. The stored settings are never changed by typing.
    [[nodiscard]] RecordingSettings readSettings() const;
    // Apply button and Return: hands the read settings to the apply callback, or shows why not.
    void apply();
    // Refreshes enabled states, the summary and the error after every change.
    void updateSummary();
    // The two "Use timeline ..." buttons: punch on, over the range.
    void usePunchRange(TimelineLoopRange range);

    void paint(juce::Graphics& g) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress& key) override;

private:
    struct Reading;
    [[nodiscard]] Reading read() const;
    [[nodiscard]] juce::String positionText(std::int64_t tick) const;

    DesktopTheme theme;
    Song song;
    std::shared_ptr<const MeterMap> meters;
    RecordingSettings settings;
    std::uint64_t projectIdentity = 0;
    std::int64_t playheadTick = 0;
    TimelineLoopRange loopRange;
    std::optional<TimelineLoopRange> selection;
    ApplyCallback onApply;
    CancelCallback onCancel;

    juce::ToggleButton punchToggle { "Punch in / out" };
    juce::Label passesLabel;
    juce::TextEditor passesEditor;
    juce::Label punchInLabel;
    juce::Label punchOutLabel;
    juce::TextEditor punchInEditor;
    juce::TextEditor punchOutEditor;
    juce::TextButton useSelectionButton { "Use timeline selection" };
    juce::TextButton useLoopButton { "Use timeline loop" };
    juce::Label loopStateLabel;
    juce::Label summaryLabel;
    juce::Label helpLabel;
    juce::Label errorLabel;
    juce::TextButton applyButton { "Apply setup" };
    juce::TextButton cancelButton { "Cancel" };
};

} // namespace quillvane::desktop
