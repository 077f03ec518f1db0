// MIDI export. The job only stages beside the destination; the user's files change at the
// publish step on the message thread, after the replace prompt when files the user did not agree
// to replace are in the way. Whatever does not reach publication (a cancel, a declined prompt,
// a failure) takes its staging with it when the shared result is released.

#include "workspace/core/Workspace.h"
#include "workspace/files/MidiExportRules.h"

#include "delivery/midi/MidiDeliveryService.h"
#include "shell/PathText.h"

#include <memory>
#include <stdexcept>
#include <utility>

namespace quillvane::desktop
{
namespace
{

// Shown both when the job is cancelled and when the replace prompt is declined.
constexpr const char* midiExportCancelled = "MIDI export cancelled. Previous files were left unchanged.";

// Moves the staged delivery into place, only while the Workspace may still edit.
void publishMidiDelivery(Workspace& workspace, const std::shared_ptr<MidiDeliveryResult>& result)
{
    // When editing is no longer allowed the staged delivery stays unpublished.
    if (!workspace.editingAllowed())
        return;
    const std::shared_ptr<PreparedMidiDelivery> delivery = result->delivery;
    // The status line changes only after publish returns; a throw from publish skips it.
    delivery->publish();
    workspace.statusLine.setText("Saved MIDI: " + pathToJuceString(delivery->destination()),
                                 juce::dontSendNotification);
}

} // namespace

// A single file; exportMidiStems below passes a folder and asks for stems.
void Workspace::exportMidiFile(const juce::File& file)
{
    exportMidiDelivery(file, false);
}

void Workspace::exportMidiStems(const juce::File& folder)
{
    exportMidiDelivery(folder, true);
}

void Workspace::exportMidiDelivery(juce::File destination, bool stems)
{
    // fileChooserOpen is also set while the replace prompt is up, so a second export cannot start
    // over a pending one.
    if (!editingAllowed() || fileChooserOpen)
        return;
    attempt(
        [&]
        {
            // Plug-in settings are captured first so that the plan taken from the song reflects
            // them.
            if (!engine.savePluginEditorChanges())
                throw std::runtime_error(
                    "A plug-in could not capture its current settings. Apply its edits before exporting.");
            // The plan is built here on the message thread from the current song; the job works
            // from the plan alone.
            auto plan = MidiDeliveryService::plan(documentSession.song(), stems ? 1U : 0U, -1, -1);
            // Checked after the replace prompt, so a project edited while the prompt was open is
            // not published over.
            const EditContext context = documentSession.captureEditContext({}, false);
            // The destination may gain a different extension; extensionChanged goes along to the
            // consent check.
            const MidiExportDestination target = midiExportDestination(destination, stems);
            const std::filesystem::path path = toFilesystemPath(target.file.getFullPathName());
            // Shared by the job, the completion and the prompt's answer, so whichever runs last
            // still sees the staged delivery.
            auto result = std::make_shared<MidiDeliveryResult>();

            // The destructor waits for the job, so `this` outlives the work; `alive` says whether
            // the Workspace is going. No SafePointer is read off the message thread.
            auto work = [this, token = alive, plan = std::move(plan), path, result]
            {
                // True once the Workspace is going or the user asked to cancel; prepare polls it
                // to stop early.
                const auto abandoned = [this, token] { return !token->load() || jobCancelRequested.load(); };
                const MidiDeliveryService service;
                *result = service.prepare(plan, path, makeMidiDeliveryIdentifier(), abandoned,
                                          [this, token](double fraction)
                                          {
                                              // Progress is stored only while the Workspace still
                                              // lives.
                                              if (token->load())
                                                  jobProgress.store(fraction);
                                          });
                // A failure caused by the cancel is the cancel, reported as such by the
                // completion.
                if (result->status == MidiDeliveryStatus::failed && !abandoned())
                    throw std::runtime_error(result->message.empty() ? std::string("MIDI export failed.")
                                                                     : result->message);
            };

            // Taken on the message thread; the completion and the prompt answer both check it
            // before touching the Workspace.
            juce::Component::SafePointer<Workspace> self(this);
            auto completion = [self, result, context, stems, extensionChanged = target.extensionChanged]
            {
                if (self == nullptr)
                    return;
                Workspace& workspace = *self;
                // A cancel request wins even over a job that finished preparing; resetting the
                // delivery drops its staging.
                if (workspace.jobCancelRequested.load() || result->status == MidiDeliveryStatus::cancelled)
                {
                    result->delivery.reset();
                    workspace.statusLine.setText(midiExportCancelled, juce::dontSendNotification);
                    return;
                }
                // Any status other than prepared, or a missing delivery, is an error here rather
                // than a silent no-op.
                if (result->status != MidiDeliveryStatus::prepared || result->delivery == nullptr)
                    throw std::runtime_error("MIDI export did not produce a completed delivery.");

                const juce::File file(pathToJuceString(result->delivery->destination()));
                // With no files needing consent the delivery is published at once without a
                // prompt.
                const juce::StringArray existing = midiFilesNeedingConsent(file, stems, extensionChanged);
                if (existing.isEmpty())
                {
                    publishMidiDelivery(workspace, result);
                    return;
                }

                const juce::String message = midiReplaceMessage(file, existing);
                juce::Component* owner = workspace.getTopLevelComponent();
                // Cleared by the answer callback, or by the catch below if askUser throws, so the
                // flag is never left set by a failed prompt.
                workspace.fileChooserOpen = true;
                try
                {
                    workspace.askUser(
                        [message, owner]
                        {
                            auto prompt = std::make_unique<juce::AlertWindow>(
                                "Replace MIDI export files?", message, juce::MessageBoxIconType::QuestionIcon,
                                owner);
                            prompt->addButton("Replace", 1, juce::KeyPress(juce::KeyPress::returnKey));
                            prompt->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
                            return prompt;
                        },
                        [self, result, context](int answer)
                        {
                            // If the Workspace is gone nothing is published.
                            if (self == nullptr)
                                return;
                            Workspace& answered = *self;
                            answered.fileChooserOpen = false;
                            if (answer != 1)
                            {
                                result->delivery.reset();
                                answered.statusLine.setText(midiExportCancelled, juce::dontSendNotification);
                                return;
                            }
                            // Editing is no longer allowed: the answer is dropped without
                            // publishing.
                            if (!answered.editingAllowed())
                                return;
                            answered.attempt(
                                [&]
                                {
                                    // A changed project refuses the publish with a message rather
                                    // than writing files from an older state.
                                    if (!answered.documentSession.isCurrent(context))
                                        throw std::runtime_error(
                                            "The project changed while reviewing MIDI "
                                            "replacement. Export again from the current project.");
                                    publishMidiDelivery(answered, result);
                                });
                            // Runs after attempt returns, whether the publish succeeded or failed,
                            // so the staged delivery is released either way.
                            result->delivery.reset();
                        });
                }
                catch (...)
                {
                    workspace.fileChooserOpen = false;
                    throw;
                }
            };
            // The job runs `work`; `completion` then decides on cancel, consent and publication.
            runJob(stems ? "Exporting MIDI stems" : "Exporting MIDI", std::move(work), std::move(completion));
        });
}

} // namespace quillvane::desktop
