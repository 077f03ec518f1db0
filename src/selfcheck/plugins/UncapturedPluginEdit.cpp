// The uncaptured plug-in edit check: a change made in a live plug-in editor that the engine
// cannot read back (here because no audio renders to confirm the capture) must never be lost
// silently nor block the musician for good. Closing the window hides it with the change kept;
// an edit, a save and quitting ask first, and each answer of that prompt does what it says.

#include "selfcheck/plugins/PluginCheckFixture.h"
#include "selfcheck/plugins/PluginWorkflowChecks.h"

#include "document/model/Song.h"
#include "document/session/DocumentSession.h"
#include "engine/ArrangementEngine.h"
#include "engine/editors/LivePluginEditorWindow.h"
#include "project/packages/ProjectPackageReader.h"
#include "project/packages/ProjectPackageWriter.h"
#include "selfcheck/harness/RunFolder.h"
#include "selfcheck/harness/SelfCheckMode.h"
#include "selfcheck/support/Expect.h"
#include "selfcheck/support/ScopedDirectory.h"
#include "workspace/core/Workspace.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

namespace quillvane::desktop
{
namespace
{

using arrangement_detail::LivePluginEditorWindow;
using quillvane_test::expect;

// Every edit and reading targets the first instrument track, whose first effect slot the run is
// built with.
constexpr const char* instrumentOwnerId = "instrument-0";
// Tolerance for comparing the live Gain with the confirmed value after a discard.
constexpr float sameGain = 1e-6f;

std::filesystem::path makeUncapturedFolder()
{
    // A fresh UUID per run keeps separate runs from sharing a folder.
    const auto folder =
        temporaryFolderBase() / ("quillvane-uncaptured-edit-" + juce::Uuid().toString().toStdString());
    std::error_code error;
    // create_directory returns false when the folder already exists, so a name collision is
    // refused rather than reused.
    if (!std::filesystem::create_directory(folder, error) || error)
        throw std::runtime_error("Cannot create the uncaptured edit test directory.");
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
    return folder;
}

std::string readText(const std::filesystem::path& file)
{
    // Binary mode makes the comparison with the saved text byte for byte, with no newline
    // translation.
    std::ifstream in(file, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

bool noModalComponent()
{
    return juce::ModalComponentManager::getInstance()->getNumModalComponents() == 0;
}

class UncapturedEditRun
{
public:
    UncapturedEditRun(Workspace& checked, std::string slotId)
        : workspace(checked)
        , slot(std::move(slotId))
    {
    }

    float readLiveGain() const
    {
        // Reads through the engine rather than the editor, so the value is what the plug-in itself
        // holds. The first parameter named Gain wins.
        for (const auto& parameter : workspace.engine.pluginParameters(instrumentOwnerId, slot))
            if (parameter.name == "Gain")
                return parameter.value;
        throw std::runtime_error("The live fixture effect has no Gain parameter.");
    }

    juce::Component::SafePointer<LivePluginEditorWindow> editLiveGain(double value)
    {
        // The editor window for the slot is found on the desktop afterwards, whether this call
        // created it or showed a hidden one.
        workspace.showOwnerPlugin(instrumentOwnerId, slot);
        LivePluginEditorWindow* window = nullptr;
        auto& desktop = juce::Desktop::getInstance();
        // If several visible windows match the slot, the last one on the desktop is kept.
        for (int i = 0; i < desktop.getNumComponents(); ++i)
            if (auto* each = dynamic_cast<LivePluginEditorWindow*>(desktop.getComponent(i));
                each != nullptr && each->slotId() == slot && each->isVisible())
                window = each;
        expect(window != nullptr, "The live fixture effect editor did not open.");
        juce::Label* label = findGainLabel(*window);
        // The slider is sought within the Gain label's parent, so the control beside that label is
        // taken, not the first slider in the window.
        juce::Slider* slider = label != nullptr && label->getParentComponent() != nullptr
                                   ? findFirstSlider(*label->getParentComponent())
                                   : nullptr;
        expect(slider != nullptr, "The live fixture effect's actual Gain control is missing.");
        // A synchronous notification runs the listeners before returning, so the pending-edit flag
        // can be checked on the next line without pumping messages.
        slider->setValue(value, juce::sendNotificationSync);
        expect(workspace.engine.hasUnsavedPluginEditorChanges(),
               "A live edit was not pending before audio processed it.");
        // The returned SafePointer becomes null if the window is deleted, which lets the close
        // check tell hiding from destruction.
        return window;
    }

    void answerUncapturedPrompt(int result)
    {
        // The prompt opens asynchronously, so messages are pumped until some modal component
        // exists.
        pumpMessagesUntil([] { return !noModalComponent(); }, "The uncaptured edit prompt did not open.");
        auto* manager = juce::ModalComponentManager::getInstance();
        auto* alert = dynamic_cast<juce::AlertWindow*>(manager->getModalComponent(0));
        // Anything other than exactly one modal alert with this title fails the check.
        expect(manager->getNumModalComponents() == 1 && alert != nullptr &&
                   alert->getName() == "Plug-in change not saved",
               "An uncaptured edit opened an unexpected prompt.");
        // Taken before exitModalState, because the alert may be deleted as a result. The wait
        // below uses its becoming null as the sign the answer was handled.
        const juce::Component::SafePointer<juce::Component> prompt(alert);
        alert->exitModalState(result);
        pumpMessagesUntil([&] { return prompt == nullptr && isWorkspaceIdle(workspace); },
                          "The uncaptured edit prompt did not finish.");
    }

private:
    Workspace& workspace;
    std::string slot;
};

} // namespace

void runUncapturedPluginEditChecks(const PluginState& synth, const PluginState& effect)
{
    const quillvane_test::ScopedDirectory folder(makeUncapturedFolder());
    const Song fixture = buildSixTrackPluginFixture(synth, effect);
    const auto package = folder.path() / "Uncaptured edit.plvp";
    const auto projectFile = package / "Project.plv";
    // The fixture goes to disk first, so the workspace opens a real package and the file can later
    // be compared with originalText.
    saveProjectPackage(fixture, package);
    const std::string originalText = readText(projectFile);

    auto workspace = std::make_unique<Workspace>(true);
    workspace->setSize(1100, 700);
    workspace->addToDesktop(0);
    workspace->setVisible(true);
    // One wait after initialization and one after the open, so each step starts from an idle
    // workspace.
    waitForWorkspaceIdle(*workspace, "Uncaptured edit workspace initialization did not finish.");
    workspace->openProject(juce::File(package.string()));
    waitForWorkspaceIdle(*workspace, "Opening the uncaptured edit project did not finish.");
    // The song is compared by value after every step, to show that no prompt answer or discard
    // altered the document.
    const auto songIsFixture = [&] { return workspace->documentSession.song() == fixture; };
    expect(songIsFixture(), "Opening the uncaptured edit project changed it.");

    // The prompt is the real alert window, answered as a musician would, not a queued answer.
    workspace->showDialogsWhenHeadless = true;
    workspace->prepareTransport();
    ArrangementEngine& engine = workspace->engine;
    engine.setSyntheticPresetCapture(true);
    // With this fixture the slot is "instrument-0-effect", which belongs to the track named by
    // instrumentOwnerId.
    UncapturedEditRun run(*workspace, fixture.tracks.front().effects.front().id);
    // The value before any live edit. Every discard must bring the plug-in back to it.
    const float confirmedGain = run.readLiveGain();

    // Closing keeps the change: the window hides with its editor, and nothing asks.
    const auto window = run.editLiveGain(0.37);
    window->closeButtonPressed();
    expect(noModalComponent() && window != nullptr && !window->isVisible() && window->content() != nullptr &&
               engine.hasUnsavedPluginEditorChanges() && songIsFixture(),
           "Closing after a failed save prompted, destroyed the editor or lost its change.");

    // Reopening edits again, to 0.42, so a change is still pending for the prompts below.
    const auto reopened = run.editLiveGain(0.42);
    expect(reopened != nullptr && reopened.getComponent() == window.getComponent() && reopened->isVisible(),
           "Reopening the plug-in did not show its hidden window.");

    // With an uncaptured change pending, this edit raises the prompt instead of applying. Answer 0
    // cancels it, so the tempo stays at 120.
    workspace->edit([](Song& song) { song.settings.tempo += 1.0; });
    run.answerUncapturedPrompt(0);
    expect(noModalComponent() && songIsFixture() && engine.hasUnsavedPluginEditorChanges(),
           "Cancelling the editing prompt changed the song or lost the plug-in change.");

    // Set only by the save's completion callback.
    bool saved = false;
    const auto markSaved = [&saved] { saved = true; };
    workspace->save(false, markSaved);
    // Answer 1 brings the prompt back, so a second one is answered straight away. Answer 0 then
    // cancels the save, leaving the file as written.
    run.answerUncapturedPrompt(1);
    run.answerUncapturedPrompt(0);
    expect(noModalComponent() && !saved && engine.hasUnsavedPluginEditorChanges() &&
               readText(projectFile) == originalText,
           "Retrying or cancelling an uncaptured Save wrote the project or lost the pending edit.");

    workspace->save(false, markSaved);
    // Answer 2 drops the live edit and lets the save go ahead with the confirmed settings.
    run.answerUncapturedPrompt(2);
    waitForWorkspaceIdle(*workspace, "Save after discarding an uncaptured edit did not finish.");
    expect(saved && !engine.hasUnsavedPluginEditorChanges() &&
               std::abs(run.readLiveGain() - confirmedGain) < sameGain,
           "Save could not proceed after discarding an uncaptured edit.");
    // The rewritten package must keep its schema header and read back equal to the fixture,
    // without the discarded gain.
    expect(readText(projectFile).starts_with("QUILLVANE_PROJECT 13\n") && readProject(package) == fixture,
           "Save after a discard changed the schema-13 project or kept the discarded edit.");

    (void)run.editLiveGain(0.55);
    bool quit = false;
    workspace->requestQuit([&quit] { quit = true; });
    // Answer 2 here lets the quit callback run and restores the confirmed Gain.
    run.answerUncapturedPrompt(2);
    expect(quit && noModalComponent() && !engine.hasUnsavedPluginEditorChanges() &&
               std::abs(run.readLiveGain() - confirmedGain) < sameGain && songIsFixture(),
           "Quit stayed blocked by an uncaptured plug-in edit.");

    engine.setSyntheticPresetCapture(false);
    workspace->removeFromDesktop();
    printSelfCheckLine("Uncaptured plug-in edits passed: close hides and keeps the change, reopen shows it, "
                       "edit prompt, Save Try again/Cancel/Use confirmed settings, Quit after confirmed "
                       "settings, saved preset restored, schema-13 file unchanged.");
}

} // namespace quillvane::desktop
