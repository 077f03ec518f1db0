#pragma once

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"

#include "document/model/SamplerState.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quillvane
{
struct EditContext;
} // namespace quillvane

namespace quillvane::desktop
{

// The "Sound" panel: the inspector of the selected MIDI track's built-in sampler. Its controls
// are a private draft of the sampler: the panel keeps the sampler it loaded them from and the
// values it wrote, so any control that differs makes the draft pending, and Apply commits it as
// one undo step only while the track still holds exactly what was loaded. A sampler changed
// elsewhere under a pending draft makes the draft stale: its controls freeze until the user
// reloads. The panel also auditions the loaded sample and loads one audio file into the sampler
// (the melodic sample or one drum pad), decoded on the Workspace's job thread and committed only
// into the document, track and pad the user chose. Message thread only.
class Workspace::SoundEditor : public juce::Component, private juce::Timer
{
public:
    explicit SoundEditor(Workspace& owner);
    ~SoundEditor() override;

    // Follows the document and the selection: discards the draft when another track or project
    // is shown, marks it pending or stale, reloads the controls of a clean draft whose sampler
    // changed, and enables, shows and words everything for the state it is in.
    void sync();
    // How often the Workspace asked the panel to follow the document.
    [[nodiscard]] int syncCount() const noexcept { return syncs; }

    // An unapplied draft, or a value being typed somewhere in the panel.
    [[nodiscard]] bool hasPendingChanges() const;
    // Forgets the draft (and any value being typed into a knob) so that the next sync loads the
    // controls from the track again.
    void discardDraft();
    // Writes the loaded sampler's shown slot (the selected pad of a drum rack, else the main
    // zone) into the controls and records what was written.
    void loadControls();
    // "Apply sampler settings": the controls over the loaded sampler as one undo step. Throws
    // with the user's text when a field or the result is refused; the draft then stays.
    void applyDraft();
    // Plays the shown slot's note on the selected track until a second click, ten seconds, a
    // hidden panel, or a change of track, project or editing permission.
    void startAudition();
    // Releases the audition note, if any; safe to call when nothing plays.
    void stopSampleAudition();

    // "Load sample / Drum pad": asks before a drum instrument is replaced (unless `confirmed`),
    // then opens the file chooser; the chosen file loads into the selected track's sampler.
    void chooseSample(bool confirmed);
    // One file dropped onto the drum row of `padNote`: loads it into that existing pad of the
    // selected sample drum kit. Throws std::invalid_argument or std::runtime_error with the
    // user's text when the drop is refused; nothing changes then.
    void dropSampleOnPad(const juce::StringArray& files, int padNote);
    // Decodes `file` on the job thread and loads it into the track's sampler (the melodic sample,
    // or the pad of `padNote`) as one undo step, only while `context` is still current; the
    // choosers and drops end here, and so does the Sound self-check.
    void importSampleFile(juce::File file, std::string trackId, int padNote, EditContext context,
                          bool keepRoot, bool showPanel);

    void paint(juce::Graphics& g) override;
    void resized() override;
    void visibilityChanged() override;

    // Knob order: attack, decay, sustain, release, tune, root note, sample gain, sample pan.
    static constexpr int knobCount = 8;
    // Time field order: sample start, sample end, loop start, loop end.
    static constexpr int timeFieldCount = 4;

    Workspace& workspace;
    juce::TextButton openInstrumentButton { "Open instrument editor" };
    juce::TextButton loadButton { "Load sample / Drum pad" };
    juce::TextButton applyButton { "Apply sampler settings" };
    juce::TextButton auditionButton { "Audition sample" };
    juce::ComboBox padChooser;
    std::array<juce::Slider, knobCount> knobs;
    std::array<juce::Label, knobCount> knobCaptions;
    juce::ToggleButton monoToggle { "Mono" };
    juce::ToggleButton legatoToggle { "Legato" };
    juce::ToggleButton reverseToggle { "Reverse" };
    juce::ToggleButton loopToggle { "Loop" };
    juce::ToggleButton oneShotToggle { "One-shot" };
    juce::TextButton revertButton { "Revert settings" };
    juce::ToggleButton keepRootToggle { "Keep root / tune on replacement" };
    juce::TextEditor sourceNameField;
    std::array<juce::TextEditor, timeFieldCount> timeFields;
    std::array<juce::Label, timeFieldCount> timeCaptions;
    juce::Viewport viewport;
    juce::Component content;
    std::string shownTrackId;
    std::uint64_t shownDocumentIdentity = 0;
    int selectedPad = -1;
    std::optional<SamplerState> loadedSettings;
    std::array<double, knobCount> loadedKnobValues {};
    std::array<juce::String, timeFieldCount> loadedTimeTexts;
    std::array<std::optional<juce::String>, knobCount> keptKnobTexts;
    bool pending = false;
    bool stale = false;
    bool loading = false;
    std::uint64_t auditionId = 0;
    std::uint64_t auditionDocumentIdentity = 0;
    std::string auditionTrackId;
    double auditionDeadline = 0.0;
    juce::Label status;

    // How an audition note starts and stops; the engine's own note auditions unless a test puts
    // something else here.
    std::function<std::uint64_t(const std::string& trackId, int pitch, int velocity)> startAuditionNote;
    std::function<void(std::uint64_t id)> stopAuditionNote;

    // The audition's watchdog (20 ms while a note sounds).
    void timerCallback() override;

    // Ends the audition at once when the panel stops showing, whichever of its ancestors (a dock
    // panel, a floating window) was hidden: only the hidden component itself hears of it.
    std::unique_ptr<juce::ComponentMovementWatcher> showingWatcher;

private:
    friend void waitForSoundImport(Workspace& workspace);

    // The note of the pad chosen in the pad chooser when the track's sampler is a Drum Rack and
    // the choice lies inside its pad list, else -1.
    [[nodiscard]] int chosenPadNote() const;
    [[nodiscard]] bool loadDestinationIsCurrent(const EditContext& context, const std::string& trackId) const;
    // Whether a knob, field or toggle differs from what loadControls wrote.
    [[nodiscard]] bool controlsDifferFromLoaded() const;
    void padChosen();
    void controlEdited();

    int syncs = 0;
    bool controlsShown = true;
    // Cleared when the panel goes: the job thread asks it whether a load is still wanted.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
};

// The frame a sampler time field names: its seconds read with readNumberField between 0 and
// (frames + 0.5) / rate, then rounded to the nearest frame and held inside 0..frames. Throws
// std::invalid_argument with readNumberField's text for `name`.
[[nodiscard]] std::uint64_t readFramePosition(const juce::TextEditor& field, const juce::String& name,
                                              double rate, std::uint64_t frames);

// The Sound self-checks' wait: dispatches messages in 10 ms steps until the Workspace runs no job
// and no side-panel refresh is pending. std::runtime_error "The Sound import callback did not
// finish within ten seconds." after more than 9,999 ms of `clock` (juce::Time's millisecond
// counter unless one is given).
void waitForSoundImport(Workspace& workspace);
void waitForSoundImport(Workspace& workspace, const MillisecondClock& clock);

} // namespace quillvane::desktop
