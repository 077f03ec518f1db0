/*
 * Builds one fixed Song from small maker functions: make assembles routing nodes, sixteen tracks
 * and automation lanes, and everyStep lays repeating note patterns over the whole length. The
 * parts find each other only through string ids. stock and synth name every plug-in slot
 * trackId-kind, which is the name the plug-in automation lanes give as their slot. Sends, outputs
 * and kit parts name a routing node or the kit track by id. Two kinds of audio are made: tones
 * held in memory, and a chord that streamedChord writes to disk and that must be passed into make.
 */
#pragma once

#include "document/model/AudioPCMSource.h"
#include "document/model/Song.h"
#include "instruments/BuiltinSoundStates.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace quillvane::tests
{

// A song as a user would build one, shared by the realtime tests and the render benchmark:
// sixteen tracks (built-in synths, a split Drum Synth kit with one pad on a bus, a Drum Rack,
// role voices, stock effects on most strips, a reverb return, a resident and a disk-streamed
// clip), volume and plug-in parameter automation and a tempo ramp from 112 to 128 BPM over its
// first eight bars. Thirty-two bars, about 62 seconds.
namespace sixteen_track_song
{

// Ticks per bar, four beats of 960 ticks, so the song spans 32 × 3,840 = 122,880 ticks.
inline constexpr std::int64_t bar = 3'840;
inline constexpr std::int64_t bars = 32;
// Frames per second of every generated asset and of the streamed file.
inline constexpr std::uint32_t rate = 48'000;

// A decaying tone of `seconds`, mono, resident as float.
inline std::shared_ptr<AudioAsset> residentTone(const std::string& id, double hz, double seconds)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = id;
    asset->name = id;
    asset->sampleRate = rate;
    asset->channels = 1;
    // Truncates to whole frames: 0.2 s gives 9,600 frames and 1.5 s gives 72,000.
    const auto frames = static_cast<std::size_t>(seconds * rate);
    asset->floatSamples.resize(frames);
    for (std::size_t f = 0; f < frames; ++f)
    {
        const double t = static_cast<double>(f) / rate;
        // The envelope 0.5·e^(−4t/seconds) falls from 0.5 at the first frame to about 0.009 at the
        // last, so every tone, whatever its length, decays by the same ratio.
        asset->floatSamples[f] = static_cast<float>(0.5 * std::exp(-4.0 * t / seconds) *
                                                    std::sin(2.0 * std::numbers::pi * hz * t));
    }
    return asset;
}

// A stereo float media file of `seconds` in `folder`, read from disk through the media store's
// block cache while it plays.
inline std::shared_ptr<AudioAsset> streamedChord(const std::filesystem::path& folder, double seconds)
{
    // Four seconds give 192,000 frames of two 4-byte floats each, so the file holds 1,536,000
    // bytes.
    const auto frames = static_cast<std::uint64_t>(seconds * rate);
    const auto path = folder / "chord.pcm";
    {
        std::ofstream file(path, std::ios::binary);
        for (std::uint64_t f = 0; f < frames; ++f)
        {
            const double t = static_cast<double>(f) / rate;
            // Raw interleaved floats with no header, left then right for each frame, at 0.2 peak
            // and on two different pitches so the channels differ.
            const float left = static_cast<float>(0.2 * std::sin(2.0 * std::numbers::pi * 220.0 * t));
            const float right = static_cast<float>(0.2 * std::sin(2.0 * std::numbers::pi * 277.2 * t));
            file.write(reinterpret_cast<const char*>(&left), sizeof left);
            file.write(reinterpret_cast<const char*>(&right), sizeof right);
        }
    }
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "chord";
    asset->name = "chord";
    asset->sampleRate = rate;
    asset->channels = 2;
    // The asset keeps no samples in memory; diskSource, opened over the file just written with its
    // frame count and rate, is its only audio.
    asset->diskSource = openAudioPCMSource(path, 2, true, frames, rate, false);
    return asset;
}

// Fields not set here keep Note's own defaults; velocity defaults to 100.
inline Note note(const std::string& id, std::int64_t start, std::int64_t length, std::int32_t pitch,
                 std::int32_t velocity = 100)
{
    Note n;
    n.id = id;
    n.start = start;
    n.length = length;
    n.pitch = pitch;
    n.velocity = velocity;
    return n;
}

// The slot id is trackId-kind, for example lead-filter, which the cutoff lane in make names as its
// plug-in slot; changing a track id or kind here changes that match.
inline PluginState stock(const std::string& trackId, const std::string& kind)
{
    PluginState effect = makeStockEffectState(kind);
    effect.id = trackId + "-" + kind;
    return effect;
}

// Uses the same trackId-kind slot naming as stock, with the second argument to
// makeBuiltinInstrumentState left empty.
inline PluginState synth(const std::string& trackId, const std::string& kind)
{
    PluginState instrument = makeBuiltinInstrumentState(kind, "");
    instrument.id = trackId + "-" + kind;
    return instrument;
}

// Every track, audio ones included, starts at gain 0.7; the audio tracks set trackKind afterwards.
inline Track midiTrack(const std::string& id, const std::string& name, float pan = 0.0f)
{
    Track t;
    t.id = id;
    t.name = name;
    t.gain = 0.7f;
    t.pan = pan;
    return t;
}

// target must equal a routing node id, as verb does in make.
inline Send sendTo(const std::string& id, const std::string& target, float level)
{
    Send send;
    send.id = id;
    send.targetId = target;
    send.level = level;
    return send;
}

// Every `step` ticks through the song, the pitches in turn.
inline void everyStep(Track& t, std::int64_t step, std::int64_t length,
                      const std::vector<std::int32_t>& pitches)
{
    // Pitches are cycled by index, not by tick, and the list must not be empty because the modulo
    // needs a nonzero size.
    std::size_t next = 0;
    // Starts at tick 0 and stops before tick 122,880, so a step of 480 gives 256 notes.
    for (std::int64_t tick = 0; tick < bars * bar; tick += step)
    {
        const std::int32_t pitch = pitches[next++ % pitches.size()];
        // Velocity cycles 90, 100, 110, 120 with the step count. The id joins the track id, tick
        // and pitch, for example bass0-36.
        t.notes.push_back(note(t.id + std::to_string(tick) + "-" + std::to_string(pitch), tick, length, pitch,
                               90 + static_cast<std::int32_t>(tick / step % 4) * 10));
    }
}

// start is in ticks; frames counts the asset's own frames, at the asset's rate.
inline AudioClip clipOf(const std::string& id, const std::shared_ptr<AudioAsset>& asset, std::int64_t start,
                        std::uint64_t frames)
{
    AudioClip clip;
    clip.id = id;
    clip.name = id;
    clip.start = start;
    clip.frameCount = frames;
    clip.asset = asset;
    return clip;
}

// points is moved in; trackId names the track whose mixer or plug-in the lane drives.
inline AutomationLane lane(const std::string& id, const std::string& trackId, AutomationTarget target,
                           std::vector<AutomationPoint> points)
{
    AutomationLane l;
    l.id = id;
    l.targetId = trackId;
    l.target = target;
    l.points = std::move(points);
    return l;
}

// The song; `streamed` is the disk-backed asset of the streamed clip track.
inline Song make(const std::shared_ptr<AudioAsset>& streamed)
{
    Song s;
    // The song's tempo comes from the map below; settings.tempo keeps its own value of 120.
    s.settings.tempo = 120.0;
    s.tempoMode = TempoMode::tempoMap;
    // The linear curve sits on the first point, so the ramp runs from tick 0 to tick 30,720 and
    // reaches 128 BPM at bar eight.
    s.tempos = { TempoPoint { .tick = 0, .bpm = 112.0, .curve = TempoCurve::linear },
                 TempoPoint { .tick = 8 * bar, .bpm = 128.0 } };
    s.arrangementBars = static_cast<std::int32_t>(bars);

    // verb and drum bus are the ids that the sends and the snare's output refer to.
    RoutingNode verb;
    verb.id = "verb";
    verb.name = "Reverb";
    verb.type = 1;
    verb.effects.push_back(stock("verb", "reverb"));
    RoutingNode drumBus;
    drumBus.id = "drum bus";
    drumBus.name = "Drum bus";
    drumBus.effects.push_back(stock("drum bus", "compressor"));
    s.routingNodes = { verb, drumBus };
    // Gets the id master-limiter.
    s.masterEffects.push_back(stock("master", "limiter"));

    // 1-2: built-in synths.
    Track keys = midiTrack("keys", "Keys", -0.3f);
    keys.instrument = synth("keys", "polysynth");
    keys.effects = { stock("keys", "chorus"), stock("keys", "eq") };
    keys.sends.push_back(sendTo("keys-verb", "verb", 0.4f));
    // Each bar gets a four-note chord 120 ticks short of the next bar, shifted by (b % 4) × 2 − 2
    // semitones: bar 0 plays 58, 62, 65, 69 and bar 3 plays 64, 68, 71, 75.
    for (std::int64_t b = 0; b < bars; ++b)
        for (const std::int32_t pitch : { 60, 64, 67, 71 })
            keys.notes.push_back(note("keys" + std::to_string(b) + "-" + std::to_string(pitch), b * bar,
                                      bar - 120, pitch + static_cast<std::int32_t>(b % 4) * 2 - 2));
    Track bass = midiTrack("bass", "Bass");
    bass.instrument = synth("bass", "fmkeys");
    bass.effects = { stock("bass", "compressor"), stock("bass", "saturation") };
    // A note every half beat, 400 ticks long, cycling 36, 36, 43, 41: 256 notes.
    everyStep(bass, 480, 400, { 36, 36, 43, 41 });

    // 3-6: a Drum Synth kit split into parts; the snare's pad goes to the drum bus.
    Track kit = midiTrack("kit", "Kit");
    // The kit track holds the shared Drum Synth; kick, snare and hats name it through
    // sharedKitOwnerID and each plays its own padNote.
    kit.instrument = synth("kit", "drumsynth");
    kit.sharedKit = true;
    kit.effects.push_back(stock("kit", "eq"));
    Track kick = midiTrack("kick", "Kick");
    kick.sharedKitOwnerID = "kit";
    kick.padNote = 36;
    // The kick and hats feed the kit track's strip, while the snare names drum bus instead.
    kick.outputTarget = "kit";
    // One kick per beat, 128 in all.
    everyStep(kick, 960, 240, { 36 });
    Track snare = midiTrack("snare", "Snare");
    snare.sharedKitOwnerID = "kit";
    snare.padNote = 38;
    snare.outputTarget = "drum bus";
    // Starts at tick 960 and steps 1,920, so the snare hits beats two and four of every bar, 64
    // hits.
    for (std::int64_t tick = 960; tick < bars * bar; tick += 1'920)
        snare.notes.push_back(note("snare" + std::to_string(tick), tick, 240, 38));
    Track hats = midiTrack("hats", "Hats", 0.4f);
    hats.sharedKitOwnerID = "kit";
    hats.padNote = 42;
    hats.outputTarget = "kit";
    // Four hats per beat, 512 in all.
    everyStep(hats, 240, 120, { 42 });

    // 7: a Drum Rack of two resident samples.
    Track rack = midiTrack("rack", "Percussion", 0.2f);
    SamplerState sampler;
    // The sampler is set on the track and no instrument is set.
    sampler.type = 1;
    // Pitch 37 gets an 800 Hz tone and pitch 39 a 1,500 Hz tone, each 0.2 s long, with rootKey
    // equal to its own note.
    for (const auto& [pitch, hz] : { std::pair { 37, 800.0 }, std::pair { 39, 1'500.0 } })
    {
        SamplerPad pad;
        pad.note = pitch;
        pad.name = "pad " + std::to_string(pitch);
        pad.zone.source = residentTone("rack" + std::to_string(pitch), hz, 0.2);
        pad.zone.rootKey = pitch;
        sampler.pads.push_back(pad);
    }
    rack.sampler = sampler;
    rack.effects.push_back(stock("rack", "delay"));
    // Every 720 ticks, pitches 37, 39, 39 in turn, 171 notes.
    everyStep(rack, 720, 200, { 37, 39, 39 });

    // 8-11: role voices, no instrument.
    Track lead = midiTrack("lead", "Lead", 0.1f);
    // Only role is set; each of the four role voices leaves instrument and sampler unset.
    lead.role = 3;
    lead.effects = { stock("lead", "filter"), stock("lead", "delay") };
    lead.sends.push_back(sendTo("lead-verb", "verb", 0.3f));
    // An eight-pitch figure stepping every 480 ticks, so it repeats every 3,840 ticks, once a bar.
    everyStep(lead, 480, 360, { 72, 74, 76, 79, 81, 79, 76, 74 });
    Track pad = midiTrack("pad", "Pad", -0.5f);
    pad.role = 6;
    pad.effects.push_back(stock("pad", "chorus"));
    pad.sends.push_back(sendTo("pad-verb", "verb", 0.6f));
    // A held four-note chord every two bars, ending 60 ticks before the next one: 16 chords.
    for (std::int64_t b = 0; b < bars; b += 2)
        for (const std::int32_t pitch : { 48, 55, 60, 64 })
            pad.notes.push_back(
                note("pad" + std::to_string(b) + "-" + std::to_string(pitch), b * bar, 2 * bar - 60, pitch));
    Track pluck = midiTrack("pluck", "Pluck", 0.5f);
    pluck.role = 4;
    pluck.effects.push_back(stock("pluck", "bitcrusher"));
    everyStep(pluck, 240, 180, { 60, 67, 72, 67 });
    Track sub = midiTrack("sub", "Sub");
    sub.role = 1;
    sub.effects.push_back(stock("sub", "gate"));
    // One note per half bar, 1,800 ticks long, 64 notes.
    everyStep(sub, 1'920, 1'800, { 24, 24, 29, 31 });

    // 12-13: audio clips, one resident and one streamed from disk.
    Track loops = midiTrack("loops", "Loops", -0.2f);
    // This track carries audio clips and no notes; every loop clip shares the one tone asset.
    loops.trackKind = 1;
    const auto tone = residentTone("tone", 440.0, 2.0);
    for (std::int64_t b = 0; b < bars; b += 2)
        loops.audioClips.push_back(clipOf("loop" + std::to_string(b), tone, b * bar, 96'000));
    loops.effects.push_back(stock("loops", "eq"));
    Track strings = midiTrack("chords", "Chords", 0.3f);
    strings.trackKind = 1;
    for (std::int64_t b = 0; b < bars; b += 4)
        strings.audioClips.push_back(clipOf("chord" + std::to_string(b), streamed, b * bar + 240, 4 * rate));
    strings.effects.push_back(stock("chords", "filter"));
    strings.sends.push_back(sendTo("chords-verb", "verb", 0.5f));

    // 14-16: more built-in synths and a reversed vocal-like clip.
    Track bell = midiTrack("bell", "Bells", 0.6f);
    bell.instrument = synth("bell", "fmkeys");
    bell.effects.push_back(stock("bell", "delay"));
    // Every 1,440 ticks, 900 ticks long, cycling 84, 88, 91.
    everyStep(bell, 1'440, 900, { 84, 88, 91 });
    Track brass = midiTrack("brass", "Brass", -0.6f);
    brass.instrument = synth("brass", "polysynth");
    brass.effects = { stock("brass", "saturation"), stock("brass", "compressor") };
    everyStep(brass, 960, 700, { 55, 58, 62 });
    Track vox = midiTrack("vox", "Vox");
    vox.trackKind = 1;
    // Bars 1, 5, … 29 give eight clips. Each clip gets its own newly built 1.5 s tone, and all of
    // those tones share the id vox; 72,000 frames are a whole tone.
    for (std::int64_t b = 1; b < bars; b += 4)
    {
        AudioClip reversed =
            clipOf("vox" + std::to_string(b), residentTone("vox", 330.0, 1.5), b * bar, 72'000);
        // Set after clipOf, which leaves reversed at its default.
        reversed.reversed = true;
        vox.audioClips.push_back(reversed);
    }
    vox.effects.push_back(stock("vox", "reverb"));

    // This order gives the tracks the numbers 1 to 16 that the section comments above use.
    s.tracks = { keys, bass,  kit, kick,  snare,   hats, rack,  lead,
                 pad,  pluck, sub, loops, strings, bell, brass, vox };

    // Mixer and plug-in automation.
    s.automationLanes.push_back(lane("keys-volume", "keys", AutomationTarget::volume,
                                     { { 0, 0.3, AutomationCurve::linear, "a" },
                                       { 16 * bar, 0.9, AutomationCurve::linear, "b" },
                                       { 32 * bar, 0.5, AutomationCurve::linear, "c" } }));
    // Pan moves from 0.2 to 0.8 across the whole song.
    s.automationLanes.push_back(
        lane("pad-pan", "pad", AutomationTarget::pan,
             { { 0, 0.2, AutomationCurve::linear, "a" }, { 32 * bar, 0.8, AutomationCurve::linear, "b" } }));
    // Cutoff rises to 0.9 at bar 8 and falls to 0.3 at bar 16, with no point after that. A plug-in
    // lane also needs the slot and parameter set below.
    AutomationLane cutoff = lane("lead-cutoff", "lead", AutomationTarget::pluginParameter,
                                 { { 0, 0.2, AutomationCurve::linear, "a" },
                                   { 8 * bar, 0.9, AutomationCurve::linear, "b" },
                                   { 16 * bar, 0.3, AutomationCurve::linear, "c" } });
    // Matches the id that stock("lead", "filter") gave the lead's filter.
    cutoff.pluginSlotId = "lead-filter";
    cutoff.parameterId = "cutoff";
    s.automationLanes.push_back(cutoff);
    AutomationLane chorusMix =
        lane("keys-chorus", "keys", AutomationTarget::pluginParameter,
             { { 0, 0.1, AutomationCurve::linear, "a" }, { 32 * bar, 0.9, AutomationCurve::linear, "b" } });
    // Matches the keys chorus slot id; mix ramps from 0.1 to 0.9 over the whole song.
    chorusMix.pluginSlotId = "keys-chorus";
    chorusMix.parameterId = "mix";
    s.automationLanes.push_back(chorusMix);
    return s;
}

} // namespace sixteen_track_song
} // namespace quillvane::tests
