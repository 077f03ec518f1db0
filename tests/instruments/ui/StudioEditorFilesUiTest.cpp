// Preset files: what is written, what is refused and what the user is told, with the file
// dialog answered by the test.

#include "StudioEditorUiTesting.h"
#include "support/TemporaryDirectory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

using FilesUiTest = StudioEditorUiTest;

// Saving writes the processor's state to the exact path the dialog returns, and makes that state
// the one the status compares against.
TEST_F(FilesUiTest, SavedFileHoldsTheStateAndBecomesTheReference)
{
    // AnsweringDialogs collects the dialog requests and warnings the editor raises; answer() hands
    // a chosen file back to the pending dialog.
    AnsweringDialogs dialogs;
    TemporaryDirectory scratch;
    OpenEditor synth("polysynth");
    // An edit through the editor makes the state differ from the saved one, which the status label
    // then reports.
    synth.control("cutoff").setValueFromEditor(700.0f);
    EXPECT_EQ(synth.widget<juce::Label>("preset-status").getText(),
              "Modified - save a preset or your project to retain changes");

    ui::SyntheticMouse mouse;
    mouse.click(synth.widget<juce::TextButton>("save-preset"));
    ASSERT_EQ(dialogs.requests.size(), 1u);
    const FileDialogRequest& request = dialogs.requests[0];
    EXPECT_EQ(request.title, "Save Quillvane preset");
    EXPECT_TRUE(request.saving);
    EXPECT_EQ(request.patterns, "*.plvpreset");
    // The suggested file is named after the instrument id plus the preset extension.
    EXPECT_EQ(request.initialLocation.getFileName(), "polysynth.plvpreset");

    // The name is used as chosen: no extension is added.
    const juce::File file = folderOf(scratch).getChildFile("Bright pad");
    dialogs.answer(file);
    EXPECT_TRUE(dialogs.warnings.empty());
    juce::MemoryBlock written;
    ASSERT_TRUE(file.loadFileAsData(written));
    // The file's bytes must match the processor's state byte for byte.
    EXPECT_EQ(written, stateOf(synth.plugin()));
    EXPECT_EQ(synth.widget<juce::Label>("preset-status").getText(), "Current preset / saved state");

    // A cancelled dialog changes nothing.
    mouse.click(synth.widget<juce::TextButton>("save-preset"));
    // An empty File as the answer is treated as a cancel: nothing is written and no warning
    // follows.
    dialogs.answer(juce::File());
    EXPECT_TRUE(dialogs.warnings.empty());
}

TEST_F(FilesUiTest, UnwritableFolderIsReportedAndKeepsTheStatus)
{
    AnsweringDialogs dialogs;
    TemporaryDirectory scratch;
    // Each of these targets must fail to be written.
    const std::vector<juce::File> targets = unwritablePresetTargets(scratch, "polysynth.plvpreset");
    OpenEditor synth("polysynth");
    synth.control("cutoff").setValueFromEditor(700.0f);
    ui::SyntheticMouse mouse;
    for (const juce::File& target : targets)
    {
        SCOPED_TRACE(target.getFullPathName());
        // Warnings are cleared for each target so that the size check counts only this attempt's
        // warning.
        dialogs.warnings.clear();
        mouse.click(synth.widget<juce::TextButton>("save-preset"));
        dialogs.answer(target);
        ASSERT_EQ(dialogs.warnings.size(), 1u);
        EXPECT_EQ(dialogs.warnings[0].title, "Preset not saved");
        EXPECT_EQ(dialogs.warnings[0].message, "The file could not be written.");
        // A failed save must leave no file behind and keep the Modified status.
        EXPECT_FALSE(target.exists());
        EXPECT_EQ(synth.widget<juce::Label>("preset-status").getText(),
                  "Modified - save a preset or your project to retain changes");
    }
}

TEST_F(FilesUiTest, LoadedFileReplacesTheStateWithoutGestures)
{
    AnsweringDialogs dialogs;
    TemporaryDirectory scratch;
    const juce::File file = folderOf(scratch).getChildFile("dark.plvpreset");
    juce::MemoryBlock saved;
    {
        BuiltinInstrumentProcessor source("polysynth");
        setPlainValue(source, "cutoff", 420.0f);
        setPlainValue(source, "wave2", 3.0f);
        source.getStateInformation(saved);
        ASSERT_TRUE(file.replaceWithData(saved.getData(), saved.getSize()));
    }
    OpenEditor synth("polysynth");
    juce::ComboBox& box = synth.widget<juce::ComboBox>("factory-presets");
    // Choosing factory preset 2 first moves the state away from the defaults (cutoff is no longer
    // 2'500) and gives the box a selection, so the load has a state to replace and a selection to
    // clear.
    box.setSelectedId(2);
    ASSERT_TRUE(
        ui::dispatchUntil([&] { return floatParameterOf(synth.plugin(), "cutoff").get() != 2'500.0f; }));

    // The recorder starts after the factory preset, so it sees only the events of the file load.
    HostRecorder host(synth.plugin());
    ui::SyntheticMouse mouse;
    mouse.click(synth.widget<juce::TextButton>("load-preset"));
    ASSERT_EQ(dialogs.requests.size(), 1u);
    EXPECT_EQ(dialogs.requests[0].title, "Load Quillvane preset");
    EXPECT_FALSE(dialogs.requests[0].saving);
    dialogs.answer(file);
    EXPECT_TRUE(dialogs.warnings.empty());
    // Exactly what a host's state load gives.
    BuiltinInstrumentProcessor loadedByHost("polysynth");
    loadedByHost.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    // A host loading the same bytes gives the state the editor's load must match.
    EXPECT_EQ(stateOf(synth.plugin()), stateOf(loadedByHost));
    EXPECT_EQ(synth.control("wave2").getChoiceBox().getText(), "Triangle");
    EXPECT_EQ(box.getSelectedId(), 0);
    EXPECT_EQ(synth.widget<juce::Label>("preset-status").getText(), "Current preset / saved state");
    // Every event must be a change: a load sends no gesture begin or end.
    for (const auto& event : host.events)
        EXPECT_EQ(event.type, 'C');
}

TEST_F(FilesUiTest, RefusedFilesAreReportedAndChangeNothing)
{
    AnsweringDialogs dialogs;
    TemporaryDirectory scratch;
    const juce::File folder = folderOf(scratch);

    const juce::File large = folder.getChildFile("large.plvpreset");
    {
        std::ofstream out(large.getFullPathName().toStdString(), std::ios::binary);
        // 1'048'577 bytes is one byte more than 1'048'576.
        out << std::string(1'048'577, 'x');
    }
    const juce::File pipe = folder.getChildFile("pipe.plvpreset");
    // mkfifo makes a named pipe rather than a regular file; a return of 0 means it was created.
    ASSERT_EQ(::mkfifo(pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const juce::File otherInstrument = folder.getChildFile("keys.plvpreset");
    {
        BuiltinInstrumentProcessor polySynth("polysynth");
        juce::MemoryBlock state;
        polySynth.getStateInformation(state);
        // A polysynth state is saved under the name keys.plvpreset and loaded below into an fmkeys
        // editor, so its instrument does not match.
        ASSERT_TRUE(otherInstrument.replaceWithData(state.getData(), state.getSize()));
    }

    struct Case
    {
        juce::File file;
        const char* message;
    };
    const Case cases[] = {
        { large, "Cannot read preset." },
        { pipe, "Cannot read preset." },
        { folder, "Cannot read preset." },
        { folder.getChildFile("gone.plvpreset"), "Cannot read preset." },
        { otherInstrument, "Unresolved Quillvane preset version or instrument." },
    };
    OpenEditor keys("fmkeys");
    keys.control("index").setValueFromEditor(7.0f);
    // This is the state after one edit; each refused load must leave both it and the Modified
    // status unchanged.
    const juce::MemoryBlock before = stateOf(keys.plugin());
    ui::SyntheticMouse mouse;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file.getFullPathName());
        dialogs.warnings.clear();
        mouse.click(keys.widget<juce::TextButton>("load-preset"));
        dialogs.answer(c.file);
        ASSERT_EQ(dialogs.warnings.size(), 1u);
        EXPECT_EQ(dialogs.warnings[0].title, "Preset not loaded");
        EXPECT_EQ(dialogs.warnings[0].message, c.message);
        EXPECT_EQ(stateOf(keys.plugin()), before);
        EXPECT_EQ(keys.widget<juce::Label>("preset-status").getText(),
                  "Modified - save a preset or your project to retain changes");
    }
}

// The answer of a dialog that outlives its editor finds no editor and does nothing.
TEST_F(FilesUiTest, AnswerAfterTheEditorClosedDoesNothing)
{
    AnsweringDialogs dialogs;
    TemporaryDirectory scratch;
    const juce::File file = folderOf(scratch).getChildFile("late.plvpreset");
    {
        OpenEditor synth("polysynth");
        ui::SyntheticMouse mouse;
        mouse.click(synth.widget<juce::TextButton>("save-preset"));
        // The dialog's handler is still held when the editor is destroyed at the end of this
        // scope.
        ASSERT_TRUE(dialogs.handler);
    }
    // Answering now must neither write the file nor raise a warning.
    dialogs.answer(file);
    EXPECT_FALSE(file.exists());
    EXPECT_TRUE(dialogs.warnings.empty());
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
