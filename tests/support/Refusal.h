#pragma once

#include <stdexcept>
#include <string>

namespace quillvane::tests
{

// The text of the std::invalid_argument that `action` throws, or "accepted" when it throws
// nothing. Other exceptions propagate and fail the test.
template <typename Action>
std::string refusal(Action&& action)
{
    try
    {
        action();
    }
    catch (const std::invalid_argument& error)
    {
        return error.what();
    }
    return "accepted";
}

// The text of any std::exception that `action` throws, or "accepted" when it throws nothing.
template <typename Action>
std::string failure(Action&& action)
{
    try
    {
        action();
    }
    catch (const std::exception& error)
    {
        return error.what();
    }
    return "accepted";
}

} // namespace quillvane::tests
