#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillvane
{

// A send of another channel that targeted a frozen source and was pointed at its audio track.
struct FrozenSendTarget
{
    std::string ownerId;
    std::string sendId;
    std::string previousTargetId;

    bool operator==(const FrozenSendTarget&) const = default;
};

struct FrozenSendLink
{
    std::string sourceSendId;
    std::string clonedSendId;

    bool operator==(const FrozenSendLink&) const = default;
};

struct FrozenAutomationLink
{
    std::string sourceLaneId;
    std::string clonedLaneId;

    bool operator==(const FrozenAutomationLink&) const = default;
};

// Links a frozen MIDI instrument track with its rendered audio track, with what unfreezing needs
// to restore.
struct FrozenTrackLink
{
    std::string id;
    std::string sourceTrackId;
    std::string audioTrackId;
    bool sourceMute = false;
    bool sourceLocked = false;
    bool sourceSolo = false;
    std::vector<std::string> clonedAutomation;
    std::vector<FrozenSendTarget> frozenSendTargets;
    std::vector<FrozenSendLink> frozenSendLinks;
    std::vector<FrozenAutomationLink> frozenAutomationLinks;
    std::uint64_t releaseTailFrames = 0;

    FrozenTrackLink();
    FrozenTrackLink(const FrozenTrackLink&);
    FrozenTrackLink(FrozenTrackLink&&) noexcept;
    FrozenTrackLink& operator=(const FrozenTrackLink&);
    FrozenTrackLink& operator=(FrozenTrackLink&&) noexcept;
    ~FrozenTrackLink();
    bool operator==(const FrozenTrackLink&) const;
};

} // namespace quillvane
