/*
 * Tests the shared drum kit rules: which tracks count as drum-kit instruments, how a retained
 * source placement is measured in bars, and the refusal message validateSharedKits gives for each
 * broken rule. Most cases start from a fresh test::splitKitSong, which has a kit owner "kit" and
 * drum parts "kick" and "snare", change one thing, and compare the text from refusalOf. An empty
 * expected message means the song was accepted. Tracks are found by id through trackNamed, so a
 * case names the track it breaks rather than its position.
 */
#include "document/patterns/SharedKitValidation.h"

#include "document/support/InstrumentServicesDouble.h"
#include "document/support/PatternTestSongs.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using test::makeClip;
using test::patternNote;
using test::refusalOf;

// Searches the tracks in order for the first with this id. A wrong id throws logic_error, so the
// test fails instead of changing some other track.
Track& trackNamed(Song& song, const std::string& id)
{
    for (auto& track : song.tracks)
        if (track.id == id)
            return track;
    throw std::logic_error("no track " + id);
}

// The steps build on one another: each line changes the same track and checks how that change
// alone moves the answer.
TEST(SharedKitValidation, RecognisesDrumKitInstruments)
{
    auto track = test::midiTrack("t");
    EXPECT_FALSE(isDrumKitInstrument(track)) << "no instrument";

    track.instrument = test::drumSynth();
    EXPECT_TRUE(isDrumKitInstrument(track));
    // A bypassed drum synth no longer counts as a kit instrument.
    track.instrument->bypassed = true;
    EXPECT_FALSE(isDrumKitInstrument(track));

    track.instrument = test::drumSynth();
    track.instrument->identifier = "quillvane.instrument.polysynth";
    EXPECT_FALSE(isDrumKitInstrument(track)) << "a Poly Synth is no drum kit";
    track.instrument->identifier = tests::drumModeIdentifier;
    EXPECT_TRUE(isDrumKitInstrument(track)) << "the multi-mode synth in Drum mode";
    // A drum-mode identifier in another plugin format is not recognised, because only built-in
    // instruments are looked up.
    track.instrument->format = "VST3";
    EXPECT_FALSE(isDrumKitInstrument(track)) << "only built-in instruments are asked";

    // A default SamplerState is not a drum kit, and it does not count even alongside the VST3
    // instrument set above.
    track.sampler = SamplerState {};
    EXPECT_FALSE(isDrumKitInstrument(track)) << "a melodic sampler";
    // Sampler type 1 is the drum rack. It makes the track a kit even though the instrument is now
    // also bypassed.
    track.sampler->type = 1;
    track.instrument->bypassed = true;
    EXPECT_TRUE(isDrumKitInstrument(track)) << "a Drum Rack whatever the instrument";
}

// The bar count is the clip's end tick (start plus length) divided by 3840 and rounded up. For
// example, 115,200,000 / 3840 is exactly 30,000 bars, and start 3840 with length 1 ends at tick
// 3841, which gives 2 bars. Each refused clip has a negative start, a zero length, or an end that
// passes tick 115,200,000, even if only by one tick.
TEST(SharedKitValidation, RetainedPlacementBarsRoundUpWithinTheSongLimit)
{
    EXPECT_EQ(retainedPlacementBars(makeClip("c", "p", 0, 115'200'000)), 30'000);
    EXPECT_EQ(retainedPlacementBars(makeClip("c", "p", 115'199'999, 1)), 30'000);
    EXPECT_EQ(retainedPlacementBars(makeClip("c", "p", 3840, 1)), 2);
    EXPECT_EQ(retainedPlacementBars(makeClip("c", "p", 0, 3840)), 1);
    for (const auto& clip : { makeClip("c", "p", 1, 115'200'000), makeClip("c", "p", 0, 0),
                              makeClip("c", "p", -1, 10), makeClip("c", "p", 0, 115'200'001) })
        EXPECT_EQ(refusalOf([&] { (void)retainedPlacementBars(clip); }),
                  "Retained drum source placement has invalid bounds.")
            << clip.start << " " << clip.length;
}

// A table-driven test. Each row names one broken rule, the change that breaks it, and the exact
// message expected.
TEST(SharedKitValidation, EachRuleHasItsMessage)
{
    struct Case
    {
        const char* what;
        std::function<void(Song&)> change;
        std::string message;
    };
    const std::string noOwner = "A shared kit needs one supported drum instrument owner.";
    const std::string secondInstrument =
        "A shared drum part cannot own a second instrument. Load instruments on the kit owner.";
    const std::string pads = "Shared drum pads must be unique and valid.";
    // The first row leaves the song unchanged and expects no refusal. This shows the starting song
    // is itself valid, so every other refusal comes from its row's change.
    const std::vector<Case> cases = {
        { "valid", [](Song&) {}, "" },
        { "independent track with a pad binding",
          [](Song& s)
          {
              s.tracks.push_back(test::midiTrack("x"));
              // A plain track that is no part of any kit still carries a pad note.
              s.tracks.back().padNote = 40;
          },
          "An independent track cannot retain a shared pad binding." },
        { "kit owner that is itself a part", [](Song& s) { trackNamed(s, "kit").sharedKitOwnerID = "kit"; },
          noOwner },
        { "kit owner on an audio track", [](Song& s) { trackNamed(s, "kit").trackKind = 1; }, noOwner },
        { "kit owner without a drum instrument", [](Song& s) { trackNamed(s, "kit").instrument.reset(); },
          noOwner },
        { "kit owner with a note left on it",
          [](Song& s) { trackNamed(s, "kit").notes.push_back(patternNote(0, 10, 36)); },
          "Edit or record MIDI on the named drum part tracks. A shared kit retains its original MIDI in the "
          "inactive source backup." },
        { "kit owner with a phrase", [](Song& s) { trackNamed(s, "kit").phrases.push_back(Phrase {}); },
          "Edit or record MIDI on the named drum part tracks. A shared kit retains its original MIDI in the "
          "inactive source backup." },
        { "missing source pattern",
          [](Song& s) { trackNamed(s, "kit").sharedKitSources[0].patternId = "gone"; },
          "A shared kit source pattern is missing." },
        { "source backup on an independent track",
          [](Song& s)
          {
              s.tracks.push_back(test::midiTrack("x"));
              s.tracks.back().sharedKitSources.push_back(makeClip("y", "drums", 0, 10));
          },
          "Only a shared kit can retain source backups." },
        { "part of a missing kit", [](Song& s) { trackNamed(s, "kick").sharedKitOwnerID = "gone"; },
          "A drum part references a missing shared kit." },
        { "part of a track that is no kit",
          [](Song& s)
          {
              s.tracks.push_back(test::midiTrack("plain"));
              trackNamed(s, "kick").sharedKitOwnerID = "plain";
          },
          "A drum part references a missing shared kit." },
        { "part with an instrument", [](Song& s) { trackNamed(s, "kick").instrument = test::drumSynth(); },
          secondInstrument },
        { "part with a sampler", [](Song& s) { trackNamed(s, "kick").sampler = SamplerState {}; },
          secondInstrument },
        { "part with pad note 128", [](Song& s) { trackNamed(s, "kick").padNote = 128; }, pads },
        { "two parts on one pad", [](Song& s) { trackNamed(s, "snare").padNote = 36; }, pads },
        { "synth part outside its pads",
          [](Song& s)
          {
              auto& snare = trackNamed(s, "snare");
              // Note 52 lies just past the range 36–51 named in the expected message.
              snare.padNote = 52;
              snare.midiClips.clear();
          },
          "A shared synth part must use one of its 16 drum outputs (MIDI 36\u201351)." },
        { "part note off its pad",
          [](Song& s) { trackNamed(s, "kick").notes.push_back(patternNote(0, 10, 37)); },
          "A drum part accepts only its named pad note. Use the kit owner for another pad." },
        { "controller lane on a part",
          [](Song& s)
          {
              AutomationLane lane;
              lane.targetId = "snare";
              lane.target = AutomationTarget::pitchBend;
              s.automationLanes.push_back(lane);
          },
          "MIDI controller automation is shared by the kit. Put this lane on the kit owner; pad volume and "
          "pan "
          "stay independent." },
        { "volume lane on a part",
          [](Song& s)
          {
              // Only the target track is set and the target type is left at its default. This is
              // accepted, in line with the other row's message that pad volume and pan stay
              // independent.
              AutomationLane lane;
              lane.targetId = "snare";
              s.automationLanes.push_back(lane);
          },
          "" },
        { "restored kit no longer fits the song",
          [](Song& s) { trackNamed(s, "kit").sharedKitSources[0].transpose = 100; },
          "Clip transposition would move source notes outside MIDI pitches 0\u2013127." },
        { "retained placement beyond the song limit",
          [](Song& s) { trackNamed(s, "kit").sharedKitSources[0].start = 115'200'000; },
          "Retained drum source placement has invalid bounds." },
    };
    for (const auto& c : cases)
    {
        // Each row gets a fresh song, so the changes never add up across rows.
        auto song = test::splitKitSong();
        c.change(song);
        EXPECT_EQ(refusalOf([&] { validateSharedKits(song); }), c.message) << c.what;
    }
}

TEST(SharedKitValidation, DrumRackPartsNeedTheirPadTrigger)
{
    // The kit owner swaps its drum synth for a sampler rack, and the test first shows the split is
    // accepted with it.
    auto song = test::splitKitSong();
    auto& kit = trackNamed(song, "kit");
    kit.instrument.reset();
    kit.sampler = tests::starterDrumKitDouble();
    EXPECT_EQ(refusalOf([&] { validateSharedKits(song); }), "");

    // Removing that pad leaves the snare part with no trigger on the rack.
    kit.sampler->pads.erase(kit.sampler->pads.begin() + 2); // the pad on note 38
    EXPECT_EQ(refusalOf([&] { validateSharedKits(song); }),
              "A shared sampler part is missing its pad trigger. Restore the mapped pad or restore the "
              "original kit "
              "before remapping triggers.");
}

TEST(SharedKitValidation, RestoredPlacementsExtendTheScratchSong)
{
    // A kit placement that lies past the current end of the song still restores: the scratch
    // copy is lengthened to hold it, whether the length comes from bars or from an explicit end.
    auto song = test::splitKitSong();
    // Start at bar 20, past where the test song ends.
    trackNamed(song, "kit").sharedKitSources[0].start = 20 * 3840;
    EXPECT_EQ(refusalOf([&] { validateSharedKits(song); }), "");

    // An explicit end at bar 16 still lies before the placement at bar 20, yet the restore is
    // accepted.
    song.explicitEndTick = 16 * 3840;
    EXPECT_EQ(refusalOf([&] { validateSharedKits(song); }), "");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
