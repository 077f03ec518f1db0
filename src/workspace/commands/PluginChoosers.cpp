/*
 * Decides which catalog entries the instrument and effect choosers offer, builds the three popup
 * menus whose item ids map back to list positions, finds plug-in slots and effect lists inside a
 * song, and writes a plug-in window's state back as one edit. Each lookup is one template serving
 * both const and mutable songs. The editor commit checks the committed song through the const
 * lookup, then edits a copy through the mutable one. Menu ids start at 1 or 2 because a JUCE popup
 * reports 0 when nothing is picked.
 */
#include "workspace/commands/PluginChoosers.h"

#include "workspace/commands/WorkspaceEditorCommands.h"

#include "document/model/RoutingNode.h"
#include "document/model/Song.h"
#include "document/model/Track.h"
#include "document/session/DocumentSession.h"
#include "document/session/StaleEdit.h"
#include "workspace/panels/SidePanelLayout.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace quillvane::desktop
{
namespace
{

constexpr int instrumentKind = 1;
constexpr int effectKind = 2;

bool isNativeSampler(const PluginCatalogEntry& entry)
{
    return entry.format == "Quillvane" && (entry.identifier == "quillvane.sampler.melodic" ||
                                           entry.identifier == "quillvane.sampler.drumrack");
}

// Each match overwrites `found`, so the last matching slot wins; for the empty owner only the
// master effects are searched, never tracks or routing nodes.
template <typename SongType, typename Slot>
Slot* findSlotIn(SongType& song, const std::string& ownerId, const std::string& slotId)
{
    Slot* found = nullptr;
    const auto scan = [&](auto& effects)
    {
        for (auto& effect : effects)
            if (effect.id == slotId)
                found = &effect;
    };
    if (ownerId.empty())
    {
        scan(song.masterEffects);
        return found;
    }
    // A track and a routing node may both carry the owner id; nodes are scanned afterwards, so a
    // slot found on a node replaces one found on the track.
    for (auto& track : song.tracks)
    {
        if (track.id != ownerId)
            continue;
        if (track.instrument.has_value() && track.instrument->id == slotId)
            found = &*track.instrument;
        scan(track.effects);
    }
    for (auto& node : song.routingNodes)
        if (node.id == ownerId)
            scan(node.effects);
    return found;
}

// Same order as findSlotIn: a routing node with the id wins over a track with it; null when no
// channel has the id.
template <typename SongType, typename List>
List* effectsOf(SongType& song, const std::string& ownerId)
{
    if (ownerId.empty())
        return &song.masterEffects;
    List* found = nullptr;
    for (auto& track : song.tracks)
        if (track.id == ownerId)
            found = &track.effects;
    for (auto& node : song.routingNodes)
        if (node.id == ownerId)
            found = &node.effects;
    return found;
}

// The same plug-in in the same slot: what a window's state must still match to be written back.
bool sameSlot(const PluginState& slot, const PluginState& state)
{
    // No other fields are compared, so a window whose settings changed still matches, while a slot
    // now holding another plug-in does not.
    return slot.id == state.id && slot.format == state.format && slot.identifier == state.identifier &&
           slot.instrument == state.instrument;
}

constexpr const char* slotChanged = "The plug-in slot changed. Its pending settings could not be saved.";

} // namespace

std::vector<PluginCatalogEntry> instrumentChoices(const std::vector<PluginCatalogEntry>& builtins,
                                                  const std::vector<PluginCatalogEntry>& catalog)
{
    std::vector<PluginCatalogEntry> listed;
    const auto consider = [&](const PluginCatalogEntry& entry)
    {
        // Built-in entries pass through the same kind, sampler and usability tests as catalog
        // ones, but skip the catalog's VST3 and ready tests.
        if (entry.kind == instrumentKind && !isNativeSampler(entry) && isUsableCatalogEntry(entry))
            listed.push_back(entry);
    };
    for (const PluginCatalogEntry& entry : builtins)
        consider(entry);
    for (const PluginCatalogEntry& entry : catalog)
        if (entry.format == "VST3" && entry.status == PluginCatalogStatus::ready)
            consider(entry);
    return listed;
}

bool isEffectPickerCandidate(const PluginCatalogEntry& entry)
{
    return entry.kind == effectKind && isUsableCatalogEntry(entry);
}

std::vector<PluginCatalogEntry> effectChoices(const std::vector<PluginCatalogEntry>& builtins,
                                              const std::vector<PluginCatalogEntry>& catalog)
{
    std::vector<PluginCatalogEntry> listed;
    // Both lists meet the same test; unlike the instrument list, the catalog gets no separate
    // format or status filter here.
    for (const auto* list : { &builtins, &catalog })
        for (const PluginCatalogEntry& entry : *list)
            if (isEffectPickerCandidate(entry))
                listed.push_back(entry);
    return listed;
}

juce::PopupMenu instrumentMenu(const std::vector<PluginCatalogEntry>& listed, bool canOpenCurrent)
{
    juce::PopupMenu menu;
    menu.addItem(1, "Open current instrument", canOpenCurrent);
    menu.addSeparator();
    // Entry i of `listed` becomes id i + 2, so a chosen id n stands for listed[n - 2]; id 1 is the
    // current instrument.
    for (std::size_t i = 0; i < listed.size(); ++i)
        menu.addItem(static_cast<int>(i) + 2, toJuceString(listed[i].name));
    return menu;
}

juce::PopupMenu effectMenu(const std::vector<PluginCatalogEntry>& listed)
{
    juce::PopupMenu menu;
    // The placeholder's id -1 lies outside the 1-based range of real entries, and being disabled
    // it cannot be chosen.
    if (listed.empty())
        menu.addItem(-1, "No compatible effects. Use Tools > Scan VST3 plug-ins.", false);
    for (std::size_t i = 0; i < listed.size(); ++i)
        menu.addItem(static_cast<int>(i) + 1, toJuceString(listed[i].name));
    return menu;
}

PluginSlotMenu pluginSlotMenu(const std::vector<PluginState>& effects)
{
    PluginSlotMenu result;
    result.actions.reserve(effects.size() * 3);
    for (const PluginState& effect : effects)
    {
        juce::PopupMenu slot;
        const auto add = [&](int kind, const char* text)
        {
            result.actions.push_back({ effect.id, kind });
            // Ids come from one running count across all submenus, so they are unique in the whole
            // menu; with two effects, the second one's "Remove" is id 6, actions[5].
            slot.addItem(static_cast<int>(result.actions.size()), text);
        };
        add(PluginSlotAction::openEditor, "Open editor");
        add(PluginSlotAction::switchBypass, effect.bypassed ? "Enable" : "Bypass");
        add(PluginSlotAction::remove, "Remove");
        result.menu.addSubMenu(toJuceString(effect.name), slot);
    }
    return result;
}

const PluginState* findPluginSlot(const Song& song, const std::string& ownerId, const std::string& slotId)
{
    return findSlotIn<const Song, const PluginState>(song, ownerId, slotId);
}

PluginState* findPluginSlot(Song& song, const std::string& ownerId, const std::string& slotId)
{
    return findSlotIn<Song, PluginState>(song, ownerId, slotId);
}

std::vector<PluginState>* ownerEffects(Song& song, const std::string& ownerId)
{
    return effectsOf<Song, std::vector<PluginState>>(song, ownerId);
}

const std::vector<PluginState>* ownerEffects(const Song& song, const std::string& ownerId)
{
    return effectsOf<const Song, const std::vector<PluginState>>(song, ownerId);
}

bool commitPluginEditorState(DocumentSession& session, std::uint64_t sessionIdentity,
                             const std::string& ownerId, const std::string& slotId, const PluginState& state)
{
    // Identity is checked first, so a window left open from another project is refused before its
    // slot ids are looked up in this one.
    if (session.identity() != sessionIdentity)
        throw StaleEdit("The plug-in editor belongs to a different project.");
    const PluginState* current = findPluginSlot(session.song(), ownerId, slotId);
    if (current == nullptr || !sameSlot(*current, state))
        throw StaleEdit(slotChanged);
    // Equal state means the window changed nothing, so no undo step is made.
    if (*current == state)
        return false;

    // The copy is searched again so the write goes through a pointer into the song being
    // committed, not into the session's current one.
    Song edited = session.song();
    PluginState* slot = findPluginSlot(edited, ownerId, slotId);
    if (slot == nullptr || !sameSlot(*slot, state))
        throw StaleEdit(slotChanged);
    *slot = state;
    const EditContext context = session.captureEditContext({}, false);
    return session.commitEdit(std::move(edited), context, {});
}

} // namespace quillvane::desktop
