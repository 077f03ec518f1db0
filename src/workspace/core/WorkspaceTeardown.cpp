#include "workspace/core/Workspace.h"

#include "workspace/dock/DockPanel.h"
#include "workspace/dock/HoverHelpReadout.h"
#include "workspace/dock/StartPage.h"
#include "workspace/panels/audio/AudioEditor.h"
#include "workspace/panels/automation/AutomationEditor.h"
#include "workspace/panels/browser/Browser.h"
#include "workspace/panels/mixer/Mixer.h"
#include "workspace/panels/routing/RoutingEditor.h"
#include "workspace/panels/sound/SoundEditor.h"
#include "workspace/pianoroll/PianoKeys.h"
#include "workspace/pianoroll/PianoRoll.h"
#include "workspace/pianoroll/VelocityLane.h"
#include "workspace/steps/ChannelRack.h"
#include "workspace/timeline/ArrangementOverview.h"
#include "workspace/timeline/LoopRuler.h"
#include "workspace/timeline/TempoGraph.h"
#include "workspace/timeline/Timeline.h"

#include "plugins/PluginHost.h"

#include <filesystem>
#include <system_error>

namespace quillvane::desktop
{
namespace
{

// The destructor must not throw, and one step that fails must not keep the next from running.
template <typename Step>
void runQuietly(Step&& step) noexcept
{
    try
    {
        step();
    }
    catch (...)
    {
    }
}

} // namespace

Workspace::~Workspace()
{
    // From here on nothing posted earlier (a job's completion, a panel sync) touches the Workspace.
    alive->store(false);
    stopJobThread();

    workflowWindow.reset();
    undoHistoryWindow.reset();
    recentMidiWindow.reset();
    runQuietly([this] { stopAudition(0); });
    runQuietly([this] { closeRecordingPersistence(); });
    // After the final checkpoint and while every panel and its window still exist.
    runQuietly([this] { saveLayout(); });
    recordingSetupWindow.reset();
    takeEditorWindow.reset();
    for (auto& panel : dockPanels)
        runQuietly([&panel] { std::unique_ptr<DockPanel> going = std::move(panel); });
    keyboardWindow.reset();

    setLookAndFeel(nullptr);
    keyboardState.removeListener(this);
    statusLine.removeMouseListener(this);

    runQuietly([this] { liveEngine.disable(); });
    runQuietly([this] { audioRecorder.cancelTake(); });
    // The document closes: committed quick takes that no save holds go with it.
    runQuietly(
        [this]
        {
            for (const CommittedTakeFile& file : committedTakeFiles)
            {
                std::error_code ignored;
                std::filesystem::remove(file.path, ignored);
            }
            committedTakeFiles.clear();
        });
    runQuietly([this] { engine.unload(); });
    runQuietly([this] { pluginCatalog.cancelScan(); });
}

void Workspace::stopJobThread() noexcept
{
    stopTimer();
    closing = true;
    jobCancelRequested.exchange(true);
    if (!jobThread.joinable())
        return;

    // A job may be waiting for something it posted to the message thread, so the message thread
    // keeps dispatching until the job's thread says it has finished. Once the message loop has
    // been told to quit it dispatches nothing any more; then this only polls.
    auto* messages = juce::MessageManager::getInstanceWithoutCreating();
    if (messages != nullptr && messages->isThisTheMessageThread())
        while (!jobThreadFinished.load())
            if (!messages->runDispatchLoopUntil(5))
                juce::Thread::sleep(1);
    jobThread.join();
}

} // namespace quillvane::desktop
