/*
 * Tests the per-role voice bank. Each test prepares a RoleVoiceBank for one role and sample rate,
 * then starts, releases and bends notes between calls to renderRoleVoices (one mono sample),
 * renderRoleFrame (one stereo frame through the ambience lines) or renderRoleBlock. Bank state
 * carries from each call to the next, so the order of starts, controllers and renders in a test
 * decides what it measures. Helpers count active voices, time how long notes sound and measure
 * tone power with a Goertzel filter. Block output is compared bit for bit with frame output, and
 * probes check that playing never allocates or locks.
 */
#include "engine/source/RoleVoiceSynth.h"

#include "../../support/AllocationProbe.h"
#include "../../support/LockProbe.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// Every test starts from this prepared state, before any note, controller or bend is applied.
RoleVoiceBank makeBank(std::int32_t role, double rate)
{
    RoleVoiceBank bank;
    bank.prepare(role, rate);
    return bank;
}

// Takes one mono sample per frame from renderRoleVoices and advances the bank by that many frames;
// the ambience lines used by renderRoleFrame are not touched here.
std::vector<float> render(RoleVoiceBank& bank, std::size_t frames)
{
    std::vector<float> out(frames);
    for (auto& sample : out)
        sample = renderRoleVoices(bank);
    return out;
}

// Counts voices whose active flag is non-zero; tests use it to see when notes have finished and
// whether stealing filled every voice.
std::size_t activeVoices(const RoleVoiceBank& bank)
{
    std::size_t count = 0;
    for (const auto& voice : bank.voices)
        count += voice.active != 0 ? 1 : 0;
    return count;
}

// Frames the voices sound: those rendered before the frame that finds them finished.
std::size_t soundingFrames(RoleVoiceBank& bank)
{
    std::size_t frames = 0;
    // The ten-million cap keeps a voice that never finishes from hanging the test; a capped count
    // then fails the length checks instead.
    while (frames < 10'000'000)
    {
        (void)renderRoleVoices(bank);
        if (activeVoices(bank) == 0)
            break;
        ++frames;
    }
    return frames;
}

// Goertzel recurrence for one frequency: c = 2·cos(2πf/rate), each sample gives s = x + c·s1 − s2,
// and the power is s1² + s2² − c·s1·s2. Tests only compare two such powers, so no scaling is
// applied.
double goertzelPower(const std::vector<float>& samples, double frequency, double rate)
{
    const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * frequency / rate);
    double previous = 0.0;
    double beforePrevious = 0.0;
    for (const float sample : samples)
    {
        const double current = sample + coefficient * previous - beforePrevious;
        beforePrevious = previous;
        previous = current;
    }
    return previous * previous + beforePrevious * beforePrevious - coefficient * previous * beforePrevious;
}

TEST(RoleVoiceSynthTest, PercussionRingsForItsRoleAndPitch)
{
    struct Case
    {
        std::int32_t role;
        std::int32_t pitch;
        std::size_t frames; // at 48 kHz
    };
    // Each expected count is the sound's length times 48,000. For example, 0.6 s × 48,000 = 28,800
    // frames for the kick. Pitch 42 shortens role 2 from 0.34 s to 0.095 s.
    const Case cases[] = {
        { 0, 36, 28'800 }, // kick 0.6 s
        { 1, 38, 16'320 }, // snare 0.34 s
        { 2, 46, 16'320 }, // open hi-hat 0.34 s
        { 2, 42, 4'560 },  // closed hi-hat 0.095 s
    };
    for (const auto& c : cases)
    {
        auto bank = makeBank(c.role, 48'000.0);
        startRoleNote(bank, c.pitch, 127, 12345u, 1);
        const auto frames = soundingFrames(bank);
        // The age is a sum of frame times, so the last frame may fall either side of the length.
        EXPECT_NEAR(static_cast<double>(frames), static_cast<double>(c.frames), 1.0)
            << "role " << c.role << " pitch " << c.pitch;
    }
}

TEST(RoleVoiceSynthTest, KickFadesOutOverItsLastTwelveMilliseconds)
{
    auto bank = makeBank(0, 48'000.0);
    startRoleNote(bank, 36, 127, 99u, 1);
    const auto out = render(bank, 28'801);
    const double level = 0.85;
    // 0.85 × (1 + 0.24) = 1.054, a ceiling no kick sample may pass.
    const double peakBound = level * (1.0 + 0.12 * 2.0); // tone plus the scaled high-passed noise
    // Before the fade the kick is loud; inside it every sample stays under the falling line.
    double before = 0.0;
    // Frames 27,600 to 28,223 lie 25 ms to 12 ms before 0.6 s, just ahead of the 576-frame fade
    // (0.012 × 48,000).
    for (std::size_t i = 28'800 - 1'200; i < 28'800 - 576; ++i)
        before = std::max(before, std::abs(static_cast<double>(out[i])));
    EXPECT_GT(before, 0.0);
    for (std::size_t i = 28'800 - 576; i < 28'800; ++i)
    {
        // The gain left at frame i falls linearly to zero at 0.6 s. At i = 28,512 it is (0.6 −
        // 0.594)/0.012 = 0.5. The 1e-6 allows for float rounding.
        const double fade = std::clamp((0.6 - static_cast<double>(i) / 48'000.0) / 0.012, 0.0, 1.0);
        ASSERT_LE(std::abs(static_cast<double>(out[i])), peakBound * fade + 1e-6) << "frame " << i;
    }
    EXPECT_LT(std::abs(out[28'799]), 1e-3f);
    // Frame 28,800 is rendered after the voice has finished, so it is exactly zero rather than
    // merely quiet.
    EXPECT_EQ(out[28'800], 0.0f);
    // The early kick is low and strong: its phase steps start at 147 Hz and fall towards 47 Hz.
    auto fresh = makeBank(0, 48'000.0);
    startRoleNote(fresh, 36, 127, 99u, 1);
    (void)renderRoleVoices(fresh);
    // One render advances the phase by one step: 2π·147/48,000 ≈ 0.01924 rad.
    EXPECT_NEAR(fresh.voices[0].kickPhase, 2.0 * std::numbers::pi * 147.0 / 48'000.0, 1e-12);
}

TEST(RoleVoiceSynthTest, VeryHighNotesStopAtTheFrequencyLimit)
{
    const double rate = 44'100.0;
    auto bank = makeBank(5, rate);
    startRoleNote(bank, 127, 127, 1u, 1);
    // A step of 0.22 cycles per sample caps the saw at 0.22 × 44,100 = 9,702 Hz, below pitch 127's
    // nominal 12,543.85 Hz.
    EXPECT_DOUBLE_EQ(bank.voices[0].saws[0].increment, 0.22);
    const auto out = render(bank, 8'192);
    const double limited = goertzelPower(out, 9'702.0, rate);
    const double nominal = goertzelPower(out, 12'543.85, rate);
    // The capped frequency must carry over a hundred times the power of the nominal one, so the
    // cap is what is heard.
    EXPECT_GT(limited, 100.0 * nominal);
}

TEST(RoleVoiceSynthTest, VolumeAndExpressionScaleTheOutput)
{
    auto plain = makeBank(4, 48'000.0);
    auto quiet = makeBank(4, 48'000.0);
    // Volume 64 is set before the note starts, so the whole of the quiet render is scaled by
    // 64/127.
    applyRoleController(quiet, 7, 64);
    for (auto* bank : { &plain, &quiet })
        startRoleNote(*bank, 60, 100, 7u, 1);
    const auto loud = render(plain, 4'000);
    const auto soft = render(quiet, 4'000);
    // Every 37th sample is checked. Only volume differs between the banks, so each soft sample
    // equals the loud one times 64/127.
    for (std::size_t i = 0; i < loud.size(); i += 37)
        ASSERT_NEAR(soft[i], loud[i] * 64.0f / 127.0f, 1e-6f) << "frame " << i;

    // Expression 0 silences the output even though volume is still 64/127.
    applyRoleController(quiet, 11, 0);
    EXPECT_EQ(renderRoleVoices(quiet), 0.0f);
    applyRoleController(quiet, 121, 0); // reset all controllers: full volume and expression
    EXPECT_EQ(quiet.volume, 1.0);
    EXPECT_EQ(quiet.expression, 1.0);
}

TEST(RoleVoiceSynthTest, SongNotesStealTheOldestSongVoiceAndLiveNotesStayApart)
{
    auto bank = makeBank(5, 48'000.0);
    // Identities 1 to 128 fill voices 0 to 127 in order. The render after each start makes voice 0
    // the oldest.
    for (std::int32_t note = 0; note < 128; ++note)
    {
        startRoleNote(bank, 40 + note % 40, 100, 5u, note + 1);
        (void)renderRoleVoices(bank); // each note a frame older than the next
    }
    EXPECT_EQ(activeVoices(bank), 128u);

    // A live identity goes to voice 128 instead of stealing the oldest song voice.
    startRoleNote(bank, 60, 100, 5u, liveRoleVoiceIdentity + 60);
    EXPECT_EQ(bank.voices[128].identity, liveRoleVoiceIdentity + 60);
    EXPECT_EQ(bank.voices[0].identity, 1) << "a live note took a song voice";

    // With all 128 song voices busy, identity 129 restarts voice 0, which had sounded 128 frames.
    startRoleNote(bank, 90, 100, 5u, 129);
    EXPECT_EQ(bank.voices[0].identity, 129) << "the 129th note takes the oldest song voice";
    EXPECT_EQ(bank.voices[0].pitch, 90);
    EXPECT_EQ(bank.voices[128].identity, liveRoleVoiceIdentity + 60);

    // The largest scheduled identity still plays on a song voice.
    startRoleNote(bank, 91, 100, 5u, liveRoleVoiceIdentity - 1);
    // Once voice 0 has been restarted, voice 1 is the oldest song voice, so it is the one taken.
    EXPECT_EQ(bank.voices[1].identity, liveRoleVoiceIdentity - 1);

    // Seventeen live notes wrap within the live voices only.
    for (std::int32_t live = 0; live < 17; ++live)
    {
        (void)renderRoleVoices(bank);
        startRoleNote(bank, 70, 100, 5u, (1 << 29) + live);
    }
    // Wrapping live notes must never leave a live identity on any of the first 128 voices.
    for (std::size_t i = 0; i < 128; ++i)
        ASSERT_LT(bank.voices[i].identity, liveRoleVoiceIdentity) << "voice " << i;
}

TEST(RoleVoiceSynthTest, SustainPedalHoldsReleasedNotesUntilLifted)
{
    auto bank = makeBank(6, 48'000.0);
    // CC 64 at 127 presses the sustain pedal before either note starts.
    applyRoleController(bank, 64, 127);
    startRoleNote(bank, 60, 100, 3u, 1);
    startRoleNote(bank, 64, 100, 3u, 2);
    (void)render(bank, 4'800);
    releaseRoleNote(bank, 60, -1);
    (void)render(bank, 96'000); // two seconds, far past the pad's release
    ASSERT_EQ(bank.voices[0].active, 1);
    EXPECT_EQ(bank.voices[0].pressed, 0);
    EXPECT_EQ(bank.voices[0].releasing, 0);

    // Lifting the pedal releases only voices whose keys are up. Voice 0 starts releasing while
    // voice 1 (pitch 64) stays held.
    applyRoleController(bank, 64, 0);
    EXPECT_EQ(bank.voices[0].releasing, 1);
    EXPECT_EQ(bank.voices[1].releasing, 0);
    (void)render(bank, 57'600); // 1.2 s: past the pad's 1.15 s release
    EXPECT_EQ(bank.voices[0].active, 0);
    EXPECT_EQ(bank.voices[1].active, 1) << "a pressed note keeps sounding";
}

TEST(RoleVoiceSynthTest, ReleaseMatchesIdentityAndControllersStopVoices)
{
    auto bank = makeBank(3, 48'000.0);
    startRoleNote(bank, 40, 100, 3u, 10);
    startRoleNote(bank, 40, 100, 3u, 11);
    // Both voices hold pitch 40, and only voice 1 carries identity 11, so only voice 1 starts
    // releasing.
    releaseRoleNote(bank, 40, 11);
    EXPECT_EQ(bank.voices[0].releasing, 0);
    EXPECT_EQ(bank.voices[1].releasing, 1);
    // Pressing again with the same identity marks the releasing voice as pressed once more.
    pressRoleNote(bank, 40, 11);
    EXPECT_EQ(bank.voices[1].pressed, 1);

    // A bass release lasts 0.13 s from the note-off.
    auto released = makeBank(3, 48'000.0);
    startRoleNote(released, 40, 100, 3u, 1);
    (void)render(released, 1'000);
    releaseRoleNote(released, 40, -1);
    // 0.13 s × 48,000 = 6,240 frames, allowing one frame either way.
    EXPECT_NEAR(static_cast<double>(soundingFrames(released)), 0.13 * 48'000.0, 1.0);

    // CC 123 (all notes off) releases and unpresses every voice but leaves them sounding.
    applyRoleController(bank, 123, 0);
    EXPECT_EQ(bank.voices[0].releasing, 1);
    EXPECT_EQ(bank.voices[0].pressed, 0);
    // CC 120 (all sound off) stops voices at once, so nothing is active and the next sample is
    // zero.
    applyRoleController(bank, 120, 0);
    EXPECT_EQ(activeVoices(bank), 0u);
    EXPECT_EQ(renderRoleVoices(bank), 0.0f);
}

TEST(RoleVoiceSynthTest, PitchBendRetunesSoundingVoicesWithinTwoSemitones)
{
    const double rate = 48'000.0;
    auto bank = makeBank(1, rate); // a snare voice also holds the two body rotators
    startRoleNote(bank, 69, 100, 3u, 1);
    // A copy taken before the bend, used to show that the body rotator ignores pitch bend.
    const auto body = bank.voices[0].rotators[3];
    // A request of 5 semitones is clamped to 2.
    setRolePitchBend(bank, 5.0);
    EXPECT_EQ(bank.pitchBend, 2.0);
    // Pitch 69 is 440 Hz. Bent up 2 semitones it is ≈ 493.883 Hz, a step of ≈ 0.01029 cycles per
    // sample at 48 kHz.
    EXPECT_NEAR(bank.voices[0].saws[0].increment, 440.0 * std::pow(2.0, 2.0 / 12.0) / rate, 1e-12);
    // Rotator 1 turns at twice the bent frequency, so its step sine is sin(2π·987.77/48,000).
    EXPECT_NEAR(bank.voices[0].rotators[1].stepSine, std::sin(2.0 * std::numbers::pi * 2.0 * 493.883 / rate),
                1e-6);
    EXPECT_EQ(bank.voices[0].rotators[3].stepCosine, body.stepCosine);
    // The 14-bit bend value maps 0 to −2 semitones and the centre, 8,192, to 0.
    EXPECT_DOUBLE_EQ(roleBendSemitones(0), -2.0);
    EXPECT_DOUBLE_EQ(roleBendSemitones(8'192), 0.0);
}

TEST(RoleVoiceSynthTest, SineRotatorsStayOnTheUnitCircle)
{
    auto bank = makeBank(7, 48'000.0);
    startRoleNote(bank, 100, 100, 3u, 1);
    (void)render(bank, 480'000); // ten seconds
    for (std::size_t r = 0; r < 3; ++r)
    {
        const auto& rotator = bank.voices[0].rotators[r];
        EXPECT_NEAR(rotator.sine * rotator.sine + rotator.cosine * rotator.cosine, 1.0, 1e-9)
            << "rotator " << r;
    }
}

TEST(RoleVoiceSynthTest, AmbienceEchoesEachLineIntoTheOther)
{
    auto bank = makeBank(5, 48'000.0);
    ASSERT_EQ(bank.firstAmbience.size(), 5'425u);  // floor(48,000 * 0.113) + 1
    ASSERT_EQ(bank.secondAmbience.size(), 7'153u); // floor(48,000 * 0.149) + 1
    // Seeding only the first sample of each line shows where each line's output goes once it is
    // read.
    bank.firstAmbience[0] = 1.0f;
    bank.secondAmbience[0] = 0.5f;
    float left = 0.0f;
    float right = 0.0f;
    // No voice is sounding, so the frame holds only the lines' output: left gets 1.0 × 0.075 ×
    // 0.86 from the first line, right gets half that from the second. Each value read, times 0.14,
    // is written into the other line.
    renderRoleFrame(bank, left, right);
    EXPECT_FLOAT_EQ(left, 0.075f * 0.86f);
    EXPECT_FLOAT_EQ(right, 0.5f * 0.075f * 0.86f);
    EXPECT_FLOAT_EQ(bank.firstAmbience[0], 0.5f * 0.14f);
    EXPECT_FLOAT_EQ(bank.secondAmbience[0], 0.14f);
    // The first line's read position moves one sample per frame.
    EXPECT_EQ(bank.firstAmbiencePosition, 1u);
}

TEST(RoleVoiceSynthTest, ABlockSoundsBitForBitLikeItsFrames)
{
    for (const std::int32_t role : { 0, 2, 4, 6 })
    {
        auto byFrame = makeBank(role, 44'100.0);
        auto byBlock = makeBank(role, 44'100.0);
        std::vector<float> frameLeft(3'000);
        std::vector<float> frameRight(3'000);
        std::vector<float> blockLeft(3'000);
        std::vector<float> blockRight(3'000);
        for (auto* bank : { &byFrame, &byBlock })
        {
            startRoleNote(*bank, 42, 110, 9u, 1);
            startRoleNote(*bank, 46, 80, 10u, 2);
            applyRoleController(*bank, 7, 90);
        }
        for (std::size_t i = 0; i < frameLeft.size(); ++i)
            renderRoleFrame(byFrame, frameLeft[i], frameRight[i]);
        // Blocks of 1,000 and 2,000 frames must give the same 3,000 floats as single frames, with
        // exact equality and no tolerance.
        renderRoleBlock(byBlock, blockLeft.data(), blockRight.data(), 1'000);
        renderRoleBlock(byBlock, blockLeft.data() + 1'000, blockRight.data() + 1'000, 2'000);
        EXPECT_EQ(frameLeft, blockLeft) << "role " << role;
        EXPECT_EQ(frameRight, blockRight) << "role " << role;
    }
}

TEST(RoleVoiceSynthTest, ABlockMatchesItsFramesThroughAmbienceWrapsReleasesAndSustain)
{
    // At 8 kHz the ambience lines hold 905 and 1,193 samples, so uneven blocks cross their wraps
    // at different frames. Three of seven notes are let go between blocks and ring out inside
    // them; the others are held well past every role's decay (0.75 s in all).
    const std::int32_t blocks[] = { 700, 333, 1'024, 1, 517, 2'048, 1'377 };
    for (const std::int32_t role : { 1, 3, 4, 5, 6, 7 })
    {
        auto byFrame = makeBank(role, 8'000.0);
        auto byBlock = makeBank(role, 8'000.0);
        std::vector<float> frameLeft;
        std::vector<float> frameRight;
        std::vector<float> blockLeft;
        std::vector<float> blockRight;
        for (auto* bank : { &byFrame, &byBlock })
            for (std::int32_t note = 0; note < 7; ++note)
                startRoleNote(*bank, 50 + 3 * note, 60 + 9 * note, 21u + static_cast<std::uint32_t>(note),
                              note);
        std::int32_t released = 0;
        for (const std::int32_t frames : blocks)
        {
            for (std::int32_t i = 0; i < frames; ++i)
            {
                frameLeft.push_back(0.0f);
                frameRight.push_back(0.0f);
                renderRoleFrame(byFrame, frameLeft.back(), frameRight.back());
            }
            blockLeft.resize(blockLeft.size() + static_cast<std::size_t>(frames));
            blockRight.resize(blockRight.size() + static_cast<std::size_t>(frames));
            // Points at the tail that was just added, so each block writes only its own frames.
            renderRoleBlock(byBlock, blockLeft.data() + blockLeft.size() - frames,
                            blockRight.data() + blockRight.size() - frames, frames);
            if (released < 3)
            {
                // Every other voice, so that held neighbours and released ones alternate.
                for (auto* bank : { &byFrame, &byBlock })
                    releaseRoleNote(*bank, 50 + 6 * released, 2 * released);
                ++released;
            }
        }
        EXPECT_EQ(frameLeft, blockLeft) << "role " << role;
        EXPECT_EQ(frameRight, blockRight) << "role " << role;
        EXPECT_EQ(byFrame.firstAmbiencePosition, byBlock.firstAmbiencePosition);
        EXPECT_EQ(byFrame.secondAmbiencePosition, byBlock.secondAmbiencePosition);
        EXPECT_EQ(activeVoices(byBlock), activeVoices(byFrame)) << "role " << role;
        // Filter state must match exactly, so hidden state cannot drift apart even where the
        // outputs agree.
        for (std::size_t v = 0; v < 7; ++v)
            ASSERT_EQ(byBlock.voices[v].filterState, byFrame.voices[v].filterState) << "role " << role;
    }
}

TEST(RoleVoiceSynthTest, PlayingAndRenderingNeitherAllocateNorLock)
{
    auto bank = makeBank(4, 48'000.0);
    // The counters are created after the bank is prepared, so only playing and rendering are
    // counted.
    const tests::AllocationCounter allocations;
    const tests::LockCounter locks;
    float left = 0.0f;
    float right = 0.0f;
    for (std::int32_t note = 0; note < 200; ++note)
    {
        startRoleNote(bank, 30 + note % 60, 90, static_cast<std::uint32_t>(note), note);
        applyRoleController(bank, 64, note % 2 == 0 ? 127 : 0);
        // Bends cycle through −1, −0.5, 0, 0.5 and 1 semitone while the pedal alternates down and
        // up on each note.
        setRolePitchBend(bank, (note % 5) * 0.5 - 1.0);
        for (int frame = 0; frame < 64; ++frame)
            renderRoleFrame(bank, left, right);
        std::array<float, 600> blockLeft {};
        std::array<float, 600> blockRight {};
        renderRoleBlock(bank, blockLeft.data(), blockRight.data(), 600);
        releaseRoleNote(bank, 30 + note % 60, -1);
    }
    // hardReset runs inside the counted span as well.
    bank.hardReset();
    EXPECT_EQ(allocations.allocations(), 0u);
    EXPECT_EQ(allocations.deletes(), 0u);
    EXPECT_EQ(locks.locks(), 0u);
    EXPECT_TRUE(std::isfinite(left) && std::isfinite(right));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
