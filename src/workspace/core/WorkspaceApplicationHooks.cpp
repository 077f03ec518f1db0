// What the application asks of its Workspace beyond the window hooks: a start-up notice in the
// status line and the project name for the first window title.

#include "workspace/core/Workspace.h"

#include "instruments/DisplayNames.h"

namespace quillvane::desktop
{

void Workspace::showStatus(const juce::String& text)
{
    statusLine.setText(text, juce::dontSendNotification);
}

juce::String Workspace::currentProjectName() const
{
    return projectDisplayName(documentSession.song(), documentSession.projectPath());
}

} // namespace quillvane::desktop
