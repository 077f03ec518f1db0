/*
 * Turns a RecordingJsonValue tree into compact JSON text held in a RecordingJsonWriter.
 * writeRecordingJsonValue visits the variant and dispatches to the integer, text and object
 * writers, recursing through arrays and object members. Every byte passes through append, which
 * enforces the byte limit. finishRecordingJson adds the line feed and moves the text out, leaving
 * the writer's text empty.
 */
#include "recording/RecordingJsonWriter.h"

#include "recording/RecordingStateError.h"

#include <charconv>
#include <type_traits>
#include <utility>

namespace quillvane
{

void RecordingJsonWriter::append(std::string_view bytes)
{
    // Neither side can underflow, because limit - text.size() is taken only when the text is
    // within the limit. For example, with limit 10, 8 bytes written and 3 to add, 2 < 3 throws.
    if (limit < text.size() || limit - text.size() < bytes.size())
        throw RecordingStateError("Recording JSON exceeds its byte limit.");
    text.append(bytes);
}

void writeRecordingJsonInteger(RecordingJsonWriter& writer, std::uint64_t number)
{
    // Twenty digits hold the largest 64-bit value, so to_chars always fits here.
    char digits[20];
    const auto result = std::to_chars(std::begin(digits), std::end(digits), number);
    writer.append({ digits, static_cast<std::size_t>(result.ptr - digits) });
}

void writeRecordingJsonText(RecordingJsonWriter& writer, std::string_view bytes)
{
    static constexpr char hexDigits[] = "0123456789abcdef";
    writer.append("\"");
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i)
    {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // Bytes at or above 0x80 stay in the run, so UTF-8 text is copied unchanged.
        if (c != '"' && c != '\\' && c >= 0x20)
            continue;
        // The plain bytes before the byte being escaped are flushed first, keeping the output in
        // source order.
        writer.append(bytes.substr(runStart, i - runStart));
        runStart = i + 1;
        if (c == '"')
        {
            writer.append("\\\"");
        }
        else if (c == '\\')
        {
            writer.append("\\\\");
        }
        else
        {
            const char escape[] = { '\\', 'u', '0', '0', hexDigits[c >> 4], hexDigits[c & 0x0F] };
            writer.append({ escape, sizeof escape });
        }
    }
    writer.append(bytes.substr(runStart));
    writer.append("\"");
}

void writeRecordingJsonObject(RecordingJsonWriter& writer, const RecordingJsonValue::Object& object)
{
    writer.append("{");
    bool first = true;
    // Map iteration runs in ascending byte order of the keys, which is why written objects have
    // sorted keys.
    for (const auto& [key, member] : object)
    {
        if (!first)
            writer.append(",");
        first = false;
        writeRecordingJsonText(writer, key);
        writer.append(":");
        writeRecordingJsonValue(writer, member);
    }
    writer.append("}");
}

void writeRecordingJsonValue(RecordingJsonWriter& writer, const RecordingJsonValue& value)
{
    std::visit(
        [&writer](const auto& content)
        {
            using Content = std::decay_t<decltype(content)>;
            if constexpr (std::is_same_v<Content, std::nullptr_t>)
            {
                writer.append("null");
            }
            else if constexpr (std::is_same_v<Content, bool>)
            {
                writer.append(content ? "true" : "false");
            }
            else if constexpr (std::is_same_v<Content, std::uint64_t>)
            {
                writeRecordingJsonInteger(writer, content);
            }
            else if constexpr (std::is_same_v<Content, std::string>)
            {
                writeRecordingJsonText(writer, content);
            }
            else if constexpr (std::is_same_v<Content, RecordingJsonValue::Array>)
            {
                writer.append("[");
                bool first = true;
                for (const auto& item : content)
                {
                    if (!first)
                        writer.append(",");
                    first = false;
                    writeRecordingJsonValue(writer, item);
                }
                writer.append("]");
            }
            else
            {
                writeRecordingJsonObject(writer, content);
            }
        },
        value.value);
}

std::string finishRecordingJson(RecordingJsonWriter& writer, const RecordingJsonValue& value)
{
    writeRecordingJsonValue(writer, value);
    writer.append("\n");
    // The text is moved out and the writer keeps an empty text with its limit unchanged.
    return std::exchange(writer.text, std::string());
}

} // namespace quillvane
