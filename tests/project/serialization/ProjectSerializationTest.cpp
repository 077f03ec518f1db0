/*
 * Checks validateProjectSerialization, which refuses songs whose saved text would exceed 128 MiB
 * and which also applies the save rules. Text length is measured by writing the song with
 * writeProjectText into UnlimitedCounter, a stream buffer that only counts bytes. measured passes
 * a package path, so embedded media can be compared with media stored in a package.
 * measuredAsTheCheck marks the stream the way the size check does, so that remembered list
 * measures take part. A randomized test edits a song repeatedly and requires the check on lists
 * shared with the committed song to agree with the check on unshared copies. Other tests probe the
 * exact byte limit, media measurement, save rules and concurrent checks.
 */
#include "project/serialization/ProjectSerialization.h"

#include "document/model/SongRules.h"
#include "project/serialization/ProjectText.h"
#include "project/support/ProjectMediaTestSupport.h"
#include "project/support/ProjectSongFixtures.h"
#include "project/support/ProjectTextTestSupport.h"
#include "project/text/ListSegmentMeasures.h"

#include <gtest/gtest.h>

#include <random>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using test::failureOf;

// 128 MiB: 128 × 1,048,576 = 134,217,728 bytes.
constexpr std::uint64_t limit = 134'217'728;
// The shorter message from validateProjectSerialization; the writer refuses with a longer one.
constexpr const char* sizeRefusal = "The serialized project exceeds the 128 MiB project limit.";

// Counts what is written into it, forward seeks included, without a limit.
class UnlimitedCounter final : public std::streambuf
{
public:
    [[nodiscard]] std::uint64_t count() const noexcept { return written; }

protected:
    // Counts a single byte unless it is EOF, and never reports failure to the stream.
    int_type overflow(int_type byte) override
    {
        if (!traits_type::eq_int_type(byte, traits_type::eof()))
            ++written;
        return traits_type::not_eof(byte);
    }
    // Counts a block without storing it.
    std::streamsize xsputn(const char*, std::streamsize size) override
    {
        written += static_cast<std::uint64_t>(size);
        return size;
    }
    // Only forward relative seeks are accepted, and the skipped bytes count as written; tellp's
    // zero-offset query lands here too and reports the count. Any other seek returns the failure
    // position.
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode) override
    {
        if (direction != std::ios_base::cur || offset < 0)
            return pos_type(off_type(-1));
        written += static_cast<std::uint64_t>(offset);
        return pos_type(static_cast<off_type>(written));
    }

private:
    std::uint64_t written = 0;
};

// The length of the song's newest text as the writer measures it for the package path.
std::uint64_t measured(const Song& song, const std::filesystem::path& packagePath)
{
    UnlimitedCounter counter;
    std::ostream out(&counter);
    // Turning on exceptions makes a writer refusal surface as a thrown error, which the
    // exact-limit test reads through failureOf.
    out.exceptions(std::ios_base::failbit | std::ios_base::badbit);
    (void)writeProjectText(song, packagePath, &out, 14);
    return counter.count();
}

std::uint64_t pluginBytes(const PluginState& slot)
{
    return slot.id.size() + slot.name.size() + slot.format.size() + slot.identifier.size() +
           slot.description.size() + slot.state.size();
}

// Fills the states of the first track's effects with `bytes` of Base64 (a multiple of 4) in all.
void fillStates(Song& song, std::uint64_t bytes)
{
    // Each effect takes at most 22,369,620 Base64 characters (16,777,215 decoded bytes); for
    // example, six effects hold up to 134,217,720, and the assertion fails if the effects cannot
    // hold all the requested bytes.
    auto& effects = song.tracks[0].effects;
    for (auto& effect : effects)
    {
        const auto share = std::min<std::uint64_t>(bytes, 22'369'620);
        effect.state.assign(share, 'A');
        bytes -= share;
    }
    ASSERT_EQ(bytes, 0u);
}

Song withEffects(int count)
{
    auto song = test::minimalProjectSong();
    for (int index = 0; index < count; ++index)
    {
        song.tracks[0].effects.push_back(test::pluginSlot("fx-" + std::to_string(index), false));
        song.tracks[0].effects.back().state.clear();
    }
    return song;
}

// A copy whose lists share nothing with the song: nothing remembered about the song's lists
// applies to it.
Song unshared(const Song& song)
{
    Song copy = song;
    for (auto& track : copy.tracks)
    {
        track.notes = std::vector<Note>(track.notes.asVector());
        track.controllers = std::vector<ControllerEvent>(track.controllers.asVector());
        track.phrases = std::vector<Phrase>(track.phrases.asVector());
    }
    return copy;
}

// The length of the newest text as the size check measures it, remembered list measures included.
std::uint64_t measuredAsTheCheck(const Song& song)
{
    UnlimitedCounter counter;
    std::ostream out(&counter);
    out.exceptions(std::ios_base::failbit | std::ios_base::badbit);
    // Unlike measured, this passes an empty package path, which is how embedded media is measured.
    markMeasuringStream(out);
    (void)writeProjectText(song, {}, &out, 14);
    return counter.count();
}

Song songWithLongLists()
{
    auto song = test::minimalProjectSong();
    song.arrangementBars = 64;
    song.tracks.push_back(song.tracks[0]);
    song.tracks.push_back(song.tracks[0]);
    for (std::size_t t = 0; t < song.tracks.size(); ++t)
    {
        auto& track = song.tracks[t];
        track.id = "t" + std::to_string(t + 1);
        for (int n = 0; n < 200; ++n)
        {
            Note note;
            note.start = n * 480;
            note.length = 240;
            note.pitch = 40 + n % 40;
            note.id = "n" + std::to_string(n);
            track.notes.push_back(note);
            ControllerEvent event;
            event.tick = n * 480;
            event.value = n % 128;
            event.id = "c" + std::to_string(n);
            track.controllers.push_back(event);
            if (t > 0 && n >= 100)
                continue; // only the first track's phrases reach past bar 40
            Phrase phrase;
            phrase.start = n * 960;
            phrase.length = 960;
            phrase.label = "Phrase " + std::to_string(n);
            track.phrases.push_back(phrase);
        }
    }
    return song;
}

// The size check remembers what unchanged lists measured and that they passed; after any
// sequence of edits, valid or not, its outcome and measure are those of a check that remembers
// nothing.
TEST(ProjectSerialization, RememberedListMeasuresAgreeWithAFreshCheckAfterRandomEdits)
{
    // A fixed seed makes the 400-step edit sequence the same on every run.
    std::mt19937 random(424'242);
    Song song = songWithLongLists();
    const auto pick = [&](std::size_t count) { return static_cast<std::size_t>(random() % count); };
    int refused = 0;
    for (int step = 0; step < 400; ++step)
    {
        SCOPED_TRACE(step);
        Song edited = song;
        auto& track = edited.tracks[pick(edited.tracks.size())];
        switch (random() % 8)
        {
            case 0:
                track.notes[pick(track.notes.size())].id += "x";
                break;
            case 1:
                // Velocity can come out as 0, which the validation rules refuse.
                track.notes[pick(track.notes.size())].velocity = static_cast<std::int32_t>(random() % 128);
                break;
            case 2:
                track.notes.push_back(track.notes.back());
                track.notes.back().id = "m" + std::to_string(step);
                break;
            case 3:
                track.notes.erase(track.notes.begin() +
                                  static_cast<std::ptrdiff_t>(pick(track.notes.size())));
                break;
            case 4:
                // Ids of 0 to 19 characters change the measured length.
                track.controllers[pick(track.controllers.size())].id = std::string(pick(20), 'k');
                break;
            case 5:
                // Quotes in the label change how many bytes the escaped text needs.
                track.phrases[pick(track.phrases.size())].label += " \"more\"";
                break;
            case 6:
                // While t1's phrases reach bar 50, switching to 40 bars is expected to be refused,
                // so the song stays at 64 bars.
                edited.arrangementBars = edited.arrangementBars == 64 ? 40 : 64;
                break;
            default:
                track.controllers[pick(track.controllers.size())].value =
                    static_cast<std::int32_t>(random() % 129);
                break;
        }
        // The edited copy shares its unchanged lists with the committed song, so the check can
        // reuse what it remembered. The unshared copy forces a full check, and the two must agree
        // in outcome and message.
        const auto remembered = failureOf([&] { validateProjectSerialization(edited); });
        const auto fresh = failureOf([&] { validateProjectSerialization(unshared(edited)); });
        ASSERT_EQ(remembered, fresh);
        if (!remembered.empty())
        {
            ++refused;
            continue; // a refused edit is not committed
        }
        // For accepted edits, the length the check measures must equal the real full text length.
        ASSERT_EQ(measuredAsTheCheck(edited), fullProjectText(edited).size());
        song = std::move(edited);
        sealSharedLists(song); // as a commit does: copies share its lists from here on
    }
    // These bounds confirm that both refused and committed edits happened during the run.
    EXPECT_GT(refused, 10);
    EXPECT_LT(refused, 300);
}

TEST(ProjectSerialization, ATextOfExactly128MiBPassesAndOneByteMoreFails)
{
    auto song = withEffects(6);
    song.title.clear();
    // Base is the length with an empty title and empty states.
    const auto base = fullProjectText(song).size();
    const auto remainder = limit - base;
    // States take the remainder rounded down to a multiple of 4, as canonical Base64 needs, and
    // the title takes the last 0 to 3 bytes; for a remainder of 134,000,003 that is 134,000,000
    // and 3, so the text is exactly 134,217,728 bytes.
    fillStates(song, remainder / 4 * 4);
    song.title.assign(remainder % 4, 'x');
    EXPECT_EQ(measured(song, {}), limit);
    EXPECT_EQ(failureOf([&] { validateProjectSerialization(song); }), "");

    song.title += 'x';
    EXPECT_EQ(failureOf([&] { validateProjectSerialization(song); }), sizeRefusal);
    // The writer itself refuses the finished text, after "END", with the longer message.
    EXPECT_EQ(failureOf([&] { (void)measured(song, {}); }),
              "The serialized project exceeds the 128 MiB project limit. Shorten recordings or remove unused "
              "project content.");
}

TEST(ProjectSerialization, MediaIsMeasuredAsTheSongWouldBeStored)
{
    const auto song = test::richProjectSong();
    const auto embedded = measured(song, {});
    EXPECT_EQ(embedded, fullProjectText(song).size()) << "measuring counts what the writer would write";

    // Five assets: 1,920 (stereo), 9,600, 960, 2,000 and 960 bytes of PCM.
    std::uint64_t base64 = 0;
    for (const std::uint64_t bytes : { 1920u, 9600u, 960u, 2000u, 960u })
        base64 += 4 * ((bytes + 2) / 3);
    // With a package path, each asset's Base64 is replaced by a 68-byte entry: 2,560 + 12,800 +
    // 1,280 + 2,668 + 1,280 = 20,588 characters, minus 340.
    EXPECT_EQ(embedded - measured(song, "validation.plvp"), base64 - 5 * 68);

    auto noMedia = test::minimalProjectSong();
    noMedia.tracks[0].stepRows[60].name = "Row";
    EXPECT_EQ(measured(noMedia, {}), fullProjectText(noMedia).size());
}

TEST(ProjectSerialization, ASongWithAnArrangementLengthOrPatternsIsMeasuredAsAPackage)
{
    // 60,000,000 bytes of audio are 80,000,000 of Base64; with the plug-in states that makes the
    // embedded data just fit, and the rest of the text (a long title) passes 128 MiB. Stored in a
    // package, the audio counts only its 68-byte name.
    auto song = withEffects(3);
    Track audio;
    audio.id = "audio";
    audio.trackKind = 1;
    AudioClip clip;
    clip.id = "clip";
    // 60,000,000 bytes encode to 4 × 20,000,000 = 80,000,000 Base64 characters.
    clip.asset = tests::describedAsset("big", 60'000'000);
    clip.frameCount = 1000;
    audio.audioClips = { clip };
    song.tracks.push_back(audio);
    song.title.assign(60'000, 'x');
    std::uint64_t fields = 0;
    for (const auto& effect : song.tracks[0].effects)
        fields += pluginBytes(effect);
    // The states fill what is left of the 134,217,728 after the audio's Base64 and the slots' own
    // fields, so the embedded data alone fits and the 60,000-byte title pushes the text over.
    fillStates(song, (limit - 80'000'000 - fields) / 4 * 4);
    EXPECT_EQ(failureOf([&] { validateProjectSerialization(song); }), sizeRefusal);

    auto arranged = song;
    arranged.arrangementBars = 8;
    EXPECT_EQ(failureOf([&] { validateProjectSerialization(arranged); }), "");

    auto withPattern = song;
    MidiPattern pattern;
    pattern.id = "p";
    withPattern.patterns = { pattern };
    EXPECT_EQ(failureOf([&] { validateProjectSerialization(withPattern); }), "");
}

TEST(ProjectSerialization, ASaveRuleRefusesEvenATinySong)
{
    auto song = test::minimalProjectSong();
    // 1 << 24 = 16,777,216, one past the largest 24-bit value 0xFFFFFF.
    song.tracks[0].color = 1u << 24;
    EXPECT_EQ(failureOf([&] { validateProjectSerialization(song); }),
              "Track color must be a valid RGB color.");
    EXPECT_EQ(failureOf([&] { songRules()->validateProjectSerialization(song); }),
              "Track color must be a valid RGB color.")
        << "the suite's rules use the real check";
    // The unmodified minimal song passes, so the refusal above comes from the colour alone.
    EXPECT_EQ(failureOf([&] { validateProjectSerialization(test::minimalProjectSong()); }), "");
}

TEST(ProjectSerialization, ChecksRunOnSeveralThreadsAtOnce)
{
    const auto song = test::richProjectSong();
    auto broken = song;
    // A pan of 2.0 makes this copy fail with the master gain-or-pan message.
    broken.masterPan = 2.0f;
    std::vector<std::string> failures(8);
    std::vector<std::thread> threads;
    for (std::size_t index = 0; index < failures.size(); ++index)
        threads.emplace_back(
            [&, index]
            {
                // Even threads check the valid song and odd threads the broken one. Each thread
                // records its first unexpected result, or "accepted" for a wrongful pass, and
                // stops; a slot stays empty only if all 20 rounds matched.
                for (int round = 0; round < 20 && failures[index].empty(); ++round)
                {
                    const auto& checked = index % 2 == 0 ? song : broken;
                    const auto failure = failureOf([&] { validateProjectSerialization(checked); });
                    if (failure != (index % 2 == 0 ? "" : "Master gain or pan is invalid."))
                        failures[index] = failure.empty() ? "accepted" : failure;
                }
            });
    for (auto& thread : threads)
        thread.join();
    for (const auto& failure : failures)
        EXPECT_EQ(failure, "");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
