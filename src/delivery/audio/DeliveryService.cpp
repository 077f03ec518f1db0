/*
 * Runs an audio delivery from request to staged result, and later commits it.
 * DeliveryService::prepare validates the request and builds a PreparedDelivery whose State holds
 * the plan, songs and paths. It then stages a hidden partial file or folder beside the
 * destination, and a DeliveryRun renders and verifies each stem, then writes it or adds it to a
 * working copy of the source song. A cancel is an exception from the run's poll, and a dropped
 * delivery's destructor removes the staging output it still owns. commit renames that output onto
 * the destination; a project bounce is returned as bouncedSong instead.
 */
#include "delivery/audio/DeliveryService.h"

#include "delivery/StagedExportFile.h"
#include "delivery/audio/BounceMetadata.h"
#include "delivery/audio/BounceMuteRouting.h"
#include "delivery/audio/BounceStemFile.h"
#include "delivery/audio/BounceStemRender.h"
#include "delivery/audio/ProjectBounceStem.h"
#include "delivery/bounce/BouncePlan.h"
#include "delivery/bounce/BounceTiming.h"
#include "document/model/Song.h"
#include "platform/FileDescriptors.h"
#include "platform/FileOperations.h"
#include "platform/RemoveTree.h"

#include <unistd.h>

#include <cerrno>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace quillvane
{

// Shared by the PreparedDelivery and the run that fills it; ownsStaging decides whether the
// destructor deletes stagingPath.
struct PreparedDelivery::State
{
    DeliveryKind kind = DeliveryKind::stereoMixFile;
    std::shared_ptr<const MidiBouncePlan> plan;
    std::shared_ptr<const Song> sourceSong;
    // Set only after every stem of a project bounce has been added; empty for file deliveries.
    std::shared_ptr<const Song> bouncedSong;
    std::filesystem::path stagingPath;
    std::filesystem::path destination;
    // The source song's track count, recorded before any stem is added.
    std::uint64_t firstBouncedTrack = 0;
    // The mix destination as stage saw it; commit refuses to replace the file if a new inspection
    // differs.
    DestinationSnapshot destinationSnapshot;
    // True from the moment stage creates the staging output until commit renames it away.
    bool ownsStaging = false;
    bool committed = false;
};

namespace
{

// Only a stereo mix says "Export cancelled."; stem folders and project bounces say "Bounce
// cancelled."
class DeliveryCancelled : public std::runtime_error
{
public:
    explicit DeliveryCancelled(DeliveryKind kind)
        : std::runtime_error(kind == DeliveryKind::stereoMixFile ? "Export cancelled." : "Bounce cancelled.")
    {
    }
};

constexpr int maximumFolderRemovals = 10;

bool isNotEmptyError(int error) noexcept
{
    // Under POSIX, rmdir on a non-empty directory may report either of these codes.
    return error == ENOTEMPTY || error == EEXIST;
}

bool isRetryableRemovalError(int error) noexcept
{
    // Errors worth another attempt: not-empty, access, permission and busy.
    return isNotEmptyError(error) || error == EACCES || error == EPERM || error == EBUSY;
}

bool isVanishedError(int error) noexcept
{
    // Codes meaning the folder path no longer leads to a folder, so nothing is left to list.
    return error == ENOENT || error == ENOTDIR || error == ENAMETOOLONG || error == EINVAL;
}

// Removes every entry of the folder, links as links. False at the first entry that cannot be
// inspected or removed, or when the folder cannot be listed for another reason than a vanished path.
bool removeFolderEntries(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::directory_iterator entries(folder, error);
    for (; !error && entries != std::filesystem::directory_iterator(); entries.increment(error))
    {
        std::error_code typeError;
        // An entry whose own link status cannot be read stops the emptying.
        entries->symlink_status(typeError);
        if (typeError || platform::removeDirectoryTree(entries->path()) != 0)
            return false;
    }
    // An iteration error ends the loop; it still counts as success when the folder vanished
    // meanwhile.
    return !error || isVanishedError(error.value());
}

// Best effort, never throws: a folder that cannot be emptied stays under its hidden name.
void removeStagingFolder(const std::filesystem::path& folder) noexcept
{
    try
    {
        // An empty folder is removed at once. Any error other than not-empty gives up and leaves
        // the folder in place.
        if (platform::removeDirectory(folder) == 0 || !isNotEmptyError(errno))
            return;
        if (!removeFolderEntries(folder))
            return;
        // Up to ten more tries, stopping at success or at an error that is not retryable.
        for (int attempt = 0; attempt < maximumFolderRemovals; ++attempt)
            if (platform::removeDirectory(folder) == 0 || !isRetryableRemovalError(errno))
                return;
    }
    catch (...)
    {
    }
}

} // namespace

PreparedDelivery::PreparedDelivery(DeliveryRequest&& request)
    : state_(std::make_unique<State>())
{
    State& s = *state_;
    s.kind = request.kind;
    s.plan = std::move(request.plan);
    // Without a separate source song, the plan's song is used, as for a mix or a stem delivery.
    s.sourceSong = request.sourceSong ? std::move(request.sourceSong) : s.plan->song;
    s.firstBouncedTrack = s.sourceSong->tracks.size();
    if (s.kind == DeliveryKind::stereoMixFile)
    {
        s.destination = std::move(request.destination);
        // For example, destination /out/mix.wav with id a1 stages as .mix.wav.a1.partial, in the
        // folder that folderOf returns.
        s.stagingPath = StagedExportFile::folderOf(s.destination) /
                        ("." + s.destination.filename().string() + "." + request.deliveryId + ".partial");
    }
    else if (s.kind == DeliveryKind::stemFolder)
    {
        const std::string folderName = "Quillvane Bounce " + request.deliveryId;
        // For example, directory /out and id a1 give the folder "Quillvane Bounce a1" inside /out,
        // staged under its hidden ".partial" name. A project bounce sets neither path.
        s.destination = request.destination / folderName;
        s.stagingPath = request.destination / ("." + folderName + ".partial");
    }
}

PreparedDelivery::~PreparedDelivery()
{
    // Nothing to clean up after commit, or when stage never created the output.
    if (!state_->ownsStaging)
        return;
    if (state_->kind == DeliveryKind::stemFolder)
        removeStagingFolder(state_->stagingPath);
    else
        (void)platform::deleteFile(state_->stagingPath);
}

void PreparedDelivery::stage()
{
    State& s = *state_;
    if (s.kind == DeliveryKind::stemFolder)
    {
        // Checked before rendering, so a taken name fails at once; commit checks again.
        if (deliveryPathExists(s.destination))
            throw std::invalid_argument(
                "The export folder already exists. Choose a new delivery identifier.");
        std::error_code error;
        const bool created = std::filesystem::create_directory(s.stagingPath, error);
        if (error)
            throw std::filesystem::filesystem_error("create_directory", s.stagingPath, error);
        // create_directory returns false without an error when the name already exists, such as a
        // leftover staging folder with the same id.
        if (!created)
            throw std::runtime_error("Could not create the export folder.");
        s.ownsStaging = true;
    }
    else if (s.kind == DeliveryKind::stereoMixFile)
    {
        // The snapshot is taken before the staging file exists, so commit compares against the
        // destination as it was before rendering.
        s.destinationSnapshot = inspectAudioDestination(s.destination);
        using platform::OpenFlag;
        // Exclusive and no-follow: an existing file or link at the staging name makes the open
        // fail instead of being reused. Mode 0600 limits access to the owner.
        const int descriptor = platform::openRegularFile(
            s.stagingPath, OpenFlag::writeOnly | OpenFlag::create | OpenFlag::exclusive | OpenFlag::noFollow,
            0600);
        if (descriptor < 0)
            throw std::system_error(errno, std::generic_category(), "Create delivery staging file");
        // Owned before close, so a close failure still leaves the destructor to delete the file.
        s.ownsStaging = true;
        if (::close(descriptor) != 0)
            throw std::system_error(errno, std::generic_category(), "Close delivery staging file");
    }
}

void PreparedDelivery::commit()
{
    State& s = *state_;
    // A second commit after a successful one does nothing.
    if (s.committed)
        return;
    if (s.kind == DeliveryKind::projectBounce)
        throw std::invalid_argument("Commit an embedded bounce through the document owner.");
    if (!s.ownsStaging)
        throw std::invalid_argument("The prepared delivery no longer owns its staging path.");
    int renamed = 0;
    if (s.kind == DeliveryKind::stemFolder)
    {
        if (deliveryPathExists(s.destination))
            throw std::invalid_argument("The export folder already exists.");
        // Never replaces: an empty folder made at the final name after the check survives.
        renamed = platform::renameNoReplace(s.stagingPath, s.destination);
    }
    else
    {
        // Any difference from the staged snapshot, including a file created or removed, stops the
        // replace and leaves the destination untouched.
        if (inspectAudioDestination(s.destination) != s.destinationSnapshot)
            throw std::invalid_argument(
                "The audio destination changed while rendering; its current contents were left unchanged.");
        renamed = platform::renameReplacing(s.stagingPath, s.destination);
    }
    if (renamed != 0)
        throw std::filesystem::filesystem_error("rename", s.stagingPath, s.destination,
                                                std::error_code(errno, std::generic_category()));
    // Released so that the destructor does not delete what is now the delivered output.
    s.ownsStaging = false;
    s.committed = true;
}

const std::shared_ptr<const Song>& PreparedDelivery::bouncedSong() const noexcept
{
    return state_->bouncedSong;
}

const std::filesystem::path& PreparedDelivery::destination() const noexcept
{
    return state_->destination;
}

std::uint64_t PreparedDelivery::firstBouncedTrack() const noexcept
{
    return state_->firstBouncedTrack;
}

const std::shared_ptr<const MidiBouncePlan>& PreparedDelivery::plan() const noexcept
{
    return state_->plan;
}

DeliveryService::DeliveryService() = default;

DeliveryService::DeliveryService(Renderer renderer)
    : renderer_(std::move(renderer))
{
    // A supplied renderer must be callable. The default constructor leaves renderer_ empty, which
    // selects the built-in offline render.
    if (!renderer_)
        throw std::invalid_argument("A bounce renderer is required.");
}

namespace
{

// One run of a delivery: the steps between validation and the staged result. Any exception ends
// it; the delivery it made goes with it, and with that its staging output.
class DeliveryRun
{
public:
    // Holds references to prepare's renderer, callbacks and kind, so it must not outlive that
    // call.
    DeliveryRun(const DeliveryService::Renderer& renderer, const DeliveryService::CancelQuery& cancel,
                const DeliveryService::ProgressCallback& progress, DeliveryKind kind)
        : renderer_(renderer)
        , cancel_(cancel)
        , progress_(progress)
        , kind_(kind)
    {
    }

    void poll() const
    {
        // An empty cancel query is never checked.
        if (cancel_ && cancel_())
            throw DeliveryCancelled(kind_);
    }

    void report(std::uint64_t stem, std::uint64_t count, const std::string& name, double fraction) const
    {
        if (progress_)
            progress_(DeliveryProgress { stem, count, name, fraction });
    }

    void deliverStems(const MidiBouncePlan& plan, const PreparedDelivery::State& state,
                      Song* workingSong) const
    {
        // Each stem gets an equal 1/n share of the progress: 90% of that share for rendering and
        // 10% for writing.
        const std::uint64_t count = plan.stems.size();
        const auto n = static_cast<double>(count);
        for (std::uint64_t i = 0; i < count; ++i)
        {
            const std::string& name = plan.stems[i].name;
            const auto base = static_cast<double>(i);
            poll();
            report(i, count, name, base / n);
            poll();
            AudioRenderControl renderControl;
            // A cancel is raised as DeliveryCancelled from inside the render rather than reported
            // as true, so the render unwinds with the run's own exception.
            renderControl.cancel = [this]
            {
                poll();
                return false;
            };
            if (progress_)
                renderControl.progress = [&, this](double x)
                { report(i, count, name, (base + 0.9 * x) / n); };
            const MidiBounceResult result =
                renderer_ ? renderer_(plan, i) : renderMidiBounceStemWithControl(plan, i, renderControl);
            poll();
            // Every result, from either renderer, is checked before it reaches the song or a file.
            verifyRenderedStem(plan, i, result);
            if (workingSong != nullptr)
            {
                (void)addBouncedStemToSong(*workingSong, plan, i, result);
            }
            else
            {
                AudioRenderControl writeControl;
                writeControl.cancel = renderControl.cancel;
                if (progress_)
                    writeControl.progress = [&, this](double x)
                    { report(i, count, name, (base + 0.9 + 0.1 * x) / n); };
                // A stem folder gets one numbered file per stem inside the staging folder; a
                // stereo mix writes its single stem at the staging file's own path.
                const std::filesystem::path output =
                    state.kind == DeliveryKind::stemFolder
                        ? state.stagingPath / audioStemFileName(result, i, plan.fileFormat)
                        : state.stagingPath;
                writeRenderedStem(plan, result, output, writeControl);
            }
            poll();
            report(i, count, name, (base + 1.0) / n);
        }
    }

private:
    const DeliveryService::Renderer& renderer_;
    const DeliveryService::CancelQuery& cancel_;
    const DeliveryService::ProgressCallback& progress_;
    DeliveryKind kind_;
};

} // namespace

DeliveryResult DeliveryService::prepare(DeliveryRequest request, CancelQuery cancel,
                                        ProgressCallback progress) const
{
    DeliveryResult outcome;
    try
    {
        // Refers to prepare's own parameters, which stay alive until the try block ends.
        const DeliveryRun run(renderer_, cancel, progress, request.kind);
        run.poll();
        // A cancel raised before validation avoids any file-system inspection.
        request.validate();
        const DeliveryKind kind = request.kind;
        if (kind == DeliveryKind::projectBounce)
        {
            // Both checks read the source song and run before any staging output exists.
            checkBounceMuteOriginals(*request.sourceSong, *request.plan);
            checkProjectBounceCapacity(*request.sourceSong, *request.plan, request.plan->stems.size());
        }
        // The request is moved into the delivery, so from here on only state holds the plan and
        // paths. If anything below throws, the delivery is released and its destructor removes the
        // staging output.
        std::shared_ptr<PreparedDelivery> delivery(new PreparedDelivery(std::move(request)));
        PreparedDelivery::State& state = delivery->state();
        delivery->stage();

        std::optional<Song> workingSong;
        if (kind == DeliveryKind::projectBounce)
            workingSong.emplace(*state.sourceSong);
        run.deliverStems(*state.plan, state, workingSong ? &*workingSong : nullptr);
        run.poll();
        // Only a stem folder gets a metadata file, written after all stems.
        if (kind == DeliveryKind::stemFolder)
            writeBounceMetadata(*state.plan, state.stagingPath);
        run.poll();
        // The bounced song is published only after every stem has been added, so a failed run
        // never exposes a partial song.
        if (workingSong)
            state.bouncedSong = std::make_shared<const Song>(std::move(*workingSong));
        outcome = { DeliveryStatus::completed, std::move(delivery), {} };
    }
    catch (const DeliveryCancelled& cancelled)
    {
        // DeliveryCancelled derives from std::runtime_error, so this handler must come before the
        // std::exception one.
        outcome = { DeliveryStatus::cancelled, nullptr, cancelled.what() };
    }
    catch (const std::exception& error)
    {
        outcome = { DeliveryStatus::failed, nullptr, error.what() };
    }
    catch (...)
    {
        outcome = { DeliveryStatus::failed, nullptr, "Unknown audio delivery error." };
    }
    // Clears what the request, cancel query and progress callback still hold, so the objects they
    // captured are released before prepare returns.
    request = {};
    cancel = nullptr;
    progress = nullptr;
    return outcome;
}

} // namespace quillvane
