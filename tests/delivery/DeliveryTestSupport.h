#pragma once

#include <array>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace quillvane::tests
{

// Every entry of a folder, by name, so a test can see that nothing was left behind.
inline std::vector<std::string> folderEntries(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// The standard output of a command run by the shell. Tests only pass their own scratch paths.
inline std::string commandOutput(const std::string& command)
{
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    std::array<char, 4096> buffer {};
    while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe) != nullptr)
        output += buffer.data();
    ::pclose(pipe);
    return output;
}

// The text of the `Exception` that `action` throws; "no exception", or "other exception: " and
// the text, otherwise.
template <typename Exception>
std::string messageOf(const std::function<void()>& action)
{
    try
    {
        action();
    }
    catch (const std::exception& error)
    {
        if constexpr (!std::is_same_v<Exception, std::exception>)
            if (dynamic_cast<const Exception*>(&error) == nullptr)
                return std::string("other exception: ") + error.what();
        return error.what();
    }
    return "no exception";
}

} // namespace quillvane::tests
