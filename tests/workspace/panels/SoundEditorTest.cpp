// Loading one audio file into a track's sampler through a headless Workspace: the chooser, the
// replace question and the Steps drop, with WAV files written by sox in a scratch folder.

#include "workspace/panels/sound/SoundEditor.h"
#include "workspace/core/SelfCheckProbes.h"
#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"

#include "workspace/support/TrackShapes.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "document/model/SamplerState.h"
#include "document/model/Song.h"
#include "document/model/Track.h"
#include "instruments/BuiltinSoundStates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;

class SoundEditorTest : public tests::WorkspaceTest
{
protected:
    // Each test builds its own Workspace and waits for it to go idle, so no job left over from
    // startup runs into the test.
    void SetUp() override
    {
        workspace = std::make_unique<Workspace>(true);
        waitForWorkspaceIdle(*workspace);
    }

    // A WAV made by sox: a sine of `seconds` at `rate` Hz with `channels` channels.
    fs::path soxTone(const std::string& name, double seconds, int rate = 44'100, int channels = 1)
    {
        // `home` is the scratch folder where every test file goes.
        const fs::path file = home / name;
        // Writes 16-bit audio, a 220 Hz sine at half volume. The path is single-quoted so the
        // shell passes it as one argument.
        const std::string command = "sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) +
                                    " -b 16 '" + file.string() + "' synth " + std::to_string(seconds) +
                                    " sine 220 vol 0.5";
        // A sox that is missing or failing makes the test error here rather than later load
        // nothing.
        if (std::system(command.c_str()) != 0 || !fs::is_regular_file(file))
            throw std::runtime_error("sox could not write " + file.string());
        return file;
    }

    // Turns the selected track into what `change` makes of it, as one committed edit.
    void shapeSelectedTrack(const std::function<void(Track&)>& change)
    {
        // The edit is made on a copy of the song and committed under one label, like a single user
        // edit.
        Song song = workspace->documentSession.song();
        change(song.tracks.at(static_cast<std::size_t>(workspace->selectedTrackIndex)));
        // False when the track already was so.
        (void)workspace->documentSession.commitEdit(
            std::move(song), workspace->documentSession.captureEditContext({}, false), "Shape track");
        // The editor is refreshed and the sound import awaited, so the panel shows the new track
        // before the test reads it.
        workspace->refresh();
        waitForSoundImport(*workspace);
    }

    [[nodiscard]] const Track& selected() const { return *workspace->selectedTrack(); }
    [[nodiscard]] std::string status() const { return workspace->statusLine.getText().toStdString(); }

    // Repeats the wait so that callbacks posted by other callbacks, such as a prompt that leads to
    // a chooser that leads to an import, all get a turn.
    void settle() const
    {
        for (int i = 0; i < 4; ++i)
            waitForSoundImport(*workspace);
    }

    std::unique_ptr<Workspace> workspace;
};

PluginState drumSynth()
{
    return makeBuiltinInstrumentState("drumsynth", "");
}

TEST_F(SoundEditorTest, ChoosingASampleReplacesAMelodicInstrumentAndUndoRestoresIt)
{
    shapeSelectedTrack(
        [](Track& track)
        {
            tests::makePlainMidiTrack(track, 5, 0);
            track.instrument = makeBuiltinInstrumentState("polysynth", "");
        });
    const auto before = selected();
    workspace->syntheticFileChoices.push_back(juce::File(soxTone("keys.wav", 0.5).string()));

    // A melodic instrument is replaced without a question, so no prompt answer is queued.
    workspace->soundEditor->chooseSample(false);
    settle();

    ASSERT_TRUE(selected().sampler.has_value()) << status();
    // Type 0 is the melodic sampler; a drum kit below has type 1. The zone plays the file at its
    // own pitch on key 60.
    EXPECT_EQ(selected().sampler->type, 0);
    EXPECT_EQ(selected().sampler->zone.rootKey, 60);
    EXPECT_EQ(selected().sampler->zone.source->name, "keys.wav");
    EXPECT_FALSE(selected().instrument.has_value());
    EXPECT_EQ(status(), "Loaded keys.wav. In Sound, click Audition sample or play MIDI 60. Tune and envelope "
                        "changes need Apply.");

    // One undo brings back both the instrument and the empty sampler slot, so the load was a
    // single step.
    workspace->applyHistory(false);
    EXPECT_EQ(selected().instrument, before.instrument);
    EXPECT_FALSE(selected().sampler.has_value());
}

TEST_F(SoundEditorTest, ReplacingADrumInstrumentAsksFirst)
{
    shapeSelectedTrack(
        [](Track& track)
        {
            tests::makePlainMidiTrack(track, 0, 9);
            track.instrument = drumSynth();
            track.notes = {};
        });
    const auto wav = soxTone("kick.wav", 0.3);

    // Cancel: nothing is chosen, nothing changes.
    workspace->syntheticPromptAnswers.push_back(0);
    workspace->syntheticFileChoices.push_back(juce::File(wav.string()));
    workspace->soundEditor->chooseSample(false);
    settle();
    EXPECT_FALSE(selected().sampler.has_value());
    EXPECT_TRUE(selected().instrument.has_value());
    // Clears the file choice in case the cancelled attempt left it unused, so the next attempt
    // takes a fresh one.
    workspace->syntheticFileChoices.clear();

    workspace->syntheticPromptAnswers.push_back(1);
    workspace->syntheticFileChoices.push_back(juce::File(wav.string()));
    workspace->soundEditor->chooseSample(false);
    settle();
    ASSERT_TRUE(selected().sampler.has_value()) << status();
    EXPECT_EQ(selected().sampler->type, 1);
    ASSERT_EQ(selected().sampler->pads.size(), 1u);
    // The single pad sits on note 36, plays one-shot, and replaces the drum instrument.
    EXPECT_EQ(selected().sampler->pads[0].note, 36);
    EXPECT_TRUE(selected().sampler->pads[0].oneShot);
    EXPECT_FALSE(selected().instrument.has_value());
}

TEST_F(SoundEditorTest, AFileChosenForAnotherSelectionIsRefused)
{
    workspace->selectTrack(0);
    shapeSelectedTrack(
        [](Track& track)
        {
            tests::makePlainMidiTrack(track, 5, 0);
            track.instrument.reset();
        });
    const auto before = workspace->documentSession.song();
    workspace->syntheticFileChoices.push_back(juce::File(soxTone("late.wav", 0.2).string()));
    workspace->soundEditor->chooseSample(false);
    // The sample is checked against the selection current when it arrives, so it is refused with
    // the status text below and the song is unchanged.
    workspace->selectTrack(1); // before the posted choice arrives
    settle();
    EXPECT_EQ(status(), "The project, selected track or sampler draft changed. Choose the sample again after "
                        "applying or reverting edits.");
    EXPECT_EQ(workspace->documentSession.song(), before);
}

TEST_F(SoundEditorTest, DropsLoadOneFileIntoAnExistingPad)
{
    shapeSelectedTrack(tests::makeSampleKitTrack);
    // The upper-case name is accepted below, so the extension check ignores case.
    const auto hit = soxTone("HIT.WAV", 0.2);
    const auto other = soxTone("other.wav", 0.2);
    const auto text = home / "x.txt";
    std::ofstream(text) << "not audio";
    auto& editor = *workspace->soundEditor;
    // Returns the exception text of a refused drop, or "accepted" when the drop did not throw.
    auto dropText = [&](const juce::StringArray& files, int note)
    {
        try
        {
            editor.dropSampleOnPad(files, note);
        }
        catch (const std::exception& error)
        {
            return std::string(error.what());
        }
        return std::string("accepted");
    };
    const juce::String hitPath(hit.string());

    struct Case
    {
        juce::StringArray files;
        int note;
        std::string expected;
    };
    // The refusals: two files, no file, a text file, a missing file, note 60 where the kit has no
    // pad, and note 128, which is outside MIDI.
    const std::vector<Case> refusals {
        { { hitPath, juce::String(other.string()) },
          38,
          "Drop one audio file onto one drum row. Drop multiple files on the timeline to import audio "
          "tracks." },
        { {},
          38,
          "Drop one audio file onto one drum row. Drop multiple files on the timeline to import audio "
          "tracks." },
        { { juce::String(text.string()) },
          38,
          "Drop a supported audio file onto a drum row: WAV, AIFF, FLAC, OGG or MP3." },
        { { juce::String((home / "missing.wav").string()) },
          38,
          "Drop a supported audio file onto a drum row: WAV, AIFF, FLAC, OGG or MP3." },
        { { hitPath }, 60, "Drop onto an existing sample drum pad row." },
        { { hitPath }, 128, "Drop onto an existing sample drum pad row." },
    };
    const auto before = workspace->documentSession.song();
    for (const auto& c : refusals)
        EXPECT_EQ(dropText(c.files, c.note), c.expected) << c.note;
    EXPECT_EQ(workspace->documentSession.song(), before);

    // Note 38 has a pad in the kit. The drop replaces that pad's sound and keeps all 16 pads.
    ASSERT_EQ(dropText({ hitPath }, 38), "accepted");
    settle();
    EXPECT_EQ(status(),
              "Loaded HIT.WAV into drum pad 38 at its original pitch and speed. Click the row's audition "
              "button to hear it. Undo restores the previous sound.");
    const auto& pads = selected().sampler->pads;
    const auto snare =
        std::find_if(pads.begin(), pads.end(), [](const SamplerPad& pad) { return pad.note == 38; });
    ASSERT_NE(snare, pads.end());
    EXPECT_EQ(snare->name, "HIT.WAV");
    // The root key equals the pad note, which is why the sample plays at its original pitch.
    EXPECT_EQ(snare->zone.rootKey, 38);
    EXPECT_EQ(pads.size(), 16u);

    // A Drum Synth track is not a sample kit.
    shapeSelectedTrack(
        [](Track& track)
        {
            track.sampler.reset();
            track.instrument = drumSynth();
        });
    // The same drop onto a track with a Drum Synth instrument is refused with guidance instead of
    // replacing the instrument.
    EXPECT_EQ(dropText({ hitPath }, 38), "This instrument is not a sample drum kit. Click Add Sample Kit in "
                                         "the Browser, then drop onto its row. "
                                         "Sound > Load sample can explicitly replace this instrument.");
}

TEST_F(SoundEditorTest, ASourceTooLargeToPlayFromMemoryIsRefusedBeforeDecoding)
{
    shapeSelectedTrack(tests::makeSampleKitTrack);
    const auto before = workspace->documentSession.song();
    // The limit falls between these two lengths if each sample counts as 4 bytes. 175 s × 48,000 ×
    // 2 × 4 = 67,200,000 bytes is over 64 MiB (67,108,864), while 174 s gives 66,816,000, which
    // fits.
    const auto longTake = soxTone("long.wav", 175.0, 48'000, 2);
    workspace->soundEditor->dropSampleOnPad({ juce::String(longTake.string()) }, 36);
    settle();
    EXPECT_EQ(status(), "Select a sampler source window smaller than64MiB.");
    // A progress of 0 shows the refusal came from the file's size alone, before any audio was
    // read.
    EXPECT_EQ(workspace->jobProgress.load(), 0.0); // refused before any decode progress
    EXPECT_EQ(workspace->documentSession.song(), before);

    const auto fits = soxTone("fits.wav", 174.0, 48'000, 2);
    workspace->soundEditor->dropSampleOnPad({ juce::String(fits.string()) }, 36);
    settle();
    EXPECT_EQ(status().rfind("Loaded fits.wav into drum pad 36", 0), 0u) << status();
}

TEST_F(SoundEditorTest, WaitForSoundImportGivesUpAfterTenSeconds)
{
    workspace->jobRunning.store(true);
    std::uint32_t now = 0;
    // Each clock read moves time on by 2.5 s, so the wait passes its ten seconds after a few reads
    // while jobRunning stays set.
    const MillisecondClock clock = [&now]
    {
        now += 2'500;
        return now;
    };
    try
    {
        waitForSoundImport(*workspace, clock);
        ADD_FAILURE() << "the wait returned";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "The Sound import callback did not finish within ten seconds.");
    }
    // Clears the flag again so the Workspace is not left with a job marked as running.
    workspace->jobRunning.store(false);
}

// The pad chooser's index of the pad that answers `note`, or -1.
int padIndexOf(const Workspace::SoundEditor& editor, int note)
{
    // Items end in the pad's note in brackets, as in "Kick [36]". The returned index is 0-based,
    // while the chooser's ids start at 1.
    for (int i = 0; i < editor.padChooser.getNumItems(); ++i)
        if (editor.padChooser.getItemText(i).endsWith("[" + juce::String(note) + "]"))
            return i;
    return -1;
}

class SoundDraftTest : public SoundEditorTest
{
protected:
    Workspace::SoundEditor& editor() { return *workspace->soundEditor; }
    [[nodiscard]] std::string panelStatus() { return editor().status.getText().toStdString(); }
    // sendNotificationSync runs the knob's change handler before returning, so the draft is
    // updated by the next line.
    void turn(int knob, double value)
    {
        editor().knobs.at(static_cast<std::size_t>(knob)).setValue(value, juce::sendNotificationSync);
    }
    void choosePad(int note)
    {
        const int index = padIndexOf(editor(), note);
        ASSERT_GE(index, 0) << note;
        editor().padChooser.setSelectedId(index + 1, juce::sendNotificationSync);
    }
    // Looks the pad up by note, since pads are not kept at fixed positions.
    [[nodiscard]] const SamplerPad& padOf(int note) const
    {
        const auto& pads = selected().sampler->pads;
        return *std::find_if(pads.begin(), pads.end(),
                             [note](const SamplerPad& pad) { return pad.note == note; });
    }
    // What Apply reports through the status line when it refuses (or the status line as it is).
    std::string apply()
    {
        // The exception is not expected to reach the test: attempt is expected to turn Apply's
        // refusal into status text, which is returned here.
        workspace->attempt([this] { editor().applyDraft(); });
        return status();
    }
};

const std::string pendingText = "Pending sampler settings \xc2\xb7 Apply to hear or Revert to reload.";
const std::string staleText =
    "The sample changed elsewhere. Reload current sound to discard this unapplied draft.";
const std::string cleanText = "QUILLVANE SAMPLER \xc2\xb7 Tuning, envelope, source range and playback";

TEST_F(SoundDraftTest, AKnobMovedAndBackStaysPendingUntilApplyCommitsOneUndoStep)
{
    shapeSelectedTrack(tests::makeSampleKitTrack);
    ASSERT_EQ(editor().padChooser.getItemText(0), "Kick [36]");
    EXPECT_EQ(panelStatus(), cleanText);
    EXPECT_FALSE(editor().applyButton.isEnabled());
    choosePad(38);
    const float tune = padOf(38).zone.tune;

    turn(4, 3.0);
    // Turning the knob back to its loaded value still leaves the draft pending. Any change marks
    // it, not only a changed value.
    turn(4, tune);
    EXPECT_TRUE(editor().hasPendingChanges());
    EXPECT_EQ(panelStatus(), pendingText);
    EXPECT_TRUE(editor().applyButton.isEnabled());
    EXPECT_FALSE(editor().loadButton.isEnabled());
    EXPECT_FALSE(editor().auditionButton.isEnabled());
    // While the draft is pending, Load, Audition and track duplication are all off.
    EXPECT_FALSE(workspace->canDuplicateFocusedTrack());

    // Loading and dropping wait for the draft.
    EXPECT_THROW(editor().chooseSample(false), std::invalid_argument);
    try
    {
        editor().dropSampleOnPad({ juce::String(soxTone("wait.wav", 0.1).string()) }, 38);
        ADD_FAILURE() << "the drop was accepted";
    }
    catch (const std::invalid_argument& error)
    {
        EXPECT_STREQ(error.what(), "Apply or revert the sampler settings before dropping a sample.");
    }

    // Another pad is refused while the draft is pending.
    const int chosen = editor().padChooser.getSelectedId();
    // Id 1 is the first pad. The chooser goes back to pad 38 and shows the reason.
    editor().padChooser.setSelectedId(1, juce::sendNotificationSync);
    EXPECT_EQ(editor().padChooser.getSelectedId(), chosen);
    EXPECT_EQ(panelStatus(), "Apply or revert the current pad settings before choosing another pad.");

    const auto steps = workspace->documentSession.undoStepCount();
    // Two controls change, yet Apply commits them as one undo step.
    turn(4, 2.5);
    editor().oneShotToggle.setToggleState(!padOf(38).oneShot, juce::sendNotificationSync);
    const bool oneShot = editor().oneShotToggle.getToggleState();
    apply();
    EXPECT_EQ(workspace->documentSession.undoStepCount(), steps + 1);
    EXPECT_EQ(padOf(38).zone.tune, 2.5f);
    EXPECT_EQ(padOf(38).oneShot, oneShot);
    EXPECT_FALSE(editor().hasPendingChanges());
    EXPECT_EQ(panelStatus(), cleanText);
    EXPECT_EQ(editor().padChooser.getSelectedId(), chosen);

    // Undo while no draft is pending reloads the knob to the earlier tune instead of marking
    // anything stale.
    workspace->applyHistory(false);
    settle();
    EXPECT_EQ(padOf(38).zone.tune, tune);
    EXPECT_EQ(editor().knobs[4].getValue(), static_cast<double>(tune)); // clean: simply reloaded
    EXPECT_EQ(panelStatus(), cleanText);
}

TEST_F(SoundDraftTest, AnUndoUnderAPendingDraftMakesItStaleUntilReloaded)
{
    shapeSelectedTrack(tests::makeSampleKitTrack);
    // Knob 6 is applied first, so the undo below takes away a change made under the pending knob 0
    // draft.
    turn(6, 0.5);
    apply();
    turn(0, 1.25); // pending over the applied gain
    const auto before = workspace->documentSession.song();
    workspace->applyHistory(false);
    settle();
    const auto undone = workspace->documentSession.song();
    ASSERT_NE(undone, before);

    // The sampler changed under the draft. Apply and every editing control are disabled until
    // Reload discards the draft, and Apply leaves the song as it is.
    EXPECT_EQ(panelStatus(), staleText);
    EXPECT_EQ(editor().revertButton.getButtonText(), "Reload current sound");
    EXPECT_TRUE(editor().revertButton.isEnabled());
    EXPECT_FALSE(editor().applyButton.isEnabled());
    EXPECT_FALSE(editor().knobs[0].isEnabled());
    EXPECT_FALSE(editor().timeFields[0].isEnabled());
    EXPECT_FALSE(editor().padChooser.isEnabled());
    apply();
    EXPECT_EQ(workspace->documentSession.song(), undone); // Apply does nothing

    editor().revertButton.onClick();
    EXPECT_EQ(panelStatus(), cleanText);
    EXPECT_EQ(editor().revertButton.getButtonText(), "Revert settings");
    EXPECT_TRUE(editor().knobs[0].isEnabled());
    // Reload shows the undone gain from the song, not the value that was applied before.
    EXPECT_EQ(editor().knobs[6].getValue(), static_cast<double>(selected().sampler->pads[0].zone.gain));
}

TEST_F(SoundDraftTest, TextTypedIntoAKnobIsKeptWhileTheDraftIsStale)
{
    shapeSelectedTrack(tests::makeSampleKitTrack);
    auto& attack = editor().knobs[0];
    juce::Label* box = nullptr;
    // The slider's text box is its Label child, found by type.
    for (auto* child : attack.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            box = label;
    ASSERT_NE(box, nullptr);
    const juce::String shown = box->getText();
    box->showEditor();
    ASSERT_NE(box->getCurrentTextEditor(), nullptr);
    box->getCurrentTextEditor()->setText("2.5", false);
    // Text typed into the open editor counts as a change before it is committed to the knob.
    EXPECT_TRUE(editor().hasPendingChanges()); // typing counts before it is applied

    // A sync sees the typed text as a draft; the sampler then changes elsewhere.
    editor().sync();
    // This edit changes the sampler under the typed draft, so the draft goes stale. The text box's
    // editor is closed but its text is kept.
    shapeSelectedTrack([](Track& track) { track.sampler->pads[0].zone.gain = 0.5f; });
    EXPECT_EQ(panelStatus(), staleText);
    EXPECT_EQ(box->getCurrentTextEditor(), nullptr);
    EXPECT_EQ(box->getText(), "2.5");
    // loadedKnobValues holds what the knob showed when the sampler was loaded; the knob still has
    // that value.
    EXPECT_EQ(attack.getValue(), editor().loadedKnobValues[0]); // never applied to the knob

    editor().revertButton.onClick();
    EXPECT_EQ(box->getText(), shown);
    EXPECT_FALSE(editor().hasPendingChanges());
}

TEST_F(SoundDraftTest, SelectingAnotherTrackDiscardsTheDraft)
{
    workspace->selectTrack(0);
    shapeSelectedTrack(tests::makeSampleKitTrack);
    const double shown = editor().knobs[0].getValue();
    turn(0, 2.0);
    ASSERT_TRUE(editor().hasPendingChanges());
    const auto before = workspace->documentSession.song();
    // Changing the selection drops the draft without committing it, so coming back shows the saved
    // value and the song is unchanged.
    workspace->selectTrack(1);
    settle();
    EXPECT_FALSE(editor().hasPendingChanges());
    workspace->selectTrack(0);
    settle();
    EXPECT_EQ(editor().knobs[0].getValue(), shown);
    EXPECT_FALSE(editor().hasPendingChanges());
    EXPECT_EQ(workspace->documentSession.song(), before);
}

TEST_F(SoundDraftTest, PadsClampAfterAReloadAndOneShotIsForDrumRacksOnly)
{
    shapeSelectedTrack(tests::makeSampleKitTrack);
    EXPECT_TRUE(editor().oneShotToggle.isVisible());
    // Id 16 is the last pad of the 16-pad kit.
    editor().padChooser.setSelectedId(16, juce::sendNotificationSync);
    shapeSelectedTrack([](Track& track) { track.sampler->pads.resize(5); });
    EXPECT_EQ(editor().padChooser.getNumItems(), 5);
    // Cutting the kit to 5 pads clamps the selection to the last one: id 5, which is pad index 4.
    EXPECT_EQ(editor().padChooser.getSelectedId(), 5);
    EXPECT_EQ(editor().selectedPad, 4);

    shapeSelectedTrack([](Track& track) { track.sampler->pads.resize(1); });
    EXPECT_EQ(editor().padChooser.getSelectedId(), 1);

    shapeSelectedTrack(
        [](Track& track)
        {
            tests::makePlainMidiTrack(track, 5, 0);
            track.instrument.reset();
            track.sampler = SamplerState {};
        });
    // A melodic sampler hides the one-shot toggle and shows the mono one.
    EXPECT_FALSE(editor().oneShotToggle.isVisible());
    EXPECT_TRUE(editor().monoToggle.isVisible());
    EXPECT_EQ(editor().padChooser.getItemText(0), "Melodic sample");
    EXPECT_EQ(editor().sourceNameField.getText(), "Empty sample slot");
    // With no source, every time field shows 0.
    for (const auto& field : editor().timeFields)
        EXPECT_EQ(field.getText(), "0.000000"); // no source: 44,100 Hz, nothing to show

    shapeSelectedTrack(
        [](Track& track)
        {
            track.sampler.reset();
            track.instrument = drumSynth();
        });
    // The sampler controls are hidden for a Drum Synth, and the status names that instrument.
    EXPECT_FALSE(editor().knobs[0].isVisible());
    EXPECT_EQ(panelStatus(), "Quillvane Drum Synth");
    shapeSelectedTrack([](Track& track) { track.instrument.reset(); });
    EXPECT_EQ(panelStatus(), "Select a MIDI instrument track.");
}

TEST_F(SoundDraftTest, TimeFieldsReadWholeFramesOfTheSource)
{
    shapeSelectedTrack(
        [](Track& track)
        {
            tests::makePlainMidiTrack(track, 5, 0);
            track.instrument.reset();
        });
    workspace->syntheticFileChoices.push_back(juce::File(soxTone("second.wav", 1.0).string()));
    editor().chooseSample(false);
    settle();
    ASSERT_TRUE(selected().sampler.has_value()) << status();
    // One second at 44,100 Hz is 44,100 frames.
    ASSERT_EQ(selected().sampler->zone.source->frameCount(), 44'100u);
    ASSERT_EQ(selected().sampler->zone.end, 0u);
    EXPECT_EQ(editor().timeFields[1].getText(), "1.000000"); // an end of 0 is the source's end

    const auto before = workspace->documentSession.song();
    editor().timeFields[0].setText("1.000012", true);
    // The highest start accepted is 44,100.5 / 44,100 = 1.0000113 s, shown as 1.000011. "1.000012"
    // gives 44,100.53, which rounds to frame 44,101 and is refused. The draft stays pending.
    EXPECT_EQ(apply(), "Enter sample start between 0.000000 and 1.000011.");
    EXPECT_EQ(workspace->documentSession.song(), before);
    EXPECT_TRUE(editor().hasPendingChanges());

    editor().timeFields[0].setText("0.5", true);
    editor().timeFields[3].setText("0.75", true);
    apply();
    // 0.5 × 44,100 = 22,050 and 0.75 × 44,100 = 33,075.
    EXPECT_EQ(selected().sampler->zone.start, 22'050u);
    EXPECT_EQ(selected().sampler->zone.loopEnd, 33'075u);
    EXPECT_EQ(selected().sampler->zone.end, 0u); // untouched: still the source's end
    EXPECT_FALSE(editor().hasPendingChanges());

    // A locked track refuses, and the draft stays.
    turn(5, 64);
    shapeSelectedTrack([](Track& track) { track.locked = true; });
    const auto locked = workspace->documentSession.song();
    // The track is locked after the draft was made. Apply refuses with the status text, and the
    // knob 5 draft survives.
    EXPECT_EQ(apply(), "Unlock this track before changing its sampler.");
    EXPECT_EQ(workspace->documentSession.song(), locked);
    EXPECT_TRUE(editor().hasPendingChanges());
}

TEST(SoundFramePositionTest, SecondsRoundToFramesInsideTheSource)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    juce::TextEditor field;
    struct Case
    {
        const char* text;
        std::uint64_t frames;
        double rate;
        long long expected; // -1: refused
    };
    // Seconds × rate is rounded to the nearest frame, and frames from 0 to the frame count are
    // accepted. " 0.000011 " is trimmed and gives 0.49 frames, which rounds to 0. 0.25 s at 48,000
    // Hz is 12,000, which fits in 96,000 frames.
    const std::vector<Case> cases {
        { "1.000011", 44'100, 44'100.0, 44'100 }, { "1.000012", 44'100, 44'100.0, -1 },
        { "0.5", 44'100, 44'100.0, 22'050 },      { " 0.000011 ", 44'100, 44'100.0, 0 },
        { "-0.1", 44'100, 44'100.0, -1 },         { "abc", 44'100, 44'100.0, -1 },
        { "0.25", 96'000, 48'000.0, 12'000 },
    };
    for (const auto& c : cases)
    {
        field.setText(c.text, false);
        if (c.expected < 0)
            EXPECT_THROW((void)readFramePosition(field, "sample start", c.rate, c.frames),
                         std::invalid_argument)
                << c.text;
        else
            EXPECT_EQ(readFramePosition(field, "sample start", c.rate, c.frames),
                      static_cast<std::uint64_t>(c.expected))
                << c.text;
    }
    field.setText("1.000012", false);
    try
    {
        (void)readFramePosition(field, "sample start", 44'100.0, 44'100);
    }
    catch (const std::invalid_argument& error)
    {
        EXPECT_STREQ(error.what(), "Enter sample start between 0.000000 and 1.000011.");
    }
}

TEST_F(SoundDraftTest, AuditionPlaysTheChosenPadUntilClickedAgainOrItsWatchdogEnds)
{
    shapeSelectedTrack(tests::makeSampleKitTrack);
    struct Started
    {
        std::string track;
        int pitch;
        int velocity;
    };
    std::vector<Started> started;
    std::vector<std::uint64_t> stopped;
    // The start and stop callbacks are swapped for recorders. Ids are count + 40, so the first
    // audition gets 41.
    editor().startAuditionNote = [&started](const std::string& track, int pitch, int velocity)
    {
        started.push_back({ track, pitch, velocity });
        return static_cast<std::uint64_t>(started.size() + 40);
    };
    editor().stopAuditionNote = [&stopped](std::uint64_t id) { stopped.push_back(id); };
    // A hidden panel ends an audition (as the next test shows), so panel 2 is shown first.
    workspace->setEditorPanel(2);
    ASSERT_TRUE(workspace->isPanelVisible(2));
    choosePad(38);

    editor().auditionButton.onClick();
    ASSERT_EQ(started.size(), 1u) << status();
    EXPECT_EQ(started[0].track, selected().id);
    EXPECT_EQ(started[0].pitch, 38);
    // The audition plays the chosen pad's note at velocity 100.
    EXPECT_EQ(started[0].velocity, 100);
    EXPECT_EQ(editor().auditionButton.getButtonText(), "Stop audition");
    EXPECT_EQ(status(), "Auditioning the loaded sample on MIDI 38. Its track mute, solo and routing remain "
                        "active.");
    editor().auditionButton.onClick();
    EXPECT_EQ(stopped, std::vector<std::uint64_t> { 41 });
    EXPECT_EQ(editor().auditionButton.getButtonText(), "Audition sample");

    // The watchdog lets go once the ten seconds are over, and when another track is selected.
    editor().startAudition();
    // A deadline of 0 has already passed, so the next tick stops audition 42.
    editor().auditionDeadline = 0.0;
    editor().timerCallback();
    EXPECT_EQ(stopped, (std::vector<std::uint64_t> { 41, 42 }));
    editor().startAudition();
    editor().timerCallback();
    EXPECT_EQ(stopped.size(), 2u); // still within its time
    // The deadline of audition 43 has not passed; a change of track ends it on the next tick.
    workspace->selectTrack(workspace->selectedTrackIndex == 0 ? 1 : 0);
    editor().timerCallback();
    EXPECT_EQ(stopped, (std::vector<std::uint64_t> { 41, 42, 43 }));

    // Nothing auditions while a draft is pending.
    workspace->selectTrack(workspace->selectedTrackIndex == 0 ? 1 : 0);
    settle();
    // A pending draft blocks startAudition, so the start count stays at 3.
    turn(0, 0.5);
    editor().startAudition();
    EXPECT_EQ(started.size(), 3u);
}

TEST_F(SoundDraftTest, AnotherProjectOrAHiddenPanelEndsTheAuditionAndASecondStopIsHarmless)
{
    shapeSelectedTrack(tests::makeSampleKitTrack);
    std::uint64_t next = 70;
    std::vector<std::uint64_t> stopped;
    editor().startAuditionNote = [&next](const std::string&, int, int) { return ++next; };
    editor().stopAuditionNote = [&stopped](std::uint64_t id) { stopped.push_back(id); };
    workspace->setEditorPanel(2);
    choosePad(38);

    // The same song opened as another project: its tracks keep their ids, the audition ends.
    editor().startAudition();
    ASSERT_EQ(editor().auditionId, 71u);
    workspace->documentSession.open(workspace->documentSession.song(), std::nullopt, false, nullptr, nullptr);
    // The track ids are unchanged, so the tick stops the audition because the project changed, not
    // because the track did.
    ASSERT_EQ(selected().id, editor().auditionTrackId);
    editor().timerCallback();
    EXPECT_EQ(stopped, std::vector<std::uint64_t> { 71 });
    EXPECT_EQ(editor().auditionButton.getButtonText(), "Audition sample");
    EXPECT_TRUE(editor().auditionTrackId.empty());

    // Hiding the panel ends it at once, before any tick.
    workspace->refresh();
    settle();
    choosePad(38);
    editor().startAudition();
    ASSERT_EQ(editor().auditionId, 72u);
    // Hiding the panel stops audition 72 at once and resets auditionId to 0.
    editor().setVisible(false);
    EXPECT_EQ(stopped, (std::vector<std::uint64_t> { 71, 72 }));
    EXPECT_EQ(editor().auditionId, 0u);

    // The second stop finds auditionId at 0 and calls no callback.
    editor().stopSampleAudition();
    editor().stopSampleAudition();
    EXPECT_EQ(stopped, (std::vector<std::uint64_t> { 71, 72 })) << "a second stop finds nothing to stop";
    EXPECT_EQ(editor().auditionButton.getButtonText(), "Audition sample");
    EXPECT_EQ(editor().auditionDeadline, 0.0);
    editor().setVisible(true);
}

TEST_F(SoundDraftTest, KnobsAndTimeFieldsFollowThePanelWidth)
{
    shapeSelectedTrack(tests::makeSampleKitTrack);
    auto& panel = editor();
    const int scrollBar = panel.viewport.getScrollBarThickness();
    // The width gives 800 pixels of content after 24 pixels of margins and the scroll bar. All
    // eight knobs fit in one row, spaced (713 - 13) / 7 = 100 pixels apart, each 98 wide.
    panel.setSize(800 + 24 + scrollBar, 900);
    EXPECT_EQ(panel.knobs[0].getBounds(), juce::Rectangle<int>(13, 170, 98, 98));
    EXPECT_EQ(panel.knobs[7].getBounds(), juce::Rectangle<int>(713, 170, 98, 98));
    EXPECT_EQ(panel.timeFields[0].getBounds(), juce::Rectangle<int>(12, 305, 188, 28));

    // One pixel less leaves room for only four columns, so knob 4 starts a second row 124 pixels
    // lower.
    panel.setSize(799 + 24 + scrollBar, 900);
    EXPECT_EQ(panel.knobs[4].getX(), panel.knobs[0].getX()); // four columns: knob 4 starts row two
    EXPECT_EQ(panel.knobs[4].getY(), panel.knobs[0].getY() + 124);
    EXPECT_EQ(panel.knobs[3].getY(), panel.knobs[0].getY());
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
