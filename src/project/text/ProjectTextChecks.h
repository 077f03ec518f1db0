#pragma once

#include "document/validation/ProjectTextCheck.h"
#include "platform/Utf8.h"

namespace quillvane
{

// checkProjectText (document/ProjectTextCheck.h) judges every text field of a project.

// The length (1 to 4) of the well-formed UTF-8 sequence at a position, 0 when ill-formed; the
// one rule shared with every other reader of our texts.
using platform::utf8SequenceLength;

} // namespace quillvane
