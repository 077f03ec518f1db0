// The Sound panel's draft: following the selected track, loading the controls, telling a
// pending draft from a stale one, and Apply.

#include "workspace/panels/sound/SoundEditor.h"

#include "document/model/Song.h"
#include "document/model/Track.h"
#include "document/session/DocumentSession.h"
#include "instruments/DisplayNames.h"
#include "instruments/SamplerRules.h"
#include "shell/TextEntry.h"
#include "shell/controls/NumberField.h"
#include "workspace/panels/SidePanelLayout.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quillvane::desktop
{
namespace
{

// Used only to show seconds for a zone without a source; applyDraft reads the time fields only
// when a source exists.
constexpr double defaultSampleRate = 44'100.0;

// The label a slider shows its value in and opens for typing, or null.
juce::Label* valueBoxOf(const juce::Slider& knob)
{
    for (auto* child : knob.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            return label;
    return nullptr;
}

juce::String secondsText(std::uint64_t frames, double rate)
{
    // Six decimals; for example, 22,050 frames at 44,100 Hz shows half a second.
    return juce::String(static_cast<double>(frames) / rate, 6);
}

} // namespace

std::uint64_t readFramePosition(const juce::TextEditor& field, const juce::String& name, double rate,
                                std::uint64_t frames)
{
    // The upper bound lets a shown value that rounds to the last frame pass. For example, with
    // 1,000 frames at 1,000 Hz, the limit is 1.0005 s, and typing 1.0004 gives 1000.4, which
    // rounds to frame 1,000. The clamp then keeps the result within 0..frames.
    const double seconds = readNumberField(field, name, 0.0, (static_cast<double>(frames) + 0.5) / rate);
    const long long frame = std::llround(seconds * rate);
    return static_cast<std::uint64_t>(std::clamp<long long>(frame, 0, static_cast<long long>(frames)));
}

bool Workspace::SoundEditor::hasPendingChanges() const
{
    // Text being typed anywhere in the panel also counts, even before it reaches a control.
    return pending || isTextEntryActive(*this);
}

bool Workspace::SoundEditor::controlsDifferFromLoaded() const
{
    for (std::size_t i = 0; i < knobs.size(); ++i)
    {
        const juce::Slider& knob = knobs[i];
        // Exact comparison works because loadedKnobValues were read back from the knobs after
        // setValue snapped them to their steps.
        if (knob.getValue() != loadedKnobValues[i])
            return true;
        // A value box open for typing with text that differs from what it shows also counts as a
        // difference, before the knob's value changes.
        if (const juce::Label* box = valueBoxOf(knob); box != nullptr)
            if (const juce::TextEditor* typing = box->getCurrentTextEditor();
                typing != nullptr && typing->getText() != box->getText())
                return true;
    }
    for (std::size_t j = 0; j < timeFields.size(); ++j)
        if (timeFields[j].getText() != loadedTimeTexts[j])
            return true;
    return false;
}

void Workspace::SoundEditor::sync()
{
    ++syncs;
    const Track* track = workspace.selectedTrack();
    const std::string trackId = track != nullptr ? track->id : std::string();
    const std::uint64_t identity = workspace.documentSession.identity();
    // A change of track or document drops the draft, pending or not, along with the pad choice and
    // any audition.
    if (trackId != shownTrackId || identity != shownDocumentIdentity)
    {
        stopSampleAudition();
        shownTrackId = trackId;
        shownDocumentIdentity = identity;
        selectedPad = -1;
        discardDraft();
    }

    const bool midi = track != nullptr && track->trackKind == 0;
    const bool hasSampler = midi && track->sampler.has_value();
    if (loadedSettings.has_value())
    {
        // Pending is never cleared here: a control moved back to its loaded value still leaves
        // a draft the user has to apply or revert.
        if (!pending && controlsDifferFromLoaded())
            pending = true;
        // A pending draft turns stale once the track's sampler is gone or no longer equals the one
        // loaded. Only discardDraft clears it.
        if (pending && (!hasSampler || !(*track->sampler == *loadedSettings)))
            stale = true;
    }

    // Freezing a stale draft: a value box being typed in has its text saved to keptKnobTexts
    // before its editor closes without committing. The saved text is written back on each stale
    // sync, so the user keeps seeing what they typed.
    if (stale)
    {
        stopSampleAudition();
        const juce::ScopedValueSetter<bool> writing(loading, true);
        for (std::size_t i = 0; i < knobs.size(); ++i)
        {
            juce::Label* box = valueBoxOf(knobs[i]);
            if (box == nullptr)
                continue;
            if (const juce::TextEditor* typing = box->getCurrentTextEditor(); typing != nullptr)
            {
                keptKnobTexts[i] = typing->getText();
                box->hideEditor(true);
            }
            if (keptKnobTexts[i].has_value())
                box->setText(*keptKnobTexts[i], juce::dontSendNotification);
        }
    }

    // A pending draft stays visible even after its sampler disappears, so the stale state and the
    // Reload button can be shown.
    const bool show = hasSampler || (pending && loadedSettings.has_value());
    // Kept so a change in whether the rack-only toggle is shown can trigger a relayout further
    // down.
    const bool oneShotWasShown = oneShotToggle.isVisible();
    std::vector<juce::Component*> samplerControls { &padChooser,      &applyButton,    &revertButton,
                                                    &sourceNameField, &auditionButton, &monoToggle,
                                                    &legatoToggle,    &reverseToggle,  &loopToggle };
    for (std::size_t i = 0; i < knobs.size(); ++i)
    {
        samplerControls.push_back(&knobs[i]);
        samplerControls.push_back(&knobCaptions[i]);
    }
    for (std::size_t j = 0; j < timeFields.size(); ++j)
    {
        samplerControls.push_back(&timeFields[j]);
        samplerControls.push_back(&timeCaptions[j]);
    }
    for (auto* control : samplerControls)
        control->setVisible(show);

    openInstrumentButton.setEnabled(midi && track->instrument.has_value());
    loadButton.setEnabled(midi && !track->locked && !pending);
    auditionButton.setEnabled(hasSampler && workspace.editingAllowed() && !pending);
    keepRootToggle.setEnabled(hasSampler && !pending && !track->locked);

    if (!show)
    {
        // resized runs only on the transition to hidden, not on every sync.
        oneShotToggle.setVisible(false);
        if (controlsShown)
        {
            controlsShown = false;
            resized();
        }
        stopSampleAudition();
        status.setText(midi && track->instrument.has_value()
                           ? toJuceString(pluginDisplayName(*track->instrument))
                           : juce::String("Select a MIDI instrument track."),
                       juce::dontSendNotification);
        status.setTooltip(status.getText());
        repaint();
        return;
    }

    // Only a clean draft reloads. For example, on the first sync after a selection change,
    // loadedSettings is empty, so the track's sampler is copied and the controls are written.
    if (!pending && hasSampler && (!loadedSettings.has_value() || !(*loadedSettings == *track->sampler)))
    {
        stopSampleAudition();
        loadedSettings = *track->sampler;
        const juce::ScopedValueSetter<bool> writing(loading, true);
        padChooser.clear(juce::dontSendNotification);
        if (loadedSettings->type == 1)
        {
            const auto& pads = loadedSettings->pads;
            for (std::size_t i = 0; i < pads.size(); ++i)
                padChooser.addItem(toJuceString(pads[i].name) + " [" + juce::String(pads[i].note) + "]",
                                   static_cast<int>(i) + 1);
            // With 0 or 1 pads this gives 0; otherwise the previous choice is clamped. For
            // example, with 8 pads a selectedPad of 11 becomes 7, and the -1 set on a track change
            // becomes 0.
            selectedPad = pads.size() < 2 ? 0 : std::clamp(selectedPad, 0, static_cast<int>(pads.size()) - 1);
        }
        else
        {
            padChooser.addItem("Melodic sample", 1);
            selectedPad = 0;
        }
        padChooser.setSelectedId(selectedPad + 1, juce::dontSendNotification);
        loadControls();
    }

    const bool shownRack = loadedSettings.has_value() && loadedSettings->type == 1;
    oneShotToggle.setVisible(shownRack);
    // Relayout happens when returning from the hidden state or when the one-shot toggle appears or
    // disappears.
    if (!controlsShown || oneShotWasShown != shownRack)
    {
        controlsShown = true;
        resized();
    }

    // Locked tracks, missing edit permission and a stale draft all freeze the editing controls.
    const bool editable = !stale && workspace.editingAllowed() && track != nullptr && !track->locked;
    padChooser.setEnabled(editable);
    for (auto& knob : knobs)
        knob.setEnabled(editable);
    for (auto* toggle : { &monoToggle, &legatoToggle, &reverseToggle, &loopToggle, &oneShotToggle })
        toggle->setEnabled(editable);
    for (auto& field : timeFields)
        field.setEnabled(editable);
    applyButton.setEnabled(pending && editable);
    // Revert stays enabled for a stale draft because reloading is the only way out of it.
    revertButton.setEnabled(pending);
    revertButton.setButtonText(stale ? "Reload current sound" : "Revert settings");

    if (stale)
        status.setText("The sample changed elsewhere. Reload current sound to discard this unapplied draft.",
                       juce::dontSendNotification);
    else if (pending)
        status.setText(
            juce::String::fromUTF8("Pending sampler settings \xc2\xb7 Apply to hear or Revert to reload."),
            juce::dontSendNotification);
    else
        status.setText(
            juce::String::fromUTF8("QUILLVANE SAMPLER \xc2\xb7 Tuning, envelope, source range and playback"),
            juce::dontSendNotification);
    status.setTooltip(status.getText());
    repaint();
}

void Workspace::SoundEditor::loadControls()
{
    // With no loaded sampler, the controls keep whatever they show.
    if (!loadedSettings.has_value())
        return;
    const juce::ScopedValueSetter<bool> writing(loading, true);
    const SamplerState& sampler = *loadedSettings;
    const SamplerZone* zone = &sampler.zone;
    bool oneShot = false;
    // A drum rack shows the selected pad's zone and one-shot flag; otherwise, or with a pad index
    // out of range, the main zone is shown.
    if (sampler.type == 1 && selectedPad >= 0 && selectedPad < static_cast<int>(sampler.pads.size()))
    {
        const SamplerPad& pad = sampler.pads[static_cast<std::size_t>(selectedPad)];
        zone = &pad.zone;
        oneShot = pad.oneShot;
    }
    oneShotToggle.setToggleState(oneShot, juce::dontSendNotification);

    const juce::String name =
        zone->source != nullptr ? toJuceString(zone->source->name) : juce::String("Empty sample slot");
    sourceNameField.setText(name, false);
    sourceNameField.setTooltip("Source sample: " + name + ". Select and copy this name with Ctrl+C.");

    const std::array<double, knobCount> values { zone->attack,  zone->decay,
                                                 zone->sustain, zone->release,
                                                 zone->tune,    static_cast<double>(zone->rootKey),
                                                 zone->gain,    zone->pan };
    for (std::size_t i = 0; i < knobs.size(); ++i)
    {
        if (juce::Label* box = valueBoxOf(knobs[i]); box != nullptr && box->isBeingEdited())
            box->hideEditor(true);
        knobs[i].setValue(values[i], juce::dontSendNotification);
        // A value box may still show text kept from a stale draft.
        knobs[i].updateText();
        // The value is stored after snapping. For example, a stored attack of 0.0123456 shows as
        // 0.012 on the 0.001 step, and 0.012 is the value that later comparisons use.
        loadedKnobValues[i] = knobs[i].getValue();
    }
    monoToggle.setToggleState(sampler.mono, juce::dontSendNotification);
    legatoToggle.setToggleState(sampler.legato, juce::dontSendNotification);
    reverseToggle.setToggleState(zone->reverse, juce::dontSendNotification);
    loopToggle.setToggleState(zone->loop, juce::dontSendNotification);

    const double rate =
        zone->source != nullptr ? static_cast<double>(zone->source->sampleRate) : defaultSampleRate;
    // An end of 0 is shown as the source's full length, or as 0 with no source.
    const std::uint64_t end =
        zone->end != 0 ? zone->end : (zone->source != nullptr ? zone->source->frameCount() : 0);
    const std::array<std::uint64_t, timeFieldCount> frames { zone->start, end, zone->loopStart,
                                                             zone->loopEnd };
    for (std::size_t j = 0; j < timeFields.size(); ++j)
    {
        timeFields[j].setText(secondsText(frames[j], rate), false);
        // The text is read back from the field, so comparisons use exactly what the field holds.
        loadedTimeTexts[j] = timeFields[j].getText();
    }
    keptKnobTexts = {};
}

void Workspace::SoundEditor::discardDraft()
{
    // loading is set so that closing editors triggers no edit handling. Closing them with true
    // discards typed text rather than committing it.
    const juce::ScopedValueSetter<bool> writing(loading, true);
    for (auto& knob : knobs)
        if (juce::Label* box = valueBoxOf(knob); box != nullptr && box->isBeingEdited())
            box->hideEditor(true);
    keptKnobTexts = {};
    pending = false;
    stale = false;
    loadedSettings.reset();
}

void Workspace::SoundEditor::applyDraft()
{
    // Runs sync first so that pending, stale and the shown track and document reflect the moment
    // of Apply.
    sync();
    const Track* track = workspace.selectedTrack();
    if (stale || !workspace.editingAllowed() || track == nullptr || track->trackKind != 0 ||
        !track->sampler.has_value() || !loadedSettings.has_value())
        return;
    // Guards against a draft that was loaded for another track or project than the one now
    // selected.
    if (workspace.documentSession.identity() != shownDocumentIdentity || track->id != shownTrackId)
        throw std::invalid_argument("The selected project or track changed. Revert to reload the sampler.");

    const SamplerState loaded = *loadedSettings;
    SamplerState next = loaded;
    SamplerZone* zone = &next.zone;
    if (next.type == 1)
    {
        const int pad = padChooser.getSelectedId() - 1;
        // A pad choice outside the rack's list applies nothing.
        if (pad < 0 || pad >= static_cast<int>(next.pads.size()))
            return;
        SamplerPad& chosen = next.pads[static_cast<std::size_t>(pad)];
        chosen.oneShot = oneShotToggle.getToggleState();
        zone = &chosen.zone;
    }

    // A knob left at what was loaded keeps the stored value exactly: the knob shows it rounded
    // to its step, and Apply must not round settings the user did not touch.
    const auto knob = [this](std::size_t i, float stored)
    { return knobs[i].getValue() == loadedKnobValues[i] ? stored : static_cast<float>(knobs[i].getValue()); };
    zone->attack = knob(0, zone->attack);
    zone->decay = knob(1, zone->decay);
    zone->sustain = knob(2, zone->sustain);
    zone->release = knob(3, zone->release);
    zone->tune = knob(4, zone->tune);
    // The root key is an integer and bypasses the float helper. It changes only when the knob
    // moved.
    if (knobs[5].getValue() != loadedKnobValues[5])
        zone->rootKey = static_cast<std::int32_t>(knobs[5].getValue());
    zone->gain = knob(6, zone->gain);
    zone->pan = knob(7, zone->pan);
    zone->reverse = reverseToggle.getToggleState();
    zone->loop = loopToggle.getToggleState();

    if (zone->source != nullptr)
    {
        const double rate = static_cast<double>(zone->source->sampleRate);
        const std::uint64_t frames = zone->source->frameCount();
        static constexpr std::array<const char*, timeFieldCount> names { "sample start", "sample end",
                                                                         "loop start", "loop end" };
        std::array<std::uint64_t*, timeFieldCount> targets { &zone->start, &zone->end, &zone->loopStart,
                                                             &zone->loopEnd };
        std::array<std::uint64_t, timeFieldCount> read {};
        // All four fields are parsed even when untouched, so any out-of-range text refuses Apply
        // before the document is edited.
        for (std::size_t j = 0; j < timeFields.size(); ++j)
            read[j] = readFramePosition(timeFields[j], names[j], rate, frames);
        // As with the knobs, an untouched field keeps its stored frame (an end of 0 stays "to the
        // end of the source").
        for (std::size_t j = 0; j < timeFields.size(); ++j)
            if (timeFields[j].getText() != loadedTimeTexts[j])
                *targets[j] = read[j];
    }
    next.mono = monoToggle.getToggleState();
    next.legato = legatoToggle.getToggleState();
    // The full result is checked before the document edit, so a refused result leaves the draft as
    // it was.
    validateSampler(next);

    const std::string trackId = shownTrackId;
    workspace.edit(
        [&trackId, &loaded, &next](Song& song)
        {
            // Inside the edit, the lock and the unchanged sampler are checked again, so a change
            // made since the last sync throws instead of being overwritten.
            for (auto& candidate : song.tracks)
            {
                if (candidate.id != trackId)
                    continue;
                if (candidate.locked)
                    throw std::invalid_argument("Unlock this track before changing its sampler.");
                if (!candidate.sampler.has_value() || !(*candidate.sampler == loaded))
                    throw std::runtime_error(
                        "The sampler changed while these edits were pending. Revert to reload it.");
                candidate.sampler = next;
            }
        });

    const Track* now = workspace.selectedTrack();
    // The draft is cleared only when the track now holds exactly the applied sampler; otherwise
    // the controls keep the draft.
    if (now != nullptr && now->sampler.has_value() && *now->sampler == next)
    {
        discardDraft();
        sync();
    }
}

int Workspace::SoundEditor::chosenPadNote() const
{
    // Reads the track's current sampler rather than loadedSettings, so the note follows the
    // document.
    const Track* track = workspace.selectedTrack();
    if (track == nullptr || track->trackKind != 0 || !track->sampler.has_value() || track->sampler->type != 1)
        return -1;
    const auto& pads = track->sampler->pads;
    const int index = padChooser.getSelectedId() - 1;
    if (index < 0 || index >= static_cast<int>(pads.size()))
        return -1;
    return pads[static_cast<std::size_t>(index)].note;
}

} // namespace quillvane::desktop
