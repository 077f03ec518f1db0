/*
 * Builds the JSON manifest written beside a MIDI export by assembling text directly.
 * buildMidiManifest normalizes the selection, reads the timing at its origin, then gathers each
 * top-level member as a key paired with ready JSON text and prints the members in insertion order.
 * Values come from small writers: number and boolean give scalars, InlineObject chains key/value
 * pairs into one-line objects, inlineArray and blockArray join elements, and jsonQuoted escapes
 * every string. The track, plug-in and clip writers nest these, so each element stays on one line
 * inside the block arrays.
 */
#include "delivery/midi/MidiManifest.h"

#include "delivery/midi/MidiChannelAssignment.h"
#include "document/generators/MusicalScales.h"
#include "document/time/MeterMap.h"
#include "document/time/TempoTimeline.h"

#include <array>
#include <charconv>
#include <cmath>

namespace quillvane
{
namespace
{

// Fixed prose emitted as the "notes" member; it goes through jsonQuoted like any other text, so it
// may contain quotes or slashes without breaking the output.
constexpr std::string_view manifestNotes =
    "MIDI exports audible step rows and deterministic note probability/repeats, Read-mode MIDI "
    "CC/pitch-bend automation and program numbers; pitch ramps use the playback 10-tick schedule. MIDI "
    "port/channel routing is recorded per track. Preview sounds, mix and effects are not DAW presets. "
    "Audio tracks are omitted from MIDI; export WAV to preserve their sound. Plug-in identities and audio "
    "clip locations are reference metadata; binary state remains in the local project. Selection notes "
    "are clipped at boundaries.";

std::string_view manifestRoleName(std::int32_t role) noexcept
{
    static constexpr std::array<std::string_view, 8> names { "Kick",   "Snare", "Hats", "Bass",
                                                             "Chords", "Lead",  "Pad",  "Arp" };
    // Any role outside 0 to 7, negative values included, is written as "Unknown" instead of
    // indexing past the table.
    if (role < 0 || role >= static_cast<std::int32_t>(names.size()))
        return "Unknown";
    return names[static_cast<std::size_t>(role)];
}

// A double with 17 significant digits in general form, whatever the user's locale; null for a
// value JSON cannot hold.
std::string number(double value)
{
    if (!std::isfinite(value))
        return "null";
    // 32 bytes cover the longest general-form result at 17 digits with sign, point and exponent,
    // such as -1.2345678901234567e-308 at 24 characters.
    std::array<char, 32> text {};
    const auto result =
        std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::general, 17);
    return { text.data(), result.ptr };
}

std::string number(float value)
{
    // A float is widened first, so its exact double value is printed: 0.1f becomes
    // 0.10000000149011612.
    return number(static_cast<double>(value));
}

// Integers, sizes included, are printed exactly with std::to_string, so a large tick never turns
// into an exponent form.
template <typename Integer>
requires std::is_integral_v<Integer> std::string number(Integer value)
{
    return std::to_string(value);
}

const char* boolean(bool value) noexcept
{
    return value ? "true" : "false";
}

// Builds one single-line object: {"key": value, "key": value}.
class InlineObject
{
public:
    // rawValue is copied verbatim, so it must already be valid JSON text: a number, boolean, null,
    // a nested object or array, or a string passed through jsonQuoted as text() does.
    InlineObject& member(std::string_view key, std::string_view rawValue)
    {
        // The first member opens the brace and every later one is preceded by a comma and a space.
        text_ += first_ ? "{" : ", ";
        first_ = false;
        text_ += jsonQuoted(key);
        text_ += ": ";
        text_ += rawValue;
        return *this;
    }
    InlineObject& text(std::string_view key, std::string_view value)
    {
        return member(key, jsonQuoted(value));
    }
    [[nodiscard]] std::string finish()
    {
        // An object with no members still finishes as "{}", keeping the output valid.
        text_ += first_ ? "{}" : "}";
        // finish hands over the built text, so each InlineObject is built once and finished once.
        return std::move(text_);
    }

private:
    std::string text_;
    bool first_ = true;
};

// Elements are joined with a bare comma, as in [1,2,3]; an empty range gives []. write must return
// ready JSON text.
template <typename Items, typename Write>
std::string inlineArray(const Items& items, Write write)
{
    std::string text = "[";
    bool first = true;
    for (const auto& item : items)
    {
        if (!first)
            text += ",";
        first = false;
        text += write(item);
    }
    return text + "]";
}

// "sections" and "tracks": one element a line, four spaces in, then two spaces and "]".
template <typename Items, typename Write>
std::string blockArray(const Items& items, Write write)
{
    std::string text = "[";
    bool first = true;
    for (const auto& item : items)
    {
        // Each element starts on its own line four spaces in; an empty range yields "[" followed
        // by a newline and "  ]".
        text += first ? "\n    " : ",\n    ";
        first = false;
        text += write(item);
    }
    return text + "\n  ]";
}

std::string pluginObject(const PluginState& plugin)
{
    return InlineObject()
        .text("id", plugin.id)
        .text("name", plugin.name)
        .text("format", plugin.format)
        .text("identifier", plugin.identifier)
        .member("bypassed", boolean(plugin.bypassed))
        .member("instrument", boolean(plugin.instrument))
        .finish();
}

std::string tempoFollowObject(const AudioClip& clip)
{
    // A clip without tempo follow writes JSON null rather than an empty object.
    if (!clip.tempoFollow)
        return "null";
    const AudioClipTempoFollow& follow = *clip.tempoFollow;
    return InlineObject()
        .text("sourceAssetId", follow.originalSource ? follow.originalSource->id : std::string())
        .member("sourceStartFrame", number(follow.sourceStartFrame))
        .member("sourceFrameCount", number(follow.sourceFrameCount))
        .member("sourceLengthTicks", number(follow.sourceLengthTicks))
        .member("offsetTicks", number(follow.offsetTicks))
        .member("lengthTicks", number(follow.lengthTicks))
        .finish();
}

// When the clip has no asset, assetId is empty and sampleRate and channels are written as 0.
std::string audioClipObject(const AudioClip& clip)
{
    return InlineObject()
        .text("id", clip.id)
        .text("name", clip.name)
        .member("startTick", number(clip.start))
        .member("sourceStartFrame", number(clip.sourceStartFrame))
        .member("frameCount", number(clip.frameCount))
        .member("gain", number(clip.gain))
        .member("fadeInSeconds", number(clip.fadeInSeconds))
        .member("fadeOutSeconds", number(clip.fadeOutSeconds))
        .member("muted", boolean(clip.muted))
        .member("reversed", boolean(clip.reversed))
        .member("color", number(clip.color))
        .text("groupId", clip.groupId)
        .member("fadeInCurve", number(clip.fadeInCurve))
        .member("fadeOutCurve", number(clip.fadeOutCurve))
        .member("historyEntries", number(clip.sourceHistory.size()))
        .text("assetId", clip.asset ? clip.asset->id : std::string())
        .member("sampleRate", number(clip.asset ? clip.asset->sampleRate : 0U))
        .member("channels", number(clip.asset ? clip.asset->channels : 0U))
        .member("tempoFollow", tempoFollowObject(clip))
        .finish();
}

std::string trackObject(const Track& track, std::size_t index, const MidiPortChannel& assigned)
{
    // The kind and midiExported both come from this one test, so an audio track is listed but
    // marked as not exported.
    const bool audio = !isMidiTrack(track);
    return InlineObject()
        .member("index", number(index + 1))
        .text("id", track.id)
        .text("name", track.name)
        .text("role", manifestRoleName(track.role))
        .text("kind", audio ? "audio" : "midi")
        .member("midiExported", boolean(!audio))
        .member("midiChannel", number(assigned.channel + 1))
        .member("internalMidiChannel", number(track.midiChannel + 1))
        .member("midiPortZeroBased", number(assigned.port))
        .member("programZeroBased", number(track.program))
        .member("gain", number(track.gain))
        .member("pan", number(track.pan))
        .text("revision", std::to_string(track.revision))
        .member("instrument", track.instrument ? pluginObject(*track.instrument) : std::string("null"))
        .member("effects", inlineArray(track.effects, pluginObject))
        .member("audioClips", inlineArray(track.audioClips, audioClipObject))
        .text("sharedKitOwnerID", track.sharedKitOwnerID)
        .member("stepRows", inlineArray(track.stepRows,
                                        [](const auto& row)
                                        {
                                            return InlineObject()
                                                .member("pitch", number(row.first))
                                                .text("name", row.second.name)
                                                .member("muted", boolean(row.second.muted))
                                                .member("solo", boolean(row.second.solo))
                                                .finish();
                                        }))
        .finish();
}

// step and any value outside the named cases both fall through to "step", so the output is always
// one of three names.
const char* curveName(TempoCurve curve) noexcept
{
    switch (curve)
    {
        case TempoCurve::linear:
            return "linear";
        case TempoCurve::smooth:
            return "smooth";
        case TempoCurve::step:
            break;
    }
    return "step";
}

} // namespace

// The reserve fits a text needing no escapes; each escape grows the string further.
std::string jsonQuoted(std::string_view text)
{
    std::string quoted;
    quoted.reserve(text.size() + 2);
    quoted += '"';
    for (const char character : text)
    {
        // The unsigned view keeps UTF-8 bytes at 0x80 and above from reading as negative and being
        // escaped as control characters.
        const auto byte = static_cast<unsigned char>(character);
        if (character == '"' || character == '\\')
        {
            quoted += '\\';
            quoted += character;
        }
        else if (byte < 0x20)
        {
            static constexpr char hex[] = "0123456789abcdef";
            quoted += "\\u00";
            quoted += hex[byte >> 4];
            quoted += hex[byte & 0x0F];
        }
        else
        {
            quoted += character;
        }
    }
    quoted += '"';
    return quoted;
}

void writePluginManifestEntry(std::ostream& out, const PluginState& plugin)
{
    out << pluginObject(plugin);
}

std::string buildMidiManifest(const Song& song, MidiExportSelection& selection)
{
    // The normalized selection is written back through the reference, and every later read of
    // fromTick, toTick, origin and covers uses it.
    selection = normalizeMidiExportSelection(song, selection);
    // Meter and initial tempo are read at the origin rather than at tick 0, so a selection that
    // starts mid-song reports the timing in force there.
    const std::int64_t origin = selection.origin();
    // Channels are assigned over the whole song, so channels.tracks is indexed by song track
    // index; the .at below throws if it holds fewer entries.
    const MidiChannelAssignment channels = assignMidiChannels(song);
    const MeterPoint& meter = song.meterMap()->pointAt(origin);
    const double initialBpm = song.tempoTimeline()->bpmAtTick(origin);
    const std::int32_t scaleId = effectiveScaleId(song.settings);
    const ScaleDefinition& scale = findScale(scaleId);
    const ProjectSettings& settings = song.settings;

    // Each pair is a key and its value as finished JSON text; the emplace order is the output
    // order.
    std::vector<std::pair<std::string_view, std::string>> members;
    members.emplace_back("format", jsonQuoted("Quillvane MIDI manifest"));
    // Format version and ppq are fixed literals, not read from the song.
    members.emplace_back("version", "5");
    members.emplace_back("title", jsonQuoted(song.title));
    members.emplace_back("engineVersion", jsonQuoted(song.engine));
    // The seed is written as a quoted string rather than a JSON number.
    members.emplace_back("seed", jsonQuoted(std::to_string(settings.seed)));
    members.emplace_back("ppq", "960");
    // Written as a two-element array, as in [3, 4].
    members.emplace_back("meter", "[" + number(meter.numerator) + ", " + number(meter.denominator) + "]");
    // Any tempo mode other than fixed is reported as "map".
    members.emplace_back("tempoMode", jsonQuoted(song.tempoMode == TempoMode::fixed ? "fixed" : "map"));
    members.emplace_back("keyPitchClass", number(settings.key));
    members.emplace_back("minor", boolean(isMinorScale(scaleId)));
    members.emplace_back("scale", jsonQuoted(scale.code));
    members.emplace_back("initialBpm", number(initialBpm));
    members.emplace_back("songEndTick", number(arrangementEndTick(song)));
    members.emplace_back("sourceFromTick", number(selection.fromTick));
    members.emplace_back("sourceToTick", number(selection.toTick));
    members.emplace_back("rebased", boolean(selection.rebase));
    // The end relative to the origin: with toTick 7680 and origin 3840 it is 3840.
    members.emplace_back("declaredEndTick", number(selection.toTick - origin));
    members.emplace_back("notes", jsonQuoted(manifestNotes));
    members.emplace_back("sections",
                         blockArray(song.sections,
                                    [](const Section& section)
                                    {
                                        return InlineObject()
                                            .text("id", section.id)
                                            .text("name", section.name)
                                            .member("startBar",
                                                    number(static_cast<std::int64_t>(section.startBar) + 1))
                                            .member("bars", number(section.bars))
                                            .finish();
                                    }));
    members.emplace_back("generation", InlineObject()
                                           .text("style", settings.style)
                                           .text("prompt", settings.prompt)
                                           .member("energy", number(settings.energy))
                                           .member("density", number(settings.density))
                                           .member("variation", number(settings.variation))
                                           .member("swing", number(settings.swing))
                                           .member("tightness", number(settings.tightness))
                                           .member("melodicComplexity", number(settings.melodicComplexity))
                                           .member("harmonicComplexity", number(settings.harmonicComplexity))
                                           .member("repetition", number(settings.repetition))
                                           .finish());
    members.emplace_back("generationHistory", inlineArray(song.generationHistory,
                                                          [](const GenerationRecord& record)
                                                          {
                                                              return InlineObject()
                                                                  .text("model", record.model)
                                                                  .text("prompt", record.prompt)
                                                                  .text("summary", record.summary)
                                                                  .finish();
                                                          }));
    members.emplace_back(
        "chords", inlineArray(song.chords,
                              [](const Chord& chord)
                              {
                                  return InlineObject()
                                      .member("bar", number(static_cast<std::int64_t>(chord.bar) + 1))
                                      .member("rootPitchClass", number(chord.rootPitchClass))
                                      .text("symbol", chord.symbol)
                                      .member("pitches", inlineArray(chord.pitches, [](std::int32_t pitch)
                                                                     { return number(pitch); }))
                                      .finish();
                              }));
    members.emplace_back("tempos", inlineArray(song.tempos,
                                               [](const TempoPoint& point)
                                               {
                                                   return InlineObject()
                                                       .member("tick", number(point.tick))
                                                       .member("bpm", number(point.bpm))
                                                       .text("curve", curveName(point.curve))
                                                       .finish();
                                               }));
    members.emplace_back("meters", inlineArray(song.meters,
                                               [](const MeterPoint& point)
                                               {
                                                   return InlineObject()
                                                       .member("tick", number(point.tick))
                                                       .member("numerator", number(point.numerator))
                                                       .member("denominator", number(point.denominator))
                                                       .finish();
                                               }));
    // Only the tracks the selection covers are listed, in song order, audio tracks included.
    std::vector<std::size_t> covered;
    for (std::size_t index = 0; index < song.tracks.size(); ++index)
        if (selection.covers(index))
            covered.push_back(index);
    members.emplace_back(
        "tracks", blockArray(covered, [&](std::size_t index)
                             { return trackObject(song.tracks[index], index, channels.tracks.at(index)); }));

    // Top-level members sit two spaces in, one per line, with no comma after the last and a final
    // newline; the block arrays' "\n    " and "\n  ]" nest under this indent.
    std::string text = "{\n";
    for (std::size_t i = 0; i < members.size(); ++i)
    {
        text += "  ";
        text += jsonQuoted(members[i].first);
        text += ": ";
        text += members[i].second;
        text += i + 1 < members.size() ? ",\n" : "\n";
    }
    text += "}\n";
    return text;
}

} // namespace quillvane
