#pragma once

#include <string>

namespace quillvane
{
struct PluginCatalogEntry;
struct Song;
} // namespace quillvane

namespace quillvane::desktop
{

// Small rules of the Workspace commands that sit beside the editors, kept free of the Workspace
// so that they can be checked on their own (commands/WorkspaceEditorCommands.cpp).

// Whether a catalog entry may be offered in the plug-in choosers: scanned and ready, and either
// built in ("Quillvane") or a "VST3" module while outside plug-ins are enabled for this run (a
// safe start turns them off).
[[nodiscard]] bool isUsableCatalogEntry(const PluginCatalogEntry& entry);

// How many track rows lie between the top of the visible track list and the dragged row's lower
// edge, counting that row: the dragged edge moves by that many height steps per step of the
// pointer. `scroll` is the list's vertical scroll in pixels; a height below 2 counts as 1. At
// least 1.
[[nodiscard]] int trackHeightDragDivisor(int rowIndex, int scroll, int trackHeight);

// What "sound settings" of a pitch opens for the selected track.
struct SoundSettingsStep
{
    enum class Kind
    {
        nothing,           // no selected track
        instrumentEditor,  // the instrument of `trackIndex` (slot `slotId`)
        soundPanel,        // the Sound panel for `trackIndex`, on pad `padIndex` of a Drum Rack
        instrumentChooser, // `trackIndex` has no instrument and no sampler
    };

    Kind kind = Kind::nothing;
    int trackIndex = -1;
    std::string slotId;
    int padIndex = -1; // the Drum Rack pad whose note is the pitch; -1 for none

    bool operator==(const SoundSettingsStep&) const = default;
};

// A drum part that plays another track's kit opens the kit owner's sound: its instrument when
// one plays unbypassed, else the owner's own sound as below (the owner becomes the selected
// track); a part whose owner is gone opens its own. A track without an instrument, or whose
// instrument is bypassed, opens its sampler in the Sound panel (with the pad of the pitch on a
// Drum Rack); without a sampler either, a track with no instrument opens the instrument chooser.
// Otherwise the instrument's editor opens, which reports a bypassed or missing plug-in itself.
[[nodiscard]] SoundSettingsStep soundSettingsFor(const Song& song, int selectedTrackIndex, int pitch);

} // namespace quillvane::desktop
