#pragma once

#include "document/model/AudioAsset.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace quillvane
{

struct Song;

// The rules every audio source and every audio name or id of a song obeys. They only read,
// and they throw std::invalid_argument with the user's text at the first broken rule.

// A name or id: at most 65,536 bytes of well-formed UTF-8 without NUL bytes. Empty passes.
void validateAudioText(const std::string& text);

// One source on its own: identity, format, size and duration. Disk-backed audio is judged by
// its facts alone; resident float audio is scanned for NaN and infinity.
void validateAudioAsset(const AudioAsset& asset);

// The distinct sources one validation run has met, keyed by id, with their running byte
// totals. A source that many clips, history entries or tempo-follow blocks share is validated
// and counted once; a second, different source under a known id is refused, because the
// project file stores each source once by id and could not keep both.
class RetainedAudioSources
{
public:
    explicit RetainedAudioSources(const Song& song) noexcept;

    void retain(const std::shared_ptr<const AudioAsset>& source);

    [[nodiscard]] std::size_t sourceCount() const noexcept { return sources.size(); }
    [[nodiscard]] std::uint64_t sampleDataBytes() const noexcept { return dataBytes; }
    [[nodiscard]] std::uint64_t residentSampleBytes() const noexcept { return residentBytes; }

private:
    std::map<std::string, std::shared_ptr<const AudioAsset>, std::less<>> sources;
    std::uint64_t dataBytes = 0;
    std::uint64_t residentBytes = 0;
    const Song& song;
};

} // namespace quillvane
