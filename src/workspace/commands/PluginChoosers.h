#pragma once

#include "document/model/PluginState.h"
#include "plugins/PluginCatalogEntry.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quillvane
{
class DocumentSession;
struct Song;
} // namespace quillvane

namespace quillvane::desktop
{

// The rules behind the instrument and effect choosers and the plug-in windows, kept free of the
// Workspace: which catalog entries each chooser offers, the three menus, where a slot lives in a
// song and how a window's state goes back into the document. The menus are built from copies of
// the lists, and the choice is read against the same copies.

// The instruments offered: the built-in entries first, then the catalog's ready VST3 entries in
// catalog order, keeping only usable instruments other than the two native samplers (which
// the Sound panel loads). Nothing is sorted.
[[nodiscard]] std::vector<PluginCatalogEntry>
instrumentChoices(const std::vector<PluginCatalogEntry>& builtins,
                  const std::vector<PluginCatalogEntry>& catalog);

// Whether the effect picker offers an entry: a ready effect (kind 2) in the application's own
// format, or a ready VST3 effect while outside plug-ins are enabled.
[[nodiscard]] bool isEffectPickerCandidate(const PluginCatalogEntry& entry);

// The effects offered: the built-in entries first, then every catalog entry that
// isEffectPickerCandidate accepts, in that order.
[[nodiscard]] std::vector<PluginCatalogEntry> effectChoices(const std::vector<PluginCatalogEntry>& builtins,
                                                            const std::vector<PluginCatalogEntry>& catalog);

// Item 1 "Open current instrument" (enabled when `canOpenCurrent`), a separator, then the listed
// instruments as ids 2, 3, ...
[[nodiscard]] juce::PopupMenu instrumentMenu(const std::vector<PluginCatalogEntry>& listed,
                                             bool canOpenCurrent);

// The listed effects as ids 1, 2, ...; with none, one disabled item that says how to get some.
[[nodiscard]] juce::PopupMenu effectMenu(const std::vector<PluginCatalogEntry>& listed);

// What an item of the slot menu does to its slot.
struct PluginSlotAction
{
    enum Kind
    {
        openEditor = 1,
        switchBypass = 2,
        remove = 3,
    };

    std::string slotId;
    int kind = openEditor;

    bool operator==(const PluginSlotAction&) const = default;
};

// One submenu per effect slot, titled with its name: "Open editor", "Enable" or "Bypass", and
// "Remove". Item id n stands for actions[n - 1].
struct PluginSlotMenu
{
    juce::PopupMenu menu;
    std::vector<PluginSlotAction> actions;
};
[[nodiscard]] PluginSlotMenu pluginSlotMenu(const std::vector<PluginState>& effects);

// The slot with this id in a channel's plug-ins: for the empty owner the master effects; for a
// track with the owner id its instrument and then its effects; for a bus or return with the id
// its effects. When several match, the last in that order is taken. Null when none does.
[[nodiscard]] const PluginState* findPluginSlot(const Song& song, const std::string& ownerId,
                                                const std::string& slotId);
[[nodiscard]] PluginState* findPluginSlot(Song& song, const std::string& ownerId, const std::string& slotId);

// The effect list of a channel (the last track, else bus or return, with the id; the master for
// the empty id), or null.
[[nodiscard]] std::vector<PluginState>* ownerEffects(Song& song, const std::string& ownerId);
[[nodiscard]] const std::vector<PluginState>* ownerEffects(const Song& song, const std::string& ownerId);

// Writes a plug-in window's state into its slot as one undo step. Refuses with StaleEdit when
// another project is open than the window was opened for, or when the slot is gone or now holds
// another plug-in; false, with nothing committed, when the slot already holds exactly `state`.
bool commitPluginEditorState(DocumentSession& session, std::uint64_t sessionIdentity,
                             const std::string& ownerId, const std::string& slotId, const PluginState& state);

} // namespace quillvane::desktop
