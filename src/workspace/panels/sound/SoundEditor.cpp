// The Sound panel's children and their wiring, and the audition of the loaded sample.

#include "workspace/panels/sound/SoundEditor.h"

#include "document/model/Track.h"
#include "document/session/DocumentSession.h"
#include "engine/ArrangementEngine.h"
#include "shell/PaletteColours.h"
#include "shell/controls/ThemedControls.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <utility>

namespace quillvane::desktop
{
namespace
{

// Range and caption of one knob; the caption also becomes the knob's name, component ID, tooltip
// and the label under it.
struct KnobSpec
{
    const char* caption;
    double minimum;
    double maximum;
    double step;
};

// Entry i configures knobs[i] in the constructor, so the order must match the knob order in the
// header. For example, entry 5 gives the root-note knob whole steps from 0 to 127, and entry 2
// gives sustain steps of 0.01 between 0 and 1.
constexpr std::array<KnobSpec, Workspace::SoundEditor::knobCount> knobSpecs { {
    { "Attack (seconds)", 0.0, 30.0, 0.001 },
    { "Decay (seconds)", 0.0, 30.0, 0.001 },
    { "Sustain", 0.0, 1.0, 0.01 },
    { "Release (seconds)", 0.0, 30.0, 0.001 },
    { "Tune (semitones)", -48.0, 48.0, 0.01 },
    { "Root note", 0.0, 127.0, 1.0 },
    { "Sample gain", 0.0, 4.0, 0.001 },
    { "Sample pan", -1.0, 1.0, 0.01 },
} };

// UTF-8 with a middle dot between the field's name and its unit.
constexpr std::array<const char*, Workspace::SoundEditor::timeFieldCount> timeCaptionTexts {
    "SAMPLE START \xc2\xb7 SECONDS", "SAMPLE END \xc2\xb7 SECONDS", "LOOP START \xc2\xb7 SECONDS",
    "LOOP END \xc2\xb7 SECONDS"
};

// Accessible names and component IDs of the time fields, indexed in step with timeCaptionTexts and
// timeFields.
constexpr std::array<const char*, Workspace::SoundEditor::timeFieldCount> timeFieldNames {
    "Sample start in seconds", "Sample end in seconds", "Loop start in seconds", "Loop end in seconds"
};

// Fixed velocity given to whichever audition starter is in use, the test hook or the engine.
constexpr int auditionVelocity = 100;
// Added to the high-resolution millisecond counter to form auditionDeadline, which the 20 ms
// watchdog compares against on each tick.
constexpr double auditionLengthMs = 10'000.0;

// Calls back when the watched component stops showing because it or any ancestor was hidden.
class HiddenWatcher final : public juce::ComponentMovementWatcher
{
public:
    // The base watcher registers on the watched component and its parent chain, so hiding any
    // ancestor reaches componentVisibilityChanged here.
    HiddenWatcher(juce::Component& watched, std::function<void()> hidden)
        : juce::ComponentMovementWatcher(&watched)
        , component(watched)
        , onHidden(std::move(hidden))
    {
    }

    using juce::ComponentMovementWatcher::componentMovedOrResized;
    using juce::ComponentMovementWatcher::componentVisibilityChanged;
    // Moves, resizes and peer changes are ignored; only visibility is acted on.
    void componentMovedOrResized(bool, bool) override {}
    void componentPeerChanged() override {}
    void componentVisibilityChanged() override
    {
        // isShowing checks the whole parent chain, so a visibility change that leaves the panel on
        // screen, such as becoming visible, calls nothing.
        if (!component.isShowing())
            onHidden();
    }

private:
    // The watcher is owned by the watched panel through showingWatcher, so this reference lives as
    // long as the watcher does.
    juce::Component& component;
    std::function<void()> onHidden;
};

} // namespace

Workspace::SoundEditor::SoundEditor(Workspace& owner)
    : workspace(owner)
{
    // visibilityChanged only hears the panel's own setVisible, and this watcher also catches a
    // hidden ancestor. The lambda acts only while a note sounds.
    showingWatcher = std::make_unique<HiddenWatcher>(*this,
                                                     [this]
                                                     {
                                                         if (auditionId != 0)
                                                             stopSampleAudition();
                                                     });
    // false: the viewport does not own content, which is a member. Only the vertical scroll bar is
    // offered.
    viewport.setViewedComponent(&content, false);
    viewport.setScrollBarsShown(true, false);
    addAndMakeVisible(viewport);

    status.setFont(juce::Font(13.0f));
    // The stale text is long; a narrow panel squeezes it a little before cutting it short.
    status.setMinimumHorizontalScale(0.75f);
    setThemedColour(status, juce::Label::textColourId, palette::text);
    content.addAndMakeVisible(status);

    // The selection is read again at click time; a track without an instrument does nothing.
    openInstrumentButton.onClick = [this]
    {
        workspace.attempt(
            [this]
            {
                const Track* track = workspace.selectedTrack();
                if (track != nullptr && track->instrument.has_value())
                    workspace.showSelectedTrackPlugin(track->instrument->id);
            });
    };
    loadButton.setTooltip("A sampler drum rack replaces only the selected pad. Loading into a plug-in "
                          "replaces that instrument. Mixer routing is retained.");
    // Passing false means unconfirmed, so chooseSample can still ask before a drum instrument is
    // replaced.
    loadButton.onClick = [this] { workspace.attempt([this] { chooseSample(false); }); };
    auditionButton.setTooltip(
        "Hear the loaded sample at its root pitch through this track's mix. Click again to release the "
        "note, or it releases after ten seconds. The sampler's release envelope can continue afterward.");
    // Works as a toggle: while auditionId is nonzero, a click releases the note; otherwise it
    // starts one through workspace.attempt.
    auditionButton.onClick = [this]
    {
        if (auditionId != 0)
            stopSampleAudition();
        else
            workspace.attempt([this] { startAudition(); });
    };
    padChooser.setTooltip("The drum pad these settings and a loaded sample belong to");
    // padChosen refuses the change and restores the old choice while a draft is pending.
    padChooser.onChange = [this] { padChosen(); };
    keepRootToggle.setTooltip("Off: play a replacement at its recorded speed on the pad or existing melodic "
                              "root. On: retain this slot's root and Tune values. Source trim, loops and "
                              "envelope reset for the new file.");
    // These controls go into content, not the panel, so they scroll with the viewport.
    for (juce::Component* child : std::initializer_list<juce::Component*> {
             &openInstrumentButton, &loadButton, &auditionButton, &padChooser, &keepRootToggle })
        content.addAndMakeVisible(child);

    sourceNameField.setComponentID("Source sample filename");
    sourceNameField.setName("Source sample filename");
    // Read-only, with no caret, and all of it selected on focus, so the source name can be copied
    // but not edited.
    sourceNameField.setReadOnly(true);
    sourceNameField.setCaretVisible(false);
    sourceNameField.setSelectAllWhenFocused(true);
    content.addAndMakeVisible(sourceNameField);

    for (std::size_t i = 0; i < knobs.size(); ++i)
    {
        const KnobSpec& spec = knobSpecs[i];
        auto& knob = knobs[i];
        knob.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
        // false keeps the value box editable, so the user can type a value as well as drag.
        knob.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 78, 20);
        knob.setRange(spec.minimum, spec.maximum, spec.step);
        knob.setName(spec.caption);
        knob.setComponentID(spec.caption);
        knob.setTooltip(spec.caption);
        // Every change goes through controlEdited, which returns while loading is set, so values
        // written by loadControls never count as user edits.
        knob.onValueChange = [this] { controlEdited(); };
        content.addAndMakeVisible(knob);

        auto& caption = knobCaptions[i];
        caption.setText(spec.caption, juce::dontSendNotification);
        caption.setFont(juce::Font(10.0f));
        caption.setJustificationType(juce::Justification::centred);
        setThemedColour(caption, juce::Label::textColourId, palette::text);
        content.addAndMakeVisible(caption);
    }

    // controlsDifferFromLoaded compares only knobs and time fields, so a toggle click marks the
    // draft pending itself before sync runs.
    for (auto* toggle : { &monoToggle, &legatoToggle, &reverseToggle, &loopToggle, &oneShotToggle })
    {
        toggle->onClick = [this]
        {
            if (loading)
                return;
            stopSampleAudition();
            pending = true;
            sync();
        };
        content.addAndMakeVisible(*toggle);
    }

    for (std::size_t j = 0; j < timeFields.size(); ++j)
    {
        auto& caption = timeCaptions[j];
        // The caption texts are UTF-8 byte strings, so they must be decoded with fromUTF8 rather
        // than converted as plain char text.
        caption.setText(juce::String::fromUTF8(timeCaptionTexts[j]), juce::dontSendNotification);
        caption.setFont(juce::Font(11.0f, juce::Font::bold));
        setThemedColour(caption, juce::Label::textColourId, palette::text);
        content.addAndMakeVisible(caption);

        auto& field = timeFields[j];
        field.setName(timeFieldNames[j]);
        field.setComponentID(timeFieldNames[j]);
        // onTextChange fires on each keystroke, so typing stops any audition and lets sync mark
        // the draft pending.
        field.onTextChange = [this] { controlEdited(); };
        content.addAndMakeVisible(field);
    }

    applyButton.onClick = [this] { workspace.attempt([this] { applyDraft(); }); };
    // After discardDraft empties loadedSettings, sync reloads the controls from the track, or
    // clears a stale freeze.
    revertButton.onClick = [this]
    {
        discardDraft();
        sync();
    };
    content.addAndMakeVisible(applyButton);
    content.addAndMakeVisible(revertButton);
}

Workspace::SoundEditor::~SoundEditor()
{
    // alive is cleared first so that any load still running on the job thread sees the panel is
    // gone; then any sounding note is released.
    alive->store(false);
    stopSampleAudition();
}

void Workspace::SoundEditor::controlEdited()
{
    if (loading)
        return;
    // An edit ends the audition, then sync decides from controlsDifferFromLoaded whether the draft
    // is pending.
    stopSampleAudition();
    sync();
}

void Workspace::SoundEditor::padChosen()
{
    if (loading)
        return;
    // Moving to another pad would reload the controls and lose the draft. The chooser is put back
    // to selectedPad, since item IDs are index + 1. loading blocks any re-entrant onChange while
    // that happens.
    if (pending)
    {
        const juce::ScopedValueSetter<bool> writing(loading, true);
        padChooser.setSelectedId(selectedPad + 1, juce::dontSendNotification);
        status.setText("Apply or revert the current pad settings before choosing another pad.",
                       juce::dontSendNotification);
        status.setTooltip(status.getText());
        return;
    }
    stopSampleAudition();
    // For example, picking the item with ID 3 sets selectedPad to 2, and loadControls then shows
    // that pad's zone.
    selectedPad = padChooser.getSelectedId() - 1;
    loadControls();
}

void Workspace::SoundEditor::paint(juce::Graphics& g)
{
    g.fillAll(opaquePaletteColour(palette::windowBackground));
}

void Workspace::SoundEditor::visibilityChanged()
{
    // Covers the panel's own hiding; the watcher covers hidden ancestors.
    if (!isShowing())
        stopSampleAudition();
}

void Workspace::SoundEditor::startAudition()
{
    const Track* track = workspace.selectedTrack();
    // Nothing starts without edit permission, for a track that is not kind 0 or has no sampler, or
    // while a draft is pending; sync also disables the button in those cases.
    if (!workspace.editingAllowed() || track == nullptr || track->trackKind != 0 ||
        !track->sampler.has_value() || pending)
        return;
    const SamplerState& sampler = *track->sampler;
    // A melodic sampler plays its zone's root key. A drum rack (type 1) plays the chosen pad's
    // note, and a choice outside the pad list starts nothing.
    int note = sampler.zone.rootKey;
    if (sampler.type == 1)
    {
        const int pad = padChooser.getSelectedId() - 1;
        if (pad < 0 || pad >= static_cast<int>(sampler.pads.size()))
            return;
        note = sampler.pads[static_cast<std::size_t>(pad)].note;
    }

    const std::string trackId = track->id;
    workspace.prepareTransport();
    // The test hook replaces the engine when it is set.
    const std::uint64_t id = startAuditionNote != nullptr
                                 ? startAuditionNote(trackId, note, auditionVelocity)
                                 : workspace.engine.startNoteAudition(trackId, note, auditionVelocity);
    // The id, document identity, track and deadline recorded here are exactly what timerCallback
    // checks on each tick.
    auditionId = id;
    auditionDocumentIdentity = workspace.documentSession.identity();
    auditionTrackId = trackId;
    auditionDeadline = juce::Time::getMillisecondCounterHiRes() + auditionLengthMs;
    auditionButton.setButtonText("Stop audition");
    workspace.statusLine.setText("Auditioning the loaded sample on MIDI " + juce::String(note) +
                                     ". Its track mute, solo and routing remain active.",
                                 juce::dontSendNotification);
    startTimer(20);
}

void Workspace::SoundEditor::stopSampleAudition()
{
    // The timer stops even when nothing sounds. std::exchange zeroes auditionId before the release
    // call, so a nested call cannot release the same note twice.
    stopTimer();
    if (auditionId != 0)
    {
        const std::uint64_t id = std::exchange(auditionId, 0);
        if (stopAuditionNote != nullptr)
            stopAuditionNote(id);
        else
            workspace.engine.stopNoteAudition(id);
    }
    // All audition state resets unconditionally, so the button text and fields agree after any
    // stop.
    auditionDocumentIdentity = 0;
    auditionTrackId.clear();
    auditionDeadline = 0.0;
    auditionButton.setButtonText("Audition sample");
}

void Workspace::SoundEditor::timerCallback()
{
    const Track* track = workspace.selectedTrack();
    // Any failed condition ends the note. For example, once 10,000 ms have passed, the next 20 ms
    // tick finds the counter past auditionDeadline and stops it; so does selecting another track
    // or opening another project.
    const bool keep = workspace.editingAllowed() && track != nullptr && track->id == auditionTrackId &&
                      workspace.documentSession.identity() == auditionDocumentIdentity &&
                      workspace.isPanelVisible(2) &&
                      juce::Time::getMillisecondCounterHiRes() < auditionDeadline;
    if (!keep)
        stopSampleAudition();
}

} // namespace quillvane::desktop
