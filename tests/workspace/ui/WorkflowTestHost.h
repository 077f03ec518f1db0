#pragma once

// A stand-in for the Workspace behind a workflow editor: it records every call the editor makes
// through its five callbacks, keeps the songs it was handed and answers as told.

#include "document/model/Song.h"
#include "workspace/workflow/WorkflowPanel.h"

#include <atomic>
#include <cstdint>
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

} // namespace quillvane::tests
