#pragma once

#include <cstdint>

namespace quillvane
{

struct Song;

// What the next recording uses: punch range and pass limit as the musician set them in Recording
// Setup, bound to the document session they were made for. A plain value, copied freely; the
// loop flag only mirrors the main Loop button at the moment the settings are read.
struct RecordingSettings
{
    std::uint64_t projectIdentity = 0;
    bool loop = false;
    bool punch = false;
    std::int64_t punchIn = 0;
    std::int64_t punchOut = 0; // exclusive
    std::uint32_t maximumPasses = 256;

    // Settings made for another project do not carry over: they are reset to the project's
    // defaults (no loop, no punch, punch over the first bar or the whole shorter song, 256
    // passes). False when they already belong to the identity and were left alone.
    bool adoptProject(const Song& song, std::uint64_t identity);

    friend bool operator==(const RecordingSettings&, const RecordingSettings&) = default;
};

} // namespace quillvane
