#pragma once

#include <memory>
#include <string>
#include <vector>

namespace quillvane
{

struct RecordingSessionState;

// What retaining a finished capture produced: the session's recordings with the new take groups,
// which of their comps should become audible, and what the musician should be told. The
// proposals change only `sessionState` (replaced, never edited in place) and the two lists.
struct CapturePublication
{
    std::shared_ptr<const RecordingSessionState> sessionState;
    std::vector<std::string> groupIds;        // the new take groups, audio first
    std::vector<std::string> proposedCompIds; // the comps to make audible, in order
    std::vector<std::string> notices;
    bool published = false;
    bool freshState = false; // the Recording State was created for this capture
};

} // namespace quillvane
