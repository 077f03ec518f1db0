/*
 * Loads an audio file into the selected MIDI track's sampler, either through the Load sample file
 * chooser or by dropping a file on a drum pad row. Both paths refuse on a disabled editor, a
 * pending draft, a lock, a shared kit or unsaved plug-in editor changes. They then capture an
 * EditContext and call importSampleFile, which decodes on a job thread and commits on the message
 * thread. The job fills shared slots with the asset and an optional resident window. The
 * completion drops the result if the panel, the context or the selected track changed; otherwise
 * it replaces the instrument in one edit, selects the loaded pad and writes the status line.
 * waitForSoundImport pumps messages until the job and any pending panel sync are finished.
 */
#include "workspace/panels/sound/SoundEditor.h"

#include "audio/import/AudioFileImport.h"
#include "audio/import/AudioFileReaders.h"
#include "document/model/Song.h"
#include "document/model/Track.h"
#include "document/session/DocumentSession.h"
#include "instruments/DisplayNames.h"
#include "instruments/SampleLoading.h"
#include "platform/UniqueFileDescriptor.h"
#include "project/media/SampleWindows.h"
#include "workspace/core/WaitForWorkspaceJob.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <utility>

namespace quillvane::desktop
{
namespace
{

// The chooser uses these patterns; drops are checked against sampleExtensions, which must list the
// same extensions without the leading "*.".
constexpr const char* samplePatterns = "*.wav;*.wave;*.aif;*.aiff;*.flac;*.ogg;*.mp3;*.m4a;*.wma";
constexpr const char* sampleExtensions = "wav;wave;aif;aiff;flac;ogg;mp3;m4a;wma";
// This is 64 MiB of float samples, the bound that refuseSourcesTooLargeForMemory checks a file's
// header against.
constexpr std::uint64_t largestSamplerWindowBytes = 64ull * 1024 * 1024;

// The result decides whether replacing the track's plug-in instrument needs a confirmation first.
bool isDrumTrack(const Track& track)
{
    return track.midiChannel == 9 || (track.role >= 0 && track.role <= 2);
}

bool isDrumRack(const Track& track)
{
    return track.sampler.has_value() && track.sampler->type == 1;
}

bool hasSupportedExtension(const juce::File& file)
{
    // Leading dots are trimmed and the case is folded, so "Kick.WAV" passes. A name without an
    // extension gives an empty string and fails.
    const auto extension = file.getFileExtension().trimCharactersAtStart(".").toLowerCase();
    return extension.isNotEmpty() &&
           juce::StringArray::fromTokens(sampleExtensions, ";", "").contains(extension);
}

// A sampler plays its sample from memory, so a file whose float PCM would pass the sampler's
// window limit is refused from its header, before minutes of decoding end in the same refusal.
// A file no reader opens, or whose reader reports no length, is left to the decoder.
void refuseSourcesTooLargeForMemory(const std::filesystem::path& path)
{
    // The file is opened close-on-exec and checked with fstat, so only a regular file is measured.
    // Any failure returns silently and leaves the refusal to the decoder.
    platform::UniqueFileDescriptor descriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status
    {
    };
    if (descriptor.get() < 0 || ::fstat(descriptor.get(), &status) != 0 || !S_ISREG(status.st_mode))
        return;
    const AudioFileReader opened = openAudioFileReader(descriptor.get(), status.st_size, path);
    if (opened.reader == nullptr || opened.reader->lengthInSamples <= 0)
        return;
    const auto frames = static_cast<std::uint64_t>(opened.reader->lengthInSamples);
    // A reported channel count of 0 is treated as 1, so the divisor is never zero.
    const auto channels = std::max<std::uint64_t>(1, opened.reader->numChannels);
    // Frames are compared with bytes divided by the bytes per frame, avoiding a multiplication
    // that could overflow. For example, a stereo file allows 64 MiB / 8 = 8,388,608 frames, about
    // 190 s at 44.1 kHz.
    if (frames > largestSamplerWindowBytes / (channels * sizeof(float)))
        throw std::invalid_argument("Select a sampler source window smaller than64MiB.");
}

const SamplerPad* padWithLoadedAudio(const SamplerState& sampler, const AudioAsset& audio, int padNote)
{
    for (const auto& pad : sampler.pads)
    {
        // A padNote outside 0..127 accepts any pad; a valid note restricts the search to pads on
        // that note.
        if (padNote >= 0 && padNote <= 127 && pad.note != padNote)
            continue;
        const auto& source = pad.zone.source;
        // A pad matches when its source is the asset itself or has an id that starts with the
        // asset id followed by "-sampler-". rfind at position 0 works as a prefix test.
        if (source != nullptr && (source->id == audio.id || source->id.rfind(audio.id + "-sampler-", 0) == 0))
            return &pad;
    }
    return nullptr;
}

bool holdsLoadedAudio(const SamplerZone& zone, const AudioAsset& audio)
{
    return zone.source != nullptr &&
           (zone.source->id == audio.id || zone.source->id.rfind(audio.id + "-sampler-", 0) == 0);
}

} // namespace

bool Workspace::SoundEditor::loadDestinationIsCurrent(const EditContext& context,
                                                      const std::string& trackId) const
{
    // A load may continue only if the captured context is still current, no sampler draft is
    // pending and the same track is still selected.
    const Track* track = workspace.selectedTrack();
    return workspace.documentSession.isCurrent(context) && !hasPendingChanges() && track != nullptr &&
           track->id == trackId;
}

void Workspace::SoundEditor::chooseSample(bool confirmed)
{
    // Disabled editing or a selection that is not a kind 0 track returns quietly; every later
    // refusal throws with a message for the user.
    if (!workspace.editingAllowed())
        return;
    const Track* selected = workspace.selectedTrack();
    if (selected == nullptr || selected->trackKind != 0)
        return;

    // The selected track is read again after sync, and the draft check then sees the state sync
    // left.
    sync();
    selected = workspace.selectedTrack();
    if (hasPendingChanges())
        throw std::invalid_argument("Apply or revert the sampler settings before loading a sample.");
    if (selected->locked)
        throw std::invalid_argument("Unlock this track before loading a sample.");
    // Any running audition stops before the shared-kit and plug-in editor checks.
    stopSampleAudition();
    if (!selected->sharedKitOwnerID.empty())
        throw std::invalid_argument(
            "This part shares a drum kit. Select the kit owner and its pad in Sound to replace the sample.");
    // Unsaved plug-in editor changes must be saved first; if the save fails, the load is refused.
    if (!workspace.engine.savePluginEditorChanges())
        throw std::runtime_error("Apply or close the plug-in editor before loading a sample.");

    // A copy is taken, because the pointer into the document is not used across the asynchronous
    // steps below.
    const Track track = *selected;
    const EditContext context = workspace.documentSession.captureEditContext({ track.id }, false);
    if (track.sharedKit && !isDrumRack(track))
        throw std::invalid_argument(
            "Restore the shared synth kit before replacing its instrument with a sample.");

    juce::Component::SafePointer<SoundEditor> self(this);
    // Replacing a drum track's plug-in instrument asks first. Confirming reruns chooseSample with
    // confirmed set, but only if the panel still exists, editing is allowed and the destination is
    // unchanged.
    if (!confirmed && track.instrument.has_value() && !track.sampler.has_value() && isDrumTrack(track))
    {
        const juce::String message =
            "This replaces " + juce::String::fromUTF8(pluginDisplayName(*track.instrument).c_str()) +
            " with a one-sample drum rack on MIDI " + juce::String(sampleTargetNote(track, -1)) +
            ". Notes on other drum pitches will be silent.\n\nUse a new MIDI track to keep the current kit. "
            "Undo "
            "restores the original instrument.";
        workspace.askUser(
            [this, message]
            {
                auto prompt = std::make_unique<juce::AlertWindow>(
                    "Replace drum instrument?", message, juce::MessageBoxIconType::WarningIcon, &workspace);
                prompt->addButton("Replace instrument", 1, juce::KeyPress(juce::KeyPress::returnKey));
                prompt->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
                return prompt;
            },
            [self, context, trackId = track.id](int result)
            {
                if (result != 1 || self == nullptr)
                    return;
                auto& owner = self->workspace;
                if (owner.editingAllowed() && self->loadDestinationIsCurrent(context, trackId))
                    owner.attempt([self] { self->chooseSample(true); });
                else
                    owner.statusLine.setText("The sample destination changed. Choose Load sample again.",
                                             juce::dontSendNotification);
            });
        return;
    }

    // The pad note and the keep-root toggle are read now, so the chooser callback uses the values
    // the panel showed when it opened.
    const int padNote = chosenPadNote();
    const juce::String title =
        isDrumRack(track)
            ? "Load sample into drum pad " + juce::String(sampleTargetNote(track, padNote))
            : juce::String(track.instrument.has_value() ? "Replace instrument with sample" : "Load sample");
    const bool keepRoot = keepRootToggle.getToggleState();
    workspace.chooseFile(
        title, samplePatterns,
        juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
        [self, context, trackId = track.id, padNote, keepRoot](juce::File file)
        {
            if (self == nullptr || !self->workspace.editingAllowed())
                return;
            if (!self->loadDestinationIsCurrent(context, trackId))
                throw std::runtime_error(
                    "The project, selected track or sampler draft changed. Choose the sample "
                    "again after applying or reverting edits.");
            // The chooser path passes the keep-root option and asks for the panel to be shown. The
            // drop path passes false for both.
            self->importSampleFile(std::move(file), trackId, padNote, context, keepRoot, true);
        });
}

void Workspace::SoundEditor::dropSampleOnPad(const juce::StringArray& files, int padNote)
{
    if (!workspace.editingAllowed())
        return;
    // Exactly one file is accepted; several files belong on the timeline instead.
    if (files.size() != 1)
        throw std::invalid_argument("Drop one audio file onto one drum row. Drop multiple files on the "
                                    "timeline to import audio tracks.");
    const juce::File file(files[0]);
    if (!file.existsAsFile() || !hasSupportedExtension(file))
        throw std::invalid_argument(
            "Drop a supported audio file onto a drum row: WAV, AIFF, FLAC, OGG or MP3.");
    if (hasPendingChanges())
        throw std::invalid_argument("Apply or revert the sampler settings before dropping a sample.");
    const Track* selected = workspace.selectedTrack();
    if (selected == nullptr || selected->trackKind != 0 || selected->locked)
        throw std::invalid_argument("Select an unlocked sample drum kit before dropping a sample.");
    if (!selected->sharedKitOwnerID.empty())
        throw std::invalid_argument(
            "This part shares a drum kit. Select the kit owner and drop onto its pad row.");
    // Only a sampler of type 1 with no plug-in instrument accepts a drop on a pad row.
    if (!isDrumRack(*selected) || selected->instrument.has_value())
        throw std::invalid_argument("This instrument is not a sample drum kit. Click Add Sample Kit in the "
                                    "Browser, then drop onto its row. "
                                    "Sound > Load sample can explicitly replace this instrument.");
    const auto& pads = selected->sampler->pads;
    // The note must be in MIDI range and must belong to a pad that already exists.
    if (padNote < 0 || padNote > 127 ||
        std::none_of(pads.begin(), pads.end(),
                     [padNote](const SamplerPad& pad) { return pad.note == padNote; }))
        throw std::invalid_argument("Drop onto an existing sample drum pad row.");

    const std::string trackId = selected->id;
    const EditContext context = workspace.documentSession.captureEditContext({ trackId }, false);
    // Saving plug-in editor changes runs between the context capture and the import, so the
    // context and selection are checked again right after it.
    if (!workspace.engine.savePluginEditorChanges())
        throw std::runtime_error("Apply or close the plug-in editor before loading a sample.");
    const Track* now = workspace.selectedTrack();
    if (!workspace.documentSession.isCurrent(context) || now == nullptr || now->id != trackId)
        throw std::runtime_error("The sample destination changed. Drop the file onto its row again.");
    stopSampleAudition();
    importSampleFile(file, trackId, padNote, context, false, false);
}

void Workspace::SoundEditor::importSampleFile(juce::File file, std::string trackId, int padNote,
                                              EditContext context, bool keepRoot, bool showPanel)
{
    workspace.statusLine.setText("Loading " + file.getFileName() + " into Sound...",
                                 juce::dontSendNotification);

    // The job fills this shared slot and the completion reads it. It stays null when decoding
    // produced nothing or was cancelled.
    auto result = std::make_shared<std::shared_ptr<const AudioAsset>>();
    // The resident copy the sampler will play, cut on the job thread: while it is held, the commit
    // on the message thread shares it instead of copying up to 64 MiB itself.
    auto window = std::make_shared<std::shared_ptr<const AudioAsset>>();
    juce::Component::SafePointer<SoundEditor> self(this);
    // The job captures raw pointers to the Workspace's cancel and progress atomics, plus
    // panelAlive. While panelAlive reads false, the job stops decoding and no longer reports
    // progress.
    auto* cancelFlag = &workspace.jobCancelRequested;
    auto* progressValue = &workspace.jobProgress;
    std::shared_ptr<const std::atomic<bool>> panelAlive = alive;
    const std::filesystem::path path(file.getFullPathName().toStdString());

    workspace.runJob(
        "Loading sampler audio",
        [path, result, window, cancelFlag, progressValue, panelAlive]
        {
            // This check runs outside the try, so its refusal is never swallowed by the
            // cancellation handler below.
            refuseSourcesTooLargeForMemory(path);
            // A runtime_error is swallowed only when cancellation was requested; *result may then
            // stay null.
            try
            {
                *result = importAudioAsset(
                    path, [cancelFlag, panelAlive] { return !panelAlive->load() || cancelFlag->load(); },
                    [progressValue, panelAlive](double progress)
                    {
                        if (panelAlive->load())
                            progressValue->exchange(progress);
                    });
            }
            catch (const std::runtime_error&)
            {
                // A cancelled load is told by the completion, in the words of this panel.
                if (!cancelFlag->load())
                    throw;
            }
            const auto& audio = *result;
            // A non-resident asset gets a window over all of its frames, cut here off the message
            // thread, unless the load was cancelled or the panel is gone.
            if (audio != nullptr && !audio->isResident() && !cancelFlag->load() && panelAlive->load())
                *window = sampleWindowAsset(audio, 0, audio->frameCount());
        },
        [self, result, window, trackId, padNote, context, keepRoot, showPanel]
        {
            // Released when the completion ends, whether or not the sampler took it.
            const auto prepared = std::move(*window);
            if (self == nullptr)
                return;
            auto& owner = self->workspace;
            // Cancellation is checked before the edit, so a cancelled load leaves the song
            // untouched.
            if (owner.jobCancelRequested.load())
            {
                owner.statusLine.setText("Sample loading cancelled. The instrument is unchanged.",
                                         juce::dontSendNotification);
                return;
            }
            const auto audio = *result;
            owner.edit(
                [self, audio, trackId, padNote, context, keepRoot](Song& song)
                {
                    // The destination checks are repeated inside the edit callback, where a throw
                    // refuses the edit with that message.
                    if (self == nullptr || !self->loadDestinationIsCurrent(context, trackId))
                        throw std::runtime_error("The project, selected track or sampler draft changed while "
                                                 "loading. Choose the sample again.");
                    const auto track =
                        std::find_if(song.tracks.begin(), song.tracks.end(),
                                     [&trackId](const Track& candidate) { return candidate.id == trackId; });
                    if (track == song.tracks.end() || audio == nullptr)
                        throw std::runtime_error("The sample destination changed before loading finished.");
                    if (track->trackKind != 0 || track->locked)
                        throw std::invalid_argument("Choose an unlocked MIDI track to load a sample.");
                    // The sampler is built before the track is touched, so a throw from
                    // samplerWithLoadedSample leaves the instrument in place. Only then is the
                    // plug-in instrument removed.
                    auto sampler = samplerWithLoadedSample(*track, audio, padNote, keepRoot);
                    track->instrument.reset();
                    track->sampler = std::move(sampler);
                });
            // The panel is checked again after the edit, before it is used.
            if (self == nullptr)
                return;

            const Track* track = owner.selectedTrack();
            // The panel is left alone when the selected track is not the destination or holds no
            // sampler.
            if (track == nullptr || track->id != trackId || !track->sampler.has_value() || audio == nullptr)
                return;
            int note = -1;
            juce::String name;
            const auto& sampler = *track->sampler;
            // For type 1, the pad holding the asset is found and selected by its index in pads.
            // Otherwise the single zone must hold the asset, and its root key is reported as the
            // note.
            if (sampler.type == 1)
            {
                const SamplerPad* pad = padWithLoadedAudio(sampler, *audio, padNote);
                if (pad == nullptr)
                    return;
                note = pad->note;
                name = juce::String::fromUTF8(pad->zone.source->name.c_str());
                self->selectedPad = static_cast<int>(pad - sampler.pads.data());
            }
            else
            {
                if (!holdsLoadedAudio(sampler.zone, *audio))
                    return;
                note = sampler.zone.rootKey;
                name = juce::String::fromUTF8(sampler.zone.source->name.c_str());
            }

            // The draft is discarded before sync, so the panel shows the committed sampler.
            self->discardDraft();
            if (showPanel)
                owner.setEditorPanel(2);
            self->sync();
            // The panel scrolls back to its top.
            self->viewport.setViewPosition(0, 0);
            owner.statusLine.setText(
                showPanel ? "Loaded " + name + ". In Sound, click Audition sample or play MIDI " +
                                juce::String(note) + ". Tune and envelope changes need Apply."
                          : "Loaded " + name + " into drum pad " + juce::String(note) +
                                " at its original pitch and speed. Click the row's audition button to hear "
                                "it. Undo "
                                "restores the previous sound.",
                juce::dontSendNotification);
        });
}

void waitForSoundImport(Workspace& workspace)
{
    // This overload uses JUCE's millisecond counter as the clock.
    waitForSoundImport(workspace, [] { return juce::Time::getMillisecondCounter(); });
}

void waitForSoundImport(Workspace& workspace, const MillisecondClock& clock)
{
    // Messages are dispatched until no job is running and no panel sync is pending. The 10 and
    // 9'999 arguments are passed together with the clock, and the last callback throws if the wait
    // ends without the condition being met.
    dispatchMessagesUntil(
        [&] { return !workspace.jobRunning.load() && !workspace.panelSyncPending; }, 10, 9'999, clock,
        [] { throw std::runtime_error("The Sound import callback did not finish within ten seconds."); });
}

} // namespace quillvane::desktop
