/*
 * Builds the Song values used by the project text tests. There are three: a minimal song, a
 * hand-made rich song and a seeded random one. The rich song starts with sections, then a chain of
 * helpers each adds one area (patterns and melody, split kit, drum rack, audio, frozen pair,
 * mixer). The small constructors fill only the fields they take and leave the rest at their
 * defaults. The random song draws every value from one SongDice engine in program order, so a seed
 * reproduces the same song only while that order of draws stays the same. A running end tick,
 * derived from the sections, bounds where clips, notes, chords, markers, tempos and the loop may
 * fall.
 */
#include "project/support/ProjectSongFixtures.h"

#include "project/support/ProjectMediaTestSupport.h"

#include <algorithm>
#include <random>
#include <utility>

namespace quillvane::test
{
namespace
{

// Ticks in one bar as these fixtures count them; positions below are built from it, e.g. 4 * bar =
// 15360 and 8 * bar = 30720.
constexpr std::int64_t bar = 3840;

// Wraps a test int16 asset filled with a seeded ramp; mono unless told otherwise. The shared
// pointer lets several clips hold one asset, as both clips in addAudio hold the take.
std::shared_ptr<const AudioAsset> asset(std::string id, std::size_t samples, int seed,
                                        std::uint32_t channels = 1)
{
    return tests::int16Asset(std::move(id), tests::ramp(samples, seed), channels);
}

// Sets only timing, pitch and id; velocity, probability and the other Note fields keep their
// defaults unless the caller changes them afterwards.
Note note(std::int64_t start, std::int64_t length, std::int32_t pitch, std::string id = {})
{
    Note value;
    value.start = start;
    value.length = length;
    value.pitch = pitch;
    value.id = std::move(id);
    return value;
}

// A MIDI clip placing pattern patternId on the timeline from start for length ticks; the pattern
// itself is added to the song separately.
MidiClip placement(std::string id, std::string patternId, std::int64_t start, std::int64_t length)
{
    MidiClip clip;
    clip.id = std::move(id);
    clip.patternId = std::move(patternId);
    clip.start = start;
    clip.length = length;
    return clip;
}

// Only id and name are set; callers that want an audio track switch trackKind to 1 afterwards, as
// addAudio and addFrozenPair do.
Track midiTrack(std::string id, std::string name)
{
    Track track;
    track.id = std::move(id);
    track.name = std::move(name);
    return track;
}

// Defaults to a step curve, so callers pass a curve only when they want another one.
TempoPoint tempoPoint(std::int64_t tick, double bpm, TempoCurve curve = TempoCurve::step)
{
    TempoPoint point;
    point.tick = tick;
    point.bpm = bpm;
    point.curve = curve;
    return point;
}

// Adds the four-bar pattern p-lead and track t1, which places it twice and also carries
// track-level notes, controllers, a phrase and step rows tied to its first clip.
void addPatternsAndMelody(Song& song)
{
    MidiPattern lead;
    lead.id = "p-lead";
    lead.name = "Lead \"A\"";
    lead.length = 4 * bar;
    lead.revision = 7;
    // The third note has an empty id, so the pattern mixes notes with and without ids.
    lead.notes = { note(0, 480, 60, "pn-1"), note(960, 240, 64, "pn-2"), note(1920, 960, 67, "") };
    lead.notes[0].probability = 0.75f;
    lead.notes[0].ratchets = 3;
    lead.notes[0].swingOffset = -12;
    // Four billion is above the signed 32-bit maximum of 2,147,483,647, so this seed only fits an
    // unsigned field's upper range.
    lead.notes[1].variationSeed = 4'000'000'000u;
    lead.notes[2].locked = true;
    lead.notes[2].velocity = 127;
    ControllerEvent cc;
    cc.tick = 4 * bar; // at the pattern's end
    cc.controller = 74;
    cc.value = 100;
    cc.id = "pc-1";
    lead.controllers = { cc };
    // The second meter point starts at 3 * 2880 = 8640 ticks, inside the 15360-tick pattern, and
    // is the only one carrying a grouping list.
    lead.meters = { MeterPoint { 0, 3, 4, {} }, MeterPoint { 3 * 2880, 6, 8, { 3, 3 } } };
    song.patterns.push_back(lead);

    // The literal holds one backslash, a character the written text has to carry without breaking
    // its quoting.
    auto melodic = midiTrack("t1", "Lead \\ synth");
    melodic.role = 3;
    melodic.midiChannel = 2;
    melodic.program = 12;
    melodic.gain = 0.9f;
    melodic.pan = -0.25f;
    melodic.solo = true;
    melodic.revision = 41;
    melodic.color = 0xFF8800;
    // The instrument's id "synth" is what the cutoff lane in addMixer names as its pluginSlotId.
    melodic.instrument = pluginSlot("synth", true);
    melodic.effects = { pluginSlot("eq", false), pluginSlot("delay", false) };
    melodic.effects[1].bypassed = true;
    auto first = placement("clip-lead-1", "p-lead", 0, 4 * bar);
    first.name = "Verse lead";
    first.transpose = -2;
    // Placed at 30720 ticks for 30720 ticks, twice the pattern's length, so it loops; sourceOffset
    // shifts the pattern by 960 ticks, and the origin fields point back to the first clip on the
    // same track.
    auto second = placement("clip-lead-2", "p-lead", 8 * bar, 8 * bar);
    second.loop = true;
    second.sourceOffset = 960;
    second.muted = true;
    second.locked = true;
    second.originTrackId = "t1";
    second.originClipId = "clip-lead-1";
    melodic.midiClips = { first, second };
    // Track-level notes are tied to the first clip through regionId rather than living in the
    // pattern.
    melodic.notes = { note(0, 480, 58, "tn-1"), note(960, 240, 62, "tn-2") };
    melodic.notes[0].regionId = "clip-lead-1";
    melodic.notes[1].regionId = "clip-lead-1";
    melodic.notes[1].variationSeed = 99;
    melodic.notes[1].probability = 0.5f;
    ControllerEvent bend;
    bend.tick = 4 * bar;
    bend.controller = 1;
    bend.value = 64;
    bend.regionId = "clip-lead-1";
    bend.id = "tc-1";
    melodic.controllers = { bend };
    Phrase phrase;
    phrase.start = 0;
    phrase.length = 4 * bar;
    phrase.label = "Hook\nline two";
    phrase.regionId = "clip-lead-1";
    melodic.phrases = { phrase };
    // Step rows are keyed by pitch; 60, 64 and 67 are the pitches of the lead pattern's notes.
    melodic.stepRows[60] = { "Root \"C\"", false, false };
    melodic.stepRows[64] = { "", true, false };
    melodic.stepRows[67] = { "Fifth", false, true };
    // bus-1 and ret-1 are routing nodes that addMixer adds to the same song, so these references
    // only resolve when both helpers have run on it.
    melodic.outputTarget = "bus-1";
    melodic.sends = { Send { "send-1", "ret-1", 0.5f, true, true, false } };
    song.tracks.push_back(melodic);
}

// A Drum Synth kit split into two parts, each placing its own one-pitch pattern; the kit keeps
// the placement it had before the split.
void addSplitKit(Song& song)
{
    // The pre-split pattern holds both pitches; kicks and snares copy it, keeping its name and
    // length, then replace the id and notes so each holds one pitch.
    MidiPattern drums;
    drums.id = "p-drums";
    drums.name = "Drums";
    drums.length = bar;
    drums.notes = { note(0, 240, 36, "dn-1"), note(960, 240, 38, "dn-2") };
    MidiPattern kicks = drums;
    kicks.id = "p-kick";
    kicks.notes = { note(0, 240, 36, "kn-1") };
    MidiPattern snares = drums;
    snares.id = "p-snare";
    snares.notes = { note(960, 240, 38, "sn-1") };
    song.patterns.insert(song.patterns.end(), { drums, kicks, snares });

    auto kit = midiTrack("kit", "Drums");
    // Starts from the generic slot, then overrides format and identifier so the kit's instrument
    // is the built-in drum synth.
    PluginState drumSynth = pluginSlot("drums", true);
    drumSynth.format = "Quillvane";
    drumSynth.identifier = "quillvane.instrument.drumsynth";
    kit.instrument = drumSynth;
    kit.sharedKit = true;
    auto retained = placement("kit-clip", "p-drums", 0, bar);
    retained.name = "Groove before split";
    retained.originTrackId = "kit";
    retained.originClipId = "kit-origin";
    // The kit's own placement from before the split goes into sharedKitSources rather than
    // midiClips.
    kit.sharedKitSources = { retained };
    kit.stepRows[38] = { "Snare!", false, false };
    song.tracks.push_back(kit);
    // Each part's pad note equals the only pitch in its pattern (36 for kick, 38 for snare), and
    // its clip names the kit's kit-clip as its origin.
    for (const auto& [id, pad, pattern] :
         { std::tuple { "kick", 36, "p-kick" }, std::tuple { "snare", 38, "p-snare" } })
    {
        auto part = midiTrack(id, id);
        part.sharedKitOwnerID = "kit";
        part.padNote = pad;
        part.outputTarget = "kit";
        // id is a plain character pointer here, so it is turned into a std::string before
        // concatenation, giving e.g. "kick-clip".
        auto clip = placement(std::string(id) + "-clip", pattern, 0, bar);
        clip.originTrackId = "kit";
        clip.originClipId = "kit-clip";
        part.midiClips = { clip };
        song.tracks.push_back(part);
    }
}

// A sampler track with two pads: only the kick has a sample source; the tambourine keeps a default
// zone.
void addDrumRack(Song& song)
{
    auto rack = midiTrack("rack", "Drum Rack");
    SamplerState sampler;
    sampler.type = 1;
    sampler.voices = 16;
    sampler.glide = 0.0f;
    SamplerPad kick;
    kick.note = 36;
    kick.name = "Kick 808";
    kick.zone.source = asset("pad-sample", 480, 3);
    kick.zone.gain = 0.8f;
    // Routes the pad to ret-1, the return node that addMixer creates.
    kick.zone.output = "ret-1";
    kick.oneShot = false;
    SamplerPad tambourine;
    tambourine.note = 54;
    tambourine.name = "Tambourine";
    sampler.pads = { kick, tambourine };
    rack.sampler = sampler;
    song.tracks.push_back(rack);
}

// Builds one audio track with two clips that share a stereo take, plus an original and a snapshot
// asset used by tempo-follow and history.
void addAudio(Song& song)
{
    const auto take = asset("take", 960, 1, 2);
    const auto original = asset("original", 4800, 2);
    const auto snapshot = asset("snapshot", 480, 4);
    auto audio = midiTrack("audio", "Vocals ✓");
    audio.trackKind = 1;
    audio.role = 7;
    AudioClip clip;
    clip.id = "ac-1";
    clip.name = "Take 1";
    clip.start = 2 * bar;
    // The clip reads 400 frames starting at frame 10 of the take.
    clip.sourceStartFrame = 10;
    clip.frameCount = 400;
    clip.gain = 1.5f;
    clip.asset = take;
    clip.fadeInSeconds = 0.01;
    clip.fadeOutSeconds = 0.25;
    clip.reversed = true;
    clip.color = 0x123456;
    clip.fadeInCurve = 1;
    clip.fadeOutCurve = 3;
    clip.groupId = "group-1";
    // Tempo-follow reads 4000 frames from frame 100 of the 4800-sample mono original, ending at
    // frame 4100, within the asset.
    AudioClipTempoFollow follow;
    follow.originalSource = original;
    follow.sourceStartFrame = 100;
    follow.sourceFrameCount = 4000;
    follow.sourceLengthTicks = 2 * bar;
    follow.lengthTicks = 2 * bar;
    follow.renderedLengthTicks = 2 * bar;
    follow.tempoAnchors = { TempoAnchor { 0, 0 }, TempoAnchor { 960, 1200 } };
    follow.warpMarkers = { AudioWarpMarker { "w-1", 200, 480, true } };
    follow.renderedWarpMarkers = { AudioWarpMarker { "w-2", 300, 960, false } };
    follow.renderedContext = 17;
    follow.warpDownbeat = 5;
    clip.tempoFollow = follow;
    clip.audioTiming = 4.5;
    clip.timingGroupId = "timing-1";
    AudioSourceClip before;
    before.id = "ac-1-before";
    before.name = "Take 1 (raw)";
    before.asset = snapshot;
    before.frameCount = 480;
    before.gain = 0.5f;
    // One history entry, labelled Normalize, keeps the pre-operation clip that points at the
    // snapshot asset.
    clip.sourceHistory = { AudioSourceHistoryEntry { "Normalize", { before } } };
    AudioClip plain;
    plain.id = "ac-2";
    plain.name = "Take 2";
    plain.start = 6 * bar;
    plain.asset = take; // shared with the first clip, listed once
    // 960 / 2 = 480: the take's 960 ramp samples spread over its two channels.
    plain.frameCount = 960 / 2;
    audio.audioClips = { clip, plain };
    song.tracks.push_back(audio);
}

// A muted, locked MIDI source and its rendered audio track: one locked clip whose source runs
// 100 frames past it (the release tail).
void addFrozenPair(Song& song)
{
    auto source = midiTrack("frozen-src", "Pad (frozen)");
    source.mute = true;
    source.locked = true;
    auto rendered = midiTrack("frozen-audio", "Pad (render)");
    rendered.trackKind = 1;
    AudioClip clip;
    clip.id = "frozen-clip";
    clip.asset = asset("render", 1000, 5);
    // 900 of the render's 1000 frames; the remaining 100 match the link's releaseTailFrames.
    clip.frameCount = 900;
    clip.locked = true;
    rendered.audioClips = { clip };
    song.tracks.push_back(source);
    song.tracks.push_back(rendered);
    FrozenTrackLink link;
    link.id = "freeze-1";
    // The link refers to both tracks only by id, so the ids must match the tracks pushed just
    // above.
    link.sourceTrackId = source.id;
    link.audioTrackId = rendered.id;
    link.sourceSolo = true;
    link.releaseTailFrames = 100;
    song.frozenTracks.push_back(link);
}

// Adds a bus and a return, two automation lanes on t1 and the master strip settings.
void addMixer(Song& song)
{
    RoutingNode bus;
    bus.id = "bus-1";
    bus.name = "Synth bus";
    bus.gain = 1.25f;
    bus.pan = 0.5f;
    bus.effects = { pluginSlot("bus-comp", false) };
    // The bus sends to the return, so routing nodes also feed each other and not only tracks.
    bus.sends = { Send { "send-2", "ret-1", 0.25f, false, true, false } };
    RoutingNode ret;
    ret.id = "ret-1";
    ret.name = "Reverb";
    // Type 1 marks this node apart from the bus, which keeps the default type.
    ret.type = 1;
    ret.mute = true;
    ret.effects = { pluginSlot("reverb", false) };
    song.routingNodes = { bus, ret };

    AutomationLane volume;
    volume.id = "lane-1";
    volume.targetId = "t1";
    volume.target = AutomationTarget::volume;
    volume.revision = 5;
    // Two volume points, at tick 0 and at 8 * bar = 30720, with different curves.
    volume.points = { AutomationPoint { 0, 0.5, AutomationCurve::smooth, "ap-1" },
                      AutomationPoint { 8 * bar, 0.75, AutomationCurve::linear, "ap-2" } };
    AutomationLane cutoff;
    cutoff.id = "lane-2";
    cutoff.targetId = "t1";
    cutoff.target = AutomationTarget::pluginParameter;
    cutoff.parameterId = "cutoff";
    // Points at the instrument slot "synth" on track t1, which addPatternsAndMelody sets up.
    cutoff.pluginSlotId = "synth";
    cutoff.readMode = AutomationReadMode::off;
    cutoff.points = { AutomationPoint { bar, 0.25, AutomationCurve::hold, "" } };
    song.automationLanes = { volume, cutoff };

    song.masterGain = 0.9f;
    song.masterPan = -0.1f;
    song.masterMute = true;
    song.masterRevision = 3;
    song.masterEffects = { pluginSlot("limiter", false) };
}

} // namespace

// Fills every text field with a fixed value. The name is built from id before id is moved into
// slot.id; after the move, id can no longer be read.
PluginState pluginSlot(std::string id, bool instrument)
{
    PluginState slot;
    slot.name = "Plug-in " + id;
    slot.id = std::move(id);
    slot.format = "VST3";
    slot.identifier = "/usr/lib/vst3/Example.vst3";
    slot.description = "<PLUGIN name=\"Example\" format=\"VST3\"/>";
    // A fixed short Base64 text, the same for every slot.
    slot.state = "AAECAwQ=";
    slot.instrument = instrument;
    return slot;
}

// The smallest song the fixtures offer: one section, one track and one tempo point at 120 bpm.
Song minimalProjectSong()
{
    Song song;
    Section section;
    section.id = "s1";
    section.name = "Intro";
    song.sections = { section };
    song.tracks = { midiTrack("t1", "Track 1") };
    song.tempos = { tempoPoint(0, 120.0) };
    return song;
}

// Fills every part of the Song: settings, history, sections, then the helper chain, chords,
// tempos, meters, markers and a loop range.
Song richProjectSong()
{
    Song song;
    song.title = "A \"quoted\" title \\ with ünïcödé";
    song.engine = "2.0.0";
    // The largest unsigned 64-bit value, so the seed field is tested at its top.
    song.settings.seed = 18'446'744'073'709'551'615u;
    song.settings.tempo = 97.5;
    song.settings.key = 2;
    song.settings.minor = false;
    song.settings.settingsFlag = true;
    song.settings.energy = 0.1f;
    song.settings.density = 0.2f;
    song.settings.variation = 0.3f;
    song.settings.swing = 0.0f;
    song.settings.tightness = 1.0f;
    song.settings.melodicComplexity = 0.6f;
    song.settings.harmonicComplexity = 0.7f;
    song.settings.repetition = 0.8f;
    song.settings.style = "Lo-fi";
    song.settings.prompt = "Line one\nLine two\twith a tab";
    song.settings.scaleId = 4;
    // The second history entry is all empty strings, next to one with an embedded quote.
    song.generationHistory = { { "model-a", "prompt \"a\"", "summary" }, { "", "", "" } };
    song.harmonyLocked = true;
    song.arrangementBars = 32;

    Section intro;
    intro.id = "s1";
    intro.name = "Intro";
    intro.kind = 0;
    intro.bars = 8;
    intro.energy = 0.25f;
    Section drop;
    drop.id = "s2";
    drop.name = "Drop";
    drop.kind = 6;
    drop.startBar = 8;
    drop.bars = 4;
    drop.locked = true;
    // The drop is anchored at 9 * bar = 34560 ticks for 4 * bar + 17 = 15377 ticks, a length that
    // is not a whole number of bars.
    drop.startTick = 9 * bar;
    drop.lengthTicks = 4 * bar + 17;
    song.sections = { intro, drop };

    // Tracks end up in this order: t1, kit, kick, snare, rack, audio, frozen-src, frozen-audio;
    // the mixer references added last point at t1 and synth from the first helper.
    addPatternsAndMelody(song);
    addSplitKit(song);
    addDrumRack(song);
    addAudio(song);
    addFrozenPair(song);
    addMixer(song);

    Chord chord;
    chord.bar = 1;
    chord.rootPitchClass = 9;
    chord.symbol = "Am7";
    chord.pitches = { 57, 60, 64, 67 };
    // The anchored chord sits at 3 * bar + 480 = 12000 ticks, with an empty symbol and no pitches.
    Chord anchored;
    anchored.bar = 3;
    anchored.symbol = "";
    anchored.tick = 3 * bar + 480;
    song.chords = { chord, anchored };

    // The point at 8 * bar also carries a ramp from 4 * bar to 16 * bar going from 130 to 150 bpm.
    auto ramp = tempoPoint(8 * bar, 140.0);
    ramp.hasRamp = true;
    ramp.rampStartTick = 4 * bar;
    ramp.rampEndTick = 16 * bar;
    ramp.rampStartBpm = 130.0;
    ramp.rampEndBpm = 150.0;
    song.tempos = { tempoPoint(0, 97.5, TempoCurve::linear), tempoPoint(4 * bar, 110.25, TempoCurve::smooth),
                    ramp };
    // Switches at 16 * bar = 61440 to a meter grouped 3 + 2 + 2.
    song.meters = { MeterPoint { 0, 4, 4, {} }, MeterPoint { 16 * bar, 7, 8, { 3, 2, 2 } } };
    song.explicitEndTick = 0;

    song.markers = { Marker { "m1", "Verse ✓", 0, 0xFFFFFF }, Marker { "m2", "Bridge", 12 * bar, 0x00FF00 } };
    // Loops from 15360 to 30720 ticks.
    song.loopRange = TimelineLoopRange { 4 * bar, 8 * bar };
    return song;
}

namespace
{

// Each draw comes from the one engine, so results depend on both the seed and the order of calls;
// next numbers ids across all prefixes.
class SongDice
{
public:
    explicit SongDice(std::uint32_t seed)
        : engine(seed)
    {
    }

    std::int64_t between(std::int64_t low, std::int64_t high)
    {
        // Both ends are inclusive, and low must not exceed high; callers keep that, e.g.
        // between(0, end - 1) with end of at least one tick.
        return std::uniform_int_distribution<std::int64_t>(low, high)(engine);
    }

    // True with the given probability, e.g. chance(0.2) about one draw in five.
    bool chance(double probability) { return std::bernoulli_distribution(probability)(engine); }

    float unit() { return static_cast<float>(std::uniform_real_distribution<double>(0.0, 1.0)(engine)); }

    double real(double low, double high) { return std::uniform_real_distribution<double>(low, high)(engine); }

    // Valid UTF-8 mixing what the writer must quote or carry as is.
    std::string text(std::size_t longest, bool singleLine = false)
    {
        // The first ten pieces stay on one line; indexes 10 and 11 are the line break and the tab,
        // left out when singleLine caps the index at 9.
        static const std::vector<std::string> pieces { "a", "Z", "7",  " ", "\"", "\\",
                                                       "-", "é", "漢", "😀", "\n", "\t" };
        std::string result;
        // The target is in bytes. The loop stops before a piece would pass longest, so a
        // multi-byte piece is never cut and the result never exceeds longest. E.g. with longest 4
        // and "a" plus a 3-byte piece already taken, the next piece must fit in 0 bytes, so the
        // text ends at 4 bytes.
        const auto length = static_cast<std::size_t>(between(0, static_cast<std::int64_t>(longest)));
        while (result.size() < length)
        {
            const auto& piece = pieces[static_cast<std::size_t>(between(0, singleLine ? 9 : 11))];
            if (result.size() + piece.size() > longest)
                break;
            result += piece;
        }
        return result;
    }

    // One counter serves every prefix, so ids such as s0, p1 and t2 never repeat within one song.
    std::string id(const std::string& prefix) { return prefix + std::to_string(next++); }

private:
    std::mt19937 engine;
    int next = 0;
};

} // namespace

Song randomProjectSong(std::uint32_t seed)
{
    SongDice dice(seed);
    Song song;
    song.title = dice.text(40);
    song.engine = dice.text(8);
    // Drawn up to the signed 64-bit maximum, so the seed's top bit is never set.
    song.settings.seed =
        static_cast<std::uint64_t>(dice.between(0, std::numeric_limits<std::int64_t>::max()));
    song.settings.tempo = dice.real(4.0, 1000.0);
    song.settings.key = static_cast<std::int32_t>(dice.between(0, 11));
    song.settings.minor = dice.chance(0.5);
    song.settings.settingsFlag = dice.chance(0.5);
    song.settings.energy = dice.unit();
    song.settings.density = dice.unit();
    song.settings.variation = dice.unit();
    song.settings.swing = dice.unit();
    song.settings.tightness = dice.unit();
    song.settings.melodicComplexity = dice.unit();
    song.settings.harmonicComplexity = dice.unit();
    song.settings.repetition = dice.unit();
    song.settings.style = dice.text(20);
    song.settings.prompt = dice.text(60);
    // The range starts at -1, so values one below zero are included.
    song.settings.scaleId = static_cast<std::int32_t>(dice.between(-1, 9));
    for (auto count = dice.between(0, 3); count > 0; --count)
        song.generationHistory.push_back({ dice.text(10), dice.text(10), dice.text(10) });
    song.harmonyLocked = dice.chance(0.5);

    // Sections one after the other, some anchored; the arrangement ends after the last.
    std::int64_t end = 0;
    for (auto count = dice.between(1, 4); count > 0; --count)
    {
        Section section;
        section.id = dice.id("s");
        section.name = dice.text(12);
        section.kind = static_cast<std::int32_t>(dice.between(0, 6));
        section.energy = dice.unit();
        section.locked = dice.chance(0.2);
        // Starts at the bar holding end, plus a gap of up to two bars.
        section.startBar = static_cast<std::int32_t>(end / bar + dice.between(0, 2));
        section.bars = static_cast<std::int32_t>(dice.between(1, 8));
        if (dice.chance(0.4))
        {
            // Anchored sections start up to two bars after end and may end mid-bar, since end
            // becomes their start plus lengthTicks.
            section.startTick = end + dice.between(0, 2 * bar);
            section.lengthTicks = dice.between(1, 8 * bar);
            end = section.startTick + section.lengthTicks;
        }
        else
        {
            // Unanchored sections start at the later of their bar and end, rounded up to a whole
            // bar. E.g. end 5000 and startBar 1 give max(3840, 5000) = 5000, which rounds up to
            // bar 2, so end becomes (2 + bars) * 3840.
            const auto start = std::max<std::int64_t>(section.startBar * bar, end);
            section.startBar = static_cast<std::int32_t>((start + bar - 1) / bar);
            end = std::int64_t { section.startBar + section.bars } * bar;
        }
        song.sections.push_back(section);
    }
    if (dice.chance(0.5))
    {
        // At least enough bars to cover end, plus up to four spare, after which end moves to the
        // last of those bars.
        song.arrangementBars = static_cast<std::int32_t>((end + bar - 1) / bar + dice.between(0, 4));
        end = std::int64_t { song.arrangementBars } * bar;
    }
    // Without an explicit length, rules that follow the bar count see the sections' bars.
    end = std::min(end, arrangementEndTick(song));

    for (auto count = dice.between(0, 3); count > 0; --count)
    {
        MidiPattern pattern;
        pattern.id = dice.id("p");
        pattern.name = dice.text(12);
        // One or two bars long; each note starts inside the pattern and its length is capped so it
        // ends by the pattern's end.
        pattern.length = dice.between(1, 2) * bar;
        pattern.revision = static_cast<std::uint64_t>(dice.between(0, 100));
        for (auto notes = dice.between(0, 6); notes > 0; --notes)
        {
            const auto start = dice.between(0, pattern.length - 1);
            auto value = note(start, dice.between(1, pattern.length - start),
                              static_cast<std::int32_t>(dice.between(30, 90)),
                              dice.chance(0.8) ? dice.id("pn") : std::string {});
            value.velocity = static_cast<std::int32_t>(dice.between(1, 127));
            value.probability = dice.unit();
            value.ratchets = static_cast<std::int32_t>(dice.between(1, 16));
            value.swingOffset = dice.between(-100, 100);
            value.locked = dice.chance(0.2);
            value.variationSeed = static_cast<std::uint32_t>(dice.between(0, 0xFFFF'FFFF));
            pattern.notes.push_back(value);
        }
        for (auto events = dice.between(0, 3); events > 0; --events)
        {
            ControllerEvent event;
            // A controller may sit exactly at the pattern's length, as the rich song's cc does.
            event.tick = dice.between(0, pattern.length);
            event.controller = static_cast<std::int32_t>(dice.between(0, 127));
            event.value = static_cast<std::int32_t>(dice.between(0, 127));
            event.id = dice.chance(0.8) ? dice.id("pc") : std::string {};
            pattern.controllers.push_back(event);
        }
        if (dice.chance(0.3))
            pattern.meters = { MeterPoint { 0, 3, 4, {} } };
        song.patterns.push_back(pattern);
    }

    for (auto count = dice.between(1, 6); count > 0; --count)
    {
        auto track = midiTrack(dice.id("t"), dice.text(16));
        track.role = static_cast<std::int32_t>(dice.between(0, 7));
        track.midiChannel = static_cast<std::int32_t>(dice.between(0, 15));
        track.program = static_cast<std::int32_t>(dice.between(0, 127));
        track.gain = dice.unit();
        // Maps unit() from 0..1 onto -1..1.
        track.pan = dice.unit() * 2.0f - 1.0f;
        track.mute = dice.chance(0.2);
        track.solo = dice.chance(0.2);
        track.revision = static_cast<std::uint64_t>(dice.between(0, 1'000'000));
        track.color = static_cast<std::uint32_t>(dice.between(0, 0xFF'FFFF));
        // About one track in four is audio; only MIDI tracks get an instrument, notes, clips, rows
        // or a sampler.
        const bool audio = dice.chance(0.25);
        track.trackKind = audio ? 1 : 0;
        if (!audio && dice.chance(0.5))
            track.instrument = pluginSlot(dice.id("inst"), true);
        for (auto effects = dice.between(0, 2); effects > 0; --effects)
            track.effects.push_back(pluginSlot(dice.id("fx"), false));
        if (audio)
        {
            for (auto clips = dice.between(0, 2); clips > 0; --clips)
            {
                AudioClip clip;
                clip.id = dice.id("ac");
                clip.name = dice.text(10);
                // Starts before end and covers the whole asset, so frameCount is never above the
                // asset's size.
                clip.start = dice.between(0, end - 1);
                clip.asset = asset(dice.id("asset"), static_cast<std::size_t>(dice.between(1, 64)),
                                   static_cast<int>(dice.between(0, 1000)));
                clip.frameCount = clip.asset->frameCount();
                clip.gain = dice.unit() * 2.0f;
                clip.fadeInSeconds = dice.real(0.0, 1.0);
                clip.muted = dice.chance(0.3);
                clip.groupId = dice.text(6);
                if (dice.chance(0.3))
                    clip.audioTiming = dice.real(0.0, 7200.0);
                track.audioClips.push_back(clip);
            }
        }
        else
        {
            for (auto notes = dice.between(0, 5); notes > 0; --notes)
            {
                // Starts before end with a length capped so the note ends by end; id and regionId
                // are random texts that may be empty.
                const auto start = dice.between(0, end - 1);
                auto value = note(start, dice.between(1, end - start),
                                  static_cast<std::int32_t>(dice.between(0, 127)), dice.text(6));
                value.velocity = static_cast<std::int32_t>(dice.between(1, 127));
                value.regionId = dice.text(6);
                value.probability = dice.unit();
                value.ratchets = static_cast<std::int32_t>(dice.between(1, 16));
                value.variationSeed = static_cast<std::uint32_t>(dice.between(0, 0xFFFF'FFFF));
                track.notes.push_back(value);
            }
            for (auto events = dice.between(0, 3); events > 0; --events)
            {
                ControllerEvent event;
                event.tick = dice.between(0, end);
                event.controller = static_cast<std::int32_t>(dice.between(0, 127));
                event.value = static_cast<std::int32_t>(dice.between(0, 127));
                event.regionId = dice.text(4);
                event.id = dice.text(4);
                track.controllers.push_back(event);
            }
            for (auto phrases = dice.between(0, 2); phrases > 0; --phrases)
            {
                Phrase phrase;
                phrase.start = dice.between(0, end - 1);
                phrase.length = dice.between(1, end - phrase.start);
                phrase.label = dice.text(10);
                phrase.regionId = dice.id("region");
                track.phrases.push_back(phrase);
            }
            for (const auto& pattern : song.patterns)
                if (dice.chance(0.5) && pattern.length <= end)
                {
                    // The 0 and 1 passed here are overwritten with a random start and a length
                    // that keeps the clip within end.
                    auto clip = placement(dice.id("mc"), pattern.id, 0, 1);
                    clip.start = dice.between(0, end - 1);
                    clip.length = dice.between(1, end - clip.start);
                    clip.sourceOffset = dice.between(-bar, bar);
                    clip.loop = dice.chance(0.5);
                    clip.transpose = static_cast<std::int32_t>(dice.between(-12, 12));
                    clip.muted = dice.chance(0.2);
                    clip.locked = dice.chance(0.2);
                    clip.name = dice.text(8);
                    if (dice.chance(0.3))
                    {
                        clip.originTrackId = dice.id("origin-track");
                        clip.originClipId = dice.id("origin-clip");
                    }
                    track.midiClips.push_back(clip);
                }
            // Rows drawn for the same pitch overwrite each other, and erase_if then drops any row
            // equal to a default-constructed StepRowSettings, so only rows with a set value
            // remain.
            for (auto rows = dice.between(0, 4); rows > 0; --rows)
                track.stepRows[static_cast<std::int32_t>(dice.between(0, 127))] = { dice.text(20, true),
                                                                                    dice.chance(0.5),
                                                                                    dice.chance(0.5) };
            std::erase_if(track.stepRows, [](const auto& row) { return row.second == StepRowSettings {}; });
            if (dice.chance(0.2))
            {
                SamplerState sampler;
                sampler.type = 0;
                sampler.voices = static_cast<std::int32_t>(dice.between(1, 64));
                sampler.glide = dice.unit();
                sampler.zone.source = asset(dice.id("zone"), 32, static_cast<int>(dice.between(0, 1000)));
                sampler.zone.rootKey = static_cast<std::int32_t>(dice.between(0, 127));
                track.sampler = sampler;
            }
        }
        song.tracks.push_back(track);
    }

    // One optional node. Each track either gets a send to it or, for three in ten of the others,
    // routes its output to it; the else keeps a track from getting both in one pass.
    if (dice.chance(0.5))
    {
        RoutingNode node;
        node.id = dice.id("bus");
        node.name = dice.text(8);
        node.type = static_cast<std::int32_t>(dice.between(0, 1));
        node.gain = dice.unit() * 2.0f;
        node.pan = dice.unit() * 2.0f - 1.0f;
        song.routingNodes.push_back(node);
        for (auto& track : song.tracks)
            if (dice.chance(0.5))
                track.sends.push_back(
                    Send { dice.id("send"), node.id, dice.unit(), dice.chance(0.5), true, false });
            else if (dice.chance(0.3))
                track.outputTarget = node.id;
    }
    if (dice.chance(0.5))
    {
        AutomationLane lane;
        lane.id = dice.id("lane");
        // Tracks is never empty here, since at least one track is always added.
        lane.targetId = song.tracks.front().id;
        // Ticks rise strictly within (previous, end]; the loop stops once a tick reaches end, so
        // between(tick + 1, end) is never asked for an empty range. E.g. end 7680: a first draw of
        // 7680 ends the lane.
        std::int64_t tick = -1;
        for (auto points = dice.between(0, 4); points > 0 && tick < end; --points)
        {
            tick = dice.between(tick + 1, end);
            lane.points.push_back(
                AutomationPoint { tick, dice.unit(), AutomationCurve::linear, dice.id("ap") });
        }
        song.automationLanes.push_back(lane);
    }
    song.masterGain = dice.unit() * 2.0f;
    song.masterPan = dice.unit() * 2.0f - 1.0f;
    song.masterMute = dice.chance(0.3);
    song.masterRevision = static_cast<std::uint64_t>(dice.between(0, 99));
    if (dice.chance(0.3))
        song.masterEffects.push_back(pluginSlot(dice.id("master-fx"), false));

    for (auto chords = dice.between(0, 3); chords > 0; --chords)
    {
        Chord chord;
        // The chord's bar is one that starts before end, e.g. end 7680 gives bars 0 or 1.
        chord.bar = static_cast<std::int32_t>(dice.between(0, (end - 1) / bar));
        chord.rootPitchClass = static_cast<std::int32_t>(dice.between(0, 11));
        chord.symbol = dice.text(6);
        for (auto pitches = dice.between(0, 5); pitches > 0; --pitches)
            chord.pitches.push_back(static_cast<std::int32_t>(dice.between(0, 127)));
        if (dice.chance(0.3))
            chord.tick = dice.between(0, end - 1);
        song.chords.push_back(chord);
    }

    song.tempoMode = dice.chance(0.5) ? TempoMode::fixed : TempoMode::tempoMap;
    std::int64_t tick = 0;
    // The first tempo point is always at tick 0; each later one is 1 to 4 bars on, stopping once
    // the tick passes end.
    for (auto points = dice.between(1, 4); points > 0 && tick <= end; --points)
    {
        auto point = tempoPoint(tick, dice.real(60.0, 200.0), static_cast<TempoCurve>(dice.between(0, 2)));
        song.tempos.push_back(point);
        tick += dice.between(1, bar * 4);
    }
    // The second meter point sits at one bar, so it is added only when end lies beyond that bar.
    if (dice.chance(0.3) && end > bar)
        song.meters = { MeterPoint { 0, 4, 4, {} }, MeterPoint { bar, 7, 8, { 4, 3 } } };

    for (auto markers = dice.between(0, 2); markers > 0; --markers)
        song.markers.push_back(Marker { dice.id("marker"), "M" + dice.text(20), dice.between(0, end - 1),
                                        static_cast<std::uint32_t>(dice.between(0, 0xFF'FFFF)) });
    if (dice.chance(0.3))
    {
        const auto start = dice.between(0, end - 1);
        // The loop starts before end and stops after its start, at the latest at end.
        song.loopRange = TimelineLoopRange { start, dice.between(start + 1, end) };
    }
    return song;
}

} // namespace quillvane::test
