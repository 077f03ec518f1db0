// Importing audio and MIDI files as new tracks. Four stages: a guarded start, a job that reads
// and analyses every file, a review dialog, and a job that builds the changed song, whose
// completion commits it as one undo step. The document is touched only by that commit, and
// every stage checks that the document it started from is still the open one, so an import
// lands completely or not at all.
//
// The jobs see nothing of the Workspace but its cancellation flag: the destructor sets it and
// waits for the job thread, so the flag outlives every job.

#include "workspace/core/Workspace.h"

#include "workspace/files/FileImport.h"

#include "document/time/MusicalTime.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quillvane::desktop
{

// The playhead tick is read the same way a drop reads it, then adjusted by importTickAtPlayhead
// before the ordinary import path runs.
void Workspace::importAudioFileAtPlayhead(const juce::String& path)
{
    const double seconds = patternPlayback ? savedSongPosition : engine.positionSeconds();
    const auto tick = static_cast<double>(documentSession.song().tickAtSeconds(seconds));
    importFiles(juce::StringArray(path), importTickAtPlayhead(tick, snapTicks));
}

void Workspace::importMidiFileAtPlayhead(const juce::String& path)
{
    // MIDI takes the same route; the prepared result tells the two kinds apart through its midi
    // field.
    importAudioFileAtPlayhead(path);
}

void Workspace::importFiles(const juce::StringArray& paths, std::int64_t tick)
{
    // Nothing is reported when editing is not allowed or no paths are given.
    if (!editingAllowed() || paths.isEmpty())
        return;
    attempt(
        [&]
        {
            // The limits are checked inside attempt, so the error reaches the user. The tick must
            // lie in [0, maxArrangementTicks).
            if (paths.size() > maxImportFiles || tick < 0 || tick >= maxArrangementTicks)
                throw std::runtime_error(
                    "Choose up to 64 audio or MIDI files and a position inside the timeline.");
            // Pending plug-in window state must be captured before the snapshot below, or it would
            // be missing from the imported song.
            if (!engine.savePluginEditorChanges())
                throw std::runtime_error("Apply or close the plug-in editor before importing files.");
            engine.stop();
            // The context carries a song snapshot. startAddingImport builds the new song from it,
            // and each later stage compares the document against this context.
            const EditContext context = documentSession.captureEditContext({}, true);
            // Shared between the read job, which fills it, and the review and add stages that read
            // it afterwards.
            auto prepared = std::make_shared<std::vector<PreparedImport>>();
            const std::atomic<bool>* cancel = &jobCancelRequested;

            // This lambda runs as the job's work and touches only the list and the flag. A cancel
            // is checked before each file and once more after the last, so it ends the job with an
            // error.
            auto read = [prepared, paths, cancel]
            {
                const auto checkCancel = [cancel]
                {
                    if (cancel->load())
                        throw std::runtime_error("Import cancelled.");
                };
                for (const auto& path : paths)
                {
                    checkCancel();
                    prepared->push_back(prepareImportFile(path, cancel));
                }
                checkCancel();
            };

            // This runs as the read job's completion. A cancel ends it silently here, and a
            // changed document ends it with an error.
            auto review = [this, prepared, context, tick, cancel]
            {
                if (cancel->load())
                    return;
                if (!documentSession.isCurrent(context))
                    throw std::runtime_error(
                        "The project changed while reading files. Import again into the current project.");

                std::vector<int> candidates;
                juce::StringArray timingChoices;
                // The positions of the combo items map onto the prepared list. Example: files wav,
                // mid, mid give candidates {1, 2} and combo items Keep, mid, mid; choosing item 2
                // picks file index 2.
                for (std::size_t i = 0; i < prepared->size(); ++i)
                    if ((*prepared)[i].midi.has_value())
                    {
                        candidates.push_back(static_cast<int>(i));
                        timingChoices.add("Use tempo and meter from " + (*prepared)[i].file.getFileName());
                    }
                const juce::String summary = juce::String::fromUTF8(importReviewText(*prepared).c_str());

                // The text box and the window live as long as the answer needs them; the answer
                // reads the timing choice before the window is deleted.
                auto sourceBox = std::make_shared<juce::TextEditor>("Source files and tempo");
                // The build step fills this in. When askUser answers a headless prompt without
                // building a window, it stays null and the choice stays 0, which keeps the project
                // timing.
                auto shown = std::make_shared<juce::Component::SafePointer<juce::AlertWindow>>();
                auto build = [this, sourceBox, shown, summary, timingChoices]
                {
                    auto window = std::make_unique<juce::AlertWindow>(
                        "Import audio and MIDI",
                        "Add all files at the drop position on separate tracks. Audio keeps its original "
                        "speed. "
                        "Review source BPM in the Audio editor before using Follow BPM. Choosing a MIDI "
                        "file's "
                        "timing changes the project's clock over that file's span.",
                        juce::MessageBoxIconType::NoIcon, this);
                    sourceBox->setMultiLine(true, true);
                    sourceBox->setReadOnly(true);
                    sourceBox->setScrollbarsShown(true);
                    sourceBox->setCaretVisible(false);
                    sourceBox->setSize(480, 120);
                    sourceBox->setText(summary, false);
                    // The window does not own the text box; the shared pointer captured by the
                    // answer keeps it alive.
                    window->addCustomComponent(sourceBox.get());
                    if (!timingChoices.isEmpty())
                    {
                        juce::StringArray items("Keep project tempo and meter");
                        items.addArray(timingChoices);
                        window->addComboBox("timing", items, "Project timing");
                        // Item 0 is selected by default, so the project's own tempo and meter are
                        // kept unless the user changes it.
                        window->getComboBoxComponent("timing")->setSelectedItemIndex(
                            0, juce::dontSendNotification);
                    }
                    // Result 1 means Import; Cancel and Escape give 0.
                    window->addButton("Import", 1, juce::KeyPress(juce::KeyPress::returnKey));
                    window->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
                    window->setWantsKeyboardFocus(true);
                    *shown = window.get();
                    return window;
                };

                askUser(build,
                        [this, sourceBox, shown, prepared, context, tick, candidates](int result)
                        {
                            int choice = 0;
                            if (auto* window = shown->getComponent())
                                if (auto* timing = window->getComboBoxComponent("timing"))
                                    choice = timing->getSelectedItemIndex();
                            // The choice is read before this return, while the window may still
                            // exist.
                            if (result != 1 || !editingAllowed())
                                return;
                            attempt(
                                [&]
                                {
                                    // The plug-in state and the document are checked again,
                                    // because the user may have edited while the dialog was open.
                                    if (!engine.savePluginEditorChanges() ||
                                        !documentSession.isCurrent(context))
                                        throw std::runtime_error(
                                            "The project changed while reviewing the import. "
                                            "Import again into the current project.");
                                    int timingSource = -1;
                                    // Any choice outside 1..candidates.size(), including 0, leaves
                                    // timingSource at -1, so no file's tempo is used.
                                    if (choice >= 1 && choice <= static_cast<int>(candidates.size()))
                                        timingSource = candidates[static_cast<std::size_t>(choice - 1)];
                                    startAddingImport(prepared, context, tick, timingSource);
                                });
                        });
            };
            // The file reading runs as the job; the review runs when it completes.
            runJob("Reading imported files and tempo", std::move(read), std::move(review));
        });
}

void Workspace::startAddingImport(std::shared_ptr<const std::vector<PreparedImport>> files,
                                  const EditContext& context, std::int64_t tick, int timingSource)
{
    // A snapshot is requested when the context is captured, so a missing one is a logic error, not
    // a user error.
    if (context.snapshot == nullptr)
        throw std::logic_error("The import lost the project it started from.");
    // A copy of the snapshot is made, so the job edits only this copy and never the open document.
    auto song = std::make_shared<Song>(*context.snapshot);
    auto added = std::make_shared<ImportedTracks>();
    const std::atomic<bool>* cancel = &jobCancelRequested;

    // addImportedFiles polls the flag through this predicate, so a cancel can stop it partway.
    auto work = [song, added, files, tick, timingSource, cancel]
    { *added = addImportedFiles(*song, *files, tick, timingSource, [cancel] { return cancel->load(); }); };

    auto commit = [this, song, added, files, context]
    {
        // A cancelled add drops the copy, and the document stays as it was.
        if (jobCancelRequested.load())
            return;
        documentSession.commitEdit(std::move(*song), context, {});
        mergeImportTempos(importTempos, added->tempos);

        const auto& tracks = documentSession.song().tracks;
        // If the first new track is not found, the previous track selection is kept.
        for (std::size_t i = 0; i < tracks.size(); ++i)
            if (tracks[i].id == added->firstTrackId)
                selectedTrackIndex = static_cast<int>(i);
        selectedClipId = added->firstClipId;
        selectedClipIds.clear();
        timelineClipSelection.clear();
        // The selection stays empty when the import added no clip.
        if (!added->firstClipId.empty())
        {
            selectedClipIds.push_back(added->firstClipId);
            timelineClipSelection.push_back({ added->firstTrackId, added->firstClipId });
        }

        showStartPage(false);
        updateEngine();
        editTargetIsTimeline = true;
        // Keyboard focus is taken only when the Workspace is on screen.
        if (isShowing())
            grabKeyboardFocus();
        statusLine.setText(juce::String(static_cast<int>(files->size())) +
                               " file(s) imported. Undo removes the entire import.",
                           juce::dontSendNotification);
    };
    runJob("Adding imported tracks", std::move(work), std::move(commit));
}

} // namespace quillvane::desktop
