#pragma once

#include "project/packages/ProjectPackageWriter.h"

#include "PersistenceTestSupport.h"
#include "recording/RecordingProjectFixture.h"

#include <filesystem>
#include <string>

namespace quillvane::testing
{

// Recovery storage tests on real projects written by the package writer.
class RecoveryPackageTest : public PersistenceTest
{
protected:
    const ScopedProjectCheckRules rules;

    // The text of whatever `action` throws, or "accepted".
    template <typename Action>
    static std::string failure(Action&& action)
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

    // The starter song with one audio clip on a resident medium of `frames` frames, so its
    // package holds one media file.
    static Song songWithMedium(std::size_t frames = 480, float level = 0.5f)
    {
        Song song = recordingBaseSong();
        song.tracks[song.tracks.size() - 2].audioClips.push_back(
            clipOf("clip-1", floatMedium("medium-1", frames, level), 0));
        return song;
    }

    static std::filesystem::path writePackage(const Song& song, const std::filesystem::path& path)
    {
        saveProjectPackage(song, path);
        return path;
    }

    // The package's only media file name.
    static std::string mediaName(const std::filesystem::path& package)
    {
        for (const auto& entry : std::filesystem::directory_iterator(package / "Media"))
            return entry.path().filename().string();
        throw std::runtime_error("no media in " + package.string());
    }
};

// Two songs a kill test tells apart after reopening what the child left: 0 is the starter song,
// 1 adds a track.
inline Song songOf(int n)
{
    Song song = recordingBaseSong();
    if (n == 1)
        song.tracks.push_back(plainTrack("track-x", 0));
    return song;
}

inline int songIndex(const Song& song)
{
    return song.tracks.size() == songOf(1).tracks.size() ? 1 : 0;
}

} // namespace quillvane::testing
