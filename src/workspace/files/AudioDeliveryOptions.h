#pragma once

#include "delivery/audio/AudioExportPreset.h"
#include "delivery/bounce/BouncePlan.h"
#include "delivery/bounce/BounceRequest.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillvane
{
struct Song;
}

namespace quillvane::desktop
{

// The options of the audio export and bounce dialogs: what to render (sources, range, tail and
// processing switches), how to deliver it (WAV, AIFF or MP3 files at a rate and bit rate, or
// audio added to the project) and, for a bounce, how the originals play afterwards. It renders
// nothing: it keeps the choices consistent with one another, explains the consequence of the
// current choice in its status line, turns the choices into a bounce request and a checked plan,
// and tells its owner after every change. It works on the song snapshot it was given, never on
// the live document. Message thread only.
class AudioDeliveryOptions : public juce::Component
{
public:
    // sourceMode: 0 the song mix, 1 the current selection, 2 chosen tracks. Throws
    // std::runtime_error "Select a MIDI pattern before exporting its loop." for the pattern-loop
    // preset without a note selection.
    AudioDeliveryOptions(std::shared_ptr<const Song> song, std::string focusedTrackId,
                         MidiBounceSelection selection, bool aiffMix, bool separateStems, int sourceMode,
                         AudioExportPreset preset, std::optional<MidiBounceNoteSelection> noteSelection,
                         bool bounceToProject);
    ~AudioDeliveryOptions() override;
    AudioDeliveryOptions(const AudioDeliveryOptions&) = delete;
    AudioDeliveryOptions& operator=(const AudioDeliveryOptions&) = delete;

    // The request for the current choices; throws the panel's and the planner's refusals.
    [[nodiscard]] MidiBounceRequest buildRequest() const;
    // The request planned on the snapshot, a plan of the caller's own; in project mode also the
    // originals to mute and the checks that the project can take the new audio.
    [[nodiscard]] std::shared_ptr<MidiBouncePlan> buildPlan() const;
    // Sizes the panel and the viewport that shows it (without owning it) for a display's user area.
    void fitToDisplay(juce::Viewport& viewport, juce::Rectangle<int> displayArea);
    // Rebuilds the list of source check boxes for the current Sources choice.
    void rebuildSources();

    void resized() override;

    // Whether the File format is forced to project audio right now: the bounce dialog with
    // "Add audio to project".
    [[nodiscard]] bool projectMode() const;

    const bool bounceToProject;
    // Called after every change of the choices; empty until the owner sets it.
    std::function<void()> onChoicesChanged;

    juce::ComboBox destinationChoice;
    juce::ComboBox afterBounceChoice;
    juce::ComboBox sourcesChoice;
    juce::ComboBox formatChoice;
    juce::ComboBox sampleRateChoice;
    juce::ComboBox bitrateChoice;
    juce::ComboBox outputChoice;
    juce::ComboBox rangeChoice;
    juce::ComboBox tailChoice;

    juce::Label destinationLabel { {}, "Destination" };
    juce::Label afterBounceLabel { {}, "After bounce" };
    juce::Label sourcesLabel { {}, "Sources" };
    juce::Label formatLabel { {}, "File format" };
    juce::Label sampleRateLabel { {}, "Sample rate" };
    juce::Label bitrateLabel { {}, "MP3 bitrate" };
    juce::Label outputLabel { {}, "Output" };
    juce::Label rangeLabel { {}, "Range" };
    juce::Label tailLabel { {}, "Effect tail" };

    juce::ToggleButton wetToggle { "Include source effects (wet)" };
    juce::ToggleButton sharedReturnsToggle { "Include shared returns" };
    juce::ToggleButton sidechainToggle { "Keep sidechain detectors" };
    juce::ToggleButton masterToggle { "Include Master processing" };
    juce::ToggleButton muteSoloToggle { "Honor source Mute / Solo" };

    juce::TextButton selectAllButton { "Select all" };
    juce::TextButton clearButton { "Clear" };
    juce::Viewport sourceViewport;
    juce::Component sourceList;
    // The source check boxes shown, and the track or bus/return id of each row, in list order.
    std::vector<std::unique_ptr<juce::ToggleButton>> sourceToggles;
    std::vector<std::string> sourceIds;

    juce::Label statusLabel;

private:
    void updateFormatControls();
    void sourcesChanged();
    void updateStatus();
    [[nodiscard]] std::vector<std::string> tickedSourceIds() const;

    std::shared_ptr<const Song> song;
    std::string focusedTrackId;
    MidiBounceSelection selection;
    std::optional<MidiBounceNoteSelection> noteSelection;
    bool inProjectMode = false;
    int rememberedFormat = 1;
};

// The dialog's accepting button after a change of the panel's choices: "Bounce to project" for a
// bounce into the project, else "Choose destination..."; enabled with no tooltip while the
// choices plan, otherwise disabled with the refusal as its tooltip and in the panel's status line.
void updateDeliveryAcceptButton(AudioDeliveryOptions& panel, juce::Button& button);

} // namespace quillvane::desktop
