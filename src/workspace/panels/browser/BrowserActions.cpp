// What the Browser does with a sound: a new instrument track with its four-bar clip (from a kind
// or a factory preset), a sample drum kit, the audition request, and the sound's context menu.

#include "workspace/panels/browser/BrowserActions.h"

#include "workspace/panels/browser/Browser.h"
#include "workspace/panels/sound/SoundEditor.h"
#include "workspace/steps/ChannelRack.h"

#include "document/edits/ClipEdits.h"
#include "document/edits/PartEdits.h"
#include "document/model/ClipRef.h"
#include "document/model/FactoryPreset.h"
#include "document/model/Song.h"
#include "document/patterns/PatternEdits.h"
#include "instruments/BuiltinSoundStates.h"
#include "instruments/FactoryPresets.h"
#include "instruments/FactorySoundStates.h"
#include "instruments/StarterSamplers.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace quillvane::desktop
{

// When both edits are pending, only the sampler message is shown. Either one refuses the add.
bool instrumentAddAllowed(bool samplerDraftPending, bool stepsEditPending, juce::Label& status)
{
    if (samplerDraftPending)
        status.setText("Apply or revert the sampler settings before adding an instrument.",
                       juce::dontSendNotification);
    else if (stepsEditPending)
        status.setText("Finish the current Steps edit before adding an instrument.",
                       juce::dontSendNotification);
    return !samplerDraftPending && !stepsEditPending;
}

// Gives the track a clip from tick 0 on a four-bar pattern, either by creating both or by fitting
// the track's first existing clip and its pattern.
std::string ensureStarterClip(Song& song, std::size_t trackIndex, const std::string& name)
{
    const std::int64_t four = song.tickAtBar(4);
    // A song shorter than four bars gets a clip cut to the arrangement's end, while its pattern
    // still keeps the full four bars.
    const std::int64_t length = std::min(arrangementEndTick(song), four);
    const auto index = static_cast<std::int32_t>(trackIndex);
    if (song.tracks.at(trackIndex).midiClips.empty())
    {
        // A track without clips gets its phrases emptied and a new pattern named after it with "
        // 1", placed at tick 0.
        song.tracks[trackIndex].phrases = {};
        const std::string patternId = addPattern(song, name + " 1", four);
        return placePattern(song, index, patternId, 0, length, false).clipId;
    }
    // Otherwise the first clip is reused; a copy is taken because the edits below change the
    // song's track list.
    const MidiClip clip = song.tracks[trackIndex].midiClips.front();
    const MidiPattern* pattern = song.findPattern(clip.patternId);
    if (pattern == nullptr)
        throw std::runtime_error("The new instrument's pattern is missing.");
    if (pattern->length != four)
    {
        // The pattern keeps its notes and controllers and only its length changes; the copy keeps
        // them readable while the song's pattern is replaced.
        const MidiPattern copy = *pattern;
        replacePatternContent(
            song, copy.id, copy.revision, std::vector<Note>(copy.notes.begin(), copy.notes.end()),
            std::vector<ControllerEvent>(copy.controllers.begin(), copy.controllers.end()), four);
    }
    // The clip is trimmed only when it does not already start at 0 with the expected length.
    if (clip.start != 0 || clip.length != length)
        trimMidiClip(song, ClipRef { song.tracks[trackIndex].id, clip.id }, 0, length);
    return clip.id;
}

// Besides the drum synth kind, two preset ids count as drums.
bool isDrumPreset(const FactoryPreset& preset)
{
    return preset.kind == "drumsynth" || preset.id == "aisynth-1" || preset.id == "aisynth-2";
}

bool isBassPreset(const FactoryPreset& preset)
{
    return preset.kind == "808" || preset.id == "aisynth-3" || preset.id == "aisynth-4" ||
           preset.id == "aisynth-5" || preset.id == "aisynth-6";
}

// Drum kinds share role 0. Any kind not named here, "polysynth" among them, takes role 5.
std::int32_t instrumentRole(const std::string& kind)
{
    if (kind == "drumsynth" || kind == "samplerdrums")
        return 0;
    if (kind == "808")
        return 3;
    if (kind == "fmkeys")
        return 4;
    return 5;
}

// ---- The Browser's actions

bool Workspace::Browser::mayAddInstrument()
{
    return instrumentAddAllowed(workspace.soundEditor->hasPendingChanges(),
                                workspace.channelRack->editInProgress(), workspace.statusLine);
}

// The build runs inside workspace.edit. An empty clip id means no new clip to select, for instance
// when the edit did not run the build.
void Workspace::Browser::addTrack(const std::function<std::pair<std::string, std::string>(Song&)>& build)
{
    std::pair<std::string, std::string> added;
    workspace.edit([&](Song& song) { added = build(song); });
    if (added.second.empty())
        return;
    const auto& tracks = workspace.documentSession.song().tracks;
    // The new track is found by id to get the index that selectTimelineClip needs.
    const auto found = std::find_if(tracks.begin(), tracks.end(),
                                    [&](const Track& track) { return track.id == added.first; });
    if (found != tracks.end())
        workspace.selectTimelineClip(static_cast<int>(found - tracks.begin()), added.second, false);
}

void Workspace::Browser::add(const std::string& kind, const std::string& name)
{
    if (!workspace.editingAllowed() || !mayAddInstrument())
        return;
    // Any preview ends before the song changes.
    stopPreview(true);
    addTrack(
        [&](Song& song)
        {
            addPart(song, instrumentRole(kind), name);
            Track& track = song.tracks.back();
            // The 808 and sampler drums use starter samplers, and every other kind uses a built-in
            // instrument state.
            if (kind == "808")
                track.sampler = starter808Sampler();
            else if (kind == "samplerdrums")
                track.sampler = starterDrumKit();
            else
                track.instrument = makeBuiltinInstrumentState(kind, {});
            // Drum kinds play on MIDI channel 9.
            if (kind == "drumsynth" || kind == "samplerdrums")
                track.midiChannel = 9;
            const std::string trackId = track.id;
            return std::make_pair(trackId, ensureStarterClip(song, song.tracks.size() - 1, name));
        });
}

void Workspace::Browser::addPresetTrack(const std::string& presetId)
{
    if (!workspace.editingAllowed() || !mayAddInstrument())
        return;
    stopPreview(true);
    addTrack(
        [&](Song& song)
        {
            const FactoryPreset& preset = factoryPreset(presetId);
            // The throw happens inside the edit, so an effect preset adds no track.
            if (!preset.instrument)
                throw std::invalid_argument("Choose an instrument preset for a new MIDI track.");
            // Same role table as instrumentRole, with the preset's id able to make it a drum or a
            // bass.
            const std::int32_t role =
                isDrumPreset(preset) ? 0 : (isBassPreset(preset) ? 3 : (preset.kind == "fmkeys" ? 4 : 5));
            addPart(song, role, preset.name);
            Track& track = song.tracks.back();
            if (preset.kind == "808")
                track.sampler = builtin808Preset(presetId);
            else
                track.instrument = builtinPresetPluginState(presetId);
            if (isDrumPreset(preset))
                track.midiChannel = 9;
            const std::string trackId = track.id;
            return std::make_pair(trackId, ensureStarterClip(song, song.tracks.size() - 1, preset.name));
        });
}

void Workspace::Browser::addSampleDrumKit()
{
    // add() returns nothing, so success is judged by exactly one more track and a selected track
    // whose sampler has type 1.
    const std::size_t before = workspace.documentSession.song().tracks.size();
    add("samplerdrums", "Sample drum kit");
    const Track* selected = workspace.selectedTrack();
    if (workspace.documentSession.song().tracks.size() != before + 1 || selected == nullptr ||
        !selected->sampler.has_value() || selected->sampler->type != 1)
        return;
    // Then Steps opens with a hint on how to replace a pad.
    workspace.setEditorPanel(5);
    workspace.setStatusText(
        "Sample drum kit added. Drop one audio file onto a Steps row to replace that pad at "
        "its original pitch and speed. Undo restores the previous sound.");
}

Workspace::PreparedMenu Workspace::Browser::prepareSoundMenu(const std::string& presetId)
{
    const FactoryPreset& preset = factoryPreset(presetId);
    const Track* track = workspace.selectedTrack();
    const std::string trackId = track != nullptr ? track->id : std::string();
    const juce::String trackName =
        track != nullptr ? juce::String::fromUTF8(track->name.c_str()) : juce::String();
    const bool midiTrack = track != nullptr && track->trackKind == 0;
    const bool allowed = workspace.editingAllowed();

    PreparedMenu prepared;
    prepared.menu.addSectionHeader(juce::String::fromUTF8(preset.name.c_str()));
    // Menu ids: 1 previews or stops, 2 loads, 3 adds on a new MIDI track, 4 toggles the favourite.
    prepared.menu.addItem(1, previewTarget() == presetId ? "Stop preview" : "Preview sound", allowed);
    const juce::String load = !preset.instrument
                                  ? "Add effect to " + trackName
                                  : (midiTrack ? "Load into " + trackName : "Load on a new MIDI track");
    // An instrument can always go on a new track, but an effect needs a selected track.
    prepared.menu.addItem(2, load, allowed && (preset.instrument || track != nullptr));
    if (preset.instrument && midiTrack)
        prepared.menu.addItem(3, "Add on a new MIDI track", allowed);
    // The favourite item stays enabled even while editing is not allowed.
    prepared.menu.addItem(4, favourites.count(presetId) != 0 ? "Remove from favorites" : "Add to favorites");

    // The answer captures the Browser through a SafePointer, plus the edit context and the
    // selected track as they were when the menu was built, because it runs after the menu closes.
    prepared.answer = [self = juce::Component::SafePointer<Browser>(this), presetId,
                       context = workspace.documentSession.captureEditContext({}, false), trackId](int chosen)
    {
        // The Browser is gone, or the menu was dismissed with no choice.
        if (self == nullptr || chosen == 0)
            return;
        Browser& browser = *self;
        // Favourites are answered before the editing and document checks, so they work in any
        // state.
        if (chosen == 4)
        {
            browser.toggleFavorite(presetId);
            return;
        }
        Workspace& owner = browser.workspace;
        // A choice made against another document or edit state is dropped.
        if (!owner.editingAllowed() || !owner.documentSession.isCurrent(context))
            return;
        if (chosen == 1)
            browser.toggleAudition(presetId);
        else if (chosen == 2)
        {
            const Track* now = owner.selectedTrack();
            // If the selected track changed while the menu was open, Load does nothing rather than
            // load onto a different track.
            if ((now != nullptr ? now->id : std::string()) != trackId)
                return;
            browser.stopPreview(true);
            owner.loadPreset(presetId);
        }
        else if (chosen == 3)
            browser.addPresetTrack(presetId);
    };
    return prepared;
}

void Workspace::Browser::showSoundMenu(const std::string& presetId)
{
    workspace.attempt(
        [&]
        {
            // The menu is built even on a headless Workspace, which then shows nothing.
            PreparedMenu prepared = prepareSoundMenu(presetId);
            if (workspace.headless && !workspace.showDialogsWhenHeadless)
                return;
            prepared.menu.setLookAndFeel(&workspace.theme);
            // At the pointer when it is over the list (the row that was right-clicked), else
            // under the list.
            auto options = juce::PopupMenu::Options().withTargetComponent(&list);
            const juce::Point<int> pointer = juce::Desktop::getMousePosition();
            // Over the list, the menu opens at a one-pixel area under the pointer; otherwise it
            // stays targeted at the list.
            if (list.getScreenBounds().contains(pointer))
                options = options.withTargetScreenArea({ pointer.x, pointer.y, 1, 1 });
            prepared.menu.showMenuAsync(options, std::move(prepared.answer));
        });
}

} // namespace quillvane::desktop
