/*
 * Holds rules that depend only on their arguments: which plug-in catalog entries may be offered,
 * the divisor that scales a track-height drag, and which sound editor a pitch opens. It also holds
 * two Workspace members that use them or sit beside them. beginTrackHeightDrag records where a
 * height drag starts, and toggleTimelineLoop flips the loop switch and keeps it matched to what
 * the engine accepts.
 */
#include "workspace/commands/WorkspaceEditorCommands.h"

#include "workspace/core/Workspace.h"
#include "workspace/timeline/LoopRuler.h"
#include "workspace/timeline/Timeline.h"

#include "document/model/Song.h"
#include "document/model/Track.h"
#include "plugins/PluginCatalogEntry.h"
#include "plugins/PluginLoading.h"

#include <algorithm>
#include <cstddef>
#include <limits>

namespace quillvane::desktop
{

bool isUsableCatalogEntry(const PluginCatalogEntry& entry)
{
    // Any entry whose status is not ready is refused, whatever its format.
    if (entry.status != PluginCatalogStatus::ready)
        return false;
    return entry.format == "Quillvane" || (entry.format == "VST3" && outsidePluginsEnabled());
}

int trackHeightDragDivisor(int rowIndex, int scroll, int trackHeight)
{
    // Heights below 2 count as 1, so the division below never divides by zero.
    const int height = trackHeight < 2 ? 1 : trackHeight;
    // Worked in long long so that rowIndex + 1 cannot overflow. For example, row 4 with scroll 100
    // and height 40 gives 5 - 2 = 3.
    const long long rows = static_cast<long long>(rowIndex) + 1 - scroll / height;
    // A row scrolled above the top would give zero or less, and is held at 1.
    return static_cast<int>(std::clamp<long long>(rows, 1, std::numeric_limits<int>::max()));
}

SoundSettingsStep soundSettingsFor(const Song& song, int selectedTrackIndex, int pitch)
{
    // With no valid selection, the default step of kind nothing is returned.
    if (selectedTrackIndex < 0 || static_cast<std::size_t>(selectedTrackIndex) >= song.tracks.size())
        return {};
    int index = selectedTrackIndex;
    if (const std::string& ownerId = song.tracks[static_cast<std::size_t>(index)].sharedKitOwnerID;
        !ownerId.empty())
    {
        const auto owner = std::find_if(song.tracks.begin(), song.tracks.end(),
                                        [&](const Track& track) { return track.id == ownerId; });
        // An owner id that matches no track falls through to the part's own sound.
        if (owner != song.tracks.end())
        {
            index = static_cast<int>(owner - song.tracks.begin());
            // Only an owner instrument that is present and unbypassed returns early. Otherwise
            // `index` stays on the owner, and the checks below use the owner's sampler or
            // instrument.
            if (owner->instrument.has_value() && !owner->instrument->bypassed)
                return { SoundSettingsStep::Kind::instrumentEditor, index, owner->instrument->id, -1 };
        }
    }

    const Track& track = song.tracks[static_cast<std::size_t>(index)];
    if (!track.instrument.has_value() || track.instrument->bypassed)
    {
        if (track.sampler.has_value())
        {
            int pad = -1;
            // A pad is looked up only for sampler type 1. The first pad whose note equals the
            // pitch wins, and -1 stays when none matches.
            if (track.sampler->type == 1)
                for (std::size_t i = 0; i < track.sampler->pads.size() && pad < 0; ++i)
                    if (track.sampler->pads[i].note == pitch)
                        pad = static_cast<int>(i);
            return { SoundSettingsStep::Kind::soundPanel, index, {}, pad };
        }
        // A bypassed instrument with no sampler falls through to its editor below.
        if (!track.instrument.has_value())
            return { SoundSettingsStep::Kind::instrumentChooser, index, {}, -1 };
    }
    // `instrument` is present here: either it was never missing, or it was bypassed on a track
    // without a sampler.
    return { SoundSettingsStep::Kind::instrumentEditor, index, track.instrument->id, -1 };
}

int Workspace::beginTrackHeightDrag(int rowIndex, int pointerY)
{
    // When editing is refused, no drag state is recorded and the current height comes back
    // unchanged.
    if (!editingAllowed())
        return trackHeight;
    const juce::Viewport* listViewport = trackList.getViewport();
    // With no viewport, the scroll counts as 0.
    const int scroll = listViewport != nullptr ? listViewport->getViewPositionY() : 0;
    trackHeightDrag.startHeight = trackHeight;
    trackHeightDrag.startY = pointerY;
    trackHeightDrag.divisor = trackHeightDragDivisor(rowIndex, scroll, trackHeight);
    trackResizing = true;
    return trackHeight;
}

void Workspace::toggleTimelineLoop()
{
    if (!editingAllowed())
        return;
    attempt(
        [this]
        {
            stopTakePreview(true);
            // Sets the flag and the switch together, without notification, so the switch never
            // fires its own handler.
            const auto show = [this](bool enabled)
            {
                loopEnabled = enabled;
                loopToggle.setToggleState(enabled, juce::dontSendNotification);
            };
            show(!loopEnabled);
            // Without a loaded engine, only the switch changes.
            if (engine.isLoaded())
            {
                // The switch shows what the engine does: a refusal puts it back.
                try
                {
                    syncTransport();
                }
                catch (...)
                {
                    // Flips the switch back and rethrows, so attempt still gets the error while
                    // the switch matches the engine.
                    show(!loopEnabled);
                    throw;
                }
            }
            // The ruler's tooltip and both views are redrawn only after the switch has settled.
            loopRuler->updateTooltip();
            loopRuler->repaint();
            timeline->repaint();
        });
}

} // namespace quillvane::desktop
