// The end of a lone MIDI take: the captured events are kept in the song as one Undo step, or,
// when that is refused, held in this window until the user retries or saves them as a recovery
// project of their own. No take is lost: every refusal says where it is kept, and the recovery
// project is written and checked on the job, so the message thread never waits on the disk.

#include "workspace/core/Workspace.h"

#include "workspace/recording/PathDisplayText.h"

#include "document/model/Song.h"
#include "persistence/ProjectFileVersion.h"
#include "project/packages/ProjectPackageWriter.h"
#include "recording/recovery/MidiRecoveryProject.h"
#include "shell/PathText.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace quillvane::desktop
{
namespace
{

// Added after the error text whenever a refused take is held, so every refusal message ends with
// both ways out: a recovery save, or a retry through Stop.
constexpr const char* retainedText =
    "Your MIDI take is retained in this window. Save a separate recovery project, or resolve the error "
    "and press Stop to retry. Recovery uses the instrument settings captured when recording began.";
// The job's completion shows this text, and the cancel check throws it, so a cancelled save and
// the status line use the same words.
constexpr const char* recoveryCancelledText =
    "Recovery save cancelled. Your MIDI take is still retained in this window.";

// The message of a take that was kept: a latency stop, and where it went instead of the armed
// track; empty when there is nothing to tell.
std::string keptTakeNotice(bool latencyStop, bool placed, const std::string& sameTrackRefusal)
{
    // Stays empty when there was no latency stop and same-track placement was not refused, and an
    // empty notice tells the caller to show nothing.
    std::string notice;
    // placed picks between the two latency texts: a take that was placed kept a prefix, and one
    // that was not placed had no events to keep.
    if (latencyStop)
        notice =
            placed ? "MIDI recording stopped because a plug-in changed its latency. The recorded prefix was "
                     "kept; later input was not recorded. Choose the preset before recording again."
                   : "MIDI recording stopped because a plug-in changed its latency before any events were "
                     "captured. Choose the preset and record again.";
    // A non-empty refusal means the commit put the take on a separate track; its reason follows
    // any latency text after a blank line.
    if (!sameTrackRefusal.empty())
    {
        if (!notice.empty())
            notice += "\n\n";
        notice +=
            "The take was placed on a separate instrument track to preserve the existing music. Source-track "
            "automation was not copied.\n\nSame-track placement was unavailable: " +
            sameTrackRefusal;
    }
    return notice;
}

// The button results are 1 to save a recovery project, 2 to retry placement and 0 to keep the
// take. The answer handler in finishMidiTake acts only on 1 and 2, so 0 or a dismissal leaves the
// take held. Return maps to saving and Escape to keeping.
std::unique_ptr<juce::AlertWindow> makeKeepRecordedMidiBox(const juce::String& text, juce::Component* owner)
{
    auto box = std::make_unique<juce::AlertWindow>("Keep recorded MIDI", text,
                                                   juce::MessageBoxIconType::WarningIcon, owner);
    box->addButton("Save recovery project", 1, juce::KeyPress(juce::KeyPress::returnKey));
    box->addButton("Retry placement", 2);
    box->addButton("Keep in memory", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    return box;
}

bool holdsEvents(const RetainedMidiTake& take)
{
    // A take with no notes, controllers or pitch bends counts as empty, and finishMidiTake then
    // skips asking plug-ins to save their editor changes.
    return !take.notes.empty() || !take.controllers.empty() || !take.pitchBends.empty();
}

} // namespace

// Takes the events from the live engine once, then commits them against the context captured when
// recording began. Any failure while the stop is still pending keeps the take and offers recovery
// or a retry. A retry calls this method again.
void Workspace::finishMidiTake()
{
    // A track recording collects its own takes through its poll.
    if (trackRecording != nullptr)
        return;
    // Stays true while a refused take is held; only a successful commit or a saved recovery clears
    // it.
    midiTakeFinishing = true;
    bool placed = false;
    try
    {
        // On a retry the take is already retained, so the engine is not asked again and the first
        // capture is the one committed.
        if (!midiTake.retained)
        {
            CapturedMidi captured = liveEngine.finishRecordedTake();
            midiTake.notes = std::move(captured.notes);
            midiTake.controllers = std::move(captured.controllers);
            midiTake.pitchBends = std::move(captured.pitchBends);
            midiTake.retained = true;
        }
        // The commit needs the song snapshot and document identity from the start of the take. A
        // different identity means another document is now open, so the take is refused instead of
        // being placed into it.
        if (!midiTakeContext.has_value() || midiTakeContext->snapshot == nullptr ||
            midiTakeContext->identity != documentSession.identity())
            throw std::runtime_error("The MIDI take's original project context is unavailable.");
        if (holdsEvents(midiTake) && !engine.savePluginEditorChanges())
            throw std::runtime_error("A plug-in could not capture its pending settings.");

        // The take is placed at the armed track and the recorded start tick; a negative trackIndex
        // in the returned placement means nothing was placed.
        const RecordedMidiCommit kept = commitRecordedMidiTake(
            documentSession, midiTake, *midiTakeContext->snapshot, takePlacementTrackId, takePlacementTick);
        placed = kept.placement.trackIndex >= 0;
        // Pending state is cleared before the engine update, so a playback failure below is no
        // longer treated as a refused take and is not held for a retry.
        midiTakeStopPending = false;
        midiTakeFinishing = false;
        midiTakeContext.reset();
        // std::exchange reads and clears the interrupted flag in one step, so its latency notice
        // appears only once.
        const bool latencyStop = std::exchange(midiTakeInterrupted, false);

        if (placed)
        {
            // The selection is set before updateEngine, so it stays on the new clip even when the
            // update throws.
            selectedTrackIndex = kept.placement.trackIndex;
            selectedClipId = kept.placement.clipId;
            selectedClipIds = { kept.placement.clipId };
            timelineClipSelection = { { kept.placement.trackId, kept.placement.clipId } };
            try
            {
                updateEngine();
            }
            catch (...)
            {
                // The take is in the song; the views show it even when playback could not follow.
                refresh();
                // Rethrown to the outer handler. There the stop is no longer pending and placed is
                // true, so the message says the take was added.
                throw;
            }
        }
        refresh();

        // For example, a latency stop with the take put on a separate track gives the latency
        // text, a blank line, then the separate-track text with the refusal reason.
        const std::string notice = keptTakeNotice(latencyStop, placed, kept.sameTrackRefusal);
        if (!notice.empty())
        {
            setStatusText(juce::String::fromUTF8(notice.c_str()));
            showInformation("MIDI take retained", juce::String::fromUTF8(notice.c_str()));
        }
    }
    catch (const std::exception& error)
    {
        // Only a failure before the commit finished reaches here with the stop still pending; in
        // that case the take is held instead of dropped.
        if (midiTakeStopPending)
        {
            std::string text = error.what();
            if (midiTakeInterrupted)
                text += "\n\nRecording stopped because a plug-in changed its latency. The recorded prefix is "
                        "retained; later input was not recorded.";
            text += "\n\n";
            text += retainedText;
            const juce::String shown = juce::String::fromUTF8(text.c_str());
            setStatusText(shown);
            // Recovery needs both the captured events and the start snapshot. Without either, or
            // when headless with dialogs off, the full message is thrown instead of asking the
            // user.
            const bool canRecover =
                midiTake.retained && midiTakeContext.has_value() && midiTakeContext->snapshot != nullptr;
            if ((headless && !showDialogsWhenHeadless) || !canRecover)
                throw std::runtime_error(text);
            // The identity at the time of asking is kept, so an answer that arrives after another
            // document was opened does nothing.
            const std::uint64_t shownIdentity = documentSession.identity();
            askUser([this, shown] { return makeKeepRecordedMidiBox(shown, this); },
                    [this, shownIdentity](int answer)
                    {
                        // The answer comes later, and these checks drop it when the window is
                        // closing, the take was already resolved, or the document changed.
                        if (closing || !midiTakeStopPending || documentSession.identity() != shownIdentity)
                            return;
                        attempt(
                            [this, answer]
                            {
                                // Answer 2 calls finishMidiTake again, which can raise this dialog
                                // once more if placement still fails.
                                if (answer == 1)
                                    saveMidiRecovery();
                                else if (answer == 2)
                                    finishMidiTake();
                            });
                    });
            // Returning without rethrowing leaves the take held; the status line already shows the
            // error.
            return;
        }
        // placed is true here only when the commit succeeded and the engine update after it
        // failed.
        if (placed)
            throw std::runtime_error(
                std::string("Your MIDI take was added to the project, but playback could not refresh. ") +
                error.what());
        // Any other failure, once the stop is no longer pending, goes to the caller unchanged.
        throw;
    }
}

// Builds a separate song that holds the take, asks for a file name, then writes and verifies the
// project on a job. The held take is cleared only in the job's completion, after the context
// checks pass.
void Workspace::saveMidiRecovery()
{
    // Returns quietly when the take is already resolved or its context is gone, so a late dialog
    // answer does nothing.
    if (closing || !midiTakeStopPending || !midiTake.retained || !midiTakeContext.has_value() ||
        midiTakeContext->snapshot == nullptr)
        return;
    // A copy of the context that the callbacks capture. Its snapshot pointer and identity are
    // compared later to detect a newer take or another document.
    const EditContext context = *midiTakeContext;
    const auto& tracks = context.snapshot->tracks;
    const auto armed = std::find_if(tracks.begin(), tracks.end(),
                                    [this](const Track& track) { return track.id == takePlacementTrackId; });
    // The armed track is looked up in the snapshot from the start of the take, which is why
    // recovery uses the instrument settings from then.
    if (armed == tracks.end())
        throw std::runtime_error("The armed MIDI track no longer exists. The take is retained for recovery.");
    // The recovery song is built on the message thread before the file dialog opens, and the job
    // only reads it.
    auto recovery = std::make_shared<const Song>(
        buildMidiRecoverySong(*context.snapshot, *armed, midiTake.notes, midiTake.controllers,
                              midiTake.pitchBends, takePlacementTick));

    chooseFile(
        "Save MIDI recovery project with a new filename", "*.plvp;*.plv",
        juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles,
        [this, context, recovery](const juce::File& chosen)
        {
            // The same guard is checked again because the file dialog is asynchronous, and the
            // take may have been resolved or replaced while it was open.
            if (closing || !midiTakeStopPending || !midiTake.retained || !midiTakeContext.has_value() ||
                midiTakeContext->snapshot != context.snapshot ||
                midiTakeContext->identity != context.identity)
                return;
            const std::filesystem::path destination =
                recoveryProjectPath(toFilesystemPath(chosen.getFullPathName()));
            const std::optional<std::filesystem::path> openProject = context.projectPath;
            // Runs before any job starts, so a throw here leaves the take held and nothing
            // written.
            requireNewRecoveryFilename(destination, openProject);

            // The job fills the receipt and the cancelled flag, and the completion reads them.
            auto receipt = std::make_shared<WindowsProjectWriteReceipt>();
            auto cancelled = std::make_shared<bool>(false);
            const std::atomic<bool>* cancelRequested = &jobCancelRequested;
            auto work = [recovery, destination, openProject, receipt, cancelled, cancelRequested,
                         token = alive, hook = storageStepHook]
            {
                // True when a cancel is requested or the alive token has been cleared.
                const auto stopped = [cancelRequested, token]
                { return cancelRequested->load() || !token->load(); };
                // The writer calls this between its steps, and the hook can observe each cancel
                // point.
                const auto checkCancelled = [stopped, &hook]
                {
                    if (hook)
                        hook("recovery-cancel-check");
                    if (stopped())
                        throw std::runtime_error(recoveryCancelledText);
                };
                try
                {
                    *receipt = writeMidiRecoveryProject(*recovery, destination, openProject, checkCancelled);
                }
                catch (const std::exception&)
                {
                    // A cancelled save wrote nothing visible; its completion says the take is kept.
                    if (!stopped())
                        throw;
                    *cancelled = true;
                    // Returning skips the version check, and the completion reports the cancel.
                    return;
                }
                (void)verifySavedProjectVersion(destination, *receipt);
            };
            // Clears the held take only when the context still matches. Otherwise it throws and
            // the take stays held, and the message asks the user to check the written file.
            auto done = [this, context, destination, cancelled]
            {
                if (*cancelled)
                {
                    setStatusText(recoveryCancelledText);
                    return;
                }
                if (!midiTakeContext.has_value() || midiTakeContext->snapshot != context.snapshot ||
                    midiTakeContext->identity != context.identity)
                    throw std::runtime_error(
                        "The recording context changed. Check the recovery project before continuing.");
                // toggleAudioRecording refuses to start while the take is retained or its stop is
                // pending, so clearing these lets recording begin again.
                midiTake = {};
                midiTakeStopPending = false;
                midiTakeFinishing = false;
                midiTakeContext.reset();
                juce::String notice = "MIDI recovery saved at: " + pathDisplayText(destination) +
                                      "\nOpen this project to recover the recorded notes and expression. It "
                                      "uses the instrument "
                                      "settings from the start of the take. Your original project has not "
                                      "been saved or replaced.";
                // The interrupted flag is read and cleared here, so the recovery notice mentions
                // the cut prefix only once.
                if (std::exchange(midiTakeInterrupted, false))
                    notice += "\n\nThis recovery contains the recorded prefix up to the plug-in latency "
                              "change. Later "
                              "input was not recorded.";
                setStatusText(notice);
                showInformation("MIDI recovery saved", notice);
            };
            runJob("Saving MIDI recovery project", std::move(work), std::move(done));
        });
}

} // namespace quillvane::desktop
