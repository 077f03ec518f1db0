/*
 * Tests that requireSavedPluginChanges saves the pending change of each open plug-in editor window
 * and throws when one cannot be saved. A scripted window stands in for the engine's editor
 * windows. The test installs these windows directly through the engine's test access and clears
 * them before the engine is destroyed.
 */
#include "workspace/recording/SavedPluginChanges.h"

#include "engine/ArrangementEngineTestAccess.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

#include <memory>
#include <stdexcept>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// An open plug-in window whose pending change either saves or cannot be captured.
struct PendingChangeWindow final : ArrangementEngine::Impl::EditorWindow
{
    // When false, saveLiveChanges fails and leaves the change pending, like a window whose change
    // cannot be captured.
    bool saves = true;
    // Starts true, so each window begins with a change to save; both a successful save and a
    // discard clear it.
    bool unsaved = true;

    bool hasUnsavedChanges() const override { return unsaved; }
    bool saveLiveChanges() override
    {
        if (saves)
            unsaved = false;
        return saves;
    }
    void discardLiveChanges() override { unsaved = false; }
    bool contentExists() const override { return true; }
};

TEST(SavedPluginChanges, RefusesWhileAWindowHoldsAChangeThatCannotBeSaved)
{
    // The JUCE GUI runtime is set up for the whole lifetime of the engine below.
    const juce::ScopedJuceInitialiser_GUI gui;
    ArrangementEngine engine;
    auto& impl = ArrangementEngineTestAccess::impl(engine);

    EXPECT_NO_THROW(requireSavedPluginChanges(engine)); // no window open

    auto saving = std::make_shared<PendingChangeWindow>();
    impl.editorWindows = { saving };
    // A window whose save works lets the check pass, and the check leaves it with no unsaved
    // change.
    EXPECT_NO_THROW(requireSavedPluginChanges(engine));
    EXPECT_FALSE(saving->unsaved);

    auto stuck = std::make_shared<PendingChangeWindow>();
    stuck->saves = false;
    // The saving window comes first and is already clean, so the throw can only come from the
    // stuck one.
    impl.editorWindows = { saving, stuck };
    try
    {
        requireSavedPluginChanges(engine);
        FAIL() << "an unsaved plug-in change was not refused";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_EQ(
            std::string(error.what()),
            "A plug-in change has not been saved yet. If audio stopped, choose File > Save to keep your "
            "work with the plug-in's last saved settings, or reconnect audio and try again.");
    }
    // The test windows are removed so the engine is not destroyed while holding them.
    impl.editorWindows.clear();
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
