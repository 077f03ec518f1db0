#pragma once

#include "support/InstalledSongRulesScope.h"
#include "support/ScopedEnvironmentVariable.h"
#include "support/TemporaryDirectory.h"

#include "recording/RecordingWorkspace.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

namespace quillvane::tests
{

// Removes this process's self-check recording folder (archives, project history) when a test
// ends, so recording tests leave nothing in the temporary folder; errors are ignored.
struct SelfCheckRecordingsRemoved
{
    SelfCheckRecordingsRemoved() = default;
    SelfCheckRecordingsRemoved(const SelfCheckRecordingsRemoved&) = delete;
    SelfCheckRecordingsRemoved& operator=(const SelfCheckRecordingsRemoved&) = delete;
    ~SelfCheckRecordingsRemoved()
    {
        try
        {
            std::error_code ignored;
            std::filesystem::remove_all(recordingDirectory(true), ignored);
        }
        catch (const std::exception&)
        {
        }
    }
};

// What a Workspace test stands on: a home and configuration folder of the test's own (so
// nothing reads or writes the user's settings, and the test can see what was written), JUCE's
// message thread on the test's thread, and the song rules the application installs.
class WorkspaceTest : public ::testing::Test
{
protected:
    [[nodiscard]] std::filesystem::path configFolder() const { return home / ".config"; }

    // Everything below the configuration folder, as paths relative to it.
    [[nodiscard]] std::vector<std::string> configEntries() const
    {
        std::vector<std::string> entries;
        std::error_code error;
        for (auto it = std::filesystem::recursive_directory_iterator(configFolder(), error);
             !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error))
            entries.push_back(std::filesystem::relative(it->path(), configFolder()).string());
        return entries;
    }

    SelfCheckRecordingsRemoved recordingsRemoved; // first: it goes last
    TemporaryDirectory home;
    ScopedEnvironmentVariable homeVariable { "HOME", home.path().string() };
    ScopedEnvironmentVariable configVariable { "XDG_CONFIG_HOME", configFolder().string() };
    bool configCreated = std::filesystem::create_directories(configFolder());
    juce::ScopedJuceInitialiser_GUI gui;
    InstalledSongRulesScope rules;
};

} // namespace quillvane::tests
