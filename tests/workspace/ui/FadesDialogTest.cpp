// The "Fades" dialog of a headless Workspace on a virtual display, driven by the shared synthesised
// mouse and keys: what it shows for mixed and common values, what Apply commits (one Undo step,
// untouched fields kept bit for bit, presets exact), what it refuses, and how it re-colours.

#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"
#include "workspace/workflow/FadeEditorPanel.h"
#include "workspace/workflow/FadeEdits.h"

#include "engine/ArrangementEngineTestAccess.h"
#include "support/ui/UiTesting.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "audio/clips/AudioAssetMakers.h"
#include "document/model/Song.h"
#include "shell/Appearance.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::ui::findWithId;

// Builds a juce::String by reading the bytes as UTF-8, so the escaped non-ASCII characters in the
// expected dialog texts compare as the same characters the panel shows.
juce::String utf8(const char* text)
{
    return juce::String(juce::CharPointer_UTF8(text));
}

// One clip for addSelectedClips to build: the id is also used as its name and as the prefix of its
// take's name; seconds sets the length of the constant PCM at 48 kHz; a default-built clip has no
// fade-in and curve 0.
struct ClipSpec
{
    std::string id;
    double seconds;
    double fadeIn = 0.0;
    int fadeInCurve = 0;
};

// Returns the first top-level DialogWindow named "Fades", or null. The tests use it both to reach
// the open panel and to see that Apply or Cancel has closed the dialog.
juce::DialogWindow* fadesDialog()
{
    for (int i = 0; i < juce::TopLevelWindow::getNumTopLevelWindows(); ++i)
        if (auto* dialog = dynamic_cast<juce::DialogWindow*>(juce::TopLevelWindow::getTopLevelWindow(i)))
            if (dialog->getName() == "Fades")
                return dialog;
    return nullptr;
}

// A live plug-in editor whose changes cannot be saved.
struct UnsavableEditor final : ArrangementEngine::Impl::EditorWindow
{
    // Unsaved changes that can never be saved: any path that needs plug-in state saved before it
    // goes on is refused while this editor is listed.
    bool hasUnsavedChanges() const override { return true; }
    bool saveLiveChanges() override { return false; }
    void discardLiveChanges() override {}
    bool contentExists() const override { return true; }
};

// A live plug-in editor that saves the first `saves` times it is asked and then cannot.
struct SavesThenFails final : ArrangementEngine::Impl::EditorWindow
{
    // With count 1, the first save succeeds and every later one fails, so a first check passes and
    // a second check fails.
    explicit SavesThenFails(int count)
        : saves(count)
    {
    }
    // Reports unsaved changes only once the successful saves are used up. With count 1 this is
    // false at first and true after one save.
    bool hasUnsavedChanges() const override { return saves <= 0; }
    // Post-decrement: true while the count was still positive. With count 1, the first call
    // returns true and leaves 0; the second returns false and leaves -1.
    bool saveLiveChanges() override { return saves-- > 0; }
    void discardLiveChanges() override {}
    bool contentExists() const override { return true; }
    int saves;
};

class FadesDialogTest : public ::testing::Test
{
protected:
    // Each test starts in the dark appearance with a shown Workspace. Waiting for the workspace
    // job lets its start-up work finish before a test edits the song or opens Fades.
    void SetUp() override
    {
        ASSERT_NO_FATAL_FAILURE(tests::ui::requireDisplay());
        setAppearanceMode(appearanceDark);
        setSystemAppearance(true, false);
        workspace = std::make_unique<Workspace>(true);
        window = std::make_unique<tests::ui::ShownWindow>(*workspace);
        waitForWorkspaceJob(*workspace);
    }

    // A Fades dialog left open by a failed test is ended first, and the pending messages are
    // dispatched so the close is handled. Only then are the window and the workspace it shows
    // destroyed, in that order. Dark mode is restored because the recolour test switches to light.
    void TearDown() override
    {
        if (auto* dialog = fadesDialog())
            dialog->exitModalState(0);
        tests::ui::dispatchPendingMessages();
        window.reset();
        workspace.reset();
        setAppearanceMode(appearanceDark);
    }

    // An audio track of clips (48 kHz, two bars apart), selected with all its clips.
    void addSelectedClips(const std::vector<ClipSpec>& specs)
    {
        // Appends one track holding every spec as a clip, in a single edit.
        workspace->edit(
            [&](Song& song)
            {
                Track track;
                // The id is checked right after the edit and is passed to collectFadeTargets by
                // the layout test.
                track.id = "fades-track";
                track.name = "Vocals";
                track.trackKind = 1;
                std::int64_t start = 0;
                for (const ClipSpec& spec : specs)
                {
                    // A spec of 0.4 s gives 19,200 frames at 0.25; the clip's frameCount is then
                    // taken from the asset, so each clip spans its whole take.
                    std::vector<float> samples(static_cast<std::size_t>(spec.seconds * 48'000.0), 0.25f);
                    AudioClip clip;
                    clip.id = spec.id;
                    clip.name = spec.id;
                    clip.start = start;
                    clip.asset = makeAudioAssetFromPcm(spec.id + " take", 48'000, 1, std::move(samples));
                    clip.frameCount = clip.asset->frameCount();
                    clip.fadeInSeconds = spec.fadeIn;
                    clip.fadeInCurve = spec.fadeInCurve;
                    track.audioClips.push_back(clip);
                    // Each next clip starts 7,680 later, the two bars of the comment above,
                    // whatever the length of the one before.
                    start += 7'680;
                }
                song.tracks.push_back(std::move(track));
            });
        const auto& tracks = workspace->documentSession.song().tracks;
        // The edit must have appended this track last, because tracks.back() gives its index for
        // the selection and clip() reads it.
        ASSERT_EQ(tracks.back().id, "fades-track");
        workspace->selectedTrackIndex = static_cast<int>(tracks.size()) - 1;
        workspace->selectedClipIds.clear();
        for (const ClipSpec& spec : specs)
            workspace->selectedClipIds.push_back(spec.id);
        // The first spec becomes the focused clip, while selectedClipIds holds all of them.
        workspace->selectedClipId = specs.front().id;
        // Refreshing and dispatching let the workspace see the new selection before showFadeEditor
        // reads it.
        workspace->refresh();
        tests::ui::dispatchPendingMessages();
    }

    // Opens Fades and answers its content, or fails.
    juce::Component& open()
    {
        // Throws rather than asserting because the method returns a reference. The message carries
        // the status line, where a refusal to open is shown.
        workspace->showFadeEditor();
        tests::ui::dispatchPendingMessages();
        juce::DialogWindow* dialog = fadesDialog();
        if (dialog == nullptr || dialog->getContentComponent() == nullptr)
            throw std::runtime_error("Fades did not open: " + workspace->statusLine.getText().toStdString());
        return *dialog->getContentComponent();
    }

    // The lookup throws when the id is missing. The field, box and text casts on a reference throw
    // std::bad_cast when the component has another type.
    juce::Component& child(juce::Component& panel, const char* id)
    {
        juce::Component* found = tests::ui::findComponentWithId(panel, id);
        if (found == nullptr)
            throw std::runtime_error(std::string("no component ") + id);
        return *found;
    }
    juce::TextEditor& field(juce::Component& panel, const char* id)
    {
        return dynamic_cast<juce::TextEditor&>(child(panel, id));
    }
    juce::ComboBox& box(juce::Component& panel, const char* id)
    {
        return dynamic_cast<juce::ComboBox&>(child(panel, id));
    }
    juce::String text(juce::Component& panel, const char* id)
    {
        return dynamic_cast<juce::Label&>(child(panel, id)).getText();
    }

    // Replaces the field's text by typing, as the keyboard does.
    void type(juce::TextEditor& editor, const juce::String& keys)
    {
        // The click gives the editor focus, and select-all makes the typed keys replace the
        // current text instead of adding to it.
        mouse.click(editor);
        editor.selectAll();
        tests::ui::typeText(editor, keys, 0);
    }

    // The ASSERT only leaves this helper, so callers wrap it in ASSERT_NO_FATAL_FAILURE to stop
    // the test when the dialog stays open.
    void clickAndWaitForClose(juce::Component& button)
    {
        mouse.click(button);
        ASSERT_TRUE(tests::ui::dispatchUntil([] { return fadesDialog() == nullptr; }));
    }

    // Reads the live song, so after Apply it returns the committed clip.
    const AudioClip& clip(std::size_t index) const
    {
        return workspace->documentSession.song().tracks.back().audioClips[index];
    }

    // Declared first, so JUCE is set up before the other members are built and is shut down after
    // they are destroyed, since members are destroyed in reverse order.
    juce::ScopedJuceInitialiser_GUI gui;
    tests::InstalledSongRulesScope rules;
    std::unique_ptr<Workspace> workspace;
    std::unique_ptr<tests::ui::ShownWindow> window;
    tests::ui::SyntheticMouse mouse;
};

TEST_F(FadesDialogTest, MixedFieldsStayEmptyAndApplyKeepsEachClipsValue)
{
    // The fade-ins differ (10 ms and 20 ms, curves 0 and 3), so those controls show mixed. Both
    // fade-outs are 0, so that field shows a common value.
    addSelectedClips({ { "a", 0.4, 0.010 }, { "b", 1.0, 0.020, 3 } });
    juce::Component& panel = open();
    EXPECT_TRUE(field(panel, "fadeInMilliseconds").isEmpty());
    EXPECT_EQ(field(panel, "fadeInMilliseconds").getTextToShowWhenEmpty(),
              utf8("Mixed \xe2\x80\x94 keep each value"));
    EXPECT_EQ(field(panel, "fadeOutMilliseconds").getText(), "0.000");
    // Id 1 is the mixed entry here; the fade-out box shows 2 for the curve 0 that both clips
    // share.
    EXPECT_EQ(box(panel, "fadeInCurve").getSelectedId(), 1);
    EXPECT_EQ(box(panel, "fadeOutCurve").getSelectedId(), 2);
    // The maximum is the shortest clip: 0.4 s gives 400 ms.
    EXPECT_EQ(text(panel, "fadesSummary"), utf8("2 audio clip(s) \xc2\xb7 maximum 400.000 ms per fade"));
    EXPECT_EQ(box(panel, "fadeInPreset").getTextWhenNothingSelected(), utf8("Duration preset\xe2\x80\xa6"));
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(*panel.getTopLevelComponent()), "fades-mixed.png"));

    // A curve chosen and then set back to mixed asks for nothing.
    box(panel, "fadeInCurve").setSelectedId(5, juce::sendNotificationSync);
    // Choosing a curve and then mixed again must leave no curve to apply, which the kept 0 and 3
    // confirm after Apply.
    box(panel, "fadeInCurve").setSelectedId(1, juce::sendNotificationSync);
    juce::TextEditor& fadeOut = field(panel, "fadeOutMilliseconds");
    type(fadeOut, "5");
    EXPECT_EQ(fadeOut.getText(), "5");
    EXPECT_EQ(text(panel, "fadesStatus"), "");

    const std::size_t steps = workspace->documentSession.undoStepCount();
    ASSERT_NO_FATAL_FAILURE(clickAndWaitForClose(child(panel, "applyFades")));
    // The whole Apply is one Undo step. The exact compares below check that the mixed fade-ins and
    // curves come back unchanged, while the typed 5 ms reaches both clips as 0.005 s.
    EXPECT_EQ(workspace->documentSession.undoStepCount(), steps + 1);
    EXPECT_EQ(clip(0).fadeInSeconds, 0.010);
    EXPECT_EQ(clip(1).fadeInSeconds, 0.020);
    EXPECT_EQ(clip(0).fadeInCurve, 0);
    EXPECT_EQ(clip(1).fadeInCurve, 3);
    EXPECT_EQ(clip(0).fadeOutSeconds, 0.005);
    EXPECT_EQ(clip(1).fadeOutSeconds, 0.005);
}

TEST_F(FadesDialogTest, APresetKeepsItsExactValueUntilTheTextChanges)
{
    addSelectedClips({ { "a", 0.4 }, { "b", 1.0 } });
    juce::Component& panel = open();
    juce::TextEditor& fadeIn = field(panel, "fadeInMilliseconds");
    // With a 400 ms shortest clip, preset 1000 puts 400.000 in the field, the summary's maximum.
    box(panel, "fadeInPreset").setSelectedId(1000, juce::sendNotificationSync);
    EXPECT_EQ(fadeIn.getText(), "400.000");
    // The preset box goes back to nothing selected, so the same preset can be chosen again.
    EXPECT_EQ(box(panel, "fadeInPreset").getSelectedId(), 0);

    // Retyped with the same text, still the preset's value.
    type(fadeIn, "400.000");
    ASSERT_NO_FATAL_FAILURE(clickAndWaitForClose(child(panel, "applyFades")));
    // Typing the same text leaves the preset's value, so the exact 0.4 is stored rather than a
    // value parsed back from the text.
    EXPECT_EQ(clip(0).fadeInSeconds, 0.4);
    EXPECT_EQ(clip(1).fadeInSeconds, 0.4);
}

TEST_F(FadesDialogTest, DeclickFitsTheShortestClipAndEmptyFieldsDisableApply)
{
    // A 3 ms clip: 144 frames at 48 kHz.
    addSelectedClips({ { "a", 0.003 } });
    juce::Component& panel = open();
    auto& apply = child(panel, "applyFades");

    juce::TextEditor& fadeOut = field(panel, "fadeOutMilliseconds");
    // 10 ms is longer than the 3 ms clip, so the status asks for a shorter fade.
    type(fadeOut, "10");
    EXPECT_EQ(text(panel, "fadesStatus"),
              "Each fade must fit the shortest selected clip. Shorten the duration or select fewer clips.");
    type(fadeOut, {});
    // After the empty replacement, a backspace makes sure the field really is empty before the
    // checks below.
    tests::ui::typeText(fadeOut, {}, juce::KeyPress::backspaceKey);
    EXPECT_TRUE(fadeOut.isEmpty());
    EXPECT_EQ(text(panel, "fadesStatus"), "Enter a fade duration in milliseconds.");
    EXPECT_FALSE(apply.isEnabled());
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(*panel.getTopLevelComponent()), "fades-error.png"));
    // A synthesised click on the disabled button must not close the dialog.
    mouse.click(apply); // disabled: nothing happens
    tests::ui::dispatchPendingMessages();
    ASSERT_NE(fadesDialog(), nullptr);

    mouse.click(child(panel, "removeFadeOut"));
    // Declick fits the fade to the shortest clip, here 3 ms, with the box on 2, which is stored as
    // curve 0.
    mouse.click(child(panel, "declickFadeIn"));
    EXPECT_EQ(field(panel, "fadeInMilliseconds").getText(), "3.000");
    EXPECT_EQ(box(panel, "fadeInCurve").getSelectedId(), 2);
    ASSERT_TRUE(apply.isEnabled());
    ASSERT_NO_FATAL_FAILURE(clickAndWaitForClose(apply));
    EXPECT_EQ(clip(0).fadeInSeconds, 0.003);
    EXPECT_EQ(clip(0).fadeInCurve, 0);
    // removeFadeOut set the fade-out to zero, which Apply stores.
    EXPECT_EQ(clip(0).fadeOutSeconds, 0.0);
}

TEST_F(FadesDialogTest, LaysOutTheControlsAndSummarisesTheFirstClip)
{
    addSelectedClips({ { "a", 1.0, 0.010 } });
    // The layout of the panel at its own size; the dialog around it may add a frame.
    const Song& song = workspace->documentSession.song();
    // Built straight from the fade targets with a no-op callback, so the bounds below belong to
    // the panel alone and no dialog frame changes them.
    auto own =
        createFadeEditorPanel(collectFadeTargets(song, "fades-track", { "a" }), [](const FadeEdits&) {});
    juce::Component& standalone = *own;
    EXPECT_EQ(standalone.getLocalBounds(), juce::Rectangle<int>(0, 0, 680, 474));
    EXPECT_EQ(child(standalone, "declickFadeIn").getBounds(), juce::Rectangle<int>(224, 135, 110, 28));
    EXPECT_EQ(child(standalone, "fadePreviewView").getBounds(), juce::Rectangle<int>(514, 216, 150, 27));
    EXPECT_EQ(child(standalone, "fadesEnvelope").getBounds(), juce::Rectangle<int>(16, 243, 648, 105));
    EXPECT_EQ(child(standalone, "applyFades").getBounds(), juce::Rectangle<int>(572, 428, 92, 30));
    EXPECT_EQ(child(standalone, "cancelFades").getBounds(), juce::Rectangle<int>(472, 428, 92, 30));

    juce::Component& panel = open();
    // Inside the dialog the panel gets at least its own size.
    EXPECT_GE(panel.getWidth(), 680);
    EXPECT_GE(panel.getHeight(), 474);
    EXPECT_EQ(field(panel, "fadeInMilliseconds").getText(), "10.000");
    EXPECT_EQ(text(panel, "fadesEnvelopeSummary"),
              utf8("In: 10.000 ms \xc2\xb7 Linear     Out: 0.000 ms \xc2\xb7 Linear"));

    // Cancel closes without a change.
    const Song before = workspace->documentSession.song();
    ASSERT_NO_FATAL_FAILURE(clickAndWaitForClose(child(panel, "cancelFades")));
    // Cancel must leave the whole song equal to the copy taken before.
    EXPECT_EQ(workspace->documentSession.song(), before);
}

TEST_F(FadesDialogTest, RefusesAnUnsavablePluginEditorAndAChangedSelection)
{
    addSelectedClips({ { "a", 0.4 }, { "b", 1.0 } });
    // The test access exposes the engine's list of live plug-in editors, so fake editors can be
    // placed in it.
    auto& editors = ArrangementEngineTestAccess::impl(workspace->engine).editorWindows;
    editors.push_back(std::make_shared<UnsavableEditor>());
    // While an editor cannot save, Fades is refused: no dialog opens and the reason goes to the
    // status line.
    workspace->showFadeEditor();
    tests::ui::dispatchPendingMessages();
    EXPECT_EQ(fadesDialog(), nullptr);
    EXPECT_EQ(workspace->statusLine.getText(), "Apply or close the plug-in editor before editing fades.");
    editors.clear();

    juce::Component& panel = open();
    type(field(panel, "fadeInMilliseconds"), "5");
    // Changing the selection after the dialog opened makes Apply refuse. The dialog stays open
    // with the typed 5 kept, and the song is untouched.
    workspace->selectedClipIds = { "a" };
    workspace->selectedClipId = "a";
    const Song before = workspace->documentSession.song();
    mouse.click(child(panel, "applyFades"));
    tests::ui::dispatchPendingMessages();
    ASSERT_NE(fadesDialog(), nullptr);
    EXPECT_EQ(text(panel, "fadesStatus"),
              "The project or selection changed. Close Fades and select the clips again.");
    EXPECT_EQ(workspace->documentSession.song(), before);
    EXPECT_EQ(field(panel, "fadeInMilliseconds").getText(), "5");

    // The selection back, but a plug-in editor that cannot save what it holds.
    workspace->selectedClipIds = { "a", "b" };
    // With the selection restored, an unsavable editor makes Apply refuse with another message.
    editors.push_back(std::make_shared<UnsavableEditor>());
    mouse.click(child(panel, "applyFades"));
    tests::ui::dispatchPendingMessages();
    editors.clear();
    EXPECT_EQ(text(panel, "fadesStatus"), "Plug-in state changed. Close Fades and open it again.");
    EXPECT_EQ(workspace->documentSession.song(), before);

    // Another edit meanwhile: the context is stale.
    workspace->edit([](Song& song) { song.title = "Meanwhile"; });
    // Any edit made while the dialog is open makes its context stale, so Apply refuses again and
    // the clip keeps its zero fade.
    mouse.click(child(panel, "applyFades"));
    tests::ui::dispatchPendingMessages();
    EXPECT_EQ(text(panel, "fadesStatus"),
              "The project or selection changed. Close Fades and select the clips again.");
    EXPECT_EQ(clip(0).fadeInSeconds, 0.0);
}

// The fades are committed before the engine hears of them; when the engine then complains, the
// complaint is reported and the dialog still closes on the committed change.
TEST_F(FadesDialogTest, AnEngineComplaintAfterTheCommitIsReportedAndTheDialogCloses)
{
    addSelectedClips({ { "a", 0.4 } });
    // The engine must be loaded for it to receive the change after the commit.
    workspace->ensureAudioOutput();
    ASSERT_TRUE(workspace->engine.isLoaded());
    juce::Component& panel = open();
    type(field(panel, "fadeInMilliseconds"), "5");
    auto& editors = ArrangementEngineTestAccess::impl(workspace->engine).editorWindows;
    // With one save, Apply's own check passes and the engine's later save fails.
    editors.push_back(std::make_shared<SavesThenFails>(1)); // Apply's own save passes, the engine's fails
    const std::size_t steps = workspace->documentSession.undoStepCount();
    ASSERT_NO_FATAL_FAILURE(clickAndWaitForClose(child(panel, "applyFades")));
    editors.clear();
    // The commit still counts as one Undo step and the dialog closed, while the engine's complaint
    // is left on the status line.
    EXPECT_EQ(workspace->documentSession.undoStepCount(), steps + 1);
    EXPECT_EQ(clip(0).fadeInSeconds, 0.005);
    EXPECT_TRUE(workspace->statusLine.getText().startsWith("A plug-in change has not been saved yet."));
}

TEST_F(FadesDialogTest, ApplyAfterTheProjectWindowClosedSaysSo)
{
    addSelectedClips({ { "a", 0.4 } });
    juce::Component& panel = open();
    type(field(panel, "fadeInMilliseconds"), "5");
    // Window and workspace are destroyed while the dialog is still open, and the dialog itself
    // stays open.
    window.reset();
    workspace.reset();
    mouse.click(child(panel, "applyFades"));
    tests::ui::dispatchPendingMessages();
    ASSERT_NE(fadesDialog(), nullptr);
    // Apply then reports the closed window in its status and leaves the dialog open.
    EXPECT_EQ(text(panel, "fadesStatus"), "The project window was closed.");
}

TEST_F(FadesDialogTest, TheOpenDialogRecoloursAfterAnAppearanceChange)
{
    addSelectedClips({ { "a", 0.4, 0.010 }, { "b", 1.0, 0.020 } });
    juce::Component& panel = open();
    type(field(panel, "fadeOutMilliseconds"), "120");
    auto& summary = dynamic_cast<juce::Label&>(child(panel, "fadesSummary"));
    // Dark-mode label colour, checked before the switch.
    EXPECT_EQ(summary.findColour(juce::Label::textColourId), juce::Colour(0xFFF4F0E8));
    EXPECT_TRUE(
        tests::ui::saveShot(tests::ui::snapshotOf(*panel.getTopLevelComponent()), "theme-recolour-dark.png"));

    setAppearanceMode(appearanceLight);
    // The recolour arrives through the message loop, so the test dispatches until the label has
    // the light colour, giving up after the 60,000 passed as the limit.
    ASSERT_TRUE(tests::ui::dispatchUntil(
        [&] { return summary.findColour(juce::Label::textColourId) == juce::Colour(0xFF24262A); }, 60'000));
    // The text editors recolour too, not only the labels.
    EXPECT_EQ(field(panel, "fadeOutMilliseconds").findColour(juce::TextEditor::backgroundColourId),
              juce::Colour(0xFFFFFDF8));
    EXPECT_TRUE(tests::ui::saveShot(tests::ui::snapshotOf(*panel.getTopLevelComponent()),
                                    "theme-recolour-light.png"));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
