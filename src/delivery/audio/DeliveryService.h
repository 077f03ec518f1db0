#pragma once

#include "delivery/audio/DeliveryDestination.h"
#include "delivery/audio/DeliveryRequest.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

namespace quillvane
{

struct MidiBounceResult;
struct MidiBouncePlan;
struct Song;
class DeliveryService;

// A delivery whose output is staged under a hidden ".partial" name next to its destination and
// not yet visible there. `commit` publishes it with one rename, only while the destination is
// as it was when staging began; a delivery released without a commit deletes what it staged.
// A project bounce stages no files: its product is `bouncedSong`, which the document owner
// applies. Not synchronised: one owner commits and releases it.
class PreparedDelivery
{
public:
    struct State;

    ~PreparedDelivery();
    PreparedDelivery(const PreparedDelivery&) = delete;
    PreparedDelivery& operator=(const PreparedDelivery&) = delete;

    // Publishes once; a second call does nothing. Throws std::invalid_argument when the
    // destination changed or appeared meanwhile, for a project bounce, or without staged output,
    // and the file-system error of a failed rename; the staged output then stays owned.
    void commit();

    [[nodiscard]] const std::shared_ptr<const Song>& bouncedSong() const noexcept;
    [[nodiscard]] const std::filesystem::path& destination() const noexcept;
    // The index of the first track a project bounce appended to its source song.
    [[nodiscard]] std::uint64_t firstBouncedTrack() const noexcept;
    [[nodiscard]] const std::shared_ptr<const MidiBouncePlan>& plan() const noexcept;

private:
    friend class DeliveryService;

    explicit PreparedDelivery(DeliveryRequest&& request);
    // Creates the staging file or folder (nothing for a project bounce). Called once.
    void stage();
    [[nodiscard]] State& state() noexcept { return *state_; }

    std::unique_ptr<State> state_;
};

// Runs one audio delivery on the caller's thread (normally a job thread): validate, stage,
// render and verify every stem, write it (or add it to a private copy of the song), write a
// stem folder's metadata. Holds nothing two deliveries could share.
class DeliveryService
{
public:
    using Renderer = std::function<MidiBounceResult(const MidiBouncePlan&, std::uint64_t)>;
    using CancelQuery = std::function<bool()>;
    using ProgressCallback = std::function<void(const DeliveryProgress&)>;

    DeliveryService();
    // Replaces the offline render of every stem (self-checks deliver without an engine). The
    // renderer sees neither the cancel query nor progress. An empty one throws
    // std::invalid_argument "A bounce renderer is required.".
    explicit DeliveryService(Renderer renderer);

    // Never throws for what happens inside the delivery: refusals, errors and cancellation come
    // back in the result. Only a completed result carries the delivery, staged and ready to commit.
    [[nodiscard]] DeliveryResult prepare(DeliveryRequest request, CancelQuery cancel,
                                         ProgressCallback progress) const;

private:
    Renderer renderer_;
};

} // namespace quillvane
