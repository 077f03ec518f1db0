#pragma once

#include "workspace/commands/TrackMixDrag.h"
#include "workspace/core/Workspace.h"

#include <cstdint>
#include <optional>
#include <string>

namespace quillvane
{
struct Track;
} // namespace quillvane

namespace quillvane::desktop
{

// A track's header in the track list: its name (a click selects the track for the timeline's
// edit commands), mute, solo and automation buttons, record arm, volume and pan, the input
// choice and the take lanes switch.
//
// Volume and pan are dragged with a preview: while the mouse holds a slider only the engine
// hears the value; letting go commits it as one undo step. A drag whose document changed
// meanwhile is refused at release, and every drag's end puts the document's mix back into the
// engine, so nothing previewed stays behind.
class Workspace::TrackRow : public juce::Component
{
public:
    explicit TrackRow(Workspace& workspace);
    ~TrackRow() override;
    TrackRow(const TrackRow&) = delete;
    TrackRow& operator=(const TrackRow&) = delete;

    // Shows the track at this index of the current song and remembers the document as it is now
    // for the arm, input and take buttons. A drag of another track is dropped first.
    void sync(int trackIndex, const Track& track);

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

    juce::TextButton nameButton;
    juce::TextButton muteButton { "M" };
    juce::TextButton soloButton { "S" };
    juce::TextButton automationButton { "A" };
    juce::TextButton armButton { "R" };
    juce::TextButton inputButton { "Monitor: Auto" };
    juce::TextButton takesButton { "Takes collapsed" };
    juce::Slider volumeSlider;
    juce::Slider panSlider;

private:
    [[nodiscard]] juce::Slider& sliderOf(int control) noexcept;

    Workspace& owner;
    std::string id;
    int index = -1;
    juce::Colour trackColour;
    TrackMixDrag drag;
    int mixPreviewControl = 0; // 0 volume, 1 pan
    std::optional<EditContext> syncedContext;
    std::uint64_t syncedIdentity = 0;
};

} // namespace quillvane::desktop
