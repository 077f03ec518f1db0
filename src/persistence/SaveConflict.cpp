/*
 * Gives every SaveConflict the same fixed message, which points the user to Save As.
 */
#include "persistence/SaveConflict.h"

namespace quillvane::persistence_detail
{

SaveConflict::SaveConflict()
    : std::runtime_error("The project file changed, moved or was removed outside Quillvane. Use Save As "
                         "to preserve your current work in a separate project.")
{
}

} // namespace quillvane::persistence_detail
