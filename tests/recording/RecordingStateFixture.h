/*
 * Builds shared test data for recording tests. It provides readable identities and digests, one
 * valid RecordingState that uses every record kind, and a RecordingIndex that points at that
 * state. Each identity comes from uuid with a distinct small number, so a failure message shows
 * which record is involved. validRecordingState wires its groups, passes, takes, lanes and comps
 * to one another through the constants in `ids`. validRecordingIndex reuses the state's base
 * digest, generation and serial. Tests copy these values and then mutate the copies.
 */
#pragma once

#include "document/recordings/RecordingState.h"
#include "recording/RecordingIndex.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <tuple>

namespace quillvane::testing
{

// A recording identity that is easy to read in a failure: the number in the last group.
inline std::string uuid(std::uint64_t n)
{
    char text[40];
    // The number fills the twelve hex digits of the last group; for example, uuid(26) gives
    // "00000000-0000-4000-8000-00000000001a".
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012llx", static_cast<unsigned long long>(n));
    return text;
}

inline std::string digest(char c)
{
    // Same length as a hex SHA-256 digest; a repeated character makes digests tell apart at a
    // glance.
    return std::string(64, c);
}

// Identities of the valid state below.
namespace ids
{
// Numbers group by role: 1–2 for the document, 10s for the audio group, 20s for its sources, takes
// and comp parts, and 30s for MIDI. No number repeats.
inline const std::string document = uuid(1);
inline const std::string generation = uuid(2);

inline const std::string audioGroup = uuid(10);
inline const std::string pass1 = uuid(11);
inline const std::string capture1 = uuid(12);
inline const std::string pass2 = uuid(13);
inline const std::string capture2 = uuid(14);
inline const std::string lane1 = uuid(15);
inline const std::string lane2 = uuid(16);
inline const std::string audioComp = uuid(17);
inline const std::string source1 = uuid(20);
inline const std::string source2 = uuid(21);
inline const std::string take1 = uuid(22);
inline const std::string take2 = uuid(23);
inline const std::string segmentA = uuid(24);
inline const std::string segmentB = uuid(25);
inline const std::string crossfade = uuid(26);

inline const std::string midiGroup = uuid(30);
inline const std::string midiPass = uuid(31);
inline const std::string midiCapture = uuid(32);
inline const std::string midiLane = uuid(33);
inline const std::string midiComp = uuid(34);
inline const std::string midiSource = uuid(35);
inline const std::string midiTake = uuid(36);
inline const std::string midiSegment = uuid(37);
} // namespace ids

// A valid state that uses every kind of record:
// - an audio group of 1,000 frames at 48 kHz on "track-a" with two passes, each a take of
//   frames [100, 1100) of its own 2,000-frame mono source, and an active comp that plays the
//   first pass for [0, 500) and the second for [500, 1000) with a 10-frame crossfade at 500;
// - a MIDI group of one bar on "track-m" from tick 3,840 with one pass and an active comp.
inline RecordingState validRecordingState()
{
    using namespace ids;
    RecordingState state;
    state.documentId = document;
    state.generationId = generation;
    state.baseSha256 = digest('b');
    // A nonzero serial; serial 0 is refused as invalid by the document tests.
    state.serial = 3;

    for (const auto& [id, asset, hash] :
         { std::tuple { source1, "asset-1", 'c' }, std::tuple { source2, "asset-2", 'd' } })
    {
        RecordingAudioSource source;
        source.id = id;
        source.assetId = asset;
        source.name = "Take source";
        source.sha256 = digest(hash);
        source.sampleFormat = RecordingSampleFormat::f32le;
        source.sampleRate = 48000;
        source.channels = 1;
        source.frameCount = 2000;
        // 2,000 frames × 1 channel × 4 bytes per f32 sample = 8,000 bytes.
        source.byteCount = 8000;
        state.audioSources.push_back(source);
    }
    state.midiSources.push_back({ midiSource, "Keys", digest('e') });

    RecordingGroup audio;
    audio.id = audioGroup;
    audio.name = "Vocal";
    audio.kind = RecordingMediaKind::audio;
    audio.destinationTrackIds = { "track-a" };
    audio.unit = RecordingTimeUnit::frames;
    audio.sampleRate = 48000;
    audio.startTick = 0;
    audio.length = 1000;
    // Each pass pairs a pass id and name with its capture id.
    audio.passes = { { pass1, "Pass 1", capture1 }, { pass2, "Pass 2", capture2 } };
    audio.laneIds = { lane1, lane2 };
    audio.compIds = { audioComp };
    audio.activeCompId = audioComp;
    state.groups.push_back(audio);

    RecordingGroup midi;
    midi.id = midiGroup;
    midi.name = "Keys";
    midi.kind = RecordingMediaKind::midi;
    midi.destinationTrackIds = { "track-m" };
    midi.unit = RecordingTimeUnit::ticks;
    // Zero because this group counts ticks, not frames.
    midi.sampleRate = 0;
    midi.startTick = 3840;
    // 3,840 ticks at the document's 960 ticks per quarter note make four quarters.
    midi.length = 3840;
    midi.passes = { { midiPass, "Pass 1", midiCapture } };
    midi.laneIds = { midiLane };
    midi.compIds = { midiComp };
    midi.activeCompId = midiComp;
    state.groups.push_back(midi);

    state.takes.push_back(RecordingAudioTake { take1, source1, 100, 1000 });
    state.takes.push_back(RecordingAudioTake { take2, source2, 100, 1000 });
    // The MIDI take names "capsule-track", the track that RecordingStateFolderFixture.h adds to
    // the song it captures.
    state.takes.push_back(RecordingMidiTake { midiTake, midiSource, "capsule-track", 0, 3840 });

    state.lanes.push_back({ lane1, audioGroup, pass1, "track-a", take1, "Lane 1", false });
    // Only lane2 is collapsed, so both values of `collapsed` appear in the state.
    state.lanes.push_back({ lane2, audioGroup, pass2, "track-a", take2, "Lane 2", true });
    state.lanes.push_back({ midiLane, midiGroup, midiPass, "track-m", midiTake, "", false });

    RecordingComp audioCompRecord;
    audioCompRecord.id = audioComp;
    audioCompRecord.groupId = audioGroup;
    audioCompRecord.name = "Comp";
    audioCompRecord.segments = { { segmentA, 0, 500, pass1, 0 }, { segmentB, 500, 1000, pass2, 500 } };
    // The crossfade joins segmentA and segmentB at frame 500, where one segment ends and the next
    // begins.
    audioCompRecord.transitions = { { crossfade, segmentA, segmentB, 500, 10,
                                      RecordingCrossfadeCurve::equalPower } };
    audioCompRecord.materialized = { { "track-a", RecordingArtifactKind::audioClip, "clip-1" } };
    state.comps.push_back(audioCompRecord);

    RecordingComp midiCompRecord;
    midiCompRecord.id = midiComp;
    midiCompRecord.groupId = midiGroup;
    midiCompRecord.name = "";
    midiCompRecord.segments = { { midiSegment, 0, 3840, midiPass, 0 } };
    // These two entries are deliberately out of key order; the document test expects "lane-volume"
    // to be written before "mclip-1".
    midiCompRecord.materialized = { { "track-m", RecordingArtifactKind::midiClip, "mclip-1" },
                                    { "track-m", RecordingArtifactKind::automationLane, "lane-volume" } };
    state.comps.push_back(midiCompRecord);
    return state;
}

inline RecordingIndex validRecordingIndex()
{
    RecordingIndex index;
    index.documentId = ids::document;
    // The first entry matches the valid state's base digest, generation and serial 3. The second
    // is another state with serial 2. The last field of each entry holds a state document digest,
    // as RecordingStateFolderFixture.h fills it.
    index.states = { { digest('b'), ids::generation, 3, digest('f') },
                     { digest('a'), uuid(3), 2, digest('0') } };
    return index;
}

} // namespace quillvane::testing
