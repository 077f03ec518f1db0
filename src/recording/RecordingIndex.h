#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillvane
{

// One generation of a project's recording storage, as the index lists it.
struct RecordingIndexEntry
{
    std::string baseSha256; // the musical document the generation applies to
    std::string generationId;
    std::uint64_t serial = 1;
    std::string stateSha256; // of the generation's Recording State document text

    bool operator==(const RecordingIndexEntry&) const = default;
};

// The generations that exist in one project's recording storage, at most one per musical
// document digest.
struct RecordingIndex
{
    std::string documentId;
    std::vector<RecordingIndexEntry> states;

    bool operator==(const RecordingIndex&) const = default;
};

} // namespace quillvane
