// The two edit runners and undo/redo. An edit never changes the open song in place: it edits a
// private copy and hands it to the document session, which refuses it when the document moved
// on meanwhile, validates it and records one undo step; then the engine and the views follow.

#include "workspace/core/Workspace.h"
#include "workspace/recording/SavedPluginChanges.h"

#include "project/serialization/ProjectSerialization.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace quillvane::desktop
{
void Workspace::edit(const std::function<void(Song&)>& fn)
{
    if (!editingAllowed())
        return;
    attempt(
        [&]
        {
            // When the open plug-in editor's changes cannot be saved, the edit is dropped before
            // `fn` runs and resolveUncapturedPluginEdit takes over with "keep editing".
            if (!engine.savePluginEditorChanges())
            {
                resolveUncapturedPluginEdit("keep editing", {});
                return;
            }
            Song copy = documentSession.song();
            // The context is taken before `fn` touches the copy, so commitEdit compares against
            // the document as it was when the edit began. The freeze path passes true here and
            // then reads context.snapshot.
            const EditContext context = documentSession.captureEditContext({}, false);
            // Cleared before `fn` runs, so only a selection requested by this edit can be applied
            // below, never one left over from an earlier edit.
            pendingTrackSelection.reset();
            fn(copy);
            // The selection a track task asked for holds only for a committed song.
            const auto selection = std::exchange(pendingTrackSelection, std::nullopt);
            // The selection and the engine update follow only a commit that returns true.
            // refresh() below runs in both cases, so the views redraw even after a refused edit.
            if (documentSession.commitEdit(std::move(copy), context, {}))
            {
                if (selection.has_value())
                {
                    selectedTrackIndex = selection->trackIndex;
                    if (selection->clearClips)
                    {
                        selectedClipId.clear();
                        selectedClipIds.clear();
                        timelineClipSelection.clear();
                    }
                }
                updateEngine();
            }
            refresh();
        });
}

// `fn` is taken by value and moved into the job's work lambda, because it runs after this call has
// returned.
void Workspace::editOnWorker(const juce::String& title, std::function<void(Song&)> fn)
{
    if (!editingAllowed())
        return;
    attempt(
        [&]
        {
            if (!engine.savePluginEditorChanges())
                throw std::runtime_error("Apply plug-in changes first.");
            // The copy is shared by the two lambdas. `work` changes it on the job thread, and
            // `done` moves it into the session on the message thread.
            auto copy = std::make_shared<Song>(documentSession.song());
            EditContext context = documentSession.captureEditContext({}, false);
            // The playhead is kept as a tick, not as seconds, so after the commit the engine seeks
            // to the same musical position under the edited song's tempo.
            const std::int64_t playheadTick = engineSong().tickAtSeconds(engine.positionSeconds());

            auto work = [this, copy, edit = std::move(fn)]
            {
                // Cancel is checked both before and after the edit, so validation is skipped once
                // a cancel arrives. An exception from the edit or from validation is caught on the
                // job thread, and finishJob then reports it without calling `done`.
                if (jobCancelRequested.load())
                    return;
                edit(*copy);
                if (!jobCancelRequested.load())
                    validateProjectSerialization(*copy);
            };
            auto done = [this, copy, context = std::move(context), playheadTick]
            {
                if (jobCancelRequested.load())
                {
                    statusLine.setText("Edit cancelled. Project unchanged.", juce::dontSendNotification);
                    return;
                }
                // The context was captured on the message thread before the job started, so an
                // edit overtaken by another change is judged against the document it started from.
                documentSession.commitEdit(std::move(*copy), context, {});
                updateEngine();
                if (engine.isLoaded())
                    engine.seek(secondsAtTick(engineSong(), playheadTick));
            };
            // runJob returns without starting anything when a job is already running or the
            // Workspace is closing. In that case this edit is dropped.
            runJob(title, std::move(work), std::move(done));
        });
}

// `redo` chooses the direction. Ctrl+Y and Ctrl+Shift+Z pass true, and Ctrl+Z passes false.
void Workspace::applyHistory(bool redo)
{
    attempt(
        [&]
        {
            // The loop's presence is recorded before the history step. The loop toggle is changed
            // only when the step adds or removes a loop range, not when it merely moves one.
            const bool hadLoop = documentSession.song().loopRange.has_value();
            requireSavedPluginChanges(engine);
            // When there is nothing to undo or redo, the engine and the views are left alone.
            if (!(redo ? documentSession.redo() : documentSession.undo()))
                return;
            const bool hasLoop = documentSession.song().loopRange.has_value();
            if (hasLoop != hadLoop)
            {
                loopEnabled = hasLoop;
                loopToggle.setToggleState(hasLoop, juce::dontSendNotification);
            }
            updateEngine();
            refresh();
        });
}

} // namespace quillvane::desktop
