/*
 * Typed reads of one JSON object's members for the recording schemas. Each read looks the key up
 * with requireRecordingJsonField and checks the variant alternative. Only on success does it raise
 * fieldsRead. requireNoUnknownFields compares that count with the member count, so a caller must
 * read every key its schema knows, each once, before calling it. Nested rationals use their own
 * RecordingJsonFields, which counts separately.
 */
#include "recording/RecordingJsonFields.h"

#include <limits>

namespace quillvane
{

namespace
{
// Every typed read uses this, so all type mismatches give one message.
[[noreturn]] void throwWrongType()
{
    throw RecordingStateError("Wrong recording JSON field type.");
}
} // namespace

const RecordingJsonValue& requireRecordingJsonField(const RecordingJsonValue::Object& object,
                                                    std::string_view key)
{
    // The lookup takes a string_view directly because Object is ordered with std::less<>.
    const auto found = object.find(key);
    if (found == object.end())
        throw RecordingStateError("Missing required recording JSON field.");
    return found->second;
}

const RecordingJsonValue::Object& requireRecordingJsonObject(const RecordingJsonValue& value)
{
    const auto* object = value.object();
    if (object == nullptr)
        throwWrongType();
    return *object;
}

std::uint32_t RecordingJsonFields::readU32(std::string_view key)
{
    const auto* integer = requireRecordingJsonField(members, key).integer();
    if (integer == nullptr)
        throwWrongType();
    // Values come in as 64-bit integers. Here 4294967296 throws, while 4294967295 is returned.
    if (*integer > std::numeric_limits<std::uint32_t>::max())
        throw RecordingStateError("Recording JSON integer exceeds field type.");
    ++fieldsRead;
    return static_cast<std::uint32_t>(*integer);
}

std::uint64_t RecordingJsonFields::readU64(std::string_view key)
{
    const auto* integer = requireRecordingJsonField(members, key).integer();
    if (integer == nullptr)
        throwWrongType();
    ++fieldsRead;
    return *integer;
}

std::string RecordingJsonFields::readText(std::string_view key)
{
    const auto* text = requireRecordingJsonField(members, key).text();
    if (text == nullptr)
        throwWrongType();
    ++fieldsRead;
    return *text;
}

bool RecordingJsonFields::readBoolean(std::string_view key)
{
    const auto* boolean = requireRecordingJsonField(members, key).boolean();
    if (boolean == nullptr)
        throwWrongType();
    ++fieldsRead;
    return *boolean;
}

std::optional<std::string> RecordingJsonFields::readOptionalText(std::string_view key)
{
    const auto& value = requireRecordingJsonField(members, key);
    std::optional<std::string> result;
    // Only a text or null is accepted. Null leaves the result empty but still counts as a read,
    // because the key itself must be present.
    if (const auto* text = value.text())
        result = *text;
    else if (!value.isNull())
        throwWrongType();
    ++fieldsRead;
    return result;
}

std::optional<RecordingAbsoluteTime> RecordingJsonFields::readOptionalRational(std::string_view key)
{
    const auto& value = requireRecordingJsonField(members, key);
    std::optional<RecordingAbsoluteTime> result;
    // A non-null value must be an object with exactly numerator and denominator. The nested reader
    // counts its own members, so an extra key inside it throws "Unknown recording JSON field.".
    if (!value.isNull())
    {
        const auto* object = value.object();
        if (object == nullptr)
            throwWrongType();
        RecordingJsonFields rational(*object);
        RecordingAbsoluteTime time;
        time.numerator = rational.readU64("numerator");
        time.denominator = rational.readU64("denominator");
        rational.requireNoUnknownFields();
        result = time;
    }
    ++fieldsRead;
    return result;
}

std::vector<std::string> RecordingJsonFields::readTextArray(std::string_view key)
{
    const auto& items = requireArray(key);
    std::vector<std::string> texts;
    texts.reserve(items.size());
    // One non-text element refuses the whole array.
    for (const auto& item : items)
    {
        const auto* text = item.text();
        if (text == nullptr)
            throwWrongType();
        texts.push_back(*text);
    }
    // The whole array counts as a single read, matching its one key.
    ++fieldsRead;
    return texts;
}

void RecordingJsonFields::requireIntegerHeader(std::string_view key, std::uint64_t expected)
{
    // readU64 has already counted the member, so a matching header needs nothing further.
    if (readU64(key) != expected)
        throw RecordingStateError("Unsupported recording format version or clock.");
}

void RecordingJsonFields::requireTextHeader(std::string_view key, std::string_view expected)
{
    if (readText(key) != expected)
        throw RecordingStateError("Unsupported recording format or take kind.");
}

const RecordingJsonValue::Array& RecordingJsonFields::requireArray(std::string_view key) const
{
    const auto* array = requireRecordingJsonField(members, key).array();
    if (array == nullptr)
        throwWrongType();
    return *array;
}

void RecordingJsonFields::requireNoUnknownFields() const
{
    // fieldsRead counts successful reads only. For example, an object with five members of which
    // four were read gives 4 != 5 and throws.
    if (fieldsRead != members.size())
        throw RecordingStateError("Unknown recording JSON field.");
}

} // namespace quillvane
