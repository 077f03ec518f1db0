#pragma once

#include "delivery/midi/MidiExportSelection.h"
#include "document/model/Song.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace quillvane
{

// What MidiDeliveryService::plan captured: a copy of the Song, whether stems (kind 1) or one
// MIDI file (kind 0) are made, and the selection.
struct MidiDeliveryPlan
{
    std::shared_ptr<const Song> song;
    std::int32_t kind = 0;
    MidiExportSelection selection;
};

// One path as publication compares it: a path that does not exist has every field 0.
struct MidiDestinationState
{
    bool exists = false;
    std::uint64_t volume = 0;
    std::uint64_t fileIndex = 0;
    std::int32_t type = 0; // 0x8000 regular file, 0x4000 directory, 0xA000 link; other kinds keep their bits
    std::int64_t size = 0;
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;

    bool operator==(const MidiDestinationState&) const = default;
};

// Throws std::system_error(errno, "Inspect MIDI destination") unless the path is there or absent.
[[nodiscard]] MidiDestinationState inspectMidiDestination(const std::filesystem::path& path);

struct MidiDeliveryStaging;

// A delivery staged in a private folder beside its destination, not yet visible to the user.
// `publish` moves it into place once, only while the destinations are exactly as they were when
// it was staged, keeping replaced files aside until the new ones are in place and rolling back
// when a step fails. Releasing an unpublished (or cleanly failed) delivery removes its staging
// folder; a published file delivery takes the replaced files with it.
class PreparedMidiDelivery
{
public:
    explicit PreparedMidiDelivery(std::unique_ptr<MidiDeliveryStaging> staging);
    ~PreparedMidiDelivery();
    PreparedMidiDelivery(const PreparedMidiDelivery&) = delete;
    PreparedMidiDelivery& operator=(const PreparedMidiDelivery&) = delete;

    void publish();
    [[nodiscard]] const std::filesystem::path& destination() const noexcept;
    [[nodiscard]] const std::filesystem::path& stagingDirectory() const noexcept;

private:
    std::unique_ptr<MidiDeliveryStaging> staging_;
};

enum class MidiDeliveryStatus : std::int32_t
{
    prepared = 0,
    cancelled = 1,
    failed = 2,
};

struct MidiDeliveryResult
{
    MidiDeliveryStatus status = MidiDeliveryStatus::failed;
    std::shared_ptr<PreparedMidiDelivery> delivery;
    std::string message;
};

// Delivers MIDI exports so that the user's files are never half-replaced: plan (message
// thread) → identifier → prepare (a job thread; only the private staging folder changes) →
// publish (message thread) → release.
class MidiDeliveryService
{
public:
    using Writer = std::function<void(const MidiDeliveryPlan&, const std::filesystem::path&)>;

    // Installs the standard writer: stems for kind 1, else one MIDI file with its manifest.
    MidiDeliveryService();
    explicit MidiDeliveryService(Writer writer);

    // Formats: 0 whole song, 1 stems, 2 one part, 3 one section at its place, 4 one section
    // rebased to tick 0. std::invalid_argument for an unknown format or a missing part/section.
    [[nodiscard]] static std::shared_ptr<MidiDeliveryPlan>
    plan(const Song& song, std::uint32_t format, std::int32_t partIndex, std::int32_t sectionIndex);

    // Never throws: cancellation and failures come back in the result with their texts.
    [[nodiscard]] MidiDeliveryResult prepare(std::shared_ptr<MidiDeliveryPlan> plan,
                                             const std::filesystem::path& destination,
                                             const std::string& identifier,
                                             const std::function<bool()>& cancel,
                                             const std::function<void(double)>& progress) const;

private:
    Writer writer_;
};

// Process id, steady clock and a process-wide counter: unique, made of digits and "-".
[[nodiscard]] std::string makeMidiDeliveryIdentifier();

} // namespace quillvane
