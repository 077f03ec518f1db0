// Loading one audio file into a track's sampler through a headless Workspace: the chooser, the
// replace question and the Steps drop, with WAV files written by sox in a scratch folder.

#include "workspace/panels/sound/SoundEditor.h"
#include "workspace/core/SelfCheckProbes.h"
#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"

#include "workspace/support/TrackShapes.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "document/model/Song.h"
#include "document/model/Track.h"
#include "instruments/BuiltinSoundStates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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
    void SetUp() override
    {
        workspace = std::make_unique<Workspace>(true);
        waitForWorkspaceIdle(*workspace);
    }

    // A WAV made by sox: a sine of `seconds` at `rate` Hz with `channels` channels.
    fs::path soxTone(const std::string& name, double seconds, int rate = 44'100, int channels = 1)
    {
        const fs::path file = home / name;
        const std::string command = "sox -n -r " + std::to_string(rate) + " -c " + std::to_string(channels) +
                                    " -b 16 '" + file.string() + "' synth " + std::to_string(seconds) +
                                    " sine 220 vol 0.5";
        if (std::system(command.c_str()) != 0 || !fs::is_regular_file(file))
            throw std::runtime_error("sox could not write " + file.string());
        return file;
    }

    // Turns the selected track into what `change` makes of it, as one committed edit.
    void shapeSelectedTrack(const std::function<void(Track&)>& change)
    {
        Song song = workspace->documentSession.song();
        change(song.tracks.at(static_cast<std::size_t>(workspace->selectedTrackIndex)));
        // False when the track already was so.
        (void)workspace->documentSession.commitEdit(
            std::move(song), workspace->documentSession.captureEditContext({}, false), "Shape track");
        workspace->refresh();
        waitForSoundImport(*workspace);
    }

    [[nodiscard]] const Track& selected() const { return *workspace->selectedTrack(); }
    [[nodiscard]] std::string status() const { return workspace->statusLine.getText().toStdString(); }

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

    workspace->soundEditor->chooseSample(false);
    settle();

    ASSERT_TRUE(selected().sampler.has_value()) << status();
    EXPECT_EQ(selected().sampler->type, 0);
    EXPECT_EQ(selected().sampler->zone.rootKey, 60);
    EXPECT_EQ(selected().sampler->zone.source->name, "keys.wav");
    EXPECT_FALSE(selected().instrument.has_value());
    EXPECT_EQ(status(), "Loaded keys.wav. In Sound, click Audition sample or play MIDI 60. Tune and envelope "
                        "changes need Apply.");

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
    workspace->syntheticFileChoices.clear();

    workspace->syntheticPromptAnswers.push_back(1);
    workspace->syntheticFileChoices.push_back(juce::File(wav.string()));
    workspace->soundEditor->chooseSample(false);
    settle();
    ASSERT_TRUE(selected().sampler.has_value()) << status();
    EXPECT_EQ(selected().sampler->type, 1);
    ASSERT_EQ(selected().sampler->pads.size(), 1u);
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
    workspace->selectTrack(1); // before the posted choice arrives
    settle();
    EXPECT_EQ(status(), "The project, selected track or sampler draft changed. Choose the sample again after "
                        "applying or reverting edits.");
    EXPECT_EQ(workspace->documentSession.song(), before);
}

TEST_F(SoundEditorTest, DropsLoadOneFileIntoAnExistingPad)
{
    shapeSelectedTrack(tests::makeSampleKitTrack);
    const auto hit = soxTone("HIT.WAV", 0.2);
    const auto other = soxTone("other.wav", 0.2);
    const auto text = home / "x.txt";
    std::ofstream(text) << "not audio";
    auto& editor = *workspace->soundEditor;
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
    EXPECT_EQ(snare->zone.rootKey, 38);
    EXPECT_EQ(pads.size(), 16u);

    // A Drum Synth track is not a sample kit.
    shapeSelectedTrack(
        [](Track& track)
        {
            track.sampler.reset();
            track.instrument = drumSynth();
        });
    EXPECT_EQ(dropText({ hitPath }, 38), "This instrument is not a sample drum kit. Click Add Sample Kit in "
                                         "the Browser, then drop onto its row. "
                                         "Sound > Load sample can explicitly replace this instrument.");
}

TEST_F(SoundEditorTest, ASourceTooLargeToPlayFromMemoryIsRefusedBeforeDecoding)
{
    shapeSelectedTrack(tests::makeSampleKitTrack);
    const auto before = workspace->documentSession.song();
    const auto longTake = soxTone("long.wav", 175.0, 48'000, 2);
    workspace->soundEditor->dropSampleOnPad({ juce::String(longTake.string()) }, 36);
    settle();
    EXPECT_EQ(status(), "Select a sampler source window smaller than64MiB.");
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
    workspace->jobRunning.store(false);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
