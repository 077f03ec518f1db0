/*
 * Converts the Recording Index between its JSON text and the RecordingIndex struct. Parsing checks
 * the byte limit, runs the strict reader, maps the object tree through readIndex and readEntry
 * with RecordingJsonFields so that each member is typed and no extra member passes, validates,
 * then sorts the entries. Serializing validates, sorts a copy of the entries, builds the object
 * tree and hands it to a writer with the same byte limit. Parsing and serializing therefore agree
 * on the header values, the entry order and the size bound.
 */
#include "recording/RecordingIndexDocument.h"

#include "recording/RecordingJsonFields.h"
#include "recording/RecordingJsonReader.h"
#include "recording/RecordingJsonWriter.h"
#include "recording/RecordingStateError.h"
#include "recording/RecordingStateValidation.h"

#include <algorithm>
#include <utility>

namespace quillvane
{

namespace
{
// The header members must match these exactly on parse, and serialize writes the same values.
constexpr std::string_view indexFormat = "QUILLVANE_RECORDING_INDEX";
constexpr std::uint64_t indexVersion = 1;

RecordingIndexEntry readEntry(const RecordingJsonValue& value)
{
    RecordingJsonFields fields(requireRecordingJsonObject(value));
    RecordingIndexEntry entry;
    entry.baseSha256 = fields.readText("baseSha256");
    entry.generationId = fields.readText("generationId");
    entry.serial = fields.readU64("serial");
    entry.stateSha256 = fields.readText("stateSha256");
    // Only four reads were counted, so an entry with any fifth key is refused here.
    fields.requireNoUnknownFields();
    return entry;
}

RecordingIndex readIndex(const RecordingJsonValue& value)
{
    RecordingJsonFields fields(requireRecordingJsonObject(value));
    // A different format text or version throws before documentId or states are read.
    fields.requireTextHeader("format", indexFormat);
    fields.requireIntegerHeader("version", indexVersion);
    RecordingIndex index;
    index.documentId = fields.readText("documentId");
    index.states = fields.readEntityArray<RecordingIndexEntry>("states", readEntry);
    fields.requireNoUnknownFields();
    return index;
}

void sortEntries(std::vector<RecordingIndexEntry>& entries)
{
    // Orders by the bytes of baseSha256 alone; for example "ab" comes before "b0". The other
    // fields take no part in the comparison.
    std::sort(entries.begin(), entries.end(),
              [](const RecordingIndexEntry& a, const RecordingIndexEntry& b)
              { return a.baseSha256 < b.baseSha256; });
}
} // namespace

RecordingIndex parseRecordingIndex(std::string_view text)
{
    // Checked before parsing, so an oversized text is refused without building any value. A text
    // of exactly 131072 bytes still passes.
    if (text.size() > recordingIndexDocumentByteLimit)
        throw RecordingStateError("Recording JSON exceeds its byte limit.");
    RecordingIndex index = readIndex(parseRecordingJsonDocument(text));
    validateRecordingIndex(index);
    // Sorting after validation makes the returned order independent of the order in the file.
    sortEntries(index.states);
    return index;
}

std::string serializeRecordingIndex(const RecordingIndex& index)
{
    validateRecordingIndex(index);
    // The copy leaves the caller's index untouched while it is sorted.
    std::vector<RecordingIndexEntry> entries = index.states;
    sortEntries(entries);
    RecordingJsonValue::Array states;
    states.reserve(entries.size());
    for (const auto& entry : entries)
        states.emplace_back(RecordingJsonValue::Object { { "baseSha256", entry.baseSha256 },
                                                         { "generationId", entry.generationId },
                                                         { "serial", entry.serial },
                                                         { "stateSha256", entry.stateSha256 } });
    // Members are inserted out of order, but the Object map orders them, so the text reads
    // documentId, format, states, version.
    RecordingJsonValue::Object document;
    document.emplace("documentId", index.documentId);
    document.emplace("format", indexFormat);
    document.emplace("states", std::move(states));
    document.emplace("version", indexVersion);
    // This is the same limit that parse checks, so any text returned here also passes that check.
    RecordingJsonWriter writer(recordingIndexDocumentByteLimit);
    return finishRecordingJson(writer, document);
}

} // namespace quillvane
