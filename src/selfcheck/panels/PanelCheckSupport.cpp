/*
 * Edits a copy of the open song and commits it straight through the document session, so panels
 * learn of it only when they next refresh.
 */
#include "selfcheck/panels/PanelCheckSupport.h"

#include "workspace/core/Workspace.h"

#include "document/model/Song.h"

#include <utility>

namespace quillvane::desktop
{

void commitProjectEdit(Workspace& workspace, const std::function<void(Song&)>& change)
{
    Song edited = workspace.documentSession.song();
    change(edited);
    const EditContext context = workspace.documentSession.captureEditContext({}, false);
    (void)workspace.documentSession.commitEdit(std::move(edited), context, "");
}

} // namespace quillvane::desktop
