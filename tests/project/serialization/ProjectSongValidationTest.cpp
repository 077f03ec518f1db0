/*
 * Checks validateProjectSong against the rich and minimal song fixtures. Covered are the exact
 * refusal text of each rule, refusals passed through from delegated rules, and the edges of the
 * timeline and the two-hour limit. Also covered are the scopes of plug-in slot ids, the lighter
 * checks for MIDI export or a partial check, the shared 128 MiB budget of plug-in data and
 * embedded media, and the limits on tempo-follow metadata. failureAfter applies one change to a
 * fresh rich song and returns the refusal message, or an empty string when the song is accepted.
 */
#include "project/serialization/ProjectSongValidation.h"

#include "project/support/ProjectMediaTestSupport.h"
#include "project/support/ProjectSongFixtures.h"
#include "project/support/ProjectTextTestSupport.h"
#include "project/support/SongRulesDouble.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using test::failureOf;

constexpr std::int64_t bar = 3840;

// Each call builds a new rich song, so no change carries over to the next case; the defaults run
// the full, non-export check.
std::string failureAfter(const std::function<void(Song&)>& change, bool forMidiExport = false,
                         bool fullCheck = true)
{
    auto song = test::richProjectSong();
    change(song);
    return failureOf([&] { validateProjectSong(song, forMidiExport, fullCheck); });
}

Track& trackNamed(Song& song, std::string_view id)
{
    // Throws std::logic_error rather than returning null when a fixture has no track with that id.
    auto* track = song.findTrack(id);
    if (track == nullptr)
        throw std::logic_error("no such track");
    return *track;
}

TEST(ProjectSongValidation, FixturesAreValid)
{
    // Both fixtures pass untouched, which every case below relies on when it changes exactly one
    // thing.
    EXPECT_EQ(failureAfter([](Song&) {}), "");
    EXPECT_EQ(failureOf([] { validateProjectSong(test::minimalProjectSong()); }), "");
}

TEST(ProjectSongValidation, EachRuleRefusesWithItsText)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    // `what` names the case in the failure output, `change` makes one edit, and `failure` is the
    // exact expected message.
    struct Case
    {
        const char* what;
        std::function<void(Song&)> change;
        std::string failure;
    };
    // The values sit just past each bound: a title of 65,537 bytes against 65,536; 33 history
    // records against 32; tempo 3.9 below 4; 65 tracks against 64; nine effects against eight. A
    // note starting at 32 × 3840 begins at the song's end, whereas one ending there is accepted;
    // "AAE" is three characters, not a multiple of four.
    const Case cases[] = {
        { "engine-only text", [](Song& s) { s.engineRoutingText = "x"; },
          "An engine-only routing graph cannot be saved as a project." },
        { "engine-only kit mix map", [](Song& s) { s.kitMixChannels["kit"] = "mix"; },
          "An engine-only routing graph cannot be saved as a project." },
        { "title", [](Song& s) { s.title = std::string(65'537, 'x'); },
          "A project text field exceeds its 65536 byte limit." },
        { "prompt", [](Song& s) { s.settings.prompt = "\xFF"; }, "Project text must contain valid UTF-8." },
        { "33 generations", [](Song& s) { s.generationHistory.resize(33); },
          "Generation history may contain at most 32 records." },
        { "tempo", [](Song& s) { s.settings.tempo = 3.9; }, "Tempo must be between 4 and 1000 BPM." },
        { "key", [](Song& s) { s.settings.key = -1; }, "Key must be a pitch class from 0 to 11." },
        { "control", [nan](Song& s) { s.settings.repetition = nan; },
          "Generation controls must be finite values from 0 to 1." },
        { "no track", [](Song& s) { s.tracks.clear(); }, "Project must contain 1–64 tracks." },
        { "65 tracks",
          [](Song& s)
          {
              // Tracks are added with distinct ids until there are 65, so only the track count is
              // refused.
              while (s.tracks.size() < 65)
              {
                  Track track;
                  track.id = "extra-" + std::to_string(s.tracks.size());
                  s.tracks.push_back(track);
              }
          },
          "Project must contain 1–64 tracks." },
        { "section id", [](Song& s) { s.sections[1].id = "s1"; },
          "Section IDs must be unique and nonempty." },
        { "section bars", [](Song& s) { s.sections[0].bars = 0; },
          "Section has an invalid start or length." },
        { "overlap", [](Song& s) { s.sections[1].startTick = 8 * bar - 1; },
          "Sections must be ordered and inside the timeline." },
        { "section kind", [](Song& s) { s.sections[0].kind = 7; }, "Section kind or energy is invalid." },
        { "bounds", [](Song& s) { s.arrangementBars = 13; }, "Arrangement bounds are invalid." },
        { "tempo mode", [](Song& s) { s.tempoMode = static_cast<TempoMode>(2); }, "Invalid tempo mode." },
        { "meter order", [](Song& s) { s.meters[1].tick = 0; },
          "Meter events must be ordered, unique and inside the arrangement." },
        { "meter past the end", [](Song& s) { s.meters[1].tick = 32 * bar + 1; },
          "Meter events must be ordered, unique and inside the arrangement." },
        { "kit mix node", [](Song& s) { s.routingNodes[0].kitMixSolo = true; },
          "An engine-only kit mix cannot be saved." },
        { "colour", [](Song& s) { s.tracks[0].color = 1u << 24; }, "Track color must be a valid RGB color." },
        { "retained provenance",
          [](Song& s) { trackNamed(s, "kit").sharedKitSources[0].originClipId.clear(); },
          "A retained source has incomplete performance provenance." },
        { "engine-only drum routing", [](Song& s) { trackNamed(s, "kick").kitMixRouted = true; },
          "An engine-only drum routing graph cannot be saved." },
        { "track id", [](Song& s) { trackNamed(s, "rack").id = "t1"; },
          "Track and routing node IDs must be nonempty and unique." },
        { "role", [](Song& s) { s.tracks[0].role = 8; }, "Track role is invalid." },
        { "channel", [](Song& s) { s.tracks[0].midiChannel = 16; }, "MIDI channel or program is invalid." },
        { "pan", [](Song& s) { s.tracks[0].pan = 1.5f; }, "Track level or pan is invalid." },
        { "nine effects", [](Song& s) { s.tracks[0].effects.resize(9, test::pluginSlot("x", false)); },
          "A track may contain at most eight plug-in effects." },
        { "one slot id twice on a track",
          [](Song& s) { s.tracks[0].effects[0].id = s.tracks[0].instrument->id; },
          "Plug-in IDs must be unique and nonempty within a track." },
        { "empty slot id", [](Song& s) { s.tracks[0].effects[0].id.clear(); },
          "Plug-in IDs must be unique and nonempty within a track." },
        { "plug-in format", [](Song& s) { s.tracks[0].effects[0].format.clear(); },
          "Plug-in name, format and identifier must be present." },
        { "slot kind", [](Song& s) { s.tracks[0].effects[0].instrument = true; },
          "Plug-in type does not match its instrument or effect slot." },
        { "description", [](Song& s) { s.tracks[0].effects[0].description.clear(); },
          "Plug-in description XML must be present." },
        { "state", [](Song& s) { s.tracks[0].effects[0].state = "AAE"; },
          "Binary state must be canonical padded Base64." },
        { "note past the end", [](Song& s) { s.tracks[0].notes[0].start = 32 * bar; },
          "Note lies outside the song or has a nonpositive duration: Lead \\ synth" },
        { "note velocity", [](Song& s) { s.tracks[0].notes[0].velocity = 0; },
          "Note pitch or velocity is invalid: Lead \\ synth" },
        { "controller", [](Song& s) { s.tracks[0].controllers[0].value = 128; },
          "Controller event is invalid." },
        { "phrase region", [](Song& s) { s.tracks[0].phrases.push_back(s.tracks[0].phrases[0]); },
          "MIDI region IDs must be unique within their track." },
        { "phrase", [](Song& s) { s.tracks[0].phrases[0].length = 0; }, "Phrase lies outside the song." },
        { "absolute position", [](Song& s) { trackNamed(s, "audio").audioClips[0].audioTiming = 7200.5; },
          "Invalid absolute audio position." },
        { "original media",
          [](Song& s) { trackNamed(s, "audio").audioClips[0].tempoFollow->originalSource = {}; },
          "Tempo-follow original media is missing." },
        { "master gain", [](Song& s) { s.masterGain = 2.5f; }, "Master gain or pan is invalid." },
        { "nine master effects", [](Song& s) { s.masterEffects.resize(9, test::pluginSlot("y", false)); },
          "The Master may contain at most eight effects." },
        { "placement provenance", [](Song& s) { s.tracks[0].midiClips[1].originTrackId.clear(); },
          "A MIDI placement has incomplete performance provenance." },
        { "nine bus effects",
          [](Song& s) { s.routingNodes[0].effects.resize(9, test::pluginSlot("z", false)); },
          "A bus or return may contain at most eight plug-in effects." },
        { "no tempo", [](Song& s) { s.tempos.clear(); },
          "Project must contain 1–65536 tempo events and no more than one million chords." },
        { "chord at the end", [](Song& s) { s.chords[1].tick = 32 * bar; }, "Chord is invalid." },
        { "chord pitch", [](Song& s) { s.chords[0].pitches[0] = 128; }, "Chord pitch is invalid." },
        { "marker", [](Song& s) { s.markers[0].tick = 32 * bar; },
          "Timeline markers must lie before the song's end." },
        { "step row on a drum part", [](Song& s) { trackNamed(s, "kick").stepRows[36].muted = true; },
          "Step row settings belong to the MIDI instrument, not an audio track or shared drum part." },
    };
    // Each case runs on its own fresh song, and the case name is printed on a mismatch.
    for (const auto& c : cases)
        EXPECT_EQ(failureAfter(c.change), c.failure) << c.what;
}

TEST(ProjectSongValidation, DelegatedRulesRunAndTheirRefusalsPassThrough)
{
    {
        // Each refusal applies only within its braces, so the next block and the checks after them
        // run with the real rules again.
        tests::SongRuleRefusal refusal(tests::RefusedSongRule::audioClips, "Audio clip rule.");
        EXPECT_EQ(failureAfter([](Song&) {}), "Audio clip rule.");
    }
    {
        tests::SongRuleRefusal refusal(tests::RefusedSongRule::songSamplers, "Sampler rule.");
        EXPECT_EQ(failureAfter([](Song&) {}), "Sampler rule.");
    }
    {
        tests::SongRuleRefusal refusal(tests::RefusedSongRule::tempoFollowTiming, "Timing rule.");
        EXPECT_EQ(failureAfter([](Song&) {}), "Timing rule.");
    }
    // 17 ratchets is one past the maximum of 16.
    EXPECT_EQ(failureAfter([](Song& s) { s.patterns[0].notes[0].ratchets = 17; }),
              "Pattern probability must be0–1 and ratchets1–16.");
    EXPECT_EQ(failureAfter([](Song& s) { s.automationLanes[0].points[0].value = 3.0; }),
              "Automation value is outside its target range.");
    EXPECT_EQ(failureAfter([](Song& s) { s.frozenTracks[0].releaseTailFrames = 99; }),
              "Frozen clip source alignment or release-tail metadata is invalid. Unfreeze before changing "
              "its audio "
              "clip.");
}

TEST(ProjectSongValidation, SectionsAndTheTimelineEdges)
{
    // `count` one-tick sections at ticks 0, 1, 2 and so on, so only the count matters.
    const auto withSections = [](std::size_t count)
    {
        return [count](Song& s)
        {
            s.sections.clear();
            for (std::size_t index = 0; index < count; ++index)
            {
                Section section;
                section.id = "s" + std::to_string(index);
                section.startTick = static_cast<std::int64_t>(index);
                section.lengthTicks = 1;
                s.sections.push_back(section);
            }
        };
    };
    EXPECT_EQ(failureAfter(withSections(4096)), "");
    EXPECT_EQ(failureAfter(withSections(4097)), "Project must contain 1–4096 sections.");
    EXPECT_EQ(failureAfter(withSections(0)), "") << "an arrangement length stands in for sections";
    // The minimal song with no sections is refused, unlike the rich song above.
    EXPECT_EQ(failureOf(
                  []
                  {
                      auto song = test::minimalProjectSong();
                      song.sections.clear();
                      validateProjectSong(song);
                  }),
              "Project must contain 1–4096 sections.");

    const auto unanchored = [](std::int32_t start, std::int32_t bars)
    {
        // At 1000 BPM a four-beat bar takes 0.24 s, so the explicit end at 30,000 bars is exactly
        // 7,200 s, and the two-hour limit is not what refuses.
        return [start, bars](Song& s)
        {
            s.sections.resize(1);
            s.sections[0].startBar = start;
            s.sections[0].bars = bars;
            s.arrangementBars = 0;
            s.explicitEndTick = 30'000 * bar;
            s.tempos.resize(1);
            s.tempos[0].bpm = 1000.0;
            s.settings.tempo = 1000.0;
        };
    };
    // 29,990 + 10 ends at bar 30,000, on the end itself; 11 bars end at 30,001, past it.
    EXPECT_EQ(failureAfter(unanchored(29'990, 10)), "");
    EXPECT_EQ(failureAfter(unanchored(29'990, 11)), "Section has an invalid start or length.");
    // 100,000,000 + 15,200,000 = 115,200,000 ticks, which is 30,000 bars of 3,840 and exactly two
    // hours at 1000 BPM; one tick more is refused.
    const auto anchoredAtTheEnd = [](std::int64_t length)
    {
        return failureOf(
            [length]
            {
                auto song = test::minimalProjectSong();
                song.sections[0].startTick = 100'000'000;
                song.sections[0].lengthTicks = length;
                song.tempos[0].bpm = 1000.0;
                song.settings.tempo = 1000.0;
                validateProjectSong(song);
            });
    };
    EXPECT_EQ(anchoredAtTheEnd(15'200'000), "") << "an anchored section is bounded by ticks only";
    EXPECT_EQ(anchoredAtTheEnd(15'200'001), "Sections must be ordered and inside the timeline.");

    EXPECT_EQ(
        failureAfter([](Song& s) { s.tracks[0].notes[0].length = 32 * bar - s.tracks[0].notes[0].start; }),
        "")
        << "a note ending at the end";
    // Controllers, meters and tempo events may sit exactly on the 32-bar end; a tempo event one
    // tick later is refused.
    EXPECT_EQ(failureAfter([](Song& s) { s.tracks[0].controllers[0].tick = 32 * bar; }), "");
    EXPECT_EQ(failureAfter([](Song& s) { s.meters[1].tick = 32 * bar; }), "");
    EXPECT_EQ(failureAfter([](Song& s) { s.tempos[2].tick = 32 * bar; }), "");
    EXPECT_EQ(failureAfter([](Song& s) { s.tempos[2].tick = 32 * bar + 1; }),
              "Tempo map must be ordered, unique, and between 4 and 1000 BPM.");
    // At 4 BPM a beat lasts 15 s, so 120 four-beat bars make exactly 7,200 s; 121 bars pass two
    // hours.
    const auto slowSong = [](std::int32_t bars)
    {
        return failureOf(
            [bars]
            {
                auto song = test::minimalProjectSong();
                song.arrangementBars = bars;
                song.tempos[0].bpm = 4.0;
                song.settings.tempo = 4.0;
                validateProjectSong(song);
            });
    };
    EXPECT_EQ(slowSong(120), "") << "480 beats of 15 seconds";
    EXPECT_EQ(slowSong(121), "The project exceeds the two-hour session limit.");
}

TEST(ProjectSongValidation, PlugInSlotsHaveOneIdSetPerOwnerAndLighterChecksForExports)
{
    EXPECT_EQ(failureAfter([](Song& s) { trackNamed(s, "kit").instrument->id = s.tracks[0].instrument->id; }),
              "")
        << "two tracks may share a slot id";
    // The master's effects are a separate owner, so they may reuse a track's effect id.
    EXPECT_EQ(failureAfter([](Song& s) { s.masterEffects[0].id = s.tracks[0].effects[0].id; }), "");
    // Copies of one slot "b" repeat an id within the bus, and the refusal uses the same track
    // wording.
    EXPECT_EQ(
        failureAfter([](Song& s) { s.routingNodes[0].effects.resize(8, test::pluginSlot("b", false)); }),
        "Plug-in IDs must be unique and nonempty within a track.");
    std::vector<PluginState> eight;
    for (int index = 0; index < 8; ++index)
        eight.push_back(test::pluginSlot("fx-" + std::to_string(index), false));
    // Eight distinct ids are reused by the track, the master and the bus: eight is the maximum per
    // owner, and ids are checked per owner only.
    EXPECT_EQ(failureAfter(
                  [&](Song& s)
                  {
                      s.tracks[0].effects = eight;
                      s.masterEffects = eight;
                      s.routingNodes[0].effects = eight;
                  }),
              "");

    const auto noDescription = [](Song& s) { s.tracks[0].effects[0].description.clear(); };
    // A missing description passes for a MIDI export and for a partial check, and is refused only
    // by the full save check.
    EXPECT_EQ(failureAfter(noDescription, true, true), "");
    EXPECT_EQ(failureAfter(noDescription, false, false), "");
    EXPECT_EQ(failureAfter(noDescription, false, true), "Plug-in description XML must be present.");
}

// The rich song without its split kit: the kit check copies the whole song, which the large
// songs below would make slow.
Song richSongWithoutKit()
{
    auto song = test::richProjectSong();
    // Drops the split kit's "kit", "kick" and "snare" tracks.
    std::erase_if(song.tracks,
                  [](const Track& t) { return t.id == "kit" || t.id == "kick" || t.id == "snare"; });
    return song;
}

std::string validationFailure(const Song& song, bool forMidiExport = false)
{
    return test::failureOf([&] { validateProjectSong(song, forMidiExport, true); });
}

TEST(ProjectSongValidation, PlugInDataAndEmbeddedMediaShareOneBudget)
{
    // Slots of 16 MiB of state each: six of them pass 128 MiB of plug-in data.
    auto song = richSongWithoutKit();
    auto& effects = song.tracks[0].effects;
    effects.clear();
    for (int index = 0; index < 5; ++index)
    {
        effects.push_back(test::pluginSlot("fx-" + std::to_string(index), false));
        effects.back().state.assign(22'369'620, 'A'); // 16,777,215 bytes
    }
    EXPECT_EQ(validationFailure(song), "");
    // A sixth copy of the 22,369,620-character state, with a fresh id so that only the budget is
    // refused.
    effects.push_back(effects.back());
    effects.back().id = "fx-5";
    EXPECT_EQ(validationFailure(song), "Combined plug-in data exceeds the 128 MiB project safety limit.");
    EXPECT_EQ(validationFailure(song, true), "") << "an export does not count plug-in data";
    // Back to five slots, which pass, for the media part below.
    effects.pop_back();

    // Without an arrangement length the audio counts too, each asset once at its Base64 length:
    // about 112 MB of plug-in data and 16 MB for each asset of 12 MB.
    song.arrangementBars = 0;
    // Without an arrangement length, the explicit end keeps the song at 32 bars.
    song.explicitEndTick = 32 * bar;
    auto& clips = trackNamed(song, "audio").audioClips;
    clips[0].asset = tests::describedAsset("big", 12'000'000);
    // The same asset on two clips counts once: about 111.8 M characters of state plus 16,000,000
    // of Base64 stays under 134,217,728.
    clips[1].asset = clips[0].asset;
    EXPECT_EQ(validationFailure(song), "");
    // A second, distinct 12,000,000-byte asset adds another 16,000,000 characters and passes the
    // limit.
    clips[1].asset = tests::describedAsset("big-2", 12'000'000);
    EXPECT_EQ(validationFailure(song),
              "Embedded audio and plug-in state exceed the 128 MiB project limit. Use shorter "
              "source recordings or remove unused clips or plug-ins.");
    song.arrangementBars = 32;
    EXPECT_EQ(validationFailure(song), "")
        << "a song with an arrangement length keeps its media in the package";
}

// The rich song's first audio clip `count` times, with `anchors` tempo anchors and `markers`
// markers in each of its two warp lists.
void repeatTempoFollowClip(Song& song, int count, std::size_t anchors, std::size_t markers)
{
    // Source history is cleared so that only the copies' own maps count, and both the warp and
    // rendered marker lists get `markers` entries. Ids clip-0, clip-1 and so on keep the copies
    // distinct.
    auto& audio = trackNamed(song, "audio");
    auto clip = audio.audioClips[0];
    clip.sourceHistory.clear();
    clip.tempoFollow->tempoAnchors.assign(anchors, TempoAnchor {});
    clip.tempoFollow->warpMarkers.assign(markers, AudioWarpMarker {});
    clip.tempoFollow->renderedWarpMarkers.assign(markers, AudioWarpMarker {});
    audio.audioClips.clear();
    for (int index = 0; index < count; ++index)
    {
        clip.id = "clip-" + std::to_string(index);
        audio.audioClips.push_back(clip);
    }
}

TEST(ProjectSongValidation, TempoFollowMetadataHasPerClipAndSongLimits)
{
    auto song = richSongWithoutKit();
    // A single clip with 262,146 anchors and 131,072 markers in each list is at its limits, and
    // one more of either is refused with its own message.
    repeatTempoFollowClip(song, 1, 262'146, 131'072);
    auto& block = *trackNamed(song, "audio").audioClips[0].tempoFollow;
    EXPECT_EQ(validationFailure(song), "");
    block.tempoAnchors.emplace_back();
    EXPECT_EQ(validationFailure(song), "Tempo-follow maps exceed the project metadata limit.");
    block.tempoAnchors.pop_back();
    block.renderedWarpMarkers.emplace_back();
    EXPECT_EQ(validationFailure(song), "Audio warp maps exceed the metadata limit.");

    // 16 x 262,144 anchors and 8 x 2 x 131,072 markers are the song's inclusive totals.
    repeatTempoFollowClip(song, 16, 262'144, 0);
    EXPECT_EQ(validationFailure(song), "");
    trackNamed(song, "audio").audioClips[15].tempoFollow->tempoAnchors.emplace_back();
    EXPECT_EQ(validationFailure(song), "Tempo-follow maps exceed the project metadata limit.");

    // 8 clips × 2 lists × 131,072 = 2,097,152 markers in the song pass.
    repeatTempoFollowClip(song, 8, 0, 131'072);
    EXPECT_EQ(validationFailure(song), "");
    // One marker is removed from the last clip, and its history snapshot below adds two, so the
    // total ends one over.
    trackNamed(song, "audio").audioClips[7].tempoFollow->warpMarkers.pop_back();
    trackNamed(song, "audio").audioClips[7].sourceHistory.resize(1);
    auto& snapshot = trackNamed(song, "audio").audioClips[7].sourceHistory[0].sourceClips.emplace_back();
    // The snapshot gets a tempo-follow block with an original source, as the rule on missing
    // original media requires, so the warp total is what refuses.
    snapshot.tempoFollow.emplace().originalSource = trackNamed(song, "audio").audioClips[0].asset;
    snapshot.tempoFollow->warpMarkers.resize(2);
    EXPECT_EQ(validationFailure(song), "Audio warp maps exceed the metadata limit.")
        << "history snapshots count too";
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
