#pragma once

#include "workspace/commands/TrackMixDrag.h"
#include "workspace/core/Workspace.h"

#include "shell/controls/StateButtons.h"

#include <optional>
#include <string>

namespace quillvane::desktop
{

// A track's header in the track list: its name (a click selects the track for the timeline's
// edit commands), mute, solo and automation buttons, record arm, input and monitoring, volume
// and pan, and the take lanes switch. Every sync captures the document as it is; clicks act
// only while it is unchanged.
//
// Volume and pan are dragged with a preview: while the mouse holds a slider only the engine
// hears the value; letting go commits it as one undo step. A drag whose document changed
// meanwhile is refused at release, and every drag's end puts the document's mix back into the
// engine, so nothing previewed stays behind.
//
// The row's bottom 5 pixels drag the shared height of all rows; a double-click there resets it.
class Workspace::TrackRow : public juce::Component
{
public:
    explicit TrackRow(Workspace& workspace);
    ~TrackRow() override;
    TrackRow(const TrackRow&) = delete;
    TrackRow& operator=(const TrackRow&) = delete;

    // Shows the track at this index of the current song. A drag of another track, or one whose
    // document moved on, is dropped first.
    void sync(int trackIndex);

    [[nodiscard]] const std::string& trackId() const noexcept { return id; }
    [[nodiscard]] int trackIndex() const noexcept { return index; }
    // A drag or a typed value is in progress on the row.
    [[nodiscard]] bool hasDraft() const;
    [[nodiscard]] bool isMixPreviewActive() const noexcept { return drag.active(); }

    // The drag: its start on "Track volume" (control 0) or "Track pan" (1), each value change,
    // its end, and dropping it (rows rebuilt, gesture interrupted).
    void beginMixPreview(int control);
    void previewMix();
    void finishMixPreview();
    void cancelMixPreview();
    // The document's gain, pan, mute and solo of the track, to the engine; a deleted track is
    // ignored.
    void restoreEngineMix();

    void paint(juce::Graphics& g) override;
    void resized() override;
    bool keyPressed(const juce::KeyPress& key) override;
    void mouseMove(const juce::MouseEvent& event) override;
    void mouseExit(const juce::MouseEvent& event) override;
    void mouseDown(const juce::MouseEvent& event) override;
    void mouseDrag(const juce::MouseEvent& event) override;
    void mouseUp(const juce::MouseEvent& event) override;
    void mouseDoubleClick(const juce::MouseEvent& event) override;

    juce::TextButton nameButton;
    juce::TextButton muteButton { "M" };
    juce::TextButton soloButton { "S" };
    juce::TextButton automationButton { "A" };
    juce::TextButton monitorButton { "Monitor: Auto" };
    ModelStateButton takesButton { "+", "Takes expanded", "Takes collapsed" };
    RecordArmButton recordArmButton;
    juce::Slider volumeSlider;
    juce::Slider panSlider;

private:
    [[nodiscard]] juce::Slider& sliderOf(int control) noexcept;
    [[nodiscard]] bool contextCurrent() const;
    [[nodiscard]] bool onBottomEdge(const juce::MouseEvent& event) const;

    Workspace& owner;
    std::string id;
    std::optional<EditContext> gestureContext;
    int index = -1;
    TrackMixDrag drag;
    int mixPreviewControl = 0; // 0 volume, 1 pan
    bool heightDragging = false;
};

} // namespace quillvane::desktop
