#pragma once

#include "document/recordings/RecordingStorageOptions.h"

#include "support/Eventually.h"
#include "support/FileFaultScope.h"
#include "support/TemporaryDirectory.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace quillvane::testing
{

// A scratch folder whose parent chain is already real, as the program's paths are once they
// have entered it, and no file-layer fault left armed afterwards.
class RecordingStorageTest : public ::testing::Test
{
protected:
    tests::TemporaryDirectory temporary;
    const tests::FileFaultScope faults;
    std::filesystem::path root = std::filesystem::canonical(temporary.path());

    // The message of the std::invalid_argument (RecordingStateError) or std::system_error that
    // `action` throws, or "accepted". A system error is shown as "<text> [errno]".
    template <typename Action>
    static std::string outcome(Action&& action)
    {
        try
        {
            action();
        }
        catch (const std::invalid_argument& error)
        {
            return error.what();
        }
        catch (const std::system_error& error)
        {
            const std::string text = error.what();
            const std::string suffix = ": " + error.code().message();
            const std::string stem =
                text.ends_with(suffix) ? text.substr(0, text.size() - suffix.size()) : text;
            return stem + " [" + std::to_string(error.code().value()) + "]";
        }
        return "accepted";
    }

    static RecordingStorageOptions recording(std::vector<std::string>& steps)
    {
        RecordingStorageOptions options;
        options.checkpointObserver = [&steps](std::string_view step) { steps.emplace_back(step); };
        return options;
    }

    // The lease reaper removes released folders on its own thread, with nothing to wait on.
    static bool disappears(const std::filesystem::path& path)
    {
        return tests::eventually([&path]
                                 { return !std::filesystem::exists(std::filesystem::symlink_status(path)); });
    }

    static unsigned permissionsOf(const std::filesystem::path& path)
    {
        struct stat status
        {
        };
        EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
        return status.st_mode & 07777;
    }
};

} // namespace quillvane::testing
