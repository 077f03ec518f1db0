// The commands that change the focused pattern as a whole or many of its notes at once, and
// those that bring a pattern or a factory sound to the user. Each change is one edit, so one
// undo step; a dialog that answers later checks first that it still edits what it was opened for.

#include "workspace/commands/PatternCommands.h"
#include "workspace/commands/PluginEditsSaved.h"
#include "workspace/core/PopupPlacement.h"
#include "workspace/core/Workspace.h"
#include "workspace/panels/browser/Browser.h"
#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/steps/ChannelRack.h"

#include "document/edits/ClipEdits.h"
#include "document/edits/PartEdits.h"
#include "document/generators/MusicalScales.h"
#include "document/mixer/EffectInsertRule.h"
#include "document/model/FactoryPreset.h"
#include "document/model/MidiPattern.h"
#include "document/patterns/PatternEdits.h"
#include "document/session/StaleEdit.h"
#include "instruments/FactoryPresets.h"
#include "instruments/FactorySoundStates.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <utility>

namespace quillvane::desktop
{
namespace
{

// The role given to addPart when loading an instrument preset creates a new part.
constexpr std::int32_t leadHookRole = 5;
// The editor panel index shown for a step row. It matches the "Piano roll" position in the View
// menu's panel order.
constexpr int pianoRollPanel = 1;

constexpr const char* randomVelocityStaleText =
    "The project, selected notes or Piano window changed. Open Random Velocity again.";

std::vector<Note> notesOf(const MidiPattern& pattern)
{
    return { pattern.notes.begin(), pattern.notes.end() };
}

// Checks the index before reading, so an index left over from a refused or shifted edit simply
// finds no clip.
bool songHasClip(const Song& song, std::size_t trackIndex, const std::string& clipId)
{
    if (trackIndex >= song.tracks.size())
        return false;
    const auto& clips = song.tracks[trackIndex].midiClips;
    return std::any_of(clips.begin(), clips.end(), [&](const MidiClip& clip) { return clip.id == clipId; });
}

} // namespace

// Opens only for a selected track of kind 0, and only while editing is allowed.
void Workspace::showPatternMenu(juce::Component* opener)
{
    const Track* track = selectedTrack();
    if (track == nullptr || track->trackKind != 0 || !editingAllowed())
        return;
    juce::PopupMenu menu;
    menu.setLookAndFeel(&theme);
    // These IDs are cast straight to PatternMenuItem, so they must keep the enum's values.
    menu.addItem(1, "New 4-bar pattern at playhead");
    menu.addItem(2, "Make selected pattern unique");
    menu.addItem(3, "Rename pattern");
    menu.addItem(4, "Resize to 1 bar");
    menu.addItem(5, "Resize to 4 bars");
    menu.addItem(6, "Resize to 8 bars");
    menu.addItem(7, "Transpose up octave");
    menu.addItem(8, "Transpose down octave");
    menu.addItem(9, "Humanize velocities");
    menu.showMenuAsync(popupAt(opener),
                       [self = juce::Component::SafePointer<Workspace>(this)](int result)
                       {
                           if (self != nullptr && result != 0)
                               self->performPatternMenuItem(result);
                       });
}

// Each command is at most one edit. The track index and playhead time are read before the edit,
// and the pattern ID and revision are read before the lambda runs.
void Workspace::performPatternMenuItem(int item)
{
    const auto command = static_cast<PatternMenuItem>(item);
    if (command == PatternMenuItem::newPattern)
    {
        const int trackIndex = selectedTrackIndex;
        const double seconds = engine.positionSeconds();
        std::string clipId;
        edit(
            [&](Song& song)
            {
                const std::int64_t start = newPatternStart(song.tickAtSeconds(seconds));
                const std::string patternId =
                    addPattern(song, newPatternName(song.patterns.size()), newPatternLength);
                // Keeps the clip from running past the end of the arrangement. If the arrangement
                // ends 2000 ticks after the start, the clip is 2000 ticks long even though the
                // pattern keeps its full length.
                const std::int64_t length = std::min(newPatternLength, arrangementEndTick(song) - start);
                clipId = placePattern(song, trackIndex, patternId, start, length, false).clipId;
            });
        // Only a committed pattern is selected: a refused edit leaves the selection as it was.
        if (!clipId.empty() &&
            songHasClip(documentSession.song(), static_cast<std::size_t>(trackIndex), clipId))
        {
            selectedClipId = clipId;
            refresh();
        }
        return;
    }

    const MidiPattern* pattern = pianoRoll->focusedPattern();
    const Track* track = selectedTrack();
    if (pattern == nullptr || track == nullptr)
        return;

    if (command == PatternMenuItem::makeUnique)
    {
        // Uses the selected clip, or the track's first clip when none is selected.
        ClipRef clip { track->id, selectedClipId.empty() ? track->midiClips.front().id : selectedClipId };
        edit([&](Song& song) { makePatternVariation(song, clip); });
        return;
    }

    const std::string patternId = pattern->id;
    if (command == PatternMenuItem::rename)
    {
        if (headless && !showDialogsWhenHeadless)
            return;
        // The rename applies to the pattern itself, so every clip that uses it shows the new name.
        auto dialog = std::make_unique<juce::AlertWindow>("Pattern name", "Rename the shared pattern.",
                                                          juce::MessageBoxIconType::NoIcon, nullptr);
        dialog->addTextEditor("name", juce::String::fromUTF8(pattern->name.c_str()), {});
        dialog->addButton("Rename", 1);
        dialog->addButton("Cancel", 0);
        juce::Component::SafePointer<juce::AlertWindow> shown(dialog.get());
        // The modal state takes ownership of the dialog. The callback checks its own SafePointer
        // because the dialog may be gone by the time the answer arrives.
        dialog.release()->enterModalState(
            true,
            juce::ModalCallbackFunction::create(
                [self = juce::Component::SafePointer<Workspace>(this), shown, patternId](int result)
                {
                    if (self == nullptr || shown == nullptr || result != 1)
                        return;
                    // Surrounding whitespace is trimmed. Every pattern with the captured ID is
                    // renamed in one edit.
                    const std::string name = shown->getTextEditorContents("name").trim().toStdString();
                    self->edit(
                        [&](Song& song)
                        {
                            for (MidiPattern& candidate : song.patterns)
                                if (candidate.id == patternId)
                                    candidate.name = name;
                        });
                }),
            true);
        return;
    }

    // Only the resize, transpose and humanize items go on from here. This check relies on those
    // items lying between resizeOneBar and humanize in the enum.
    if (item < static_cast<int>(PatternMenuItem::resizeOneBar) ||
        item > static_cast<int>(PatternMenuItem::humanize))
        return;
    // Read before the edit, so replacePatternContent receives the revision the command was chosen
    // against.
    const std::uint64_t revision = pattern->revision;
    edit(
        [&](Song& song)
        {
            const MidiPattern* found = song.findPattern(patternId);
            if (found == nullptr)
                return;
            // Notes and controllers are copied from the song inside the edit, not from the piano
            // roll's pointer.
            PatternContent content { notesOf(*found),
                                     { found->controllers.begin(), found->controllers.end() } };
            std::int64_t length = found->length;
            switch (command)
            {
                case PatternMenuItem::resizeOneBar:
                case PatternMenuItem::resizeFourBars:
                case PatternMenuItem::resizeEightBars:
                    // The four- and eight-bar lengths are four and eight times the one-bar length.
                    // Resizing also reshapes the controllers, not just the notes.
                    length = command == PatternMenuItem::resizeOneBar     ? 3'840
                             : command == PatternMenuItem::resizeFourBars ? 15'360
                                                                          : 30'720;
                    content = resizedPatternContent(std::move(content), length);
                    break;
                case PatternMenuItem::transposeUp:
                    transposeUnlockedNotes(content.notes, 12);
                    break;
                case PatternMenuItem::transposeDown:
                    transposeUnlockedNotes(content.notes, -12);
                    break;
                // After the range check, humanize is the only command left for this branch.
                default:
                    humanizeUnlockedVelocities(content.notes);
                    break;
            }
            replacePatternContent(song, patternId, revision, std::move(content.notes),
                                  std::move(content.controllers), length);
        });
}

// Returns nothing when editing is not allowed or there is no pattern, track or selection. Stale
// keys are pruned first, so a selection made only of deleted notes counts as empty. The request
// records everything applyRandomVelocity checks again later.
std::optional<Workspace::RandomVelocityRequest> Workspace::prepareRandomVelocity()
{
    if (!editingAllowed())
        return std::nullopt;
    pianoRoll->pruneSelection();
    const MidiPattern* pattern = pianoRoll->focusedPattern();
    const Track* track = selectedTrack();
    if (pattern == nullptr || track == nullptr || pianoRoll->selectedKeys.empty())
        return std::nullopt;
    return RandomVelocityRequest { documentSession.captureEditContext({}, false),
                                   pianoRoll->selectedKeys,
                                   pattern->id,
                                   track->id,
                                   pianoViewGeneration,
                                   pianoPanel.getTopLevelComponent() };
}

void Workspace::showRandomVelocity()
{
    auto request = prepareRandomVelocity();
    if (!request.has_value() || (headless && !showDialogsWhenHeadless))
        return;
    auto dialog = std::make_unique<juce::AlertWindow>(
        "Random Velocity",
        juce::String::fromUTF8("Vary selected unlocked notes by up to this amount (0\xe2\x80\x93"
                               "32)."),
        juce::MessageBoxIconType::NoIcon, &pianoPanel);
    // The amount field starts at 8. Return applies and Escape cancels.
    dialog->addTextEditor("amount", "8", "Variation");
    dialog->addButton("Apply", 1, juce::KeyPress(juce::KeyPress::returnKey));
    dialog->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    juce::Component::SafePointer<juce::AlertWindow> shown(dialog.get());
    // The request is moved into the callback, so it stays valid for as long as the dialog is open.
    dialog.release()->enterModalState(true,
                                      juce::ModalCallbackFunction::create(
                                          [self = juce::Component::SafePointer<Workspace>(this), shown,
                                           captured = std::move(*request)](int result)
                                          {
                                              if (self == nullptr || shown == nullptr || result != 1)
                                                  return;
                                              self->applyRandomVelocity(
                                                  captured, shown->getTextEditorContents("amount"));
                                          }),
                                      true);
}

// Runs inside attempt. Bad input throws invalid_argument, and an amount of 0 makes no edit at all.
void Workspace::applyRandomVelocity(const RandomVelocityRequest& request, const juce::String& amountText)
{
    attempt(
        [&]
        {
            const auto amount = parseRandomVelocityAmount(amountText.toStdString());
            if (!amount.has_value())
                throw std::invalid_argument("Enter a whole number from 0 to 32.");
            if (*amount == 0)
                return;
            // Plug-in edits are saved before the staleness check, because saving them may itself
            // change the project.
            requirePluginEditsSaved(engine);
            const MidiPattern* pattern = pianoRoll->focusedPattern();
            const Track* track = selectedTrack();
            juce::Component* window = request.window.get();
            // Every captured value must still match: edit context, pattern, track, selected keys
            // and piano view generation. The Piano panel must also still be showing in the same
            // top-level window.
            const bool current = editingAllowed() && documentSession.isCurrent(request.context) &&
                                 pattern != nullptr && pattern->id == request.patternId && track != nullptr &&
                                 track->id == request.trackId &&
                                 pianoRoll->selectedKeys == request.selection &&
                                 pianoViewGeneration == request.pianoViewGeneration && window != nullptr &&
                                 window == pianoPanel.getTopLevelComponent() && pianoPanel.isShowing();
            if (!current)
                throw StaleEdit(randomVelocityStaleText);
            std::vector<Note> notes = notesOf(*pattern);
            // Only the selected notes are varied, using the system random generator.
            randomizeVelocities(
                notes, *amount,
                [this](const Note& note, std::size_t index)
                { return pianoRoll->isNoteSelected(note, index); },
                [](int range) { return juce::Random::getSystemRandom().nextInt(range); });
            replacePatternNotes(std::move(notes));
        });
}

void Workspace::snapSelectedNotesToScale()
{
    if (!editingAllowed())
        return;
    pianoRoll->pruneSelection();
    const MidiPattern* pattern = pianoRoll->focusedPattern();
    if (pattern == nullptr || pianoRoll->selectedKeys.empty())
        return;
    attempt(
        [&]
        {
            // The context is captured before plug-in edits are saved, so that a save that changes
            // the project shows up as stale just below.
            const EditContext context = documentSession.captureEditContext({}, false);
            const ProjectSettings& settings = documentSession.song().settings;
            std::vector<Note> notes = notesOf(*pattern);
            snapNotesToScale(notes, settings.key, effectiveScaleId(settings),
                             [this](const Note& note, std::size_t index)
                             { return pianoRoll->isNoteSelected(note, index); });
            requirePluginEditsSaved(engine);
            // Keeping a plug-in's change may itself have been an edit.
            if (!documentSession.isCurrent(context))
                throw StaleEdit("The project changed. Select the notes again.");
            replacePatternNotes(std::move(notes));
        });
}

// Commits new notes for the focused pattern as one edit. The pattern's controllers are kept, and
// -1 is passed where the resize commands pass a new length.
void Workspace::replacePatternNotes(std::vector<Note> notes)
{
    const MidiPattern* pattern = pianoRoll->focusedPattern();
    if (pattern == nullptr)
        return;
    const std::string patternId = pattern->id;
    const std::uint64_t revision = pattern->revision;
    edit(
        [&](Song& song)
        {
            const MidiPattern* found = song.findPattern(patternId);
            // The pattern was removed between reading it and editing; this throws instead of
            // editing nothing.
            if (found == nullptr)
                throw std::runtime_error(
                    "The MIDI pattern changed while this edit was being prepared. Try again.");
            replacePatternContent(song, patternId, revision, std::move(notes),
                                  { found->controllers.begin(), found->controllers.end() }, -1);
        });
}

void Workspace::quantizeFocusedPattern()
{
    const MidiPattern* pattern = pianoRoll->focusedPattern();
    if (pattern == nullptr)
        return;
    std::vector<Note> notes = notesOf(*pattern);
    // Quantizes to the current snap grid within the pattern's length.
    quantizeUnlockedNotes(notes, snapTicks, pattern->length);
    replacePatternNotes(std::move(notes));
}

// Switches the editor to the piano roll and scrolls so the given pitch's row is centred. Nothing
// happens for a pitch outside 0–127, for a track that is not kind 0, or when no pattern is
// focused.
void Workspace::showStepRowInPiano(int pitch)
{
    const Track* track = selectedTrack();
    if (!editingAllowed() || pitch < 0 || pitch > 127 || track == nullptr || track->trackKind != 0 ||
        pianoRoll->focusedPattern() == nullptr)
        return;
    // Any half-finished step draft or piano gesture is cancelled before the panel switch.
    channelRack->cancelDraft();
    pianoRoll->cancelGesture();
    setEditorPanel(pianoRollPanel);
    // Sizes are updated before the view height and row height are read for scrolling.
    updateContentSizes();

    const int rowHeight = pianoRoll->rowHeight();
    const int visible = pianoViewport.getViewHeight();
    // Pitch 127 is the top row. With 12-pixel rows, a 240-pixel view and pitch 60, the top is 804
    // + 6 − 120 = 690. For high pitches the result goes negative and is clamped to 0.
    const int top = std::max(0, rowHeight * (127 - pitch) + rowHeight / 2 - visible / 2);
    pianoViewport.setViewPosition(pianoViewport.getViewPositionX(), top);

    editTargetIsTimeline = false;
    // Keyboard focus is taken only when the piano roll is actually on screen.
    if (pianoRoll->isShowing())
        pianoRoll->grabKeyboardFocus();
    // Names the note with sharps, counting middle C as octave 4, so pitch 60 reads "C4".
    statusLine.setText("Piano: " + juce::MidiMessage::getMidiNoteName(pitch, true, true, 4) + " / MIDI " +
                           juce::String(pitch) + ". Draw enters notes in the same pattern used by Steps.",
                       juce::dontSendNotification);
}

// Stops any browser preview first, then loads the preset as one edit. An effect preset is added to
// the selected track's inserts. An instrument preset goes on the selected track if it has kind 0;
// otherwise it goes on a new part.
void Workspace::loadPreset(const std::string& presetId)
{
    browser->stopPreview(true, true);
    const Track* selected = selectedTrack();
    const std::string trackId = selected != nullptr ? selected->id : std::string();
    const int selectedIndex = selectedTrackIndex;
    std::optional<std::size_t> newTrack;
    std::string newClipId;
    edit(
        [&](Song& song)
        {
            const FactoryPreset& preset = factoryPreset(presetId);
            if (!preset.instrument)
            {
                if (trackId.empty())
                    throw std::invalid_argument("Select a track before loading an effect preset.");
                // A non-empty refusal from checkEffectInsert becomes the error message, and the
                // edit is abandoned.
                if (const std::string refusal = checkEffectInsert(song, trackId); !refusal.empty())
                    throw std::invalid_argument(refusal);
                const PluginState insert = builtinPresetPluginState(presetId);
                for (Track& track : song.tracks)
                    if (track.id == trackId)
                        track.effects.push_back(insert);
                return;
            }

            // A negative selected index is treated as 0, then checked against the track count.
            auto target = static_cast<std::size_t>(std::max(selectedIndex, 0));
            if (trackId.empty() || target >= song.tracks.size() || song.tracks[target].trackKind != 0)
            {
                addPart(song, leadHookRole, preset.name);
                target = song.tracks.size() - 1;
                // A new part may come with its first pattern placed already; it is not doubled.
                const auto& clips = song.tracks[target].midiClips;
                if (!clips.empty())
                    newClipId = clips.front().id;
                else
                {
                    const std::string patternId = addPattern(song, preset.name + " 1", newPatternLength);
                    newClipId =
                        placePattern(song, static_cast<std::int32_t>(target), patternId, 0, -1, false).clipId;
                }
                newTrack = target;
            }
            Track& track = song.tracks[target];
            track.name = preset.name;
            // An "808" preset sets the sampler, and any other kind sets the instrument. Either
            // way, the other one is cleared.
            if (preset.kind == "808")
            {
                track.instrument.reset();
                track.sampler = builtin808Preset(presetId);
            }
            else
            {
                track.sampler.reset();
                track.instrument = builtinPresetPluginState(presetId);
            }
        });
    // The new part and its clip are selected only once the edit is committed.
    if (newTrack.has_value() && songHasClip(documentSession.song(), *newTrack, newClipId))
    {
        selectedTrackIndex = static_cast<int>(*newTrack);
        selectedClipId = newClipId;
        refresh();
    }
}

} // namespace quillvane::desktop
