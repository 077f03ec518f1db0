// The clip commands of the timeline: copy, cut, paste at the playhead, duplicate, delete and
// join the selected clips of one track. Copy works at once; everything that changes the song
// runs through runClipEdit, which edits a private copy on the job thread and commits it on the
// message thread as one undo step, so a refusal or a cancellation leaves the song, the selection
// and the clipboard as they were.

#include "workspace/core/Workspace.h"

#include "workspace/commands/TimelineTools.h"
#include "workspace/timeline/ClipClipboard.h"

#include "audio/clips/AudioClipConsolidation.h"
#include "audio/tempo/TempoFollowCurrency.h"
#include "audio/tempo/TempoFollowRender.h"
#include "document/patterns/PatternEdits.h"
#include "project/serialization/ProjectSerialization.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quillvane::desktop
{
namespace
{

// Thrown by both the worker and the completion step, so a cancel at any point gives the same
// message and commits nothing.
constexpr const char* clipEditCancelled = "Clip edit cancelled. The project was not changed.";

// A prefix no earlier paste or duplicate used: 32 lowercase hexadecimal digits of a random UUID.
std::string newIdPrefix(const char* command)
{
    // Made once when a command is set up, so every clip of one paste or duplicate shares the same
    // prefix.
    return std::string(command) + juce::Uuid().toString().toLowerCase().toStdString();
}

} // namespace

bool Workspace::hasClipboardClips() const
{
    // A null clipboard and an empty one both mean there is nothing to paste.
    return clipClipboard != nullptr && !clipClipboard->empty();
}

void Workspace::copySelectedClips(bool cut)
{
    if (!editingAllowed() || selectedTrack() == nullptr || !requireSingleTrackClipSelection())
        return;
    const auto ids = selectedTrackClipIds();
    if (ids.empty())
        return;
    attempt(
        [&]
        {
            // Built from the song before any edit, so a cut's clipboard holds the clips as they
            // were before they were deleted.
            auto clipboard = std::make_shared<const ClipClipboard>(buildClipClipboard(
                documentSession.song(), selectedTrackIndex, ids, documentSession.identity()));
            if (!cut)
            {
                // A copy replaces the clipboard at once; a cut hands it to runClipEdit, which
                // installs it only once the deletion commits, so a refused cut keeps the old
                // clipboard.
                clipClipboard = std::move(clipboard);
                statusLine.setText(juce::String(static_cast<int>(ids.size())) +
                                       " clip(s) copied. Select a matching track and paste at the playhead.",
                                   juce::dontSendNotification);
                return;
            }
            runClipEdit(
                "Cutting clips",
                [index = selectedTrackIndex, ids](Song& song)
                {
                    deleteTrackClips(song, index, ids);
                    // No ids are returned, so no clip is selected after the cut.
                    return std::vector<std::string> {};
                },
                std::move(clipboard));
        });
}

void Workspace::pasteClipsAtPlayhead()
{
    if (!editingAllowed() || selectedTrack() == nullptr || !hasClipboardClips())
        return;
    attempt(
        [&]
        {
            // While a pattern plays, the engine's position is the pattern's own; the song position
            // is the one remembered when it started.
            const double seconds = patternPlayback ? savedSongPosition : engine.positionSeconds();
            // The song tick is snapped to the grid size in snapTicks, so the paste starts on a
            // grid point rather than at the exact playhead.
            const std::int64_t tick =
                snapToGrid(static_cast<double>(documentSession.song().tickAtSeconds(seconds)), snapTicks);
            runClipEdit(
                "Pasting clips",
                [clipboard = clipClipboard, index = selectedTrackIndex, tick,
                 identity = documentSession.identity(), prefix = newIdPrefix("paste-")](Song& song)
                { return pasteClipClipboard(song, *clipboard, index, tick, identity, prefix); },
                nullptr);
        });
}

void Workspace::duplicateSelectedClips()
{
    if (!editingAllowed() || selectedTrack() == nullptr || !requireSingleTrackClipSelection())
        return;
    const auto ids = selectedTrackClipIds();
    if (ids.empty())
        return;
    attempt(
        [&]
        {
            const std::uint64_t identity = documentSession.identity();
            auto copies = std::make_shared<const ClipClipboard>(
                buildClipClipboard(documentSession.song(), selectedTrackIndex, ids, identity));
            // The copies land just after the selection: a selection starting at tick 960 and 480
            // long is duplicated at tick 1440.
            const std::int64_t tick = copies->start + copies->length;
            runClipEdit(
                "Duplicating clips",
                [copies, index = selectedTrackIndex, tick, identity, prefix = newIdPrefix("duplicate-")](
                    Song& song) { return pasteClipClipboard(song, *copies, index, tick, identity, prefix); },
                nullptr);
        });
}

void Workspace::deleteSelectedClips()
{
    if (!editingAllowed() || selectedTrack() == nullptr || !requireSingleTrackClipSelection())
        return;
    const auto ids = selectedTrackClipIds();
    if (ids.empty())
        return;
    // No attempt wrapper is needed here, as runClipEdit wraps its own setup in attempt.
    runClipEdit(
        "Deleting clips",
        [index = selectedTrackIndex, ids](Song& song)
        {
            deleteTrackClips(song, index, ids);
            return std::vector<std::string> {};
        },
        nullptr);
}

void Workspace::joinSelectedClips()
{
    if (!editingAllowed() || selectedTrack() == nullptr || !requireSingleTrackClipSelection())
        return;
    const auto ids = selectedTrackClipIds();
    if (ids.empty())
        return;
    // One clip gets a hint instead of a job.
    if (ids.size() < 2)
    {
        statusLine.setText("Shift-click at least two clips on one track, then choose Join selected clips.",
                           juce::dontSendNotification);
        return;
    }
    const Track& track = *selectedTrack();
    // Track kind 1 takes the consolidation path, and the id it returns becomes the new selection.
    if (track.trackKind == 1)
    {
        runClipEdit(
            "Joining clips",
            [index = selectedTrackIndex, ids](Song& song)
            { return std::vector<std::string> { consolidateAudioClips(song, index, ids) }; },
            nullptr);
        return;
    }
    // Other track kinds join through clip references made from the track id, and the joined clip's
    // id becomes the selection.
    std::vector<ClipRef> refs;
    refs.reserve(ids.size());
    for (const auto& id : ids)
        refs.push_back({ track.id, id });
    runClipEdit(
        "Joining clips",
        [refs = std::move(refs)](Song& song)
        { return std::vector<std::string> { joinMidiClips(song, refs).clipId }; },
        nullptr);
}

void Workspace::runClipEdit(const juce::String& title, std::function<std::vector<std::string>(Song&)> edit,
                            std::shared_ptr<const ClipClipboard> clipboard)
{
    // Checked again, so the method refuses on its own when a caller reaches it directly.
    if (!editingAllowed() || selectedTrack() == nullptr)
        return;
    attempt(
        [&]
        {
            // Pending plug-in editor changes are saved first; if that fails, the edit is refused
            // before any copy is made.
            if (!engine.savePluginEditorChanges())
                throw std::runtime_error("Apply or close the plug-in editor before editing clips.");
            // copy and ids are shared pointers, so work and done, which run at different times,
            // see the same objects.
            auto copy = std::make_shared<Song>(documentSession.song());
            auto ids = std::make_shared<std::vector<std::string>>();
            // The edit context and the track id are taken now, on the message thread, before the
            // job starts.
            EditContext context = documentSession.captureEditContext({}, false);
            std::string trackId = selectedTrack()->id;

            // The hook is captured by value, so a later change to clipEditWorkHook does not reach
            // a job that is already set up.
            auto work = [this, copy, ids, edit = std::move(edit), hook = clipEditWorkHook]
            {
                const auto cancelled = [this] { return jobCancelRequested.load(); };
                if (hook)
                    hook();
                if (cancelled())
                    throw std::runtime_error(clipEditCancelled);
                *ids = edit(*copy);
                // Tempo-following audio clips are refreshed only when the edit left them needing
                // it; the refresh also gets the cancel check.
                if (tempoAudioClipsNeedRefresh(*copy))
                    refreshTempoAudioClips(*copy, cancelled);
                if (cancelled())
                    throw std::runtime_error(clipEditCancelled);
                // Runs on the copy in the worker, before anything is committed.
                validateProjectSerialization(*copy);
            };
            auto done = [this, copy, ids, context = std::move(context), clipboard = std::move(clipboard),
                         trackId = std::move(trackId)]
            {
                // A cancel that arrives after the work finished still throws the result away here.
                if (jobCancelRequested.load())
                    throw std::runtime_error(clipEditCancelled);
                // The context is the one captured before the job, not one taken now.
                documentSession.commitEdit(std::move(*copy), context, {});
                if (clipboard != nullptr)
                    clipClipboard = clipboard;
                // The track is found again by id because the edit may have moved it; if it is
                // gone, the index stays as it was.
                const auto& tracks = documentSession.song().tracks;
                for (std::size_t i = 0; i < tracks.size(); ++i)
                    if (tracks[i].id == trackId)
                        selectedTrackIndex = static_cast<int>(i);
                // The old selection is replaced by the ids the edit returned; an empty list, as
                // after a delete or a cut, leaves no clip selected.
                timelineClipSelection.clear();
                selectedClipIds = *ids;
                selectedClipId = ids->empty() ? std::string() : ids->front();
                // The engine is updated last, once the song and the selection are settled.
                updateEngine();
            };
            runJob(title, std::move(work), std::move(done));
        });
}

} // namespace quillvane::desktop
