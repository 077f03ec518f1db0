/*
 * Pure helpers for the mixer panel, with no component involved. The signature builders turn a
 * song's channels, inserts and sends into strings the Mixer compares to decide whether to recreate
 * strips or send controls. The lookups find a channel's effects, a track or a send, and the
 * automation checks say when a lane drives a value. The rest are numeric rules shared by painting
 * and layout: decibel text both ways, strip colours, meter segments and panel sizes.
 */
#include "workspace/panels/mixer/MixerRules.h"

#include "document/mixer/EffectInsertRule.h"
#include "document/mixer/MixerValues.h"
#include "document/model/Song.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <string>

namespace quillvane::desktop
{
namespace
{
// The length prefix keeps ids apart: "a","bc" gives "1:a2:bc" while "ab","c" gives "2:ab1:c".
void appendId(std::string& out, std::string_view id)
{
    out += std::to_string(id.size());
    out += ':';
    out += id;
}

void appendEffects(std::string& out, const std::vector<PluginState>& effects)
{
    for (const PluginState& effect : effects)
        appendId(out, effect.id);
}

// One template serves both the const and the mutable Song overloads. The return type comes from
// the first return, so the final null is cast to that pointer type.
template <typename SongType>
auto* effectsOf(SongType& song, std::string_view channelId)
{
    if (channelId.empty())
        return &song.masterEffects;
    for (auto& track : song.tracks)
        if (track.id == channelId)
            return &track.effects;
    for (auto& node : song.routingNodes)
        if (node.id == channelId)
            return &node.effects;
    return static_cast<decltype(&song.masterEffects)>(nullptr);
}
} // namespace

std::string mixerRoutingSignature(const Song& song)
{
    std::string out;
    for (const Track& track : song.tracks)
    {
        appendId(out, track.id);
        appendEffects(out, track.effects);
    }
    // The markers split the sections, so an id moving between tracks and routing nodes changes the
    // text even when the id order stays the same.
    out += "|routing|";
    for (const RoutingNode& node : song.routingNodes)
    {
        appendId(out, node.id);
        appendEffects(out, node.effects);
    }
    out += "|master|";
    appendEffects(out, song.masterEffects);
    return out;
}

std::string mixerSendSignature(const Track* selected)
{
    std::string out;
    if (selected == nullptr)
        return out;
    // A selected track without sends still writes its own id, so switching between two such tracks
    // changes the signature.
    appendId(out, selected->id);
    for (const Send& send : selected->sends)
        appendId(out, send.id);
    return out;
}

const std::vector<PluginState>* channelEffects(const Song& song, std::string_view channelId)
{
    return effectsOf(song, channelId);
}

std::vector<PluginState>* channelEffects(Song& song, std::string_view channelId)
{
    return effectsOf(song, channelId);
}

bool laneReadDrives(const MixerChannelState& state, std::int32_t target)
{
    return std::any_of(state.lanes.begin(), state.lanes.end(),
                       [target](const MixerLaneState& lane)
                       { return lane.target == target && lane.readMode == 0 && lane.hasPoints; });
}

bool anySectionLocked(const Song& song)
{
    return std::any_of(song.sections.begin(), song.sections.end(), [](const Section& s) { return s.locked; });
}

std::string addEffectRefusal(const Song& song, std::string_view channelId)
{
    return checkEffectInsert(song, channelId);
}

const Track* findTrack(const Song& song, std::string_view trackId)
{
    for (const Track& track : song.tracks)
        if (track.id == trackId)
            return &track;
    return nullptr;
}

const Send* findTrackSend(const Song& song, std::string_view ownerId, std::string_view sendId)
{
    if (const Track* track = findTrack(song, ownerId))
        for (const Send& send : track->sends)
            if (send.id == sendId)
                return &send;
    return nullptr;
}

bool sendHasReadAutomation(const Song& song, std::string_view ownerId, std::string_view sendId)
{
    return std::any_of(song.automationLanes.begin(), song.automationLanes.end(),
                       [&](const AutomationLane& lane)
                       {
                           return lane.target == AutomationTarget::sendLevel && lane.targetId == ownerId &&
                                  lane.parameterId == sendId && lane.readMode == AutomationReadMode::read &&
                                  !lane.points.empty();
                       });
}

std::string gainDecibelText(double gain)
{
    // For gain 0.5, 20·log10(0.5) is about -6.02, giving "-6.0 dB". Results below -100 fail the
    // test and become -100.
    double db = gain > 0.0 ? 20.0 * std::log10(gain) : -100.0;
    if (!(db >= -100.0))
        db = -100.0;
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dB", db);
    return text;
}

double sendGainFromText(std::string_view text)
{
    const std::string copy(text);
    const char* begin = copy.c_str();
    // Leading spaces and tabs are skipped, and strtod ignores text after the number: "-6 dB" gives
    // about 0.501. Text without a number reads as 0 dB, gain 1, and "+10" gives about 3.16,
    // clamped to 2.
    while (*begin == ' ' || *begin == '\t')
        ++begin;
    char* end = nullptr;
    double db = std::strtod(begin, &end);
    if (end == begin || !std::isfinite(db))
        db = 0.0;
    const double gain = db > -100.0 ? std::pow(10.0, db / 20.0) : 0.0;
    return std::clamp(gain, 0.0, 2.0);
}

std::uint32_t stripBarColour(int index) noexcept
{
    static constexpr std::array<std::uint32_t, 8> colours { 0xFFD8A164, 0xFFD57F72, 0xFFB6A16B, 0xFFB390D5,
                                                            0xFF6F91D5, 0xFF72BAA9, 0xFFD382A0, 0xFF83B5C4 };
    // The double modulo keeps negative indices in range: -1 maps to 7.
    const int position = ((index % 8) + 8) % 8;
    return colours[static_cast<std::size_t>(position)];
}

std::vector<MeterSegment> meterSegments(float peak, int barLength)
{
    const int length = std::max(0, barLength);
    // There is one segment per 5 pixels, and at least one. An 84-pixel bar gets 16 segments, 5.25
    // apart and 4.25 long. A peak of 0.5 is about -6.02 dB, a level of about 0.90, so segments 0
    // to 14 light and segment 15 (threshold 0.9375) stays dark.
    const int count = std::max(1, length / 5);
    const double db = peak > 0.0f ? std::max(-60.0, 20.0 * std::log10(static_cast<double>(peak))) : -60.0;
    const double level = std::clamp((db + 60.0) / 60.0, 0.0, 1.0);
    const float span = static_cast<float>(length) / static_cast<float>(count);
    std::vector<MeterSegment> segments(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        MeterSegment& segment = segments[static_cast<std::size_t>(i)];
        segment.offset = span * static_cast<float>(i);
        segment.length = std::max(1.0f, span - 1.0f);
        // A hair of tolerance, so a peak of exactly -60 dB given as a float lights nothing.
        segment.lit = level > static_cast<double>(i) / count + 1e-6;
        // With 16 segments, segment 15 is the last, segments 13 and 14 pass the 0.85 mark and get
        // the loud role, and the rest get the normal one.
        if (i == count - 1)
            segment.role = 14;
        else if (static_cast<double>(i + 1) / count > 0.85)
            segment.role = 12;
        else
            segment.role = 13;
    }
    return segments;
}

int sendsAreaHeight(int bodyHeight) noexcept
{
    // The area takes a third of the body, clamped to 84..125, but leaves at least 114 pixels and
    // never exceeds the body: 300 gives 100, 150 gives 36, 80 gives 0.
    const int third = std::clamp(bodyHeight / 3, 84, 125);
    return std::min({ bodyHeight, std::max(0, bodyHeight - 114), third });
}

SendGrid sendGrid(int contentWidth, int controlCount) noexcept
{
    const int width = std::max(230, contentWidth);
    const int columns = std::max(1, width / 245);
    // Rows round up: a 500-pixel width gives 2 columns, and 5 controls need 3 rows, 183 pixels; no
    // controls still give the 58-pixel minimum.
    const int rows = (std::max(0, controlCount) + columns - 1) / columns;
    return { columns, std::max(58, rows * 61) };
}

int stripNeededHeight(bool compact, bool recordArmVisible) noexcept
{
    // These heights leave the inserts viewport in Strip::resized exactly its 40-pixel minimum.
    return (compact ? 290 : 366) + (recordArmVisible ? 30 : 0);
}

} // namespace quillvane::desktop
