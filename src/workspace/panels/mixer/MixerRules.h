#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillvane
{
struct Song;
struct Track;
struct Send;
struct PluginState;
struct MixerChannelState;
} // namespace quillvane

namespace quillvane::desktop
{

// The pure rules of the mixer panel: which strips a song needs, how they are laid out and what
// their meters light. No window is involved, so each rule is tested on its own.

// Identity of every channel and its inserts, in strip order: each track id with the slot ids of
// its effects, "|routing|", each bus/return id with its effects' slot ids, "|master|", the
// master's effect slot ids. Each id is written as its byte length, a colon and the id, so ids
// cannot run into each other. Equal texts mean the same strips with the same insert buttons.
[[nodiscard]] std::string mixerRoutingSignature(const Song& song);

// Identity of the selected track and its sends, written as above; empty without a track.
[[nodiscard]] std::string mixerSendSignature(const Track* selected);

// The effects of a channel: the master's for the empty id, else the first track with the id,
// else the first bus or return with it; null when none has it.
[[nodiscard]] const std::vector<PluginState>* channelEffects(const Song& song, std::string_view channelId);
[[nodiscard]] std::vector<PluginState>* channelEffects(Song& song, std::string_view channelId);

// Whether a lane of the channel drives its volume (target 0) or pan (target 1): Read mode with
// at least one point.
[[nodiscard]] bool laneReadDrives(const MixerChannelState& state, std::int32_t target);

// Whether any section of the song is locked.
[[nodiscard]] bool anySectionLocked(const Song& song);

// Why no effect may be added to the channel now, or empty when one may.
[[nodiscard]] std::string addEffectRefusal(const Song& song, std::string_view channelId);

// The first track with the id, or null.
[[nodiscard]] const Track* findTrack(const Song& song, std::string_view trackId);
// The send with `sendId` of the track `ownerId`, or null.
[[nodiscard]] const Send* findTrackSend(const Song& song, std::string_view ownerId, std::string_view sendId);
// Whether a send lane of the track that targets the send reads automation (Read, with points).
[[nodiscard]] bool sendHasReadAutomation(const Song& song, std::string_view ownerId, std::string_view sendId);

// A gain as the level texts show it: decibels with one decimal (-100 at or below -100 dB and for
// gains of 0 or less), followed by " dB".
[[nodiscard]] std::string gainDecibelText(double gain);
// A typed send level: the leading number in decibels (0 without one), -100 or less silences;
// clamped to 0..2.
[[nodiscard]] double sendGainFromText(std::string_view text);

// The colour bar of the strip at a row position (ARGB); the master uses its palette role.
[[nodiscard]] std::uint32_t stripBarColour(int index) noexcept;

// One lit-or-dark segment of a meter bar, measured along the bar from its start (the bottom of a
// vertical bar).
struct MeterSegment
{
    float offset = 0.0f; // where the segment starts
    float length = 0.0f; // drawn length
    bool lit = false;
    int role = 20; // palette role when lit: 13 normal, 12 loud, 14 the last
};

// The segments of a bar `barLength` pixels long showing a peak (linear amplitude).
[[nodiscard]] std::vector<MeterSegment> meterSegments(float peak, int barLength);

// Height of the expanded sends area in a panel body of `bodyHeight` pixels.
[[nodiscard]] int sendsAreaHeight(int bodyHeight) noexcept;

// The grid of send controls in a content `contentWidth` wide.
struct SendGrid
{
    int columns = 1;
    int height = 58;
};
[[nodiscard]] SendGrid sendGrid(int contentWidth, int controlCount) noexcept;

// Height a strip needs to show every control.
[[nodiscard]] int stripNeededHeight(bool compact, bool recordArmVisible) noexcept;

} // namespace quillvane::desktop
