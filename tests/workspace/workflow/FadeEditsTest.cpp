/*
 * Tests the fade workflow's free functions: parsing a millisecond field into seconds, collecting
 * one track's selected unlocked audio clips into a FadeDraft with the shortest clip length,
 * validating a requested edit against that draft, applying it to a Song only after checking that
 * the document still matches the draft, choosing the preview stretch around a fade, and naming
 * curves. Refusal texts are held in constants and compared exactly, and twoClipSong builds the
 * document most cases share.
 */
#include "workspace/workflow/FadeEdits.h"

#include "audio/AudioTestSongs.h"
#include "audio/clips/AudioClipSettingEdits.h"
#include "document/model/Song.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// Expected refusal messages, compared verbatim; a wording change in FadeEdits must be mirrored
// here.
constexpr const char* selectClips = "Select unlocked audio clips to edit their fades.";
constexpr const char* noDuration = "The selected clip has no valid audio duration.";
constexpr const char* badNumber = "Fade duration must be a finite, non-negative number in milliseconds.";
constexpr const char* emptyField = "Enter a fade duration in milliseconds.";
constexpr const char* tooSmall = "The fade duration is too small to store.";
constexpr const char* tooLong =
    "Each fade must fit the shortest selected clip. Shorten the duration or select fewer clips.";
constexpr const char* audioChanged = "The selected audio changed. Close Fades and select its clips again.";
constexpr const char* trackChanged =
    "The selected track changed. Close Fades and select its audio clips again.";

using tests::refusal;

// Compares the stored bytes, so 0.0 and -0.0 differ where == would call them equal; it proves
// untouched fields keep each clip's exact value.
bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Track "audio-1" with clip "a" (0.4 s, fade-in 10 ms) at 0 and clip "b" (1 s, fade-in 20 ms, an
// awkward fade-out) two bars later; a MIDI track "midi-1" after it.
Song twoClipSong()
{
    Song song = tests::songWithAudioTrack();
    // 19,200 frames at 48 kHz give clip a its 0.4 s, which becomes the draft's shortest duration.
    AudioClip a = tests::clipOf("a", tests::floatAsset("asset-a", 19'200));
    a.fadeInSeconds = 0.010;
    AudioClip b = tests::clipOf("b", tests::floatAsset("asset-b", 48'000), 7'680);
    b.fadeInSeconds = 0.020;
    b.fadeOutSeconds = 0.1 + 0.2; // 0.30000000000000004
    b.fadeOutCurve = 2;
    song.tracks[0].audioClips = { a, b };
    Track midi;
    midi.id = "midi-1";
    song.tracks.push_back(midi);
    return song;
}

TEST(FadeEdits, ParsesMillisecondFieldsAsTheMusicianTypesThem)
{
    struct Case
    {
        const char* text;
        double seconds;
    };
    // Surrounding whitespace is trimmed and signs and exponents are accepted; milliseconds become
    // seconds, so "1E-3" ms yields 1e-6 s.
    const Case accepted[] = {
        { "0", 0.0 },  { " 12.5 ", 0.0125 }, { "\t12.5\r\n", 0.0125 }, { "1e3", 1.0 },
        { "-0", 0.0 }, { "+5", 0.005 },      { "400.000", 0.4 },       { "1E-3", 1e-6 },
    };
    for (const Case& c : accepted)
    {
        const double seconds = parseFadeMilliseconds(c.text);
        EXPECT_EQ(seconds, c.seconds) << c.text;
        // "-0" must come back as +0.0, not negative zero.
        EXPECT_FALSE(std::signbit(seconds)) << c.text;
    }

    struct Refused
    {
        const char* text;
        const char* message;
    };
    // Units, commas, hex, inner spaces, doubled signs, non-finite, negative and overflowing text
    // are bad numbers; blank text is an empty field; "1e-306" ms, which is 1e-309 s, and "1e-400"
    // are too small, but a negative tiny value is a bad number.
    const Refused refused[] = {
        { "12.5 ms", badNumber }, { "1,5", badNumber },     { "abc", badNumber },     { "inf", badNumber },
        { "nan", badNumber },     { "-1", badNumber },      { "+-5", badNumber },     { "++5", badNumber },
        { "+", badNumber },       { "1e400", badNumber },   { "0x10", badNumber },    { "5 5", badNumber },
        { "", emptyField },       { "   ", emptyField },    { "\t\r\n", emptyField }, { "1e-306", tooSmall },
        { "1e-400", tooSmall },   { "-1e-400", badNumber },
    };
    for (const Refused& c : refused)
        EXPECT_EQ(refusal([&] { (void)parseFadeMilliseconds(c.text); }), c.message) << '"' << c.text << '"';
}

TEST(FadeEdits, CollectsEachSelectedClipOnceWithTheShortestDuration)
{
    const Song song = twoClipSong();
    // Duplicate ids are dropped and the first-seen order is kept, so b comes before a; the
    // shortest length comes from a.
    const FadeDraft draft = collectFadeTargets(song, "audio-1", { "b", "a", "b" });
    EXPECT_EQ(draft.trackId, "audio-1");
    ASSERT_EQ(draft.clips.size(), 2u);
    EXPECT_EQ(draft.clips[0], song.tracks[0].audioClips[1]);
    EXPECT_EQ(draft.clips[1], song.tracks[0].audioClips[0]);
    EXPECT_EQ(draft.shortestSeconds, 0.4);

    Song lockedTrack = twoClipSong();
    lockedTrack.tracks[0].locked = true;
    Song lockedClip = twoClipSong();
    lockedClip.tracks[0].audioClips[1].locked = true;
    Song silent = twoClipSong();
    silent.tracks[0].audioClips[1].frameCount = 0;
    struct Case
    {
        const char* name;
        const Song& song;
        std::string trackId;
        std::vector<std::string> ids;
        const char* message;
    };
    // Every unusable selection gives the same select-clips text, including one locked clip among
    // otherwise usable ones; only a zero-frame clip gets its own message.
    const Case cases[] = {
        { "MIDI track", song, "midi-1", { "a" }, selectClips },
        { "no such track", song, "gone", { "a" }, selectClips },
        { "nothing selected", song, "audio-1", {}, selectClips },
        { "locked track", lockedTrack, "audio-1", { "a" }, selectClips },
        { "locked clip", lockedClip, "audio-1", { "a", "b" }, selectClips },
        { "no such clip", song, "audio-1", { "a", "zz" }, selectClips },
        { "zero frames", silent, "audio-1", { "a", "b" }, noDuration },
    };
    for (const Case& c : cases)
        EXPECT_EQ(refusal([&] { (void)collectFadeTargets(c.song, c.trackId, c.ids); }), c.message) << c.name;
}

TEST(FadeEdits, ValidatesInOrderAgainstTheShortestClip)
{
    const FadeDraft draft = collectFadeTargets(twoClipSong(), "audio-1", { "a", "b" });
    EXPECT_EQ(refusal(
                  [&] {
                      // An empty draft is refused first, before curve 9 or any other field is
                      // looked at.
                      validateFadeEdits({}, { 0.0, {}, 9, {} });
                  }),
              "Select audio clips before editing fades.");
    // Fades exactly equal to the shortest clip, 0.4 s, are accepted, as are curves 3 and 0.
    EXPECT_EQ(refusal([&] { validateFadeEdits(draft, { 0.4, 0.4, 3, 0 }); }), "accepted");
    // Negative zero counts as zero and passes.
    EXPECT_EQ(refusal([&] { validateFadeEdits(draft, { -0.0, 0.0, {}, {} }); }), "accepted");

    // The very next double after 0.4, one step too long, is already refused.
    const double above = std::nextafter(0.4, 1.0);
    const std::optional<double> badFades[] = { above, 1e-309, -0.001, std::numeric_limits<double>::infinity(),
                                               std::numeric_limits<double>::quiet_NaN() };
    for (const auto& fade : badFades)
    {
        // Tiny, negative, infinite and NaN durations all give the too-long text; the out-curve -1,
        // refused on its own below, is not reported, so durations are checked before curves.
        EXPECT_EQ(refusal([&] { validateFadeEdits(draft, { fade, {}, 7, {} }); }), tooLong) << *fade;
        EXPECT_EQ(refusal([&] { validateFadeEdits(draft, { {}, fade, {}, -1 }); }), tooLong) << *fade;
    }
    // 4 and -1 are refused for either curve, while 0 and 3 were accepted above.
    for (const int curve : { 4, -1 })
    {
        EXPECT_EQ(refusal(
                      [&] {
                          validateFadeEdits(draft, { {}, {}, curve, {} });
                      }),
                  "Choose a supported fade curve.");
        EXPECT_EQ(refusal(
                      [&] {
                          validateFadeEdits(draft, { {}, {}, {}, curve });
                      }),
                  "Choose a supported fade curve.");
    }
}

// Only the fields that were set change; the others keep each clip's value bit for bit.
TEST(FadeEdits, UntouchedFieldsKeepEachClipsOwnValue)
{
    const Song song = twoClipSong();
    const FadeDraft draft = collectFadeTargets(song, "audio-1", { "a", "b" });

    // Only the fade-in curve is set; both clips' other fields must stay identical.
    const Song curves = applyFadeEdits(song, draft, { {}, {}, 1, {} });
    for (std::size_t i = 0; i < 2; ++i)
    {
        const AudioClip& before = song.tracks[0].audioClips[i];
        const AudioClip& after = curves.tracks[0].audioClips[i];
        EXPECT_EQ(after.fadeInCurve, 1);
        EXPECT_EQ(after.fadeOutCurve, before.fadeOutCurve);
        EXPECT_TRUE(sameBits(after.fadeInSeconds, before.fadeInSeconds));
        // Holds for b's fade-out of 0.1 + 0.2, which is not exactly 0.3.
        EXPECT_TRUE(sameBits(after.fadeOutSeconds, before.fadeOutSeconds));
    }

    // Setting only the fade-out leaves each clip's own fade-in and b's curve 2 in place.
    const Song outs = applyFadeEdits(song, draft, { {}, 0.005, {}, {} });
    EXPECT_EQ(outs.tracks[0].audioClips[0].fadeInSeconds, 0.010);
    EXPECT_EQ(outs.tracks[0].audioClips[1].fadeInSeconds, 0.020);
    EXPECT_EQ(outs.tracks[0].audioClips[0].fadeOutSeconds, 0.005);
    EXPECT_EQ(outs.tracks[0].audioClips[1].fadeOutSeconds, 0.005);
    EXPECT_EQ(outs.tracks[0].audioClips[1].fadeOutCurve, 2);

    // 0.4 s fits clip a exactly, so both fades may take the full shortest length.
    const Song full = applyFadeEdits(song, draft, { 0.4, 0.4, 3, 0 });
    EXPECT_EQ(full.tracks[0].audioClips[0].fadeInSeconds, 0.4);
    EXPECT_EQ(full.tracks[0].audioClips[1].fadeOutSeconds, 0.4);

    // Asking for what is already there changes nothing, so no Undo step is recorded.
    const FadeDraft justB = collectFadeTargets(song, "audio-1", { "b" });
    // Requesting b's stored values, including the 0.1 + 0.2 bits, or nothing at all returns a Song
    // equal to the input, so no Undo step would follow.
    EXPECT_EQ(applyFadeEdits(song, justB, { 0.020, 0.1 + 0.2, 0, 2 }), song);
    EXPECT_EQ(applyFadeEdits(song, draft, {}), song);
}

TEST(FadeEdits, RefusesWhenTheDocumentMovedOnAndChangesNothing)
{
    const Song song = twoClipSong();
    const FadeDraft draft = collectFadeTargets(song, "audio-1", { "a", "b" });
    struct Case
    {
        const char* name;
        std::function<void(Song&)> change;
        const char* message;
    };
    // Changes to a selected clip give the audio text and changes to the track the track text,
    // while a locked section or another invalid clip surfaces the document check's own message.
    const Case cases[] = {
        { "clip moved", [](Song& s) { s.tracks[0].audioClips[1].start += 960; }, audioChanged },
        { "clip re-gained", [](Song& s) { s.tracks[0].audioClips[0].gain = 0.5f; }, audioChanged },
        { "clip locked", [](Song& s) { s.tracks[0].audioClips[0].locked = true; }, audioChanged },
        { "clip deleted", [](Song& s) { s.tracks[0].audioClips.erase(s.tracks[0].audioClips.begin()); },
          audioChanged },
        { "track deleted", [](Song& s) { s.tracks.erase(s.tracks.begin()); }, trackChanged },
        { "track locked", [](Song& s) { s.tracks[0].locked = true; }, trackChanged },
        { "track now MIDI", [](Song& s) { s.tracks[0].trackKind = 0; }, trackChanged },
        { "locked section", [](Song& s) { s.sections.push_back(tests::sectionOfBars(0, 1)); },
          "The audio clip overlaps a locked section." },
        { "another clip invalid",
          [](Song& s) {
              s.tracks[0].audioClips.push_back(tests::clipOf("c", tests::floatAsset("asset-c", 480), 40'000));
          },
          "Audio clip must start inside the arrangement." },
    };
    for (const Case& c : cases)
    {
        Song changed = song;
        c.change(changed);
        // The copy taken before applying shows that a refused apply leaves the song untouched.
        const Song before = changed;
        EXPECT_EQ(refusal(
                      [&] {
                          (void)applyFadeEdits(changed, draft, { 0.005, {}, {}, {} });
                      }),
                  c.message)
            << c.name;
        EXPECT_EQ(changed, before) << c.name;
    }
    // On the unchanged song 0.5 s still fails, since it exceeds the 0.4 s shortest clip.
    EXPECT_EQ(refusal([&] { (void)applyFadeEdits(song, draft, { 0.5, {}, {}, {} }); }), tooLong);
}

TEST(FadeEdits, ThePreviewShowsTheWholeClipOrAStretchAroundOneFade)
{
    struct Case
    {
        std::uint64_t frames; // at 48 kHz
        double fadeIn;
        double fadeOut;
        int view;
        double start;
        double end;
    };
    // Traced: a 0.2 s fade-out shown at 1.25 times ends at 1.0 and starts at 0.75; a 0.1 s fade-in
    // gives 0 to 0.125; 240 frames are 5 ms, so the stretch is clamped to the clip; views 1 and 7
    // show the whole clip.
    const Case cases[] = {
        { 48'000, 0.0, 0.2, 3, 0.75, 1.0 }, // 1.25 x the fade-out
        { 48'000, 0.0, 0.0, 2, 0.0, 0.01 }, // no fade-in: the first 10 ms
        { 48'000, 0.0, 0.0, 3, 0.99, 1.0 },   { 48'000, 0.1, 0.0, 2, 0.0, 0.125 },
        { 240, 0.004, 0.004, 2, 0.0, 0.005 }, // never past the clip
        { 240, 0.004, 0.004, 3, 0.0, 0.005 }, { 48'000, 0.1, 0.2, 1, 0.0, 1.0 },
        { 48'000, 0.1, 0.2, 7, 0.0, 1.0 },
    };
    for (const Case& c : cases)
    {
        AudioClip clip = tests::clipOf("a", tests::floatAsset("asset-a", c.frames));
        clip.fadeInSeconds = c.fadeIn;
        clip.fadeOutSeconds = c.fadeOut;
        const FadePreviewWindow window = fadePreviewWindow(clip, c.view);
        EXPECT_DOUBLE_EQ(window.start, c.start) << c.view << ' ' << c.fadeOut;
        EXPECT_DOUBLE_EQ(window.end, c.end) << c.view << ' ' << c.fadeOut;
    }
}

TEST(FadeEdits, NamesAndDescribesEachCurve)
{
    EXPECT_STREQ(fadeCurveName(1), "Equal power");
    EXPECT_STREQ(fadeCurveName(3), "Fast");
    EXPECT_STREQ(fadeCurveDescription(2), "Squared curve; stays softer for more of the fade.");
    // A curve number outside the named ones is named Linear.
    EXPECT_STREQ(fadeCurveName(9), "Linear");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
