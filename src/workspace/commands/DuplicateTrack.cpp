// Duplicate Track. Open plug-in windows are saved first so the copy carries what the user hears;
// that save may itself change the document, so the command goes on only when nothing but plug-in
// states changed and the same track is still selected.

#include "workspace/commands/DuplicateTrack.h"

#include "workspace/core/Workspace.h"
#include "workspace/dock/DockPanel.h"
#include "workspace/panels/audio/AudioEditor.h"
#include "workspace/panels/sound/SoundEditor.h"
#include "workspace/recording/SavedPluginChanges.h"
#include "workspace/timeline/Timeline.h"
#include "workspace/timeline/TrackRow.h"

#include "document/edits/TrackDuplication.h"
#include "engine/graph/LimiterInputGain.h"
#include "shell/TextEntry.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quillvane::desktop
{
namespace
{

// Where both lists have the same length, each state text of `into` becomes that of `from`.
void takeStateTexts(std::vector<PluginState>& into, const std::vector<PluginState>& from)
{
    if (into.size() != from.size())
        return;
    for (std::size_t i = 0; i < into.size(); ++i)
        into[i].state = from[i].state;
}

} // namespace

bool sameSongIgnoringPluginStates(const Song& kept, const Song& current)
{
    Song copy = kept;
    if (copy.tracks.size() == current.tracks.size())
        for (std::size_t i = 0; i < copy.tracks.size(); ++i)
        {
            Track& track = copy.tracks[i];
            const Track& now = current.tracks[i];
            if (track.instrument.has_value() && now.instrument.has_value())
                track.instrument->state = now.instrument->state;
            takeStateTexts(track.effects, now.effects);
            track.revision = now.revision;
        }
    takeStateTexts(copy.masterEffects, current.masterEffects);
    copy.masterRevision = current.masterRevision;
    if (copy.routingNodes.size() == current.routingNodes.size())
        for (std::size_t i = 0; i < copy.routingNodes.size(); ++i)
            takeStateTexts(copy.routingNodes[i].effects, current.routingNodes[i].effects);
    return copy == current;
}

void Workspace::duplicateFocusedTrack()
{
    if (selectedTrack() == nullptr || !editingAllowed())
        return;
    attempt([this] { duplicateFocusedTrackNow(); });
}

void Workspace::duplicateFocusedTrackNow()
{
    const Track* selected = selectedTrack();
    documentSession.song().requireDuplicableTrack(selected != nullptr ? selected->id : std::string());
    if (!canDuplicateFocusedTrack())
        throw std::runtime_error("Finish or cancel the active edit or dialog before duplicating this track.");

    const Song kept = documentSession.song();
    const std::string keptId = selected->id;
    const auto identity = documentSession.identity();
    const auto shownIdentity = shownSessionIdentity;

    requireSavedPluginChanges(engine);

    const Track* stillSelected = selectedTrack();
    if (documentSession.identity() != identity || shownSessionIdentity != shownIdentity ||
        stillSelected == nullptr || stillSelected->id != keptId ||
        !sameSongIgnoringPluginStates(kept, documentSession.song()) || !canDuplicateFocusedTrack())
        throw StaleEdit("The project or track selection changed while capturing plug-in settings. Try "
                        "Duplicate Track again.");

    Song copy = documentSession.song();
    const std::string newId = duplicateTrack(copy, keptId);
    const Track* source = copy.findTrack(keptId);
    Track* added = copy.findTrack(newId);
    if (source != nullptr && added != nullptr)
        relinkLimiterInputGains(source->effects, added->effects);

    const EditContext context = documentSession.captureEditContext({}, false);
    documentSession.commitEdit(std::move(copy), context, {});

    const auto& tracks = documentSession.song().tracks;
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].id == newId)
            selectedTrackIndex = static_cast<int>(i);
    selectedClipId.clear();
    selectedClipIds.clear();
    // The views of the previous track selection go as they do for another project.
    ++shownSessionIdentity;

    updateEngine();
    refresh();
}

// Until the editors and panels arrive most of them can hold no gesture, draft or text entry; the
// checks below are those this build can answer.
bool Workspace::canDuplicateFocusedTrack() const
{
    const Track* track = selectedTrack();
    if (!editingAllowed() || fileChooserOpen || track == nullptr ||
        juce::Component::getCurrentlyModalComponent(0) != nullptr)
        return false;
    if (timeline->isDragInProgress() || mixGestureContext.has_value() || isTextEntryActive(*this) ||
        audioEditor->hasPendingChanges() || soundEditor->hasPendingChanges())
        return false;
    // A floating panel lives in a window of its own, outside the Workspace's tree.
    for (const auto& panel : dockPanels)
        if (panel != nullptr && isTextEntryActive(*panel))
            return false;
    if (auto* focused = juce::Component::getCurrentlyFocusedComponent();
        focused != nullptr && dynamic_cast<juce::TextEditor*>(focused) != nullptr && isParentOf(focused))
        return false;
    const auto rowWithDraft = [](const juce::Component& c)
    {
        const auto* row = dynamic_cast<const TrackRow*>(&c);
        return row != nullptr && row->hasDraft();
    };
    if (anyInComponentTree(trackList, rowWithDraft))
        return false;
    try
    {
        documentSession.song().requireDuplicableTrack(track->id);
    }
    catch (const std::exception&)
    {
        return false;
    }
    return true;
}

} // namespace quillvane::desktop
