/*
 * Exercises pitchNotesToMidi, which maps enabled pitch regions of an audio clip to MIDI notes in
 * song ticks, and createMidiFromPitchNotes, which adds them as a new part. Fixture places a clip
 * at tick 7,680 playing 96,000 frames from source frame 48,000 of a 4-second asset, and region()
 * appends detected regions to a matching analysis. The creation tests first install
 * AudioSongRulesDouble through ScopedSongRules, which restores the previous rules when the test
 * ends.
 */
#include "audio/pitch/PitchNotesToMidi.h"

#include "audio/AudioTestSongs.h"
#include "audio/clips/AudioClipRules.h"
#include "audio/clips/AudioClipTime.h"
#include "audio/clips/AudioWarpMap.h"
#include "audio/pitch/PitchNoteChecks.h"
#include "document/model/SongRules.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

const AudioCleanupCallbacks none;

// The part edits validate through the installed song rules. This suite links the audio library
// only, so it installs its own for the MIDI creation tests: the audio rules are the real ones;
// the project writer and the instruments are out of reach and take songs without samplers.
class AudioSongRulesDouble final : public SongRules
{
public:
    void validateProjectSerialization(const Song&) const override {}
    void validateAudioClips(const Song& song) const override { quillvane::validateAudioClips(song); }
    // Songs pass only if no track carries a sampler.
    void validateSongSamplers(const Song& song) const override
    {
        for (const auto& track : song.tracks)
            if (track.sampler.has_value())
                throw std::logic_error("The audio suite checks no samplers.");
    }
    [[nodiscard]] SamplerState starterDrumKit() const override
    {
        throw std::logic_error("The audio suite makes no drum kits.");
    }
    [[nodiscard]] bool isSoundLabDrumMode(const PluginState&) const override { return false; }
    void validateSampler(const SamplerState&) const override
    {
        throw std::logic_error("The audio suite checks no samplers.");
    }
    [[nodiscard]] double audioClipDurationSeconds(const AudioClip& clip) const override
    {
        return quillvane::audioClipDurationSeconds(clip);
    }
    void validateTempoFollowTiming(const AudioClipTempoFollow& block) const override
    {
        quillvane::validateTempoFollowTiming(block);
    }
    [[nodiscard]] FactoryPreset factoryPreset(const std::string&) const override { noTemplates(); }
    [[nodiscard]] PluginState builtinPresetPluginState(const std::string&) const override { noTemplates(); }
    [[nodiscard]] SamplerState builtin808Preset(const std::string&) const override { noTemplates(); }
    [[nodiscard]] PluginState stockEffectPluginState(const std::string&,
                                                     const std::map<std::string, float>&) const override
    {
        noTemplates();
    }
    // Marked noreturn so the template overrides above compile without a return statement.
    [[noreturn]] static void noTemplates()
    {
        throw std::logic_error("The audio suite builds no template songs.");
    }
};

// Swaps in the test rules for one scope. Copying is deleted so the previous rules are restored
// exactly once.
class ScopedSongRules
{
public:
    ScopedSongRules()
        : previous(installSongRules(std::make_shared<AudioSongRulesDouble>()))
    {
    }
    ScopedSongRules(const ScopedSongRules&) = delete;
    ScopedSongRules& operator=(const ScopedSongRules&) = delete;
    ~ScopedSongRules() { installSongRules(previous); }

private:
    // The rules in effect before construction, reinstalled by the destructor.
    std::shared_ptr<const SongRules> previous;
};

// 120 BPM: 48,000 frames are one second, 1,920 ticks. The clip starts at bar 2 (tick 7,680)
// and plays two seconds of a four-second recording from frame 48,000.
struct Fixture
{
    Song song = songWithAudioTrack(8);
    std::shared_ptr<AudioAsset> asset = floatAsset("take", 192'000, 1, 48'000, 0.1f);
    AudioPitchAnalysis analysis;

    Fixture()
    {
        auto clip = clipOf("c", asset, 7'680, 96'000);
        clip.sourceStartFrame = 48'000;
        clip.name = "Lead";
        song.tracks.front().audioClips.push_back(clip);
        // The analysis source matches the clip's own window, so the source-change check passes
        // unless a test alters it.
        analysis.source = { asset, 48'000, 96'000 };
        analysis.hopFrames = 480;
    }

    // Returns a reference into analysis.notes, which the next push_back may invalidate, so callers
    // use it immediately, as with .enabled = false below.
    AudioPitchNote& region(std::uint64_t start, std::uint64_t frames, double pitch, double level)
    {
        AudioPitchNote note;
        note.startFrame = start;
        note.frameCount = frames;
        note.detectedPitch = pitch;
        note.confidence = 0.9;
        note.level = level;
        note.targetNote = static_cast<int>(std::lround(pitch));
        note.enabled = true;
        analysis.notes.push_back(note);
        return analysis.notes.back();
    }
};

TEST(PitchNotesToMidi, PitchesFoldInTheEditsAndVelocitiesFollowTheLevels)
{
    Fixture f;
    f.region(0, 24'000, 60.4, 0.4);
    f.region(24'000, 24'000, 64.0, 0.1);
    // The disabled third region yields no MIDI note, leaving two.
    f.region(60'000, 12'000, 67.0, 0.05).enabled = false;
    auto edited = f.analysis.notes;
    // At strength 0.5 the move toward 62 is halved: 60.4 + 0.8 = 61.2, which rounds to 61.
    edited[0].targetNote = 62;
    edited[0].strength = 0.5;
    const auto midi = pitchNotesToMidi(f.song, 0, "c", f.analysis, edited);
    ASSERT_EQ(midi.size(), 2u);
    EXPECT_EQ(midi[0].pitch, 61) << "60.4 + 0.8 = 61.2";
    // Frame 0 of the clip maps to its start, tick 7,680, and 24,000 frames is half a second, 960
    // ticks.
    EXPECT_EQ(midi[0].start, 7'680);
    EXPECT_EQ(midi[0].length, 960);
    EXPECT_EQ(midi[0].velocity, 110);
    EXPECT_EQ(midi[1].start, 8'640);
    // The expected values fit velocities scaled against the loudest region. With 0.1 / 0.4 = 0.25,
    // sqrt gives 0.5, and 0.5·75 + 35 = 72.5 rounds to 73; the loudest region gets 75 + 35 = 110.
    EXPECT_EQ(midi[1].velocity, std::lround(std::sqrt(0.25) * 75.0 + 35.0));
    EXPECT_EQ(midi[1].probability, 1.0f);
    EXPECT_TRUE(midi[1].id.empty());

    // At strength 0 the edit moves nothing, so 60.4 rounds to 60.
    edited[0].strength = 0.0;
    EXPECT_EQ(pitchNotesToMidi(f.song, 0, "c", f.analysis, edited)[0].pitch, 60);

    // Reversed, a region at frames [a, b) plays from clip end minus b. The clip is 3,840 ticks, so
    // the second region (ending at 48,000 frames, 1,920 ticks) starts at 7,680 + 3,840 − 1,920.
    auto reversed = f.song;
    reversed.tracks.front().audioClips.front().reversed = true;
    const auto backwards = pitchNotesToMidi(reversed, 0, "c", f.analysis, edited);
    ASSERT_EQ(backwards.size(), 2u);
    EXPECT_EQ(backwards[0].start, 7'680 + 3'840 - 1'920) << "the second region plays first";
    EXPECT_EQ(backwards[0].length, 960);
    EXPECT_EQ(backwards[1].start, 7'680 + 3'840 - 960);
}

TEST(PitchNotesToMidi, RegionsMustMapToAtLeastOneTickAndAMidiNote)
{
    Fixture f;
    f.region(90'000, 6'000, 60.0, 0.1);
    auto tooShort = f.analysis;
    // Ten frames at 1,920 ticks per 48,000 frames is 0.4 ticks, under one tick.
    tooShort.notes.front().startFrame = 95'990;
    tooShort.notes.front().frameCount = 10;
    EXPECT_EQ(refusal([&] { (void)pitchNotesToMidi(f.song, 0, "c", tooShort, tooShort.notes); }),
              "A detected note falls outside the arrangement or is shorter than one tick.");
    // Both the analysis and the edit hold detected pitch 120 so the reference check passes. Target
    // 127 plus 60 cents lies above 127.5 and cannot round to a valid note.
    auto high = f.analysis.notes;
    high.front().detectedPitch = 120.0;
    f.analysis.notes.front().detectedPitch = 120.0;
    high.front().targetNote = 127;
    high.front().cents = 60.0;
    EXPECT_EQ(refusal([&] { (void)pitchNotesToMidi(f.song, 0, "c", f.analysis, high); }),
              "The edited pitch cannot be represented by MIDI note 0\u2013127.");
}

// The new part is named after the clip with " MIDI" and is unsoloed. Its pattern spans the clip's
// 3,840 ticks, and notes sit relative to the clip start: frame 48,000 is 1,920 ticks in.
TEST(CreateMidiFromPitchNotes, AddsASoloAwarePartOverTheClip)
{
    const ScopedSongRules rules;
    Fixture f;
    f.region(0, 24'000, 60.0, 0.2);
    f.region(48'000, 24'000, 62.0, 0.2);
    auto song = f.song;
    const auto placement = createMidiFromPitchNotes(song, 0, "c", f.analysis, f.analysis.notes, none);
    ASSERT_EQ(song.tracks.size(), 2u);
    const auto& part = song.tracks.back();
    EXPECT_EQ(part.id, placement.trackId);
    EXPECT_EQ(part.name, "Lead MIDI");
    EXPECT_EQ(part.gain, 0.6f);
    EXPECT_FALSE(part.solo);
    ASSERT_EQ(part.midiClips.size(), 1u);
    EXPECT_EQ(part.midiClips.front().id, placement.clipId);
    ASSERT_EQ(song.patterns.size(), 1u) << "the starter pattern of the new part is gone";
    const auto& pattern = song.patterns.front();
    EXPECT_EQ(pattern.name, "Lead MIDI");
    EXPECT_EQ(pattern.length, 3'840);
    ASSERT_EQ(pattern.notes.size(), 2u);
    EXPECT_EQ(pattern.notes[0].start, 0);
    EXPECT_EQ(pattern.notes[1].start, 1'920);
    EXPECT_EQ(song.tracks.front(), f.song.tracks.front()) << "the audio clip is untouched";

    // With the source track soloed and the clip unnamed, the part is soloed too and gets the
    // fallback name.
    auto soloed = f.song;
    soloed.tracks.front().solo = true;
    soloed.tracks.front().audioClips.front().name.clear();
    auto analysis = f.analysis;
    (void)createMidiFromPitchNotes(soloed, 0, "c", analysis, analysis.notes, none);
    EXPECT_TRUE(soloed.tracks.back().solo);
    EXPECT_EQ(soloed.tracks.back().name, "Recorded melody");
}

// Every refusal, the cancel and the full-project failure must leave the song as it was.
TEST(CreateMidiFromPitchNotes, RefusalsAndCancelLeaveTheSongAlone)
{
    const ScopedSongRules rules;
    Fixture f;
    f.region(0, 24'000, 60.0, 0.2);
    auto disabled = f.analysis.notes;
    disabled.front().enabled = false;
    auto song = f.song;
    EXPECT_EQ(refusal([&] { (void)createMidiFromPitchNotes(song, 0, "c", f.analysis, disabled, none); }),
              "Enable at least one confirmed note before creating MIDI.");
    auto moved = f.analysis;
    // Changing the analysis window's start alone makes the source count as changed.
    moved.source.startFrame = 0;
    EXPECT_EQ(refusal([&] { (void)createMidiFromPitchNotes(song, 0, "c", moved, moved.notes, none); }),
              "The recording source changed. Analyze the current clip again.");
    AudioCleanupCallbacks cancel;
    cancel.cancel = [] { return true; };
    EXPECT_THROW((void)createMidiFromPitchNotes(song, 0, "c", f.analysis, f.analysis.notes, cancel),
                 AudioPitchCancelled);
    // Pads the project to 64 tracks so there is no room for the new part.
    while (song.tracks.size() < 64)
        song.tracks.push_back(Track {});
    const auto full = song;
    EXPECT_EQ(
        failure([&] { (void)createMidiFromPitchNotes(song, 0, "c", f.analysis, f.analysis.notes, none); }),
        "This project has reached the 64-track limit.");
    EXPECT_EQ(song, full);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
