// Preset files of the Vuzuz Odi editor, with the file dialog answered by the test, and what the
// editor tells a help display about the component under the mouse.

#include "SoundLabEditorUiTesting.h"
#include "instruments/BuiltinInstrumentProcessor.h"

#include <sys/stat.h>

#include <fstream>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

using PresetsUiTest = SoundLabUiTest;

// Saving through the dialog writes exactly the bytes stateOf reads from the processor, under the
// title, pattern and default file name checked here.
TEST_F(PresetsUiTest, ASavedPresetIsTheStateBlob)
{
    // Catches the editor's file dialogs so the test can inspect each request and reply with
    // answer().
    AnsweringDialogs dialogs;
    TemporaryDirectory scratch;
    OpenSoundLab opened;
    ui::SyntheticMouse mouse;
    mouse.click(opened.widget<juce::TextButton>("save-preset"));
    ASSERT_EQ(dialogs.requests.size(), 1U);
    EXPECT_EQ(dialogs.requests[0].title, "Save Vuzuz Odi preset");
    EXPECT_TRUE(dialogs.requests[0].saving);
    EXPECT_EQ(dialogs.requests[0].patterns, "*.plvpreset");
    EXPECT_EQ(dialogs.requests[0].initialLocation.getFileName(), "Vuzuz Odi.plvpreset");

    const juce::File file = folderOf(scratch).getChildFile("Sub.plvpreset");
    dialogs.answer(file);
    juce::MemoryBlock written;
    ASSERT_TRUE(file.loadFileAsData(written));
    EXPECT_EQ(written, stateOf(opened.processor()));
    // The exact length pins the state's contents: adding or dropping a stored setting fails here
    // before it changes preset files unnoticed.
    ASSERT_EQ(written.getSize(), 3'626U);
    const auto* bytes = static_cast<const unsigned char*>(written.getData());
    // The leading bytes are compared raw, so the header actually written to disk is checked, not
    // only a round trip.
    EXPECT_EQ(std::vector<unsigned char>(bytes, bytes + 8),
              (std::vector<unsigned char> { 0x59, 0x53, 0x49, 0x41, 0x01, 0x00, 0x00, 0x00 }));
    EXPECT_EQ(opened.text("status"), "Preset saved with its complete synthesis settings.");

    // A cancelled dialog changes nothing.
    opened.widget<juce::Label>("status").setText("unchanged", juce::dontSendNotification);
    mouse.click(opened.widget<juce::TextButton>("save-preset"));
    // An empty File answers the dialog as cancelled; the status text set just above must survive
    // it.
    dialogs.answer(juce::File());
    EXPECT_EQ(opened.text("status"), "unchanged");
}

TEST_F(PresetsUiTest, AnUnwritableLocationIsReported)
{
    AnsweringDialogs dialogs;
    TemporaryDirectory scratch;
    // Each target must fail with the same status and leave no file behind.
    const std::vector<juce::File> targets = unwritablePresetTargets(scratch, "Vuzuz Odi.plvpreset");
    OpenSoundLab opened;
    ui::SyntheticMouse mouse;
    for (const juce::File& target : targets)
    {
        SCOPED_TRACE(target.getFullPathName());
        mouse.click(opened.widget<juce::TextButton>("save-preset"));
        dialogs.answer(target);
        EXPECT_EQ(opened.text("status"), "Preset could not be saved. Choose a writable location.");
        EXPECT_FALSE(target.exists());
    }
}

TEST_F(PresetsUiTest, AValidPresetRestoresItsSound)
{
    AnsweringDialogs dialogs;
    TemporaryDirectory scratch;
    const juce::File file = folderOf(scratch).getChildFile("glass.plvpreset");
    juce::MemoryBlock saved;
    {
        AISynthProcessor source;
        // Factory patch 7 with a hand-set cutoff, so the preset differs both from the default and
        // from factory sound 4 picked below.
        source.applyPatch(makeSoundLabFactoryPatch(7));
        setSoundLabValue(source, "cutoff", 777.0f);
        saved = stateOf(source);
        ASSERT_TRUE(file.replaceWithData(saved.getData(), saved.getSize()));
    }
    OpenSoundLab opened;
    opened.pick("factory-sound", 4);
    {
        ui::SyntheticMouse mouse;
        mouse.click(opened.widget<juce::TextButton>("load-preset"));
    }
    ASSERT_EQ(dialogs.requests.size(), 1U);
    EXPECT_EQ(dialogs.requests[0].title, "Load Vuzuz Odi preset");
    EXPECT_FALSE(dialogs.requests[0].saving);
    dialogs.answer(file);
    EXPECT_EQ(opened.text("status"), "Vuzuz Odi preset restored.");
    EXPECT_EQ(stateOf(opened.processor()), saved);
    // After a preset load the factory list shows no entry (id 0); the loaded sound is not shown as
    // any factory sound.
    EXPECT_EQ(opened.widget<juce::ComboBox>("factory-sound").getSelectedId(), 0);
    EXPECT_EQ(opened.widget<juce::ComboBox>("mode").getText(), "Synth");
    EXPECT_FLOAT_EQ(static_cast<float>(opened.slider("cutoff").getValue()), 777.0f);
}

// Files that are not Vuzuz Odi presets, or cannot be read safely, leave the sound as it was.
TEST_F(PresetsUiTest, RefusedFilesKeepTheSound)
{
    AnsweringDialogs dialogs;
    TemporaryDirectory scratch;
    const juce::File folder = folderOf(scratch);
    const juce::File large = folder.getChildFile("large.plvpreset");
    {
        std::ofstream out(large.getFullPathName().toStdString(), std::ios::binary);
        // Two mebibytes of filler: the test expects it refused with the same status as a missing
        // file rather than parsed.
        out << std::string(2 * 1'048'576, 'x');
    }
    const juce::File pipe = folder.getChildFile("pipe.plvpreset");
    // A named pipe at a preset path: a plain read would wait for a writer, so the test expects it
    // refused as unreadable and the loop to go on.
    ASSERT_EQ(::mkfifo(pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const juce::File drums = folder.getChildFile("drums.plvpreset");
    {
        // A real state from another built-in instrument: it can be read, but it gets its own
        // message because it is not this instrument's patch.
        BuiltinInstrumentProcessor drumSynth("drumsynth");
        const juce::MemoryBlock state = stateOf(drumSynth);
        ASSERT_TRUE(drums.replaceWithData(state.getData(), state.getSize()));
    }
    struct Case
    {
        juce::File file;
        const char* status;
    };
    const Case cases[] {
        { large, "Preset cannot be read." },
        { pipe, "Preset cannot be read." },
        { folder.getChildFile("missing.plvpreset"), "Preset cannot be read." },
        { folder, "Preset cannot be read." },
        { drums, "This preset is not a Vuzuz Odi patch." },
    };
    OpenSoundLab opened;
    opened.pick("factory-sound", 5);
    // Every refusal is checked against this state and against factory sound 5, so no refused file
    // may change either.
    const juce::MemoryBlock before = stateOf(opened.processor());
    ui::SyntheticMouse mouse;
    for (const Case& refused : cases)
    {
        SCOPED_TRACE(refused.file.getFullPathName());
        mouse.click(opened.widget<juce::TextButton>("load-preset"));
        dialogs.answer(refused.file);
        EXPECT_EQ(opened.text("status"), refused.status);
        EXPECT_EQ(stateOf(opened.processor()), before);
        EXPECT_EQ(opened.widget<juce::ComboBox>("factory-sound").getSelectedId(), 5);
    }
}

TEST_F(PresetsUiTest, HoverHelpNamesTheControlOrTheInstrument)
{
    OpenSoundLab opened;
    // The editor itself provides hover help; the reference cast throws std::bad_cast if it stops
    // being a provider.
    auto& provider = dynamic_cast<StudioHoverHelpProvider&>(opened.editor());
    const HoverHelpText cutoff = provider.hoverHelpFor(opened.slider("cutoff"));
    EXPECT_EQ(cutoff.title, "Filter cutoff (Hz)");
    EXPECT_EQ(cutoff.description, "Edit the sounding patch. Type an exact value or double-click to reset.");
    // 1500 is the cutoff the editor opens with; identity and revision stay 0 for this slider.
    EXPECT_EQ(cutoff.valueText, "1500");
    EXPECT_TRUE(cutoff.detail.isEmpty());
    EXPECT_EQ(cutoff.identity, 0);
    EXPECT_EQ(cutoff.revision, 0);
    // Group 3 shows the mono choice; its help gives the choice's display text, not its index.
    opened.pick("group", 3);
    EXPECT_EQ(provider.hoverHelpFor(opened.choice("mono")).valueText, "Mono / Legato");

    // In mode 1 a pad is described as the whole instrument, and its value text is whatever the
    // pitch label shows, which must not be empty.
    opened.pick("mode", 1);
    const HoverHelpText pad = provider.hoverHelpFor(opened.pad(3));
    EXPECT_EQ(pad.title, "Quillvane Vuzuz Odi");
    EXPECT_TRUE(pad.description.startsWith("Play Drums, 808, Bass or Synth."));
    EXPECT_EQ(pad.valueText, opened.text("pitch"));
    EXPECT_FALSE(pad.valueText.isEmpty());
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
