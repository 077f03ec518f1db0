// The Audio panel's commands. Each reads its typed numbers first, so a bad number stops it before
// anything is copied, and then changes the song only through the Workspace's edit paths; the
// edits that render audio run on the job thread with their inputs carried by value.

#include "workspace/panels/audio/AudioEditor.h"
#include "workspace/panels/audio/AudioEditorRules.h"

#include "audio/clips/AudioClipNormalization.h"
#include "audio/clips/AudioClipPlacementEdits.h"
#include "audio/clips/AudioClipSettingEdits.h"
#include "audio/clips/AudioClipTime.h"
#include "audio/clips/AudioClipWindowEdits.h"
#include "audio/clips/AudioProcessingHistory.h"
#include "audio/tempo/AudioClipEdgeStretch.h"
#include "audio/tempo/BeatAnalysis.h"
#include "audio/tempo/TempoFollowEdits.h"
#include "audio/tempo/TempoFollowRender.h"
#include "document/model/AudioClip.h"
#include "document/model/Song.h"
#include "shell/controls/NumberField.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>

namespace quillvane::desktop
{
namespace
{

// Apply fades caps each fade at the clip's duration; half a sample more is accepted as typed.
double fadeLimit(const AudioClip& clip)
{
    // A missing asset or a sample rate below 1 falls back to 1, so the half-sample allowance never
    // divides by zero; at 48,000 Hz the limit is the duration plus about 10.4 microseconds.
    const double rate = clip.asset != nullptr ? std::max<double>(clip.asset->sampleRate, 1.0) : 1.0;
    return audioClipDurationSeconds(clip) + 0.5 / rate;
}

} // namespace

void Workspace::AudioEditor::moveClip()
{
    // Track index and clip id are copied out before any edit, so later steps name the clip by id
    // rather than through this pointer into the song.
    const AudioClip* clip = selectedClip();
    if (clip == nullptr)
        return;
    const int track = workspace.selectedTrackIndex;
    const std::string id = clip->id;
    workspace.attempt(
        [&]
        {
            // The bar is read before edit runs, so a bad or out-of-range start bar stops the move
            // inside attempt with the song untouched.
            const double bar = readNumberField(startBarField, "start bar", 1.0, 1'000'000.0);
            // The tick is derived from the meter map of the song as it is now, before the edit.
            const std::int64_t tick = audioTickAtStartBar(*workspace.documentSession.song().meterMap(), bar);
            workspace.edit([&](Song& song) { moveAudioClip(song, track, id, tick); });
        });
}

void Workspace::AudioEditor::applyTrim()
{
    const AudioClip* clip = selectedClip();
    if (clip == nullptr || clip->asset == nullptr)
        return;
    const int track = workspace.selectedTrackIndex;
    const std::string id = clip->id;
    const double rate = std::max<double>(clip->asset->sampleRate, 1.0);
    const auto frames = static_cast<std::int64_t>(clip->asset->frameCount());
    workspace.attempt(
        [&]
        {
            // Both fields share one ceiling of the asset's length plus half a frame: 96,000 frames
            // at 48,000 Hz allow up to about 2.00001 s.
            const double limit = (static_cast<double>(frames) + 0.5) / rate;
            const double offset = readNumberField(sourceOffsetField, "source offset", 0.0, limit);
            const double length = readNumberField(lengthField, "clip length", 0.5 / rate, limit);
            // Seconds are rounded to whole frames and capped at the frame count: an offset of 1.5
            // s at 48,000 Hz starts at frame 72,000.
            const std::int64_t start = std::min<std::int64_t>(std::llround(offset * rate), frames);
            // The frame count stays within 1 and the asset's frame count, so a length of 0.00001 s
            // still keeps one frame; an empty asset is treated as one frame long.
            const std::int64_t count =
                std::clamp<std::int64_t>(std::llround(length * rate), 1, std::max<std::int64_t>(frames, 1));
            workspace.edit(
                [&](Song& song)
                {
                    trimAudioClipSourceFrames(song, track, id, static_cast<std::uint64_t>(start),
                                              static_cast<std::uint64_t>(count));
                });
        });
}

void Workspace::AudioEditor::duplicateAfter()
{
    const AudioClip* clip = selectedClip();
    if (clip == nullptr)
        return;
    const int track = workspace.selectedTrackIndex;
    const std::string id = clip->id;
    std::string copied;
    workspace.edit(
        [&](Song& song)
        {
            // The clip is found again in the song being edited, and its end tick there places the
            // copy right after it.
            const auto& clips = song.tracks.at(static_cast<std::size_t>(track)).audioClips;
            const auto found =
                std::find_if(clips.begin(), clips.end(), [&](const AudioClip& c) { return c.id == id; });
            if (found == clips.end())
                throw std::invalid_argument("Select an audio clip first.");
            copied = copyAudioClip(song, track, id, audioClipEndTick(song, *found));
        });
    // The copy is selected only when copyAudioClip returned an id and a clip with that id is on
    // the selected track afterwards.
    if (!copied.empty() && workspace.selectedTrack() != nullptr)
        for (const auto& candidate : workspace.selectedTrack()->audioClips)
            if (candidate.id == copied)
            {
                workspace.selectedClipId = copied;
                workspace.refresh();
            }
}

void Workspace::AudioEditor::removeClip()
{
    const AudioClip* clip = selectedClip();
    if (clip == nullptr)
        return;
    const int track = workspace.selectedTrackIndex;
    const std::string id = clip->id;
    workspace.edit([&](Song& song) { deleteAudioClip(song, track, id); });
    // When the old id no longer resolves, the stored selection is cleared and the panel refreshes,
    // so selectedClip falls back to the track's first clip or to none.
    if (selectedClip() == nullptr || selectedClip()->id != id)
    {
        workspace.selectedClipId.clear();
        workspace.refresh();
    }
}

void Workspace::AudioEditor::toggleLock()
{
    const AudioClip* clip = selectedClip();
    if (clip == nullptr)
        return;
    const int track = workspace.selectedTrackIndex;
    const std::string id = clip->id;
    // The new lock state is worked out from the clip as it is before the edit.
    const bool locked = !clip->locked;
    workspace.edit([&](Song& song) { setAudioClipLocked(song, track, id, locked); });
}

void Workspace::AudioEditor::applyFades()
{
    const AudioClip* clip = selectedClip();
    if (clip == nullptr)
        return;
    const int track = workspace.selectedTrackIndex;
    const std::string id = clip->id;
    const double duration = audioClipDurationSeconds(*clip);
    const double limit = fadeLimit(*clip);
    workspace.attempt(
        [&]
        {
            // The field accepts up to half a sample beyond the duration, and the value is then
            // clamped to the exact duration: for a 2 s clip at 44,100 Hz, typing 2.00001 applies
            // 2.0.
            const double in = std::min(readNumberField(fadeInField, "fade in", 0.0, limit), duration);
            const double out = std::min(readNumberField(fadeOutField, "fade out", 0.0, limit), duration);
            workspace.edit([&](Song& song) { setAudioClipFades(song, track, id, in, out); });
        });
}

void Workspace::AudioEditor::reverse()
{
    const AudioClip* clip = selectedClip();
    if (clip == nullptr)
        return;
    const int track = workspace.selectedTrackIndex;
    const std::string id = clip->id;
    workspace.edit([&](Song& song) { toggleAudioClipReverse(song, track, id); });
}

void Workspace::AudioEditor::normalize()
{
    const AudioClip* clip = selectedClip();
    if (clip == nullptr)
        return;
    // Track and id are captured by value because the edit runs on the worker after this call has
    // returned.
    workspace.editOnWorker("Normalizing audio",
                           [track = workspace.selectedTrackIndex, id = clip->id](Song& song)
                           { normalizeAudioClip(song, track, id, 0.89125097f); });
}

void Workspace::AudioEditor::split()
{
    const AudioClip* clip = selectedClip();
    if (clip == nullptr)
        return;
    const int track = workspace.selectedTrackIndex;
    const std::string id = clip->id;
    // The split tick comes from the engine's playback position in seconds, converted through the
    // current song.
    const std::int64_t tick =
        workspace.documentSession.song().tickAtSeconds(workspace.engine.positionSeconds());
    workspace.edit([&](Song& song) { splitAudioClip(song, track, id, tick); });
}

void Workspace::AudioEditor::analyzeTempo()
{
    const AudioClip* clip = selectedClip();
    if (clip == nullptr)
        return;
    // The job gets its own copy of the clip and a shared result slot; the cancel flag is the
    // workspace's own, reached through a pointer.
    auto analysed = std::make_shared<const AudioClip>(*clip);
    auto result = std::make_shared<AudioTimingAnalysis>();
    const std::uint64_t identity = workspace.documentSession.identity();
    auto* cancel = &workspace.jobCancelRequested;
    workspace.runJob(
        "Analyzing audio tempo",
        [analysed, result, cancel] { *result = analyzeAudioClipTiming(*analysed, cancel); },
        [this, analysed, result, identity]
        {
            // A result is dropped if the document's identity changed while the job ran, or if the
            // analysis was cancelled.
            if (workspace.documentSession.identity() != identity ||
                result->status == AudioTimingStatus::cancelled)
                return;
            workspace.rememberImportTempo(*analysed, *result);
            // The BPM field and the panel are updated only when the selected clip still equals the
            // snapshot that was analysed; setText with false sends no change message.
            if (const AudioClip* current = selectedClip(); current != nullptr && *current == *analysed)
            {
                const double bpm = workspace.clipSourceTempo(*current);
                sourceBpmField.setText(bpm > 0.0 ? juce::String(bpm, 2) : juce::String(), false);
                sync();
            }
        });
}

void Workspace::AudioEditor::followBpm()
{
    const AudioClip* clip = selectedClip();
    if (clip == nullptr)
        return;
    const int track = workspace.selectedTrackIndex;
    const std::string id = clip->id;
    workspace.attempt(
        [&]
        {
            // The BPM must lie between 4 and 1,000 before any worker job starts.
            const double bpm = readNumberField(sourceBpmField, "source BPM", 4.0, 1'000.0);
            workspace.editOnWorker("Preparing tempo follow",
                                   [track, id, bpm](Song& song)
                                   {
                                       setAudioClipSourceBpm(song, track, id, bpm);
                                       refreshTempoAudioClips(song, {});
                                   });
        });
}

void Workspace::AudioEditor::applyPrecisionEdit()
{
    const AudioClip* clip = selectedClip();
    if (clip == nullptr)
        return;
    const int track = workspace.selectedTrackIndex;
    // Chooser ids 1 to 4 need an amount, 5 reverts processing, and any other id runs a worker edit
    // that changes nothing.
    const int kind = precisionKindChooser.getSelectedId();
    // The whole clip is copied so the worker lambda owns its id, start and asset pointer.
    const AudioClip copy = *clip;
    workspace.attempt(
        [&]
        {
            double amount = 0.0;
            if (kind >= 1 && kind <= 4)
                amount = readNumberField(amountField, "edit amount", -10'000'000.0, 10'000'000.0);
            // Repeat copies must be a whole number from 1 to 256, so 2.5 or 300 are refused before
            // the worker is started.
            if (kind == 3 && (amount < 1.0 || amount > 256.0 || amount != std::floor(amount)))
                throw std::invalid_argument("Repeat copies must be a whole number from 1 to 256.");
            workspace.editOnWorker(
                "Editing audio",
                [copy, track, kind, amount](Song& song)
                {
                    switch (kind)
                    {
                        case 1:
                        {
                            const double rate =
                                copy.asset != nullptr ? static_cast<double>(copy.asset->sampleRate) : 0.0;
                            // The amount is read as milliseconds: 10 at 48,000 Hz slips 480
                            // frames; a clip with no asset slips 0.
                            slipAudioClip(song, track, copy.id, std::llround(rate * amount * 0.001));
                            break;
                        }
                        case 2:
                            setAudioClipGain(song, track, copy.id, audioGainOfDecibels(amount));
                            break;
                        case 3:
                            (void)repeatAudioClip(song, track, copy.id, static_cast<int>(amount));
                            break;
                        case 4:
                            // The new edge is the clip's start plus amount × 960 ticks, rounded:
                            // an amount of 2 gives start + 1,920.
                            stretchAudioClipEdge(song, track, copy.id,
                                                 copy.start + std::llround(amount * 960.0), false);
                            break;
                        case 5:
                            (void)revertAudioClipProcessing(song, track, copy.id);
                            break;
                        default:
                            break;
                    }
                });
        });
}

void Workspace::AudioEditor::importAudio()
{
    // Only existing files can be picked; the chosen path is imported at the playhead.
    workspace.chooseFile("Import audio", "*.wav;*.wave;*.aif;*.aiff;*.flac;*.ogg;*.mp3;*.m4a;*.wma",
                         juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                         [this](juce::File file)
                         { workspace.importAudioFileAtPlayhead(file.getFullPathName()); });
}

} // namespace quillvane::desktop
