#pragma once

// What the workflow editors' tests (and benchmarks) open an editor on: a stand-in for the
// Workspace behind it, which records every call the editor makes through its five callbacks,
// keeps the songs it was handed and answers as told; and a song of one audio clip.

#include "document/model/AudioAsset.h"
#include "document/model/Song.h"
#include "workspace/workflow/WorkflowPanel.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillvane::tests
{

struct WorkflowTestHost
{
    std::atomic<bool> current { true };
    bool commitAnswer = true;
    std::uint64_t nextGeneration = 7;
    std::vector<std::string> calls;
    std::vector<Song> commits;
    std::vector<Song> previews;

    desktop::WorkflowEditorCallbacks callbacks()
    {
        desktop::WorkflowEditorCallbacks result;
        result.isSourceCurrent = [this] { return current.load(); };
        result.commit = [this](Song draft, const std::string& label)
        {
            calls.push_back("commit " + label + " " + draft.title);
            commits.push_back(std::move(draft));
            return commitAnswer;
        };
        result.audition = [this](Song preview)
        {
            calls.push_back("audition " + preview.title);
            previews.push_back(std::move(preview));
            return nextGeneration;
        };
        result.stopAudition = [this](std::uint64_t generation)
        { calls.push_back("stop " + std::to_string(generation)); };
        result.close = [this] { calls.push_back("close"); };
        return result;
    }
};

// A song titled "Source" whose only track plays the whole asset from its start, and the ids an
// editor opens on.
struct WorkflowSourceClip
{
    std::shared_ptr<const Song> song;
    std::string trackId;
    std::string clipId;
};

inline WorkflowSourceClip workflowSourceClip(std::shared_ptr<AudioAsset> asset)
{
    const auto frames = asset->frameCount();
    auto song = std::make_shared<Song>(
        desktop::workflow_detail::buildPreviewSong(std::move(asset), 0, frames, false));
    song->title = "Source";
    const auto& track = song->tracks.front();
    return { song, track.id, track.audioClips.front().id };
}

} // namespace quillvane::tests
