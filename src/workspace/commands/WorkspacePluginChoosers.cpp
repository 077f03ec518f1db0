// The instrument and effect choosers, the effect slots' menu and the plug-in editor windows of
// the Workspace. Every menu keeps copies of what it was built from and the identity of the
// project it was opened for, so a late answer can never land in another project or another slot.

#include "workspace/commands/PluginChoosers.h"
#include "workspace/core/PopupPlacement.h"
#include "workspace/core/Workspace.h"

#include "document/mixer/EffectInsertRule.h"
#include "document/model/RoutingNode.h"
#include "document/model/Song.h"
#include "document/model/Track.h"
#include "document/session/StaleEdit.h"
#include "engine/graph/LimiterInputGain.h"
#include "plugins/BuiltinPluginRegistry.h"
#include "plugins/PluginStateCreation.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <utility>

namespace quillvane::desktop
{
namespace
{

// Searches the song's tracks linearly and returns a pointer into song.tracks, or null when no
// track has that id. The pointer is only good until the track vector is next edited.
const Track* trackWithId(const Song& song, const std::string& trackId)
{
    const auto it = std::find_if(song.tracks.begin(), song.tracks.end(),
                                 [&](const Track& track) { return track.id == trackId; });
    return it != song.tracks.end() ? &*it : nullptr;
}

// True when any effect in the track's chain has this slot id. The answer checks this so that a
// slot removed since the menu opened is ignored.
bool hasEffectSlot(const Track& track, const std::string& slotId)
{
    return std::any_of(track.effects.begin(), track.effects.end(),
                       [&](const PluginState& effect) { return effect.id == slotId; });
}

// An empty refusal means the insert is allowed. Any other text is thrown as std::runtime_error, so
// the enclosing step stops there with that message.
void throwIfRefused(const std::string& refusal)
{
    if (!refusal.empty())
        throw std::runtime_error(refusal);
}

} // namespace

// The instrument menu and its answer both index into this list, so the answer must use the very
// copy the menu was built from.
std::vector<PluginCatalogEntry> Workspace::listedInstruments() const
{
    return instrumentChoices(listBuiltinPlugins(true), pluginCatalog.plugins());
}

std::vector<PluginCatalogEntry> Workspace::listedEffects() const
{
    return effectChoices(listBuiltinPlugins(true), pluginCatalog.plugins());
}

// Only tracks whose trackKind is 0 get this chooser. Other kinds, no selection, or disallowed
// editing return silently.
void Workspace::showInstruments(juce::Component* opener)
{
    const Track* track = selectedTrack();
    if (track == nullptr || track->trackKind != 0 || !editingAllowed())
        return;
    attempt(
        [this, track, opener]
        {
            // The id, slot and project identity are copied now because `track` points into the
            // song, which may change before the menu answers.
            const std::string trackId = track->id;
            const std::string slotId = track->instrument.has_value() ? track->instrument->id : std::string();
            const std::uint64_t identity = documentSession.identity();
            // The shared list keeps the exact entries the menu showed, so an answer maps to the
            // same entry even if the catalog changes meanwhile.
            auto listed = std::make_shared<const std::vector<PluginCatalogEntry>>(listedInstruments());
            juce::PopupMenu menu = instrumentMenu(*listed, !slotId.empty());
            // When headless without dialogs, the menu is built but never shown, so no answer ever
            // arrives.
            if (headless && !showDialogsWhenHeadless)
                return;
            menu.setLookAndFeel(&theme);
            // The SafePointer turns null if the Workspace is destroyed before the menu answers,
            // and the callback then does nothing.
            juce::Component::SafePointer<Workspace> self(this);
            menu.showMenuAsync(popupAt(opener),
                               [self, listed, trackId, slotId, identity](int result)
                               {
                                   if (self != nullptr)
                                       self->chooseInstrument(result, *listed, trackId, slotId, identity);
                               });
        });
}

void Workspace::chooseInstrument(int result, const std::vector<PluginCatalogEntry>& listed,
                                 const std::string& trackId, const std::string& slotId,
                                 std::uint64_t identity)
{
    // A result of 0 means the menu was dismissed. A changed identity means another project is now
    // open, so the old answer is dropped.
    if (result <= 0 || !editingAllowed() || documentSession.identity() != identity)
        return;
    attempt(
        [&]
        {
            const Track* track = trackWithId(documentSession.song(), trackId);
            if (track == nullptr || track->trackKind != 0)
                return;
            // Item 1 opens the current instrument's editor. It does so only if the track still
            // holds the same instrument slot the menu was built for.
            if (result == 1)
            {
                if (!slotId.empty() && track->instrument.has_value() && track->instrument->id == slotId)
                    showOwnerPlugin(trackId, slotId);
                return;
            }
            // Catalog items start at id 2. For example, result 2 picks listed[0] and result 5
            // picks listed[3]; an id past the end is ignored.
            const auto index = static_cast<std::size_t>(result - 2);
            if (index >= listed.size())
                return;
            // The plug-in state is created before the edit, so the song mutation only assigns it.
            const PluginState state = createPluginState(pluginHost, listed[index], true);
            edit(
                [&](Song& song)
                {
                    for (Track& each : song.tracks)
                        if (each.id == trackId)
                        {
                            each.instrument = state;
                            // A new instrument replaces the track's sampler, which is cleared.
                            each.sampler.reset();
                        }
                });
        });
}

// With add set, this goes straight to the effect chooser for the track. Otherwise it shows the
// menu of existing slots.
void Workspace::showEffects(bool add, juce::Component* opener)
{
    const Track* track = selectedTrack();
    if (track == nullptr || !editingAllowed())
        return;
    if (add)
    {
        chooseOwnerEffect(track->id, opener);
        return;
    }
    attempt(
        [this, track, opener]
        {
            const std::string trackId = track->id;
            const std::uint64_t identity = documentSession.identity();
            // The slot menu comes with a parallel list of actions. Item id N maps to actions[N-1].
            PluginSlotMenu slots = pluginSlotMenu(track->effects);
            if (headless && !showDialogsWhenHeadless)
                return;
            slots.menu.setLookAndFeel(&theme);
            juce::Component::SafePointer<Workspace> self(this);
            // The actions are moved into a shared vector so the callback owns them for as long as
            // the menu lives.
            auto actions = std::make_shared<const std::vector<PluginSlotAction>>(std::move(slots.actions));
            slots.menu.showMenuAsync(popupAt(opener),
                                     [self, actions, trackId, identity](int result)
                                     {
                                         if (self != nullptr)
                                             self->actOnEffectSlot(result, *actions, trackId, identity);
                                     });
        });
}

void Workspace::actOnEffectSlot(int result, const std::vector<PluginSlotAction>& actions,
                                const std::string& trackId, std::uint64_t identity)
{
    if (result <= 0 || !editingAllowed() || documentSession.identity() != identity)
        return;
    attempt(
        [&]
        {
            const Track* track = trackWithId(documentSession.song(), trackId);
            const auto index = static_cast<std::size_t>(result - 1);
            // Besides the index range, the slot must still exist on the track now, not only when
            // the menu was built.
            if (track == nullptr || index >= actions.size() || !hasEffectSlot(*track, actions[index].slotId))
                return;
            const PluginSlotAction action = actions[index];
            // Opening the editor changes nothing in the song, so it skips the edit.
            if (action.kind == PluginSlotAction::openEditor)
            {
                showOwnerPlugin(trackId, action.slotId);
                return;
            }
            edit(
                [&](Song& song)
                {
                    for (Track& each : song.tracks)
                    {
                        if (each.id != trackId)
                            continue;
                        const auto slot =
                            std::find_if(each.effects.begin(), each.effects.end(),
                                         [&](const PluginState& e) { return e.id == action.slotId; });
                        if (slot == each.effects.end())
                            continue;
                        // A switchBypass action flips the bypass flag. Every other non-editor
                        // action removes the slot from the chain.
                        if (action.kind == PluginSlotAction::switchBypass)
                            slot->bypassed = !slot->bypassed;
                        else
                            each.effects.erase(slot);
                    }
                });
        });
}

// An empty ownerId means the master chain, as chooseEffect shows. A refused insert throws before
// any menu is built.
void Workspace::chooseOwnerEffect(const std::string& ownerId, juce::Component* anchor)
{
    if (!editingAllowed())
        return;
    attempt(
        [&]
        {
            throwIfRefused(checkEffectInsert(documentSession.song(), ownerId));
            const std::uint64_t identity = documentSession.identity();
            auto listed = std::make_shared<const std::vector<PluginCatalogEntry>>(listedEffects());
            juce::PopupMenu menu = effectMenu(*listed);
            juce::Component::SafePointer<Workspace> self(this);
            // A stored syntheticMenuChoice answers in place of the user. std::exchange empties it
            // so it is used once, and the choice runs later on the message thread, as a real
            // answer would.
            if (syntheticMenuChoice)
            {
                auto choose = std::exchange(syntheticMenuChoice, {});
                // The menu is moved into a shared pointer so the copyable async lambda can hand it
                // to the chooser.
                auto shown = std::make_shared<const juce::PopupMenu>(std::move(menu));
                juce::MessageManager::callAsync(
                    [self, listed, ownerId, identity, choose = std::move(choose), shown]
                    {
                        if (self == nullptr)
                            return;
                        // The Workspace is checked again after choose, since the chooser runs code
                        // of its own before the answer is applied.
                        const int result = choose(*shown);
                        if (self != nullptr)
                            self->chooseEffect(result, *listed, ownerId, identity);
                    });
                return;
            }
            if (headless && !showDialogsWhenHeadless)
                return;
            menu.setLookAndFeel(&theme);
            menu.showMenuAsync(popupAt(anchor),
                               [self, listed, ownerId, identity](int result)
                               {
                                   if (self != nullptr)
                                       self->chooseEffect(result, *listed, ownerId, identity);
                               });
        });
}

void Workspace::chooseEffect(int result, const std::vector<PluginCatalogEntry>& listed,
                             const std::string& ownerId, std::uint64_t identity)
{
    // Effect ids start at 1 with no leading items. For example, result 3 with five entries picks
    // listed[2], while 0 or 6 is ignored.
    if (result < 1 || static_cast<std::size_t>(result) > listed.size() || !editingAllowed() ||
        documentSession.identity() != identity)
        return;
    attempt(
        [&]
        {
            // The insert is checked before creating the state, and again inside the edit against
            // the song actually being changed.
            throwIfRefused(checkEffectInsert(documentSession.song(), ownerId));
            const PluginState state =
                createPluginState(pluginHost, listed[static_cast<std::size_t>(result - 1)], false);
            edit(
                [&](Song& song)
                {
                    throwIfRefused(checkEffectInsert(song, ownerId));
                    if (ownerId.empty())
                    {
                        song.masterEffects.push_back(state);
                        return;
                    }
                    // The owner id is matched against both tracks and routing nodes, and every
                    // match gets a copy of the state.
                    for (Track& track : song.tracks)
                        if (track.id == ownerId)
                            track.effects.push_back(state);
                    for (RoutingNode& node : song.routingNodes)
                        if (node.id == ownerId)
                            node.effects.push_back(state);
                });
        });
}

// Without a selected track this throws instead of returning, so the caller sees the message.
void Workspace::showSelectedTrackPlugin(const std::string& slotId)
{
    const Track* track = selectedTrack();
    if (track == nullptr)
        throw std::runtime_error("Select a track before opening its plug-in.");
    showOwnerPlugin(track->id, slotId);
}

void Workspace::showOwnerPlugin(const std::string& ownerId, const std::string& slotId)
{
    prepareTransport();
    const std::uint64_t identity = documentSession.identity();
    juce::Component::SafePointer<Workspace> self(this);

    // Commits from the editor throw StaleEdit once the Workspace is gone. Otherwise the results of
    // both calls are ignored and the view refreshes anyway.
    auto onCommit = [self, identity, ownerId, slotId](const PluginState& state)
    {
        if (self == nullptr)
            throw StaleEdit("The plug-in's project window has closed.");
        Workspace& workspace = *self;
        (void)commitPluginEditorState(workspace.documentSession, identity, ownerId, state.id, state);
        (void)workspace.updateRecentMidiSourcePlugin(ownerId, slotId, state);
        workspace.refresh();
    };
    auto onAddInputGain = [self, identity, ownerId, slotId]
    {
        if (self != nullptr)
            self->insertLimiterInputGainFor(ownerId, slotId, identity);
    };
    // Saving from the editor is allowed only while the same project is open and no job, track
    // recording, MIDI take or audio recording is running.
    auto canSave = [self, identity]
    {
        return self != nullptr && self->documentSession.identity() == identity && !self->jobRunning.load() &&
               self->trackRecording == nullptr && !self->liveEngine.isMidiTakeActive() &&
               !self->audioRecorder.isRecording();
    };
    // A false return from the engine becomes an error carrying the message below.
    if (!engine.showPluginEditor(ownerId, slotId, std::move(onCommit), std::move(onAddInputGain),
                                 std::move(canSave)))
        throw std::runtime_error("This plug-in is bypassed, missing, or has no active editor.");
}

void Workspace::insertLimiterInputGainFor(const std::string& ownerId, const std::string& limiterSlotId,
                                          std::uint64_t identity)
{
    if (!editingAllowed() || documentSession.identity() != identity)
        return;
    attempt(
        [&]
        {
            std::string gainId;
            edit(
                [&](Song& song)
                {
                    // A vanished owner throws StaleEdit from inside the edit, so no change is
                    // recorded.
                    std::vector<PluginState>* chain = ownerEffects(song, ownerId);
                    if (chain == nullptr)
                        throw StaleEdit("The limiter's channel no longer exists.");
                    gainId = addLimiterInputGain(*chain, limiterSlotId);
                });
            // An empty id means no gain was inserted, and the editor is not reopened.
            if (gainId.empty())
                return;
            // The limiter's editor opens again to show the gain, when the insert is in place.
            const std::vector<PluginState>* chain = ownerEffects(documentSession.song(), ownerId);
            if (chain == nullptr)
                return;
            const auto limiter = std::find_if(chain->begin(), chain->end(),
                                              [&](const PluginState& e) { return e.id == limiterSlotId; });
            // The editor reopens only when the new gain sits directly before the limiter in the
            // chain.
            if (limiter != chain->end() && limiter != chain->begin() && std::prev(limiter)->id == gainId)
                showOwnerPlugin(ownerId, limiterSlotId);
        });
}

} // namespace quillvane::desktop
