#pragma once

#include <stdexcept>

namespace quillvane::persistence_detail
{

// A project destination was found changed, moved or removed behind the program's back: what
// is on disk is no longer what the program last read or wrote there, so overwriting it could
// destroy somebody else's work. The text is always the same; the user's way out is Save As.
class SaveConflict : public std::runtime_error
{
public:
    SaveConflict();
};

} // namespace quillvane::persistence_detail
