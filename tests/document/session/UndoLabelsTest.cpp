/*
 * Tests undoLabelFor by applying one change to a copy of a base song and comparing the label it
 * names. When a change touches several kinds of content, the cases show which label wins: a track
 * count outranks tempo, volume outranks the title, the title outranks a colour change. Changes no
 * specific test names fall back to "Edit project". A second test checks that a reorder found first
 * ends the track pass with "Edit tracks".
 */
#include "document/session/UndoLabels.h"

#include "document/support/SessionTestSongs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <utility>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using test::songWithTracks;

// Only the id is set; every other field keeps its default.
Track trackWithId(const char* id)
{
    Track track;
    track.id = id;
    return track;
}

// Track 0 is left plain for the per-track cases, track 1 holds the one note the delete and move
// cases remove, and track 2 is kind 1 with the clip "clip-1" that the audio clip cases edit.
Song baseSong()
{
    Song song = songWithTracks(3);
    song.tracks[1].notes.push_back(Note {});
    song.tracks[2].trackKind = 1;
    song.tracks[2].audioClips.push_back(AudioClip {});
    song.tracks[2].audioClips.back().id = "clip-1";
    return song;
}

struct LabelCase
{
    // Printed on failure to name the case.
    const char* what;
    std::function<void(Song&)> change;
    const char* expected;
};

TEST(UndoLabels, FirstMatchingTestNamesTheChange)
{
    // Clearing the three tracks counts as plural "Delete tracks" while popping one gives "Delete
    // track"; program and role changes share "Change instrument", and a NaN gain still differs and
    // gives "Change volume".
    const LabelCase cases[] = {
        { "one track added", [](Song& s) { s.tracks.push_back(trackWithId("t9")); }, "Add track" },
        { "two tracks added",
          [](Song& s)
          {
              s.tracks.push_back(trackWithId("t8"));
              s.tracks.push_back(trackWithId("t9"));
          },
          "Add tracks" },
        { "three tracks deleted", [](Song& s) { s.tracks.clear(); }, "Delete tracks" },
        { "one track deleted", [](Song& s) { s.tracks.pop_back(); }, "Delete track" },
        { "track added and tempo changed",
          [](Song& s)
          {
              // Adding a track outranks the tempo change made with it.
              s.tracks.push_back(trackWithId("t9"));
              s.settings.tempo = 90.0;
          },
          "Add track" },
        { "freeze link", [](Song& s) { s.frozenTracks.push_back({}); }, "Change track freeze" },
        { "project tempo", [](Song& s) { s.settings.tempo = 90.0; }, "Change tempo" },
        { "project tempo in fixed mode",
          [](Song& s)
          {
              // The tempo label does not depend on the tempo mode.
              s.tempoMode = TempoMode::fixed;
              s.settings.tempo = 90.0;
          },
          "Change tempo" },
        { "tempo point", [](Song& s) { s.tempos.push_back({}); }, "Change tempo" },
        { "meter", [](Song& s) { s.meters.push_back({}); }, "Change time signature" },
        { "automation", [](Song& s) { s.automationLanes.push_back({}); }, "Edit automation" },
        { "swap two tracks", [](Song& s) { std::swap(s.tracks[0], s.tracks[1]); }, "Reorder tracks" },
        { "swap and change a gain",
          [](Song& s)
          {
              // A reorder combined with a changed track is no longer a pure reorder, so it gets
              // "Edit tracks".
              std::swap(s.tracks[0], s.tracks[1]);
              s.tracks[0].gain = 0.1f;
          },
          "Edit tracks" },
        { "instrument", [](Song& s) { s.tracks[0].instrument = PluginState {}; }, "Change instrument" },
        { "program", [](Song& s) { s.tracks[0].program = 3; }, "Change instrument" },
        { "role", [](Song& s) { s.tracks[0].role = 1; }, "Change instrument" },
        { "sampler", [](Song& s) { s.tracks[0].sampler = SamplerState {}; }, "Edit sampler" },
        { "track effect", [](Song& s) { s.tracks[0].effects.push_back({}); }, "Edit plug-ins" },
        { "master effect", [](Song& s) { s.masterEffects.push_back({}); }, "Edit plug-ins" },
        { "bus", [](Song& s) { s.routingNodes.push_back({}); }, "Edit routing" },
        { "send", [](Song& s) { s.tracks[0].sends.push_back({}); }, "Edit routing" },
        { "pad note", [](Song& s) { s.tracks[0].padNote = 36; }, "Edit routing" },
        { "one clip replaced by two",
          [](Song& s)
          {
              // Both clips get new ids and the count goes from one to two, which is labelled as an
              // addition.
              auto& clips = s.tracks[2].audioClips;
              clips[0].id = "left";
              clips.push_back(clips[0]);
              clips[1].id = "right";
          },
          "Add audio clips" },
        { "clip deleted", [](Song& s) { s.tracks[2].audioClips.clear(); }, "Delete audio clips" },
        { "clip trimmed", [](Song& s) { s.tracks[2].audioClips[0].frameCount = 10; }, "Edit audio clips" },
        { "MIDI clip", [](Song& s) { s.tracks[0].midiClips.push_back({}); }, "Edit MIDI clips" },
        { "kit sources", [](Song& s) { s.tracks[0].sharedKitSources.push_back({}); }, "Edit MIDI clips" },
        { "note added", [](Song& s) { s.tracks[0].notes.push_back({}); }, "Add notes" },
        { "note deleted", [](Song& s) { s.tracks[1].notes.clear(); }, "Delete notes" },
        { "note moved between tracks",
          [](Song& s)
          {
              // The total number of notes stays at one, so neither "Add" nor "Delete" applies and
              // the move is "Edit notes".
              s.tracks[0].notes = s.tracks[1].notes;
              s.tracks[1].notes.clear();
          },
          "Edit notes" },
        { "controller", [](Song& s) { s.tracks[0].controllers.push_back({}); }, "Edit MIDI expression" },
        { "pattern", [](Song& s) { s.patterns.push_back({}); }, "Edit patterns" },
        { "master gain", [](Song& s) { s.masterGain = 0.5f; }, "Change volume" },
        { "track gain NaN", [](Song& s) { s.tracks[0].gain = std::nanf(""); }, "Change volume" },
        { "master pan", [](Song& s) { s.masterPan = 0.5f; }, "Change pan" },
        { "track mute", [](Song& s) { s.tracks[0].mute = true; }, "Change mute" },
        { "master mute", [](Song& s) { s.masterMute = true; }, "Change mute" },
        { "solo", [](Song& s) { s.tracks[0].solo = true; }, "Change solo" },
        { "lock", [](Song& s) { s.tracks[0].locked = true; }, "Change track lock" },
        { "track name", [](Song& s) { s.tracks[0].name = "Bass"; }, "Rename track" },
        { "section", [](Song& s) { s.sections.push_back({}); }, "Edit arrangement" },
        { "end tick", [](Song& s) { s.explicitEndTick = 3840; }, "Edit arrangement" },
        { "marker", [](Song& s) { s.markers.push_back({}); }, "Edit markers" },
        { "loop range",
          [](Song& s) {
              s.loopRange = TimelineLoopRange { 0, 960 };
          },
          "Change loop range" },
        { "scale", [](Song& s) { s.settings.scaleId = 4; }, "Change key or scale" },
        { "chord", [](Song& s) { s.chords.push_back({}); }, "Edit harmony" },
        { "harmony lock", [](Song& s) { s.harmonyLocked = true; }, "Edit harmony" },
        { "swing", [](Song& s) { s.settings.swing = 0.2f; }, "Change project settings" },
        { "track colour only", [](Song& s) { s.tracks[0].color = 0xFF0000; }, "Edit project" },
        { "step rows only", [](Song& s) { s.tracks[0].stepRows[36].name = "Kick"; }, "Edit project" },
        { "title and colour",
          [](Song& s)
          {
              // The title outranks a colour change, which alone falls back to "Edit project".
              s.title = "New";
              s.tracks[0].color = 1;
          },
          "Rename project" },
        { "title and gain",
          [](Song& s)
          {
              // Volume outranks the title.
              s.title = "New";
              s.masterGain = 0.2f;
          },
          "Change volume" },
    };
    const Song before = baseSong();
    for (const auto& c : cases)
    {
        // Each case starts from a fresh copy of the same base, so one case's change never leaks
        // into the next.
        Song after = before;
        c.change(after);
        EXPECT_EQ(undoLabelFor(before, after), c.expected) << c.what;
    }
}

// Of four tracks, the first two trade places and the last gets a new name.
TEST(UndoLabels, ReorderEndsTheTrackPassBeforeLaterTracksAreLookedAt)
{
    // The first differing position decides between reorder and edit; a change further down
    // that the reorder test sees as a changed track makes it "Edit tracks", not a later label.
    Song before = songWithTracks(4);
    Song after = before;
    std::swap(after.tracks[0], after.tracks[1]);
    after.tracks[3].name = "Changed";
    EXPECT_EQ(undoLabelFor(before, after), "Edit tracks");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
