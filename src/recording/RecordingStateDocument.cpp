/*
 * Converts a Recording State to and from its JSON document. parseRecordingState enforces the byte
 * limit, reads every entity through RecordingJsonFields, validates the result and then
 * canonicalizes it. serializeRecordingState validates, canonicalizes a copy and writes it through
 * a RecordingJsonWriter bounded by the same limit. Both directions pass through
 * canonicalizeRecordingState, so parsed and serialized states share one entity order. The four
 * header fields are fixed constants, required exactly on read and written on every write.
 */
#include "recording/RecordingStateDocument.h"

#include "recording/RecordingEnumText.h"
#include "recording/RecordingJsonFields.h"
#include "recording/RecordingJsonReader.h"
#include "recording/RecordingJsonWriter.h"
#include "recording/RecordingStateError.h"
#include "recording/RecordingStateValidation.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace quillvane
{

namespace
{
// Header values each document must carry exactly. readState refuses any other format text,
// version, base schema or ppq; none of them is stored in the state.
constexpr std::string_view stateFormat = "QUILLVANE_RECORDING_STATE";
constexpr std::uint64_t stateVersion = 1;
constexpr std::uint64_t baseProjectSchema = 13;
constexpr std::uint64_t ticksPerQuarterNote = 960;

using Object = RecordingJsonValue::Object;
using Array = RecordingJsonValue::Array;

// Reading: each entity reads its fields in model order, so the first failing read decides the
// message, then refuses any member its schema does not know.

RecordingAudioSource readAudioSource(const RecordingJsonValue& value)
{
    RecordingJsonFields fields(requireRecordingJsonObject(value));
    RecordingAudioSource source;
    source.id = fields.readText("id");
    source.assetId = fields.readText("assetId");
    source.name = fields.readText("name");
    source.sha256 = fields.readText("sha256");
    source.sampleFormat = fields.readEnum<RecordingSampleFormat>("sampleFormat");
    source.sampleRate = fields.readU32("sampleRate");
    source.channels = fields.readU32("channels");
    source.frameCount = fields.readU64("frameCount");
    source.byteCount = fields.readU64("byteCount");
    fields.requireNoUnknownFields();
    return source;
}

RecordingMidiSource readMidiSource(const RecordingJsonValue& value)
{
    RecordingJsonFields fields(requireRecordingJsonObject(value));
    RecordingMidiSource source;
    source.id = fields.readText("id");
    source.name = fields.readText("name");
    source.projectSha256 = fields.readText("projectSha256");
    fields.requireNoUnknownFields();
    return source;
}

RecordingPass readPass(const RecordingJsonValue& value)
{
    RecordingJsonFields fields(requireRecordingJsonObject(value));
    RecordingPass pass;
    pass.id = fields.readText("id");
    pass.name = fields.readText("name");
    pass.captureId = fields.readText("captureId");
    fields.requireNoUnknownFields();
    return pass;
}

RecordingGroup readGroup(const RecordingJsonValue& value)
{
    // absoluteStart and activeCompId may be JSON null; every other group field must be present
    // with its type.
    RecordingJsonFields fields(requireRecordingJsonObject(value));
    RecordingGroup group;
    group.id = fields.readText("id");
    group.name = fields.readText("name");
    group.kind = fields.readEnum<RecordingMediaKind>("kind");
    group.destinationTrackIds = fields.readTextArray("destinationTrackIds");
    group.unit = fields.readEnum<RecordingTimeUnit>("unit");
    group.sampleRate = fields.readU32("sampleRate");
    group.startTick = fields.readU64("startTick");
    group.absoluteStart = fields.readOptionalRational("absoluteStart");
    group.length = fields.readU64("length");
    group.passes = fields.readEntityArray<RecordingPass>("passes", readPass);
    group.laneIds = fields.readTextArray("laneIds");
    group.compIds = fields.readTextArray("compIds");
    group.activeCompId = fields.readOptionalText("activeCompId");
    fields.requireNoUnknownFields();
    return group;
}

RecordingTake readTake(const RecordingJsonValue& value)
{
    // kind is looked up directly, before the field reader exists, to choose the take variant. A
    // missing kind throws from requireRecordingJsonField, and a non-text kind throws the
    // wrong-type error.
    const auto& object = requireRecordingJsonObject(value);
    const auto* kind = requireRecordingJsonField(object, "kind").text();
    if (kind == nullptr)
        throw RecordingStateError("Wrong recording JSON field type.");
    RecordingJsonFields fields(object);
    if (*kind == recordingEnumText(RecordingMediaKind::audio))
    {
        // Reading kind again through the reader makes it a known field, so requireNoUnknownFields
        // does not refuse it.
        fields.requireTextHeader("kind", recordingEnumText(RecordingMediaKind::audio));
        RecordingAudioTake take;
        take.id = fields.readText("id");
        take.audioSourceId = fields.readText("audioSourceId");
        take.sourceStartFrame = fields.readU64("sourceStartFrame");
        take.frameCount = fields.readU64("frameCount");
        fields.requireNoUnknownFields();
        return take;
    }
    if (*kind == recordingEnumText(RecordingMediaKind::midi))
    {
        fields.requireTextHeader("kind", recordingEnumText(RecordingMediaKind::midi));
        RecordingMidiTake take;
        take.id = fields.readText("id");
        take.midiSourceId = fields.readText("midiSourceId");
        take.sourceTrackId = fields.readText("sourceTrackId");
        take.sourceStartTick = fields.readU64("sourceStartTick");
        take.lengthTick = fields.readU64("lengthTick");
        fields.requireNoUnknownFields();
        return take;
    }
    // Reached for text kinds other than the audio and MIDI enum texts.
    throw RecordingStateError("Unknown recording take kind.");
}

RecordingLane readLane(const RecordingJsonValue& value)
{
    RecordingJsonFields fields(requireRecordingJsonObject(value));
    RecordingLane lane;
    lane.id = fields.readText("id");
    lane.groupId = fields.readText("groupId");
    lane.passId = fields.readText("passId");
    lane.destinationTrackId = fields.readText("destinationTrackId");
    lane.takeId = fields.readText("takeId");
    lane.name = fields.readText("name");
    lane.collapsed = fields.readBoolean("collapsed");
    fields.requireNoUnknownFields();
    return lane;
}

RecordingCompSegment readSegment(const RecordingJsonValue& value)
{
    RecordingJsonFields fields(requireRecordingJsonObject(value));
    RecordingCompSegment segment;
    segment.id = fields.readText("id");
    segment.start = fields.readU64("start");
    segment.end = fields.readU64("end");
    // A segment may have no pass, written as null.
    segment.passId = fields.readOptionalText("passId");
    segment.sourceStart = fields.readU64("sourceStart");
    fields.requireNoUnknownFields();
    return segment;
}

RecordingCompTransition readTransition(const RecordingJsonValue& value)
{
    RecordingJsonFields fields(requireRecordingJsonObject(value));
    RecordingCompTransition transition;
    transition.id = fields.readText("id");
    transition.leftSegmentId = fields.readText("leftSegmentId");
    transition.rightSegmentId = fields.readText("rightSegmentId");
    transition.boundary = fields.readU64("boundary");
    transition.lengthFrames = fields.readU64("lengthFrames");
    transition.curve = fields.readEnum<RecordingCrossfadeCurve>("curve");
    fields.requireNoUnknownFields();
    return transition;
}

RecordingCompReference readReference(const RecordingJsonValue& value)
{
    RecordingJsonFields fields(requireRecordingJsonObject(value));
    RecordingCompReference reference;
    reference.trackId = fields.readText("trackId");
    reference.kind = fields.readEnum<RecordingArtifactKind>("kind");
    reference.id = fields.readText("id");
    fields.requireNoUnknownFields();
    return reference;
}

RecordingComp readComp(const RecordingJsonValue& value)
{
    RecordingJsonFields fields(requireRecordingJsonObject(value));
    RecordingComp comp;
    comp.id = fields.readText("id");
    comp.groupId = fields.readText("groupId");
    comp.name = fields.readText("name");
    comp.segments = fields.readEntityArray<RecordingCompSegment>("segments", readSegment);
    comp.transitions = fields.readEntityArray<RecordingCompTransition>("transitions", readTransition);
    comp.materialized = fields.readEntityArray<RecordingCompReference>("materialized", readReference);
    fields.requireNoUnknownFields();
    return comp;
}

RecordingState readState(const RecordingJsonValue& value)
{
    RecordingJsonFields fields(requireRecordingJsonObject(value));
    // The headers are checked before any entity, so a document of another format or version fails
    // on its header and not on some field further in.
    fields.requireIntegerHeader("baseSchema", baseProjectSchema);
    fields.requireTextHeader("format", stateFormat);
    fields.requireIntegerHeader("ppq", ticksPerQuarterNote);
    fields.requireIntegerHeader("version", stateVersion);
    RecordingState state;
    state.documentId = fields.readText("documentId");
    state.generationId = fields.readText("generationId");
    state.baseSha256 = fields.readText("baseSha256");
    state.serial = fields.readU64("serial");
    state.audioSources = fields.readEntityArray<RecordingAudioSource>("audioSources", readAudioSource);
    state.midiSources = fields.readEntityArray<RecordingMidiSource>("midiSources", readMidiSource);
    state.groups = fields.readEntityArray<RecordingGroup>("groups", readGroup);
    state.takes = fields.readEntityArray<RecordingTake>("takes", readTake);
    state.lanes = fields.readEntityArray<RecordingLane>("lanes", readLane);
    state.comps = fields.readEntityArray<RecordingComp>("comps", readComp);
    fields.requireNoUnknownFields();
    return state;
}

// Writing: every key of every schema is written, absent optionals as null.

RecordingJsonValue optionalText(const std::optional<std::string>& text)
{
    // An absent value becomes JSON null instead of a missing key, matching the readOptional reads.
    return text ? RecordingJsonValue(*text) : RecordingJsonValue();
}

Array textArray(const std::vector<std::string>& texts)
{
    return Array(texts.begin(), texts.end());
}

// Writes entities in vector order. Callers pass a canonicalized state, so the output order is the
// canonical one.
template <typename Entity, typename WriteEntity>
Array entityArray(const std::vector<Entity>& entities, WriteEntity writeEntity)
{
    Array array;
    array.reserve(entities.size());
    for (const auto& entity : entities)
        array.emplace_back(writeEntity(entity));
    return array;
}

Object writeAudioSource(const RecordingAudioSource& source)
{
    // The 32-bit channel and sample-rate fields are widened to std::uint64_t, the width of the
    // other integer fields.
    return { { "assetId", source.assetId },
             { "byteCount", source.byteCount },
             { "channels", std::uint64_t { source.channels } },
             { "frameCount", source.frameCount },
             { "id", source.id },
             { "name", source.name },
             { "sampleFormat", recordingEnumText(source.sampleFormat) },
             { "sampleRate", std::uint64_t { source.sampleRate } },
             { "sha256", source.sha256 } };
}

Object writeMidiSource(const RecordingMidiSource& source)
{
    return { { "id", source.id }, { "name", source.name }, { "projectSha256", source.projectSha256 } };
}

Object writePass(const RecordingPass& pass)
{
    return { { "captureId", pass.captureId }, { "id", pass.id }, { "name", pass.name } };
}

Object writeGroup(const RecordingGroup& group)
{
    // Stays JSON null unless an anchor exists. An anchor is written as its numerator and
    // denominator, not as seconds, so it round-trips exactly.
    RecordingJsonValue absoluteStart;
    if (group.absoluteStart)
        absoluteStart = Object { { "denominator", group.absoluteStart->denominator },
                                 { "numerator", group.absoluteStart->numerator } };
    Object object;
    object.emplace("absoluteStart", std::move(absoluteStart));
    object.emplace("activeCompId", optionalText(group.activeCompId));
    object.emplace("compIds", textArray(group.compIds));
    object.emplace("destinationTrackIds", textArray(group.destinationTrackIds));
    object.emplace("id", group.id);
    object.emplace("kind", recordingEnumText(group.kind));
    object.emplace("laneIds", textArray(group.laneIds));
    object.emplace("length", group.length);
    object.emplace("name", group.name);
    object.emplace("passes", entityArray(group.passes, writePass));
    object.emplace("sampleRate", std::uint64_t { group.sampleRate });
    object.emplace("startTick", group.startTick);
    object.emplace("unit", recordingEnumText(group.unit));
    return object;
}

Object writeTake(const RecordingTake& take)
{
    // kind is written from the same enum text that readTake compares against, so the variant
    // survives a round trip.
    if (const auto* audio = std::get_if<RecordingAudioTake>(&take))
        return { { "audioSourceId", audio->audioSourceId },
                 { "frameCount", audio->frameCount },
                 { "id", audio->id },
                 { "kind", recordingEnumText(RecordingMediaKind::audio) },
                 { "sourceStartFrame", audio->sourceStartFrame } };
    // Any take that is not audio is written as MIDI.
    const auto& midi = std::get<RecordingMidiTake>(take);
    return { { "id", midi.id },
             { "kind", recordingEnumText(RecordingMediaKind::midi) },
             { "lengthTick", midi.lengthTick },
             { "midiSourceId", midi.midiSourceId },
             { "sourceStartTick", midi.sourceStartTick },
             { "sourceTrackId", midi.sourceTrackId } };
}

Object writeLane(const RecordingLane& lane)
{
    return { { "collapsed", lane.collapsed }, { "destinationTrackId", lane.destinationTrackId },
             { "groupId", lane.groupId },     { "id", lane.id },
             { "name", lane.name },           { "passId", lane.passId },
             { "takeId", lane.takeId } };
}

Object writeSegment(const RecordingCompSegment& segment)
{
    // A segment without a pass gets "passId": null, not an absent key.
    return { { "end", segment.end },
             { "id", segment.id },
             { "passId", optionalText(segment.passId) },
             { "sourceStart", segment.sourceStart },
             { "start", segment.start } };
}

Object writeTransition(const RecordingCompTransition& transition)
{
    return { { "boundary", transition.boundary },
             { "curve", recordingEnumText(transition.curve) },
             { "id", transition.id },
             { "leftSegmentId", transition.leftSegmentId },
             { "lengthFrames", transition.lengthFrames },
             { "rightSegmentId", transition.rightSegmentId } };
}

Object writeReference(const RecordingCompReference& reference)
{
    return { { "id", reference.id },
             { "kind", recordingEnumText(reference.kind) },
             { "trackId", reference.trackId } };
}

Object writeComp(const RecordingComp& comp)
{
    Object object;
    object.emplace("groupId", comp.groupId);
    object.emplace("id", comp.id);
    object.emplace("materialized", entityArray(comp.materialized, writeReference));
    object.emplace("name", comp.name);
    object.emplace("segments", entityArray(comp.segments, writeSegment));
    object.emplace("transitions", entityArray(comp.transitions, writeTransition));
    return object;
}

// Built member by member: an initializer list would copy every entity array once more.
Object writeState(const RecordingState& state)
{
    // The headers are written from the same constants readState requires, so serialized text
    // always passes its own header checks.
    Object object;
    object.emplace("audioSources", entityArray(state.audioSources, writeAudioSource));
    object.emplace("baseSchema", baseProjectSchema);
    object.emplace("baseSha256", state.baseSha256);
    object.emplace("comps", entityArray(state.comps, writeComp));
    object.emplace("documentId", state.documentId);
    object.emplace("format", stateFormat);
    object.emplace("generationId", state.generationId);
    object.emplace("groups", entityArray(state.groups, writeGroup));
    object.emplace("lanes", entityArray(state.lanes, writeLane));
    object.emplace("midiSources", entityArray(state.midiSources, writeMidiSource));
    object.emplace("ppq", ticksPerQuarterNote);
    object.emplace("serial", state.serial);
    object.emplace("takes", entityArray(state.takes, writeTake));
    object.emplace("version", stateVersion);
    return object;
}

// Orders by id with std::string comparison. std::sort is not stable, so entities with equal ids
// would have no fixed order among themselves.
template <typename Entity>
void sortById(std::vector<Entity>& entities)
{
    std::sort(entities.begin(), entities.end(), [](const Entity& a, const Entity& b) { return a.id < b.id; });
}
} // namespace

RecordingState parseRecordingState(std::string_view text)
{
    // The size is checked before parsing, so oversized text is refused without building any JSON
    // tree.
    if (text.size() > recordingStateDocumentByteLimit)
        throw RecordingStateError("Recording JSON exceeds its byte limit.");
    RecordingState state = readState(parseRecordingJsonDocument(text));
    // Validation sees entities in document order. Canonical sorting happens only after the state
    // has passed.
    validateRecordingState(state);
    canonicalizeRecordingState(state);
    return state;
}

std::string serializeRecordingState(const RecordingState& state)
{
    // The caller's state is validated as given. Only the copy is sorted, so the caller's vectors
    // keep their order.
    validateRecordingState(state);
    RecordingState canonical = state;
    canonicalizeRecordingState(canonical);
    // The writer gets the same byte limit that parseRecordingState enforces on input.
    RecordingJsonWriter writer(recordingStateDocumentByteLimit);
    return finishRecordingJson(writer, writeState(canonical));
}

void canonicalizeRecordingState(RecordingState& state)
{
    sortById(state.audioSources);
    sortById(state.midiSources);
    sortById(state.groups);
    // Takes are a variant, so they are ordered by the id each alternative carries, read through
    // recordingTakeId.
    std::sort(state.takes.begin(), state.takes.end(),
              [](const RecordingTake& a, const RecordingTake& b)
              { return recordingTakeId(a) < recordingTakeId(b); });
    sortById(state.lanes);
    sortById(state.comps);
    for (auto& comp : state.comps)
    {
        // Segments are ordered by start, then by id. For example, two segments at start 0 with ids
        // "b" and "a" come out as "a" then "b".
        std::sort(comp.segments.begin(), comp.segments.end(),
                  [](const RecordingCompSegment& a, const RecordingCompSegment& b)
                  { return std::tie(a.start, a.id) < std::tie(b.start, b.id); });
        // Transitions are ordered by boundary, then by id, in the same way as segments.
        std::sort(comp.transitions.begin(), comp.transitions.end(),
                  [](const RecordingCompTransition& a, const RecordingCompTransition& b)
                  { return std::tie(a.boundary, a.id) < std::tie(b.boundary, b.id); });
        // The kind orders by its document text, not by its code.
        std::sort(comp.materialized.begin(), comp.materialized.end(),
                  [](const RecordingCompReference& a, const RecordingCompReference& b)
                  {
                      // Compares track identity, then kind text, then artifact identity. The
                      // string_views compare without copying the strings.
                      return std::tuple(std::string_view(a.trackId), recordingEnumText(a.kind),
                                        std::string_view(a.id)) < std::tuple(std::string_view(b.trackId),
                                                                             recordingEnumText(b.kind),
                                                                             std::string_view(b.id));
                  });
    }
}

} // namespace quillvane
