#pragma once

#include "project/text/ProjectTextReading.h"
#include "project/text/ProjectTextWriting.h"

#include <exception>
#include <sstream>
#include <string>
#include <utility>

namespace quillvane::test
{

// The text of the exception an action throws, or empty when it returns.
template <typename Action>
std::string failureOf(Action&& action)
{
    try
    {
        std::forward<Action>(action)();
        return {};
    }
    catch (const std::exception& error)
    {
        return error.what();
    }
}

inline std::istringstream projectTextInput(std::string text)
{
    std::istringstream in(std::move(text));
    prepareProjectTextInput(in);
    return in;
}

// What a writer puts into a freshly prepared stream.
template <typename Writer>
std::string writtenBy(Writer&& writer)
{
    std::ostringstream out;
    prepareProjectTextOutput(out);
    std::forward<Writer>(writer)(out);
    return out.str();
}

} // namespace quillvane::test
