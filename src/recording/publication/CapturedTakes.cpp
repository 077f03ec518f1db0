/*
 * Publishes a finished capture as take groups in the session's recording state.
 * publishCapturedTakes first checks that the capture ended cleanly, that tempo and meters did not
 * change, and that audio and MIDI passes share their start fences. It then copies the session
 * state and its resources. It retains the audio passes into one group and the MIDI passes into
 * another, and installs the copied resources only once both have succeeded. Each group gets one
 * pass per pass index and one take and lane per destination entry, and proposes a comp through
 * proposeLatestTakeComp. A refusal throws RecordingStateError and leaves the caller's session
 * untouched, because only the copies are edited.
 */
#include "recording/publication/CapturedTakes.h"

#include "document/model/Song.h"
#include "document/recordings/RecordingSessionState.h"
#include "document/recordings/RecordingState.h"
#include "platform/Sha256.h"
#include "project/serialization/ProjectSerialization.h"
#include "recording/RecordingMidiCapsule.h"
#include "recording/RecordingStateError.h"
#include "recording/RetainedSourceValidation.h"
#include "recording/capture/RecordingIdentities.h"
#include "recording/capture/RecordingPasses.h"
#include "recording/capture/TrackRecordingCapture.h"
#include "recording/publication/CommonTakeProposal.h"
#include "recording/takes/RecordedMidiTakes.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quillvane
{
namespace
{

// Kind codes handed to checkDestinations for each destination list.
constexpr std::int32_t midiTrackKind = 0;
constexpr std::int32_t audioTrackKind = 1;

[[noreturn]] void refuse(const char* text)
{
    throw RecordingStateError(text);
}

// Any difference in tempo mode, tempo, tempo or meter lists, or arrangement end would map the
// captured ticks to other times.
bool sameTiming(const Song& a, const Song& b)
{
    return a.tempoMode == b.tempoMode && a.settings.tempo == b.settings.tempo && a.tempos == b.tempos &&
           a.meters == b.meters && arrangementEndTick(a) == arrangementEndTick(b);
}

// Pass indices count from 0: index 2 with a missing or incomplete destination is named Take 3
// (partial).
std::string passName(std::uint32_t passIndex, bool partial)
{
    return "Take " + std::to_string(passIndex + 1) + (partial ? " (partial)" : "");
}

RecordingSampleFormat sampleFormatOf(const AudioAsset& asset)
{
    return asset.isFloat() ? RecordingSampleFormat::f32le : RecordingSampleFormat::s16le;
}

// The state's audio source for this original, reused when the state already describes it (every
// pass of one destination records into one original), else a new one registered in `resources`.
const std::string& audioSourceFor(RecordingState& state, RecordingSessionResources& resources,
                                  const std::shared_ptr<AudioAsset>& media, RecordingIdAllocator& ids)
{
    // An existing source with the same asset id must agree on checksum, frame count, rate,
    // channels, byte count and format; a mismatch refuses instead of reusing the source.
    const AudioAsset& asset = *media;
    for (const RecordingAudioSource& source : state.audioSources)
    {
        if (source.assetId != asset.id)
            continue;
        if (source.sha256 != asset.checksum || source.frameCount != asset.frameCount() ||
            source.sampleRate != asset.sampleRate || source.channels != asset.channels ||
            source.byteCount != asset.sampleDataBytes() || source.sampleFormat != sampleFormatOf(asset))
            refuse("An audio identity describes conflicting original PCM.");
        return source.id;
    }
    RecordingAudioSource source;
    source.id = ids.freshUuid();
    source.assetId = asset.id;
    source.name = asset.name;
    source.sha256 = asset.checksum;
    source.sampleFormat = sampleFormatOf(asset);
    source.sampleRate = asset.sampleRate;
    source.channels = asset.channels;
    source.frameCount = asset.frameCount();
    source.byteCount = asset.sampleDataBytes();
    // The map keeps the original's media alive under the new source id.
    resources.audioOriginals[source.id] = media;
    state.audioSources.push_back(std::move(source));
    // The reference points into state.audioSources, and a later push_back may reallocate that
    // vector, so the caller copies it at once.
    return state.audioSources.back().id;
}

// What the entries checked so far fix for the ones after them.
struct AudioRun
{
    // Both are kept across all passes: the first complete entry seen, and each track's first
    // entry.
    const RecordedAudioPass* firstComplete = nullptr;
    std::map<std::string, const RecordedAudioPass*> firstOfTrack;
};

void checkAudioEntry(const RecordedAudioPass& entry, const RecordedAudioPass& passFirst,
                     const RecordingGroup& group, const Song& captured, AudioRun& run)
{
    const AudioAsset* asset = entry.media.get();
    // Only mono or stereo originals at the group's rate with a lower-hex SHA-256 checksum are
    // accepted.
    if (asset == nullptr || asset->sampleRate != group.sampleRate || asset->channels < 1 ||
        asset->channels > 2 || !platform::isLowerHexSha256(asset->checksum))
        refuse("A captured audio original lacks verified PCM metadata. Retain it for recovery.");
    const std::uint64_t sourceFrames = asset->frameCount();
    // The window must start inside the original and fit in what remains, compared by subtraction
    // so nothing overflows: 1000 frames with offset 900 leave 100, so a length of 200 is refused.
    if (entry.length <= 0 || entry.sourceOffset < 0 ||
        static_cast<std::uint64_t>(entry.sourceOffset) >= sourceFrames ||
        sourceFrames - static_cast<std::uint64_t>(entry.sourceOffset) <
            static_cast<std::uint64_t>(entry.length))
        refuse("A captured source window exceeds its immutable audio.");
    const double expectedSeconds = secondsAtTick(captured, entry.startTick);
    // Every entry starts at the group's tick, and its timeline seconds may differ from the tempo
    // map's by at most one frame, about 20.8 microseconds at 48,000.
    if (entry.startTick < 0 || static_cast<std::uint64_t>(entry.startTick) != group.startTick ||
        entry.endTick < entry.startTick || entry.endTick > arrangementEndTick(captured) ||
        !std::isfinite(entry.timelineStart) ||
        std::abs(entry.timelineStart - expectedSeconds) > 1.0 / group.sampleRate + 1e-9)
        refuse("An audio pass no longer matches its captured musical clock.");
    // Each entry's capture span equals its length, and all entries of a pass start on the same
    // capture frame.
    if (entry.captureEnd < entry.captureStart ||
        entry.captureEnd - entry.captureStart != static_cast<std::uint64_t>(entry.length) ||
        entry.captureStart != passFirst.captureStart)
        refuse("Linked audio inputs have incompatible capture boundaries.");
    // A track's later passes must read the same original, and its offset must advance exactly as
    // the capture clock did: a first pass at capture frame 1000 with offset 0 requires a pass at
    // 49000 to use offset 48000.
    const auto [known, added] = run.firstOfTrack.emplace(entry.trackId, &entry);
    if (!added)
    {
        const RecordedAudioPass& first = *known->second;
        const bool sameSource = first.media == entry.media ||
                                (first.media->id == asset->id && first.media->checksum == asset->checksum);
        if (!sameSource || entry.captureStart < first.captureStart ||
            entry.sourceOffset < first.sourceOffset ||
            static_cast<std::uint64_t>(entry.sourceOffset - first.sourceOffset) !=
                entry.captureStart - first.captureStart)
            refuse("Audio passes no longer reference one continuous original with matching source windows.");
    }
    // Within a pass, a complete entry must share the length and end tick of the pass's first entry
    // when that first entry is complete too.
    if (entry.complete != 0 && passFirst.complete != 0 &&
        (entry.length != passFirst.length || entry.endTick != passFirst.endTick))
        refuse("Complete linked audio passes have different lengths.");
    // Across passes, every complete entry must match the first complete one.
    if (entry.complete != 0)
    {
        if (run.firstComplete == nullptr)
            run.firstComplete = &entry;
        else if (entry.length != run.firstComplete->length || entry.endTick != run.firstComplete->endTick)
            refuse("Complete audio passes changed their capture range.");
    }
}

void retainAudio(const TrackRecordingCapture& capture, const RecordingPassMap<RecordedAudioPass>& passes,
                 const RecordingStorageContext& context, RecordingState& state,
                 RecordingSessionResources& resources, RecordingIdAllocator& ids,
                 const std::string& captureId, CapturePublication& publication)
{
    context.checkpoint("before-retain-audio-passes");
    // The caller retains only when passes is not empty, so begin() is valid here.
    const RecordedAudioPass& firstEntry = *passes.begin()->second.front();
    if (firstEntry.media == nullptr || firstEntry.media->sampleRate == 0)
        refuse("The captured audio source is unavailable.");
    if (firstEntry.startTick < 0)
        refuse("An audio pass no longer matches its captured musical clock.");
    RecordingGroup group;
    group.id = ids.freshUuid();
    group.name = "Recorded audio takes";
    group.kind = RecordingMediaKind::audio;
    group.unit = RecordingTimeUnit::frames;
    group.destinationTrackIds = capture.audioDestinations;
    group.sampleRate = firstEntry.media->sampleRate;
    // The group's start tick comes from the first entry; checkAudioEntry then holds every entry to
    // it.
    group.startTick = static_cast<std::uint64_t>(firstEntry.startTick);

    std::map<std::uint32_t, std::string> passIds;
    AudioRun run;
    std::uint64_t latestEnd = 0;
    std::uint64_t longest = 0;
    for (const auto& [passIndex, entries] : passes)
    {
        context.checkpoint("retain-audio-pass");
        const RecordedAudioPass& passFirst = *entries.front();
        // Passes arrive in pass-index order, and each must start on or after the latest capture
        // end of the passes before it.
        if (passFirst.captureStart < latestEnd)
            refuse("Recorded audio passes overlap or run backward on the capture clock.");
        // A pass is partial when a destination has no entry in it or any of its entries is
        // incomplete.
        const bool partial = entries.size() < capture.audioDestinations.size() ||
                             std::any_of(entries.begin(), entries.end(),
                                         [](const RecordedAudioPass* entry) { return entry->complete == 0; });
        RecordingPass pass { ids.freshUuid(), passName(passIndex, partial), captureId };
        passIds.emplace(passIndex, pass.id);
        for (const RecordedAudioPass* entry : entries)
        {
            checkAudioEntry(*entry, passFirst, group, capture.startSnapshot, run);
            // Copied into a string before the next push_back can move the source it names.
            const std::string sourceId = audioSourceFor(state, resources, entry->media, ids);
            const auto frames = static_cast<std::uint64_t>(entry->length);
            // Each entry becomes a take over its source window and a lane joining group, pass,
            // track and take.
            RecordingAudioTake take { ids.freshUuid(), sourceId,
                                      static_cast<std::uint64_t>(entry->sourceOffset), frames };
            RecordingLane lane {
                ids.freshUuid(), group.id, pass.id, entry->trackId, take.id, pass.name, false
            };
            group.laneIds.push_back(lane.id);
            state.takes.emplace_back(std::move(take));
            state.lanes.push_back(std::move(lane));
            latestEnd = std::max(latestEnd, entry->captureEnd);
            longest = std::max(longest, frames);
        }
        group.passes.push_back(std::move(pass));
    }
    // When findLatestCommonAudioPass finds a pass, its length sets the group length; otherwise the
    // longest entry in frames does.
    const RecordingCommonPass coverage = findLatestCommonAudioPass(passes, capture.audioDestinations.size());
    group.length = coverage.found ? coverage.length : longest;
    // The locked-section check spans the longest entry in seconds: 96,000 frames at 48,000 cover
    // 2.0 seconds from the start tick.
    requireOutsideLockedSections(capture.baseSong, firstEntry.startTick,
                                 static_cast<double>(longest) / group.sampleRate);
    // passIds maps each pass index to its new pass id for the comp proposal.
    proposeLatestTakeComp(state, group, coverage, passIds, ids, publication);
    publication.groupIds.push_back(group.id);
    state.groups.push_back(std::move(group));
}

void checkMidiTake(const CapturedMidiPass& take, const CapturedMidiPass& passFirst, std::int64_t groupStart,
                   std::int64_t songEnd, const CapturedMidiPass*& firstComplete)
{
    // A MIDI take must start at the group's tick, end after it and within the song, and start on
    // the pass's first sample.
    if (take.startTick < 0 || take.startTick != groupStart || take.endTick <= take.startTick ||
        take.endTick > songEnd || take.startSample != passFirst.startSample ||
        take.endSample < take.startSample)
        refuse("A MIDI pass has an invalid capture range.");
    if (take.complete && passFirst.complete && take.endTick != passFirst.endTick)
        refuse("Complete linked MIDI passes have different lengths.");
    if (take.complete)
    {
        if (firstComplete == nullptr)
            firstComplete = &take;
        else if (take.endTick != firstComplete->endTick)
            refuse("Complete MIDI passes changed their capture range.");
    }
    // Notes must start within the take and end by its end tick: in a take from 0 to 960, a note at
    // 900 may last 60 ticks but not 61. Controllers and pitch bends may sit on the end tick
    // itself.
    for (const Note& note : take.midi.notes)
        if (note.start < take.startTick || note.start >= take.endTick || note.length < 1 ||
            note.length > take.endTick - note.start)
            refuse("A captured MIDI note exceeds its original pass.");
    for (const ControllerEvent& event : take.midi.controllers)
        if (event.tick < take.startTick || event.tick > take.endTick)
            refuse("A captured controller exceeds its original pass.");
    for (const AutomationPoint& bend : take.midi.pitchBends)
        if (bend.tick < take.startTick || bend.tick > take.endTick)
            refuse("A captured pitch bend exceeds its original pass.");
}

void retainMidi(const TrackRecordingCapture& capture, const RecordingPassMap<CapturedMidiPass>& passes,
                const RecordingStorageContext& context, RecordingState& state,
                RecordingSessionResources& resources, RecordingIdAllocator& ids, const std::string& captureId,
                CapturePublication& publication)
{
    context.checkpoint("before-retain-midi-passes");
    // The caller retains only when passes is not empty.
    const CapturedMidiPass& firstTake = *passes.begin()->second.front();
    if (firstTake.startTick < 0)
        refuse("A MIDI pass has an invalid capture range.");
    RecordingGroup group;
    group.id = ids.freshUuid();
    group.name = "Recorded MIDI takes";
    group.kind = RecordingMediaKind::midi;
    group.unit = RecordingTimeUnit::ticks;
    group.sampleRate = 0;
    group.destinationTrackIds = capture.midiDestinations;
    group.startTick = static_cast<std::uint64_t>(firstTake.startTick);
    // The song end is read from the snapshot taken at capture start, whose timing was checked to
    // match the base song.
    const std::int64_t songEnd = arrangementEndTick(capture.startSnapshot);

    // Each pass's Song is placed on a helper while the capsule of the pass before it is written.
    // Placing only reads the capture; the helper checks the pass's own takes before placing them,
    // and a placed Song is used only once the checks below passed for its pass too.
    const auto placeAhead = [&capture, &firstTake, songEnd](const std::vector<const CapturedMidiPass*>& takes)
    {
        return std::async(
            std::launch::async,
            [&capture, &firstTake, songEnd, &takes]
            {
                // The helper's completeness check covers only its own pass; the check across
                // passes runs on the calling thread below through firstComplete.
                const CapturedMidiPass* passComplete = nullptr;
                std::vector<CapturedMidiPass> passTakes;
                passTakes.reserve(takes.size());
                for (const CapturedMidiPass* take : takes)
                {
                    checkMidiTake(*take, *takes.front(), firstTake.startTick, songEnd, passComplete);
                    passTakes.push_back(*take);
                }
                // The placed Song comes from insertRecordedMidiTakes applied to the start
                // snapshot, with this pass's takes and the group's start tick.
                return insertRecordedMidiTakes(capture.startSnapshot, passTakes, firstTake.startTick);
            });
    };

    std::map<std::uint32_t, std::string> passIds;
    const CapturedMidiPass* firstComplete = nullptr;
    std::uint64_t latestEnd = 0;
    std::int64_t longest = 0;
    // The task keeps references to capture, firstTake and the pass's takes. A std::async future
    // waits for its task when destroyed, so a refusal thrown in the loop cannot leave the helper
    // reading freed data.
    std::future<Song> placing = placeAhead(passes.begin()->second); // waited for before it goes
    for (auto entry = passes.begin(); entry != passes.end(); ++entry)
    {
        const auto& [passIndex, takes] = *entry;
        context.checkpoint("retain-midi-pass");
        const CapturedMidiPass& passFirst = *takes.front();
        // A MIDI pass may not start before the latest end sample of any earlier pass.
        if (passFirst.startSample < latestEnd)
            refuse("Recorded MIDI passes overlap or run backward on the capture clock.");
        for (const CapturedMidiPass* take : takes)
        {
            checkMidiTake(*take, passFirst, firstTake.startTick, songEnd, firstComplete);
            latestEnd = std::max(latestEnd, take->endSample);
            longest = std::max(longest, take->endTick - take->startTick);
        }

        // get rethrows any refusal raised on the helper, and it runs only after this pass's takes
        // were checked here.
        const Song placed = placing.get();
        // The next pass is placed while this pass's capsule is being written.
        if (std::next(entry) != passes.end())
            placing = placeAhead(std::next(entry)->second);
        auto capsule = createRecordingMidiCapsule(placed, context.recordingRoot, context.options);
        context.checkpoint("after-midi-capsule");
        RecordingMidiSource source { ids.freshUuid(), "Recorded MIDI pass " + std::to_string(passIndex + 1),
                                     capsule->digest() };
        // The resources keep the capsule's Song and the capsule itself under the new source's id.
        resources.midiCapsuleSongs[source.id] = capsule->song();
        resources.midiCapsuleOwners[source.id] = std::move(capsule);

        const bool partial = takes.size() < capture.midiDestinations.size() ||
                             std::any_of(takes.begin(), takes.end(),
                                         [](const CapturedMidiPass* take) { return !take->complete; });
        RecordingPass pass { ids.freshUuid(), passName(passIndex, partial), captureId };
        passIds.emplace(passIndex, pass.id);
        // One MIDI source per pass serves every lane of that pass, and the take lengths are
        // counted in ticks.
        for (const CapturedMidiPass* take : takes)
        {
            RecordingMidiTake retained { ids.freshUuid(), source.id, take->trackId,
                                         static_cast<std::uint64_t>(take->startTick),
                                         static_cast<std::uint64_t>(take->endTick - take->startTick) };
            RecordingLane lane { ids.freshUuid(), group.id,  pass.id, take->trackId,
                                 retained.id,     pass.name, false };
            group.laneIds.push_back(lane.id);
            state.takes.emplace_back(std::move(retained));
            state.lanes.push_back(std::move(lane));
        }
        state.midiSources.push_back(std::move(source));
        group.passes.push_back(std::move(pass));
    }
    const RecordingCommonPass coverage = findLatestCommonMidiPass(passes, capture.midiDestinations.size());
    // The fallback length is the longest take in ticks.
    group.length = coverage.found ? coverage.length : static_cast<std::uint64_t>(longest);
    const Song& current = capture.baseSong;
    // The span is converted to seconds through the base song's tempo map, from the start tick to
    // the start tick plus the longest length.
    requireOutsideLockedSections(current, firstTake.startTick,
                                 secondsAtTick(current, firstTake.startTick + longest) -
                                     secondsAtTick(current, firstTake.startTick));
    proposeLatestTakeComp(state, group, coverage, passIds, ids, publication);
    publication.groupIds.push_back(group.id);
    state.groups.push_back(std::move(group));
}

} // namespace

CapturePublication publishCapturedTakes(const TrackRecordingCapture& capture,
                                        const RecordingStorageContext& context)
{
    context.checkpoint("before-recorded-take-groups");
    // A capture that did not finish cleanly or that reported a failure is refused before anything
    // is read from it.
    if (!capture.cleanFinish || !capture.failureText.empty())
        refuse("Capture did not finish cleanly. Retain the originals for recovery before preparing a comp.");
    validateProjectSerialization(capture.startSnapshot);
    validateProjectSerialization(capture.baseSong);
    // Both songs must serialize and keep the same timing, because ticks and samples were paired
    // under the start snapshot.
    if (!sameTiming(capture.startSnapshot, capture.baseSong))
        refuse("Project timing changed during capture. Recover the recorded takes separately.");
    capture.checkDestinations(capture.audioDestinations, audioTrackKind);
    capture.checkDestinations(capture.midiDestinations, midiTrackKind);

    const auto audioPasses = groupAudioTakesByPass(capture.audioTakes, capture.audioDestinations);
    const auto midiPasses = groupMidiTakesByPass(capture.midiTakes, capture.midiDestinations);
    // For each pass index that has both MIDI and audio, their first takes must share the start
    // tick and the capture start sample.
    for (const auto& [passIndex, takes] : midiPasses)
    {
        const auto audio = audioPasses.find(passIndex);
        if (audio == audioPasses.end())
            continue;
        const CapturedMidiPass& midi = *takes.front();
        const RecordedAudioPass& entry = *audio->second.front();
        if (midi.startTick != entry.startTick || midi.startSample != entry.captureStart)
            refuse("Audio and MIDI no longer share the captured pass-start fence. Recover the originals "
                   "separately.");
    }

    CapturePublication publication;
    publication.sessionState = capture.resources;
    // With nothing captured, the existing session is handed back unchanged and published stays
    // false.
    if (audioPasses.empty() && midiPasses.empty())
        return publication;

    // The session and its resources are copied, so the caller's shared state is never edited; the
    // copies replace it only on success.
    auto session = capture.resources != nullptr ? std::make_shared<RecordingSessionState>(*capture.resources)
                                                : std::make_shared<RecordingSessionState>();
    auto resources = session->resources != nullptr
                         ? std::make_shared<RecordingSessionResources>(*session->resources)
                         : std::make_shared<RecordingSessionResources>();
    // The ids of the current state and of every detached recording are given to the allocator
    // before any fresh id is drawn.
    RecordingIdAllocator ids(context);
    if (session->state)
        ids.addStateIds(*session->state);
    for (const RetainedRecording& retained : session->detached)
        ids.addStateIds(retained.state);
    // Without a state, a fresh one is created with new document and generation ids.
    if (!session->state)
    {
        RecordingState fresh;
        fresh.documentId = ids.freshUuid();
        fresh.generationId = ids.freshUuid();
        fresh.baseSha256 = std::string(64, '0');
        session->state = std::move(fresh);
    }
    RecordingState& state = *session->state;
    // Retained sources are validated against the base song both before and after the new takes are
    // added.
    validateRetainedSources(state, capture.baseSong, resources);
    publication.freshState = state.baseSha256 == std::string(64, '0');
    const std::string captureId = ids.freshUuid();

    // Audio is retained before MIDI, so groupIds lists the audio group first.
    if (!audioPasses.empty())
        retainAudio(capture, audioPasses, context, state, *resources, ids, captureId, publication);
    if (!midiPasses.empty())
        retainMidi(capture, midiPasses, context, state, *resources, ids, captureId, publication);

    // The copied resources join the session only after both retains have returned.
    session->resources = resources;
    validateRetainedSources(state, capture.baseSong, resources);
    context.checkpoint("after-recorded-take-groups");
    publication.sessionState = std::move(session);
    publication.published = true;
    return publication;
}

} // namespace quillvane
