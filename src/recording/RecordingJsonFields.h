#pragma once

#include "document/recordings/RecordingState.h"
#include "recording/RecordingEnumText.h"
#include "recording/RecordingJsonValue.h"
#include "recording/RecordingStateError.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillvane
{

// The value stored under the key; every key of every recording schema is required (an absent
// optional field is present as null). Throws "Missing required recording JSON field.".
[[nodiscard]] const RecordingJsonValue& requireRecordingJsonField(const RecordingJsonValue::Object& object,
                                                                  std::string_view key);

// Reads the members of one entity object by key with the typed reads of the recording schemas,
// counting each successful read; requireNoUnknownFields then tells whether the object held a
// key that the schema does not know.
class RecordingJsonFields
{
public:
    explicit RecordingJsonFields(const RecordingJsonValue::Object& object) noexcept
        : members(object)
    {
    }

    [[nodiscard]] std::uint32_t readU32(std::string_view key);
    [[nodiscard]] std::uint64_t readU64(std::string_view key);
    [[nodiscard]] std::string readText(std::string_view key);
    [[nodiscard]] bool readBoolean(std::string_view key);
    [[nodiscard]] std::optional<std::string> readOptionalText(std::string_view key);
    [[nodiscard]] std::optional<RecordingAbsoluteTime> readOptionalRational(std::string_view key);
    [[nodiscard]] std::vector<std::string> readTextArray(std::string_view key);

    template <typename Enum>
    [[nodiscard]] Enum readEnum(std::string_view key)
    {
        const auto& value = requireRecordingJsonField(members, key);
        const auto* text = value.text();
        if (text == nullptr)
            throw RecordingStateError("Wrong recording JSON field type.");
        const Enum result = parseRecordingEnum<Enum>(*text);
        ++fieldsRead;
        return result;
    }

    // Reads each element of an array member with the entity reader, in document order.
    template <typename Entity, typename ReadEntity>
    [[nodiscard]] std::vector<Entity> readEntityArray(std::string_view key, ReadEntity readEntity)
    {
        const auto& items = requireArray(key);
        std::vector<Entity> entities;
        entities.reserve(items.size());
        for (const auto& item : items)
            entities.push_back(readEntity(item));
        ++fieldsRead;
        return entities;
    }

    // The constant header members of documents and takes; callers check them in ascending key
    // order. A different integer is an unsupported version or clock, a different text a foreign
    // format or take kind.
    void requireIntegerHeader(std::string_view key, std::uint64_t expected);
    void requireTextHeader(std::string_view key, std::string_view expected);

    // Throws "Unknown recording JSON field." when the object holds more members than were read.
    void requireNoUnknownFields() const;

    [[nodiscard]] const RecordingJsonValue::Object& object() const noexcept { return members; }

private:
    const RecordingJsonValue::Array& requireArray(std::string_view key) const;

    const RecordingJsonValue::Object& members;
    std::uint64_t fieldsRead = 0;
};

// The object of an entity value; throws "Wrong recording JSON field type." for any other value.
[[nodiscard]] const RecordingJsonValue::Object& requireRecordingJsonObject(const RecordingJsonValue& value);

} // namespace quillvane
