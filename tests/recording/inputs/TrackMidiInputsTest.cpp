/*
 * Checks the MIDI input rules and TrackMidiInputs, which stores per-track MIDI input settings and
 * turns them into one request per song track. midiInputEligibility says whether a track may take
 * MIDI input at all, and midiArmRefusal says whether it may be armed; both answer with an empty
 * string when allowed. set checks identity, values, the track and its rules in that order, and
 * stores nothing on refusal. requests works out which tracks listen, on which source, device and
 * channel, from the selected track, the live device and the devices available.
 */
#include "recording/inputs/TrackMidiInputs.h"

#include "document/model/FrozenTrackLink.h"
#include "document/model/Song.h"
#include "document/model/Track.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

constexpr std::uint64_t openDocument = 7;
constexpr const char* noKit = "This drum part does not have an available shared kit instrument.";
constexpr const char* notMidi = "Choose a MIDI instrument track for MIDI input.";

// Defaults to kind 0, a MIDI track; "vocal" passes 1 to make the audio track.
Track midiTrack(const char* id, int kind = 0)
{
    Track track;
    track.id = id;
    track.trackKind = kind;
    return track;
}

// "keys" and "bass" are MIDI tracks, "vocal" an audio track, "kit" a split kit with its drum
// part "kick" on pad 36.
Song inputSong()
{
    Song song;
    Track kit = midiTrack("kit");
    kit.sharedKit = true;
    Track kick = midiTrack("kick");
    kick.sharedKitOwnerID = "kit";
    // Pad 36 on a split kit that exists is the eligible setup; the cases below break the pad, the
    // split and the owner one at a time.
    kick.padNote = 36;
    // Cases index by position: tracks[0] is "keys", tracks[1] "bass", tracks[3] "kit" and
    // tracks[4] "kick".
    song.tracks = { midiTrack("keys"), midiTrack("bass"), midiTrack("vocal", 1), kit, kick };
    return song;
}

// Makes sourceId the source of a freeze rendered to "vocal"; each call adds one link.
void freeze(Song& song, const char* sourceId)
{
    FrozenTrackLink link;
    link.id = "freeze-1";
    link.sourceTrackId = sourceId;
    link.audioTrackId = "vocal";
    song.frozenTracks.push_back(link);
}

TrackMidiInputs boundInputs()
{
    TrackMidiInputs inputs;
    inputs.reset(openDocument);
    return inputs;
}

// Eligibility and arming answer with the first rule that applies.
TEST(TrackMidiInputRules, TheFirstRuleThatAppliesAnswers)
{
    struct Case
    {
        const char* name;
        const char* trackId;
        // Edits a fresh copy of inputSong before the track is looked up.
        std::function<void(Song&)> change;
        std::string eligibility;
        std::string armRefusal;
    };
    const std::string lockedText = "Unlock this MIDI track before arming it for recording.";
    // Locking affects only arming: locked cases keep an empty eligibility, and the split kit
    // itself is eligible but cannot be armed.
    const std::vector<Case> cases = {
        { "a plain MIDI track", "keys", [](Song&) {}, "", "" },
        { "an audio track", "vocal", [](Song&) {}, notMidi, notMidi },
        { "a kit-mix channel", "keys", [](Song& s) { s.tracks[0].kitMixRouted = true; }, notMidi, notMidi },
        { "a track another owns", "keys", [](Song& s) { s.tracks[0].auxiliaryOwner = true; }, notMidi,
          notMidi },
        { "a frozen instrument", "keys", [](Song& s) { freeze(s, "keys"); },
          "Unfreeze this instrument before enabling MIDI input.",
          "Unfreeze this instrument before enabling MIDI input." },
        { "a drum part of a split kit", "kick", [](Song&) {}, "", "" },
        { "a drum part of an unsplit kit", "kick", [](Song& s) { s.tracks[3].sharedKit = false; }, noKit,
          noKit },
        { "a drum part with pad -1", "kick", [](Song& s) { s.tracks[4].padNote = -1; }, noKit, noKit },
        { "a drum part with pad 128", "kick", [](Song& s) { s.tracks[4].padNote = 128; }, noKit, noKit },
        { "a drum part whose kit is gone", "kick", [](Song& s) { s.tracks[4].sharedKitOwnerID = "gone"; },
          noKit, noKit },
        { "a drum part of a frozen kit", "kick", [](Song& s) { freeze(s, "kit"); },
          "Unfreeze the shared kit before enabling MIDI input.",
          "Unfreeze the shared kit before enabling MIDI input." },
        { "a locked track", "keys", [](Song& s) { s.tracks[0].locked = true; }, "", lockedText },
        { "a drum part of a locked kit", "kick", [](Song& s) { s.tracks[3].locked = true; }, "",
          "Unlock the shared kit before recording one of its drum parts." },
        { "the split kit itself", "kit", [](Song&) {}, "",
          "Record on a named drum part, or restore the kit's original MIDI before recording the whole kit." },
    };
    for (const Case& c : cases)
    {
        Song song = inputSong();
        c.change(song);
        // Every case names a track inputSong creates, so findTrack finds it and the dereference
        // holds.
        const Track& track = *song.findTrack(c.trackId);
        EXPECT_EQ(midiInputEligibility(song, track), c.eligibility) << c.name;
        EXPECT_EQ(midiArmRefusal(song, track), c.armRefusal) << c.name;
    }
}

// Storing checks in order, refusals store nothing, and an equal value reports no change.
TEST(TrackMidiInputRules, StoringChecksInOrderAndReportsChange)
{
    struct Case
    {
        const char* name;
        std::uint64_t identity;
        const char* trackId;
        TrackMidiInput input;
        std::string expected;
    };
    Song song = inputSong();
    // Locking "bass" serves both the last refusal case and the monitored, unarmed set after the
    // loop.
    song.tracks[1].locked = true;
    // The cases pin the order. Identity comes first, even against arming and channel 17. Next
    // comes the channel, which beats monitor 9 and source 9, then monitoring, which beats source
    // 9, then the source. Source 1 without a device is refused before the unknown track "gone" is
    // looked up; existence, MIDI kind and arming rules follow. Channels 0 through 16 pass the
    // channel check, while -1 and 17 do not.
    const std::vector<Case> cases = {
        { "another document",
          8,
          "keys",
          { true, 0, 0, "", 17 },
          "The project changed. Reopen its MIDI input controls before applying this change." },
        { "no document",
          0,
          "keys",
          {},
          "The project changed. Reopen its MIDI input controls before applying this change." },
        { "channel 17",
          openDocument,
          "keys",
          { false, 9, 9, "", 17 },
          "Choose All MIDI channels or a channel from 1 through 16." },
        { "channel -1",
          openDocument,
          "keys",
          { false, 0, 0, "", -1 },
          "Choose All MIDI channels or a channel from 1 through 16." },
        { "monitor 3",
          openDocument,
          "keys",
          { false, 3, 9, "", 16 },
          "Choose Auto, On or Off for MIDI monitoring." },
        { "source 3",
          openDocument,
          "keys",
          { false, 2, 3, "", 16 },
          "Choose a supported MIDI input source." },
        { "source 1 without device",
          openDocument,
          "gone",
          { false, 2, 1, "", 16 },
          "Choose a MIDI input device." },
        { "no such track", openDocument, "gone", {}, "This MIDI input track no longer exists." },
        { "an empty id", openDocument, "", {}, "This MIDI input track no longer exists." },
        { "an audio track", openDocument, "vocal", {}, notMidi },
        { "arming a locked track",
          openDocument,
          "bass",
          { true, 0, 0, "", 0 },
          "Unlock this MIDI track before arming it for recording." },
    };
    for (const Case& c : cases)
    {
        TrackMidiInputs inputs = boundInputs();
        // A copy taken before set, so equality afterwards shows the refusal left the object as it
        // was.
        const TrackMidiInputs before = inputs;
        EXPECT_EQ(tests::refusal([&] { (void)inputs.set(song, c.identity, c.trackId, c.input); }), c.expected)
            << c.name;
        EXPECT_EQ(inputs, before) << c.name;
    }

    TrackMidiInputs inputs = boundInputs();
    // Fields run armed, monitoring, source, device, channel.
    const TrackMidiInput chosen { false, 1, 1, "usb:keys", 10 };
    EXPECT_TRUE(inputs.set(song, openDocument, "keys", chosen));
    EXPECT_FALSE(inputs.set(song, openDocument, "keys", chosen)) << "an equal value changes nothing";
    EXPECT_EQ(inputs.inputFor("keys"), chosen);
    EXPECT_FALSE(inputs.set(song, openDocument, "bass", {})) << "the default equals no entry";
    // A locked track can be monitored and disarmed, never armed.
    EXPECT_TRUE(inputs.set(song, openDocument, "bass", { false, 1, 2, "", 0 }));
    // Resetting to another identity binds it and drops every stored setting.
    inputs.reset(9);
    EXPECT_EQ(inputs.documentIdentity(), 9u);
    EXPECT_EQ(inputs.inputFor("keys"), TrackMidiInput {});
}

// Auto follows the armed tracks while any is effectively armed, else the selected track; the
// device comes from the source; a track armed before it was locked counts as unarmed.
TEST(TrackMidiInputRequests, AutoFollowsArmingThenSelection)
{
    Song song = inputSong();
    TrackMidiInputs inputs = boundInputs();
    const std::vector<std::string> available { "usb:keys" };

    // After the identity come the selected track, the live device and the devices now available.
    auto requests = inputs.requests(song, openDocument, "keys", "usb:keys", available);
    // One request per song track, including the audio and kit tracks.
    ASSERT_EQ(requests.size(), 5u);
    EXPECT_TRUE(requests[0].active) << "the selected Auto track listens while nothing is armed";
    // The selected track's source 0 resolves to source 1 while a live device is given, and takes
    // that device.
    EXPECT_EQ(requests[0].device, "usb:keys");
    EXPECT_EQ(requests[0].effectiveSource, 1);
    EXPECT_TRUE(requests[0].deviceAvailable);
    EXPECT_FALSE(requests[1].active);
    EXPECT_EQ(requests[2].eligibility, notMidi);
    EXPECT_FALSE(requests[2].active);

    // Bass is armed on source 1 with a device missing from the available list and channel 3; kick
    // is set to On with source 2.
    ASSERT_TRUE(inputs.set(song, openDocument, "bass", { true, 0, 1, "usb:gone", 3 }));
    ASSERT_TRUE(inputs.set(song, openDocument, "kick", { false, 1, 2, "", 0 }));
    requests = inputs.requests(song, openDocument, "keys", "usb:keys", available);
    EXPECT_FALSE(requests[0].active) << "once another is armed the selected Auto track is quiet";
    EXPECT_TRUE(requests[1].armedEffective);
    EXPECT_TRUE(requests[1].active);
    EXPECT_EQ(requests[1].device, "usb:gone");
    EXPECT_FALSE(requests[1].deviceAvailable) << "a device that went is not a refusal";
    EXPECT_EQ(requests[1].channel, 3);
    EXPECT_TRUE(requests[4].active) << "On always listens";
    EXPECT_EQ(requests[4].effectiveSource, 2) << "keyboard only uses no device";
    EXPECT_TRUE(requests[4].device.empty());

    // Locked after arming: still armed in its setting, treated as unarmed.
    song.tracks[1].locked = true;
    // With bass locked and no live device, nothing is effectively armed, so the selected Auto
    // track listens again and its source 0 resolves to 2.
    requests = inputs.requests(song, openDocument, "keys", "", available);
    // The stored setting still has armed true; only the request treats it as unarmed.
    EXPECT_TRUE(inputs.inputFor("bass").armed);
    EXPECT_FALSE(requests[1].armedEffective);
    EXPECT_FALSE(requests[1].active);
    EXPECT_TRUE(requests[0].active) << "with nothing effectively armed the selected track listens again";
    EXPECT_EQ(requests[0].effectiveSource, 2) << "no live device chosen";

    // Identity 8 against inputs bound to 7 is refused with the same text set uses.
    EXPECT_EQ(tests::refusal([&] { (void)inputs.requests(song, 8, "keys", "", available); }),
              "The project changed. Reopen its MIDI input controls before applying this change.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
