#pragma once

#include <cstdint>
#include <string>

namespace quillvane
{

// One connected audio input endpoint as the input rules see it: its identity, the name shown
// for it and how many physical channels it has.
struct AudioInputEndpointSummary
{
    std::string identity;
    std::string name;
    std::int64_t channelCount = 0;

    bool operator==(const AudioInputEndpointSummary&) const = default;
};

// What one track asks of the audio input right now, rebuilt at every apply. A MIDI track gets
// one too, whose status says it cannot take interface input.
struct AudioInputRequest
{
    std::string trackId;
    std::string interfaceId;
    std::int32_t firstChannel = -1;
    std::int32_t secondChannel = -1;
    bool armed = false;
    bool monitorActive = false; // to be heard live
    std::string status;         // empty when the input is usable, else why not

    bool operator==(const AudioInputRequest&) const = default;
};

} // namespace quillvane
