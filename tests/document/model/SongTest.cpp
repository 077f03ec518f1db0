/*
 * Checks the Song document model: its default values, member-wise equality under IEEE float rules,
 * ordered comparison of lists, comparison of audio by object and then by value, and copies that
 * share audio assets but own all other data. makeAsset builds a mono asset of 64 samples all at
 * the given level, so two assets differ only when their levels do. songWithAudioAndNotes gives one
 * MIDI track with a default note and one track holding an audio clip.
 */
#include "document/model/Song.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

std::shared_ptr<const AudioAsset> makeAsset(float level)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "audio-1";
    asset->name = "Vocal";
    asset->channels = 1;
    asset->floatSamples.assign(64, level);
    return asset;
}

Song songWithAudioAndNotes()
{
    Song song;
    Track midi;
    midi.id = "track-1";
    midi.notes.push_back(Note {});
    midi.notes.back().id = "note-1";
    song.tracks.push_back(midi);

    Track audio;
    audio.id = "track-2";
    audio.trackKind = 1;
    AudioClip clip;
    clip.id = "clip-1";
    clip.asset = makeAsset(0.5f);
    audio.audioClips.push_back(clip);
    song.tracks.push_back(audio);
    return song;
}

TEST(Song, DefaultsMatchANewDocument)
{
    const Song song;
    EXPECT_EQ(song.title, "Neon afterglow");
    EXPECT_EQ(song.engine, "1.4.0");
    EXPECT_EQ(song.settings.seed, 20260911u);
    EXPECT_EQ(song.settings.tempo, 120.0);
    EXPECT_EQ(song.settings.key, 9);
    EXPECT_TRUE(song.settings.minor);
    EXPECT_EQ(song.settings.swing, 0.05f);
    EXPECT_EQ(song.settings.style, "Modern synth-pop");
    EXPECT_EQ(song.settings.scaleId, -1);
    EXPECT_EQ(song.tempoMode, TempoMode::tempoMap);
    EXPECT_FALSE(song.loopRange.has_value());
    EXPECT_EQ(song.masterGain, 1.0f);

    const Track track;
    EXPECT_EQ(track.trackKind, 0);
    EXPECT_EQ(track.role, 5);
    EXPECT_EQ(track.program, 80);
    EXPECT_EQ(track.gain, 0.65f);
    EXPECT_EQ(track.padNote, -1);
    EXPECT_FALSE(track.instrument.has_value());
    EXPECT_TRUE(track.stepRows.empty());
    EXPECT_EQ(track, Track {});

    const Note note;
    EXPECT_EQ(note.length, 960);
    EXPECT_EQ(note.velocity, 90);
    EXPECT_EQ(note.probability, 1.0f);
    EXPECT_EQ(note.ratchets, 1);
    EXPECT_EQ(AudioClip {}.gain, 1.0f);
    EXPECT_EQ(MidiClip {}.length, 15'360);
}

TEST(Song, EqualityIsMemberWiseWithIeeeFloats)
{
    EXPECT_EQ(Song {}, Song {});

    Song nanSwing;
    nanSwing.settings.swing = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(nanSwing == nanSwing) << "a NaN makes a song unequal even to itself";
    EXPECT_NE(nanSwing, Song {});

    Song negativeZero;
    negativeZero.masterPan = -0.0f;
    // Under IEEE comparison -0.0 equals 0.0, so this song still equals the default one.
    EXPECT_EQ(negativeZero, Song {});

    Song engineOnly;
    engineOnly.kitMixChannels["track-1"] = "kit-mix-1";
    EXPECT_NE(engineOnly, Song {}) << "engine-only members are compared too";
}

TEST(Song, TempoPointRampFieldsCountOnlyWhenBothCarryARamp)
{
    Song a;
    a.tempos.push_back(TempoPoint {});
    Song b = a;
    b.tempos[0].rampStartTick = 100;
    b.tempos[0].rampEndBpm = 90.0;
    // With hasRamp false on both sides, the differing ramp start and end BPM are ignored.
    EXPECT_EQ(a, b);

    b.tempos[0].hasRamp = true;
    // Once hasRamp is set on one side only, the flag itself differs and the songs are unequal.
    EXPECT_NE(a, b);

    a.tempos[0].hasRamp = true;
    a.tempos[0].rampStartTick = 100;
    a.tempos[0].rampEndBpm = 90.0;
    // With both ramps on, the ramp fields count: equal values give equal songs, and a different
    // rampEndTick alone makes them unequal.
    EXPECT_EQ(a, b);
    a.tempos[0].rampEndTick = 5;
    EXPECT_NE(a, b);
}

TEST(Song, ListsCompareInOrder)
{
    Song base;
    Section verse;
    verse.id = "verse";
    Section chorus;
    chorus.id = "chorus";
    base.sections = { verse, chorus };
    Song swapped = base;
    std::swap(swapped.sections[0], swapped.sections[1]);
    // The same sections in swapped order compare unequal, because lists are compared element by
    // element and not as sets.
    EXPECT_NE(base, swapped);

    Track track;
    MidiClip first;
    first.id = "clip-a";
    MidiClip second;
    second.id = "clip-b";
    track.midiClips = { first, second };
    Track reordered = track;
    std::swap(reordered.midiClips[0], reordered.midiClips[1]);
    EXPECT_NE(track, reordered);

    AutomationLane lane;
    lane.points = { AutomationPoint { 0, 0.5, AutomationCurve::linear, "point-1" },
                    AutomationPoint { 960, 1.0, AutomationCurve::hold, "point-2" } };
    AutomationLane reversed = lane;
    std::swap(reversed.points[0], reversed.points[1]);
    EXPECT_NE(lane, reversed);
}

TEST(Song, EveryRecordMemberTakesPartInEquality)
{
    RoutingNode node;
    RoutingNode soloed = node;
    soloed.kitMixSolo = true;
    EXPECT_NE(node, soloed);

    AudioClip clip;
    AudioClip stamped = clip;
    stamped.releaseTailFrames = 1; // not saved, still compared
    EXPECT_NE(clip, stamped);

    Track track;
    Track owned = track;
    owned.auxiliaryOwner = true;
    EXPECT_NE(track, owned);

    Track rows = track;
    rows.stepRows[36].name = "Kick";
    EXPECT_NE(track, rows);

    FrozenTrackLink link;
    FrozenTrackLink moved = link;
    moved.frozenSendTargets.push_back({ "track-2", "send-1", "track-1" });
    EXPECT_NE(link, moved);
}

TEST(Song, AudioClipsCompareAssetsByObjectThenValue)
{
    AudioClip a;
    a.asset = makeAsset(0.5f);
    AudioClip twin = a;
    twin.asset = makeAsset(0.5f); // distinct object, identical content
    // Distinct asset objects with identical samples compare equal, so equality looks at the
    // content when the pointers differ.
    EXPECT_EQ(a, twin);

    AudioClip other = a;
    other.asset = makeAsset(0.25f);
    EXPECT_NE(a, other);

    AudioClip none;
    // A clip with an asset differs from one without, while two clips without one are equal.
    EXPECT_NE(a, none);
    EXPECT_EQ(none, AudioClip {});

    // The same rule reaches the tempo-follow original and history snapshots.
    AudioClip follow = a;
    follow.tempoFollow.emplace().originalSource = makeAsset(0.5f);
    AudioClip followTwin = a;
    followTwin.tempoFollow.emplace().originalSource = makeAsset(0.5f);
    EXPECT_EQ(follow, followTwin);
    followTwin.tempoFollow->originalSource = makeAsset(0.75f);
    EXPECT_NE(follow, followTwin);

    AudioSourceHistoryEntry step;
    step.processing = "normalize";
    step.sourceClips.emplace_back().asset = makeAsset(0.5f);
    AudioClip history = a;
    history.sourceHistory.push_back(step);
    AudioClip historyTwin = a;
    // The same step is reused, and swapping in a fresh asset before the second push gives the two
    // histories distinct asset objects with equal content.
    step.sourceClips.back().asset = makeAsset(0.5f);
    historyTwin.sourceHistory.push_back(step);
    EXPECT_EQ(history, historyTwin);
}

TEST(Song, SamplerZonesShareAndCompareTheirSamples)
{
    SamplerState kit;
    kit.type = 1;
    SamplerPad pad;
    pad.zone.source = makeAsset(0.5f);
    kit.pads.push_back(pad);

    SamplerState copy = kit;
    // Copying the sampler state copies the pointer, so both pads refer to one asset object.
    EXPECT_EQ(copy.pads[0].zone.source.get(), kit.pads[0].zone.source.get());
    EXPECT_EQ(copy, kit);

    copy.pads[0].zone.source = makeAsset(0.5f);
    // A new asset with the same samples still compares equal; only different samples make the
    // states unequal.
    EXPECT_EQ(copy, kit);
    copy.pads[0].zone.source = makeAsset(0.1f);
    EXPECT_NE(copy, kit);

    PluginState plugin;
    PluginState bypassed = plugin;
    bypassed.bypassed = true;
    EXPECT_EQ(plugin, PluginState {});
    EXPECT_NE(plugin, bypassed);
}

TEST(Song, CopiesShareAudioButOwnEverythingElse)
{
    const Song original = songWithAudioAndNotes();
    Song copy = original;
    EXPECT_EQ(copy, original);
    EXPECT_EQ(copy.tracks[1].audioClips[0].asset.get(), original.tracks[1].audioClips[0].asset.get());

    copy.tracks[0].notes[0].pitch = 61;
    // Each song owns its note list, so changing the copy's note leaves the original's pitch at 60.
    EXPECT_EQ(original.tracks[0].notes[0].pitch, 60);
    EXPECT_NE(copy, original);

    Song moved = std::move(copy);
    EXPECT_EQ(moved.tracks[0].notes[0].pitch, 61);
    // Moving keeps the edited note and the same asset object.
    EXPECT_EQ(moved.tracks[1].audioClips[0].asset.get(), original.tracks[1].audioClips[0].asset.get());
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
