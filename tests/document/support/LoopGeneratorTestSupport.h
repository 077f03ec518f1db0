#pragma once

#include "document/model/MidiEvents.h"
#include "document/model/ProjectSettings.h"

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace quillvane::tests
{

// (start, length, pitch, velocity) of a generated note, so a whole loop compares as one list.
using NoteTuple = std::tuple<std::int64_t, std::int64_t, std::int32_t, std::int32_t>;

inline std::vector<NoteTuple> tuples(const std::vector<Note>& notes)
{
    std::vector<NoteTuple> result;
    for (const auto& note : notes)
        result.emplace_back(note.start, note.length, note.pitch, note.velocity);
    return result;
}

inline ProjectSettings cMajor()
{
    ProjectSettings settings;
    settings.key = 0;
    settings.scaleId = 0;
    return settings;
}

// The text of the std::invalid_argument the call throws, or "" when it returns.
inline std::string refusalOf(const std::function<void()>& call)
{
    try
    {
        call();
    }
    catch (const std::invalid_argument& error)
    {
        return error.what();
    }
    return {};
}

} // namespace quillvane::tests
