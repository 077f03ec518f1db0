#pragma once

#include "recording/RecordingJsonValue.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quillvane
{

// The compact writer of the recording documents: no whitespace, object members in ascending
// byte order of their keys, one line feed at the very end. Texts escape only what they must
// (quote, backslash, control bytes as \u00XX), so the same value always gives the same bytes.
// The byte limit is checked before every append, so an oversized document is refused without
// being built whole; the finished text, line feed included, never exceeds the limit.
struct RecordingJsonWriter
{
    explicit RecordingJsonWriter(std::size_t byteLimit) noexcept
        : limit(byteLimit)
    {
    }

    // Throws "Recording JSON exceeds its byte limit." when the bytes do not fit.
    void append(std::string_view bytes);

    std::string text;
    std::size_t limit = 0;
};

void writeRecordingJsonValue(RecordingJsonWriter& writer, const RecordingJsonValue& value);
void writeRecordingJsonText(RecordingJsonWriter& writer, std::string_view bytes);
void writeRecordingJsonObject(RecordingJsonWriter& writer, const RecordingJsonValue::Object& object);
void writeRecordingJsonInteger(RecordingJsonWriter& writer, std::uint64_t number);

// Writes the document value and the final line feed and hands the text over, leaving the
// writer empty.
[[nodiscard]] std::string finishRecordingJson(RecordingJsonWriter& writer, const RecordingJsonValue& value);

} // namespace quillvane
