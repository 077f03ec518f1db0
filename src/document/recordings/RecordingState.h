#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace quillvane
{

// The recordings kept with a project, for one generation of its recording storage: the retained
// audio and MIDI material of every pass, the take groups recorded over one range, the takes cut
// from the material, the take lanes that place a take on a destination track for one pass, and
// the comps that choose phrase by phrase which pass is heard.
//
// These are plain values. Records refer to each other by identity text only, never by pointer
// or index, so a state can be copied, compared, written and read back without fix-ups. Nothing
// here enforces the rules: a state is only trusted after validateRecordingState accepted it, and
// the document reader and writer always run that check. Enumerations are 32-bit codes so that a
// state read from elsewhere can hold an unknown code, which validation then refuses.
//
// Field names are the document keys; equality is member-wise in declaration order, so equal
// content stored in another order compares unequal (canonicalizeRecordingState fixes the order).

enum class RecordingMediaKind : std::int32_t
{
    audio = 0,
    midi = 1,
};

enum class RecordingTimeUnit : std::int32_t
{
    frames = 0,
    ticks = 1,
};

enum class RecordingSampleFormat : std::int32_t
{
    s16le = 0, // signed 16-bit little-endian
    f32le = 1, // 32-bit float little-endian
};

enum class RecordingCrossfadeCurve : std::int32_t
{
    linear = 0,
    equalPower = 1,
    slow = 2,
    fast = 3,
};

enum class RecordingArtifactKind : std::int32_t
{
    audioClip = 0,
    midiClip = 1,
    pattern = 2,
    automationLane = 3,
};

// One retained PCM stream, named on disk by its SHA-256.
struct RecordingAudioSource
{
    std::string id;
    std::string assetId; // the project media asset that holds this PCM
    std::string name;
    std::string sha256;
    RecordingSampleFormat sampleFormat = RecordingSampleFormat::f32le;
    std::uint32_t sampleRate = 48000;
    std::uint32_t channels = 1; // interleaved
    std::uint64_t frameCount = 0;
    std::uint64_t byteCount = 0;

    bool operator==(const RecordingAudioSource&) const = default;
};

// One retained MIDI capsule: a small project whose Song holds the recorded notes.
struct RecordingMidiSource
{
    std::string id;
    std::string name;
    std::string projectSha256;

    bool operator==(const RecordingMidiSource&) const = default;
};

// numerator / denominator seconds; compared as stored, not as a fraction.
struct RecordingAbsoluteTime
{
    std::uint64_t numerator = 0;
    std::uint64_t denominator = 0;

    bool operator==(const RecordingAbsoluteTime&) const = default;
};

struct RecordingPass
{
    std::string id;
    std::string name;
    std::string captureId; // the capture that produced the pass

    bool operator==(const RecordingPass&) const = default;
};

// One recording range over one set of destination tracks.
struct RecordingGroup
{
    std::string id;
    std::string name;
    RecordingMediaKind kind = RecordingMediaKind::audio;
    std::vector<std::string> destinationTrackIds;
    RecordingTimeUnit unit = RecordingTimeUnit::frames; // of length and of comp positions
    std::uint32_t sampleRate = 48000;                   // 0 in a MIDI group
    std::uint64_t startTick = 0;
    std::optional<RecordingAbsoluteTime> absoluteStart; // audio groups only
    std::uint64_t length = 0;
    std::vector<RecordingPass> passes; // in recorded order, never re-sorted
    std::vector<std::string> laneIds;
    std::vector<std::string> compIds;
    std::optional<std::string> activeCompId;

    bool operator==(const RecordingGroup&) const = default;
};

struct RecordingAudioTake
{
    std::string id;
    std::string audioSourceId;
    std::uint64_t sourceStartFrame = 0;
    std::uint64_t frameCount = 0;

    bool operator==(const RecordingAudioTake&) const = default;
};

struct RecordingMidiTake
{
    std::string id;
    std::string midiSourceId;
    std::string sourceTrackId; // the capsule track that holds the notes
    std::uint64_t sourceStartTick = 0;
    std::uint64_t lengthTick = 0;

    bool operator==(const RecordingMidiTake&) const = default;
};

using RecordingTake = std::variant<RecordingAudioTake, RecordingMidiTake>;

// A take placed on one destination track for one pass.
struct RecordingLane
{
    std::string id;
    std::string groupId;
    std::string passId;
    std::string destinationTrackId;
    std::string takeId;
    std::string name;
    bool collapsed = false;

    bool operator==(const RecordingLane&) const = default;
};

// One phrase of a comp, in the group's unit, counted from the group's start.
struct RecordingCompSegment
{
    std::string id;
    std::uint64_t start = 0;
    std::uint64_t end = 0;             // exclusive
    std::optional<std::string> passId; // absent: explicit silence
    std::uint64_t sourceStart = 0;     // offset into the pass's takes

    bool operator==(const RecordingCompSegment&) const = default;
};

// A crossfade over [boundary - lengthFrames / 2, boundary + lengthFrames - lengthFrames / 2).
struct RecordingCompTransition
{
    std::string id;
    std::string leftSegmentId;
    std::string rightSegmentId;
    std::uint64_t boundary = 0;
    std::uint64_t lengthFrames = 0;
    RecordingCrossfadeCurve curve = RecordingCrossfadeCurve::linear;

    bool operator==(const RecordingCompTransition&) const = default;
};

// A clip, pattern or automation lane of the base Song that a comp owns.
struct RecordingCompReference
{
    std::string trackId;
    RecordingArtifactKind kind = RecordingArtifactKind::audioClip;
    std::string id;

    bool operator==(const RecordingCompReference&) const = default;
};

struct RecordingComp
{
    std::string id;
    std::string groupId;
    std::string name;
    std::vector<RecordingCompSegment> segments;
    std::vector<RecordingCompTransition> transitions; // audio comps only
    std::vector<RecordingCompReference> materialized;

    bool operator==(const RecordingComp&) const = default;
};

struct RecordingState
{
    std::string documentId;   // the same in every generation of one project
    std::string generationId; // this generation
    std::string baseSha256;   // the musical document this generation applies to
    std::uint64_t serial = 1;
    std::vector<RecordingAudioSource> audioSources;
    std::vector<RecordingMidiSource> midiSources;
    std::vector<RecordingGroup> groups;
    std::vector<RecordingTake> takes;
    std::vector<RecordingLane> lanes;
    std::vector<RecordingComp> comps;

    bool operator==(const RecordingState&) const = default;
};

// The identity of whichever alternative the take holds.
[[nodiscard]] inline const std::string& recordingTakeId(const RecordingTake& take) noexcept
{
    return std::visit([](const auto& alternative) -> const std::string& { return alternative.id; }, take);
}

} // namespace quillvane
