#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace quillvane
{

struct MidiBouncePlan;
struct Song;
class PreparedDelivery;

// Where a delivery's audio goes.
enum class DeliveryKind : std::int32_t
{
    stereoMixFile = 0, // one stereo mix in one audio file at `destination`
    stemFolder = 1,    // one file per stem in a new folder "Quillvane Bounce <id>" inside `destination`
    projectBounce = 2, // a copy of `sourceSong` with one new audio track per stem; no files
};

// One audio delivery: what the planner decided to render (`plan`) and where it goes. The plan's
// song stands in for `sourceSong` wherever a kind other than a project bounce needs a song.
struct DeliveryRequest
{
    DeliveryKind kind = DeliveryKind::stereoMixFile;
    std::shared_ptr<const MidiBouncePlan> plan;
    std::shared_ptr<const Song> sourceSong;
    std::filesystem::path destination; // the file (mix), the existing directory (stems), empty (bounce)
    std::string deliveryId;            // 1 to 128 of A-Z a-z 0-9 and "-": names the staging output

    // Throws std::invalid_argument with the first rule the request breaks, or the file-system
    // error of an inspection that failed. Reads the file system, changes nothing.
    void validate() const;
};

enum class DeliveryStatus : std::int32_t
{
    completed = 0,
    cancelled = 1,
    failed = 2,
};

struct DeliveryResult
{
    DeliveryStatus status = DeliveryStatus::failed;
    std::shared_ptr<PreparedDelivery> prepared; // only when completed
    std::string message;                        // empty when completed
};

struct DeliveryProgress
{
    std::uint64_t stemIndex = 0;
    std::uint64_t stemCount = 0;
    std::string stemName;
    double fraction = 0.0; // of the whole delivery
};

} // namespace quillvane
