#pragma once

#include "engine/graph/GraphNode.h"
#include "engine/monitor/LiveInstrumentPort.h"
#include "engine/source/NodeMidiSource.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace quillvane
{

class MidiMonitorPlayer;
class NoteAuditionMixer;

// The graph's instrument nodes as live input and note auditions play them. Voices start and stop
// at once; messages for a hosted instrument wait in a per-node buffer until the node's next MIDI
// stage takes them, unless that node's stage is running, when they join its MIDI directly.
//
// Audio thread only (everything but the constructor and attach): no locks, no allocation.
class GraphLiveInstruments final : public LiveInstrumentPort
{
public:
    static constexpr std::size_t nodeCount = 64;

    explicit GraphLiveInstruments(std::vector<std::unique_ptr<GraphNode>>& graphNodes);

    void attach(const MidiMonitorPlayer* monitorPlayer, const NoteAuditionMixer* auditionMixer) noexcept
    {
        player = monitorPlayer;
        mixer = auditionMixer;
    }

    // The node's MIDI stage starts (its buffer just cleared): the waiting messages join it and
    // later ones go straight in. -1 when no stage runs.
    void beginNodeMidi(std::int32_t node, juce::MidiBuffer& midi) noexcept;
    void endNodeMidi() noexcept;
    // Whether the node owes its instrument a sustain pedal sent again; clears the request.
    [[nodiscard]] bool takeSustainResend(std::int32_t node) noexcept;
    // Frames of tail live sound asked of the node since it last looked; clears the request.
    [[nodiscard]] std::int64_t takeTail(std::int32_t node) noexcept;

    [[nodiscard]] bool monitorTrackUsable(std::int32_t trackIndex,
                                          std::int32_t instrumentNode) const noexcept override;
    [[nodiscard]] std::int32_t instrumentChannel(std::int32_t node) const noexcept override;
    [[nodiscard]] bool builtinInstrument(std::int32_t node) const noexcept override;
    void startVoice(std::int32_t node, std::int32_t note, std::int32_t velocity, std::uint32_t serial,
                    std::uint32_t tag) noexcept override;
    void stopVoice(std::int32_t node, std::int32_t note, std::uint32_t tag) noexcept override;
    void applyController(std::int32_t node, std::int32_t number, std::int32_t value) noexcept override;
    void applyPitchBend(std::int32_t node, std::int32_t value) noexcept override;
    void sendMessage(std::int32_t node, const LiveMidiEvent& message) noexcept override;
    [[nodiscard]] bool playbackHoldsNote(std::int32_t node, std::int32_t note) const noexcept override;
    [[nodiscard]] bool playbackSustainDown(std::int32_t node) const noexcept override;
    [[nodiscard]] std::int32_t playbackPitchBend(std::int32_t node) const noexcept override;
    void requestSustainResend(std::int32_t node) noexcept override;
    [[nodiscard]] bool auditionHoldsNote(std::int32_t node, std::int32_t note) const noexcept override;
    [[nodiscard]] bool liveHoldsNote(std::int32_t node, std::int32_t note) const noexcept override;
    [[nodiscard]] bool automates(std::int32_t node, std::int32_t controller) const noexcept override;
    void keepTail(std::int32_t node, std::int64_t frames) noexcept override;

private:
    [[nodiscard]] GraphNode* find(std::int32_t node) const noexcept;
    // The node's own voices; none when a hosted instrument plays it.
    [[nodiscard]] NodeVoices voicesOf(std::int32_t node) const noexcept;

    std::vector<std::unique_ptr<GraphNode>>& nodes;
    const MidiMonitorPlayer* player = nullptr;
    const NoteAuditionMixer* mixer = nullptr;
    std::unique_ptr<std::array<juce::MidiBuffer, nodeCount>> waiting;
    std::array<bool, nodeCount> sustainResend {};
    std::array<std::int64_t, nodeCount> tails {};
    std::int32_t stageNode = -1;
    juce::MidiBuffer* stageMidi = nullptr;
};

} // namespace quillvane
