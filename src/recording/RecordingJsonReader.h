#pragma once

#include "recording/RecordingJsonValue.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillvane
{

// The strict reader of the recording documents. The files it reads come from disk and may be
// damaged or hostile, so every dimension is bounded: nesting, values per document, members per
// object, items per array and decoded bytes per text. Recursion depth is bounded by the nesting
// limit. Every refusal throws RecordingStateError with a fixed message at the first offending
// byte; nothing is repaired, skipped or defaulted, and no partial result survives a refusal.

inline constexpr int maxRecordingJsonDepth = 16;
inline constexpr std::uint64_t maxRecordingJsonValues = 1'048'576;
inline constexpr std::size_t maxRecordingJsonObjectMembers = 32;
inline constexpr std::size_t maxRecordingJsonArrayItems = 28'672;
inline constexpr std::size_t maxRecordingJsonTextBytes = 4'096;

struct RecordingJsonReader
{
    explicit RecordingJsonReader(std::string_view text) noexcept
        : data(text.data())
        , size(text.size())
    {
    }

    const char* data = nullptr;
    std::size_t size = 0;
    std::size_t position = 0;
    std::uint64_t valueCount = 0;
};

// One value; the document value has depth 1.
[[nodiscard]] RecordingJsonValue parseRecordingJsonValue(RecordingJsonReader& reader, int depth);
// One quoted text (whitespace may precede it), decoded; used for keys and text values.
[[nodiscard]] std::string parseRecordingJsonText(RecordingJsonReader& reader);
// Skips whitespace, then consumes the character or refuses.
void expectRecordingJsonPunctuation(RecordingJsonReader& reader, char character);
// Skips whitespace, then consumes the character when it is next.
[[nodiscard]] bool tryRecordingJsonPunctuation(RecordingJsonReader& reader, char character);
// The four hexadecimal digits behind a \u.
[[nodiscard]] std::uint32_t readJsonUnicodeEscape(RecordingJsonReader& reader);

// A whole document: one value, then nothing but whitespace. Byte limits are the caller's.
[[nodiscard]] RecordingJsonValue parseRecordingJsonDocument(std::string_view text);

} // namespace quillvane
