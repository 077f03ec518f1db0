// The one file chooser of the Workspace and the files dropped on it. A chosen file reaches its
// command only when the document it was chosen for is still open; a headless Workspace takes
// queued synthetic choices instead of showing a dialog.

#include "workspace/core/Workspace.h"

#include "workspace/files/ProjectFileRules.h"
#include "workspace/timeline/Timeline.h"

#include <stdexcept>
#include <utility>

namespace quillvane::desktop
{

// Shows at most one chooser at a time and none while a job runs; such a call is dropped, and its
// callback never runs. The callback runs only when the Workspace still exists, a file was chosen,
// and the document identity is the one captured when the chooser opened.
void Workspace::chooseFile(const juce::String& title, const juce::String& patterns, int chooserFlags,
                           std::function<void(juce::File)> callback)
{
    // A dropped request leaves no message; the caller's command just does nothing.
    if (jobRunning.load() || fileChooserOpen)
        return;
    // This flag is cleared either by the answer or by a failure to queue the headless choice, so a
    // later chooser is never blocked for good.
    fileChooserOpen = true;
    // The hook fires in headless mode too, before any choice arrives.
    if (fileChooserShown)
        fileChooserShown(title, patterns, chooserFlags);
    const auto identity = documentSession.identity();
    // The SafePointer turns null if the Workspace is deleted while the chooser is still open.
    juce::Component::SafePointer<Workspace> self(this);
    auto answer = [self, identity, callback = std::move(callback)](const juce::File& chosen)
    {
        if (self == nullptr)
            return;
        // The flag is cleared before the early returns, so a cancel or a changed project still
        // lets the next chooser open.
        self->fileChooserOpen = false;
        // A default File is a cancel: the dialog's empty result, or a headless call with nothing
        // queued.
        if (chosen == juce::File())
            return;
        if (self->documentSession.identity() != identity)
        {
            self->statusLine.setText("The active project changed. Choose the file again for this project.",
                                     juce::dontSendNotification);
            return;
        }
        // The callback runs synchronously inside attempt, so capturing chosen by reference is
        // valid, and anything it throws is handled there.
        self->attempt([&] { callback(chosen); });
    };

    // Each headless call consumes at most one queued choice, in the order the choices were queued.
    if (headless)
    {
        juce::File chosen; // nothing queued: the user cancelled
        if (!syntheticFileChoices.empty())
        {
            chosen = syntheticFileChoices.front();
            syntheticFileChoices.pop_front();
        }
        // The answer is still delivered later from the message loop, as a real dialog's would be,
        // so callers see the same ordering.
        if (!juce::MessageManager::callAsync([answer, chosen] { answer(chosen); }))
        {
            fileChooserOpen = false;
            throw std::runtime_error("Could not queue the synthetic file choice.");
        }
        return;
    }
    // The chooser is held in a member so it outlives this call while it runs asynchronously; it
    // opens in the user's documents folder, uses the native dialog, and does not treat packages as
    // folders.
    fileChooser = std::make_unique<juce::FileChooser>(
        title, juce::File::getSpecialLocation(juce::File::userDocumentsDirectory), patterns, true, false,
        nullptr);
    fileChooser->launchAsync(chooserFlags,
                             [answer](const juce::FileChooser& chooser) { answer(chooser.getResult()); });
}

// Refused drags are not accepted at all. A project among many is still accepted, so that
// filesDropped can explain why it is refused.
bool Workspace::isInterestedInFileDrag(const juce::StringArray& files)
{
    return classifyDrop(files) != DropKind::refused;
}

void Workspace::filesDropped(const juce::StringArray& files, int x, int y)
{
    // When editing is not allowed, no status text is shown either.
    if (files.isEmpty() || !editingAllowed())
        return;
    switch (classifyDrop(files))
    {
        case DropKind::refused:
            statusLine.setText("Drop up to 64 supported audio or MIDI files, or one Quillvane project.",
                               juce::dontSendNotification);
            return;
        case DropKind::projectAmongMany:
            statusLine.setText(
                "Open one project at a time. Drop audio and MIDI together to import multiple files.",
                juce::dontSendNotification);
            return;
        case DropKind::oneProject:
            // The project opens as a normal open, not a recovery, and goes through the replace
            // confirmation first.
            openProjectFile(juce::File(files[0]), false);
            return;
        case DropKind::import:
            break;
    }
    importFiles(files, dropTick(x, y));
}

// The default is the playhead's tick, snapped. A drop over the visible timeline uses the pixel
// under the pointer instead.
std::int64_t Workspace::dropTick(int x, int y) const
{
    // During pattern playback the engine's position is inside the pattern, so the song position
    // saved before that playback is used.
    const double seconds = patternPlayback ? savedSongPosition : engine.positionSeconds();
    std::int64_t tick =
        snappedDropTick(static_cast<double>(documentSession.song().tickAtSeconds(seconds)), snapTicks);
    // A positive scale is required, because the pixel position is divided by it.
    if (timelineViewport.isVisible() && timeline != nullptr && timeline->pixelsPerTick > 0.0f)
    {
        // The viewport's area is taken in Workspace coordinates, the same as x and y.
        const auto area = getLocalArea(&timelineViewport, timelineViewport.getLocalBounds());
        if (area.contains(x, y))
        {
            // In double precision: a float holds whole ticks only up to 2^24, far short of the
            // longest song.
            const double pixel = static_cast<double>(timelineViewport.getViewPositionX() + x - area.getX());
            // Example: scrolled 1000 px, pointer 50 px into the viewport, 0.1 px per tick gives
            // 1050 / 0.1 = 10500 ticks, which are then snapped to snapTicks.
            tick = snappedDropTick(pixel / static_cast<double>(timeline->pixelsPerTick), snapTicks);
        }
    }
    return tick;
}

} // namespace quillvane::desktop
