#pragma once

#include "document/recordings/RecordingStateError.h"

namespace quillvane
{

// The version-1 count limits and the text budget: input that is well formed but larger than
// this version of the format may hold. Catching RecordingStateError catches it too.
class RecordingStateCapacityError : public RecordingStateError
{
public:
    using RecordingStateError::RecordingStateError;
};

} // namespace quillvane
