/*
 * Delivers MIDI exports through a hidden staging folder beside the destination. prepare validates
 * the target, records the identity of each destination path and creates the folder, then lets the
 * writer fill it and gives the output user modes. publish moves the result into place with
 * rename-without-replace, checking first that the destinations still match what was recorded and
 * rolling back on failure. MidiDeliveryStaging is the state that prepare and publish share;
 * PreparedMidiDelivery owns it, and its destructor removes the staging folder unless that folder
 * has been marked for keeping.
 */
#include "delivery/midi/MidiDeliveryService.h"

#include "delivery/midi/MidiExportFiles.h"
#include "platform/FileOperations.h"
#include "platform/NewFileMode.h"
#include "platform/RemoveTree.h"
#include "platform/WindowsFileIdentity.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <system_error>

namespace quillvane
{

struct MidiDeliveryStaging
{
    std::shared_ptr<MidiDeliveryPlan> plan;
    std::filesystem::path destination;
    std::filesystem::path stagingDirectory;
    // Index 0 is the destination; for a file delivery, index 1 is its companion manifest.
    std::array<std::filesystem::path, 2> finalPaths;
    std::array<std::filesystem::path, 2> stagedPaths;
    // These paths lie inside the staging folder, so replaced files leave along with it.
    std::array<std::filesystem::path, 2> backupPaths;
    std::array<MidiDestinationState, 2> destinationStates;
    // Set only once this delivery has created the staging folder; until then the destructor must
    // not touch a folder of that name.
    bool staged = false;
    bool published = false;
    // Set when a rollback could not restore the user's files and they are still held in the
    // staging area.
    bool preserveStaging = false;

    [[nodiscard]] bool stems() const noexcept { return plan->kind == 1; }
    [[nodiscard]] std::size_t fileCount() const noexcept { return stems() ? 1 : 2; }

    MidiDeliveryStaging() = default;
    MidiDeliveryStaging(const MidiDeliveryStaging&) = delete;
    MidiDeliveryStaging& operator=(const MidiDeliveryStaging&) = delete;

    // Releasing never throws. A failed rollback left the user's previous files in here: keep it.
    ~MidiDeliveryStaging()
    {
        if (!staged || preserveStaging)
            return;
        for (int attempt = 0; attempt < 10; ++attempt)
        {
            // Up to 10 attempts are made, and a retry happens only for ENOTEMPTY, EACCES or EPERM.
            // Any other error ends the cleanup silently.
            if (platform::removeDirectoryTree(stagingDirectory) == 0)
                return;
            if (errno != ENOTEMPTY && errno != EACCES && errno != EPERM)
                return;
        }
    }
};

namespace
{

// Not a std::exception, so cancellation reaches its own catch clause in prepare instead of being
// reported as a failure.
struct Cancelled
{
};

[[noreturn]] void throwPublishError(int error)
{
    throw std::system_error(error, std::generic_category(), "Publish MIDI delivery");
}

void renameOrThrow(const std::filesystem::path& from, const std::filesystem::path& to)
{
    // Any nonzero return becomes a system_error that carries errno.
    if (platform::renameNoReplace(from, to) != 0)
        throwPublishError(errno);
}

bool isAllowedIdentifierCharacter(char c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

// The identifier must be 1 to 128 characters from A-Z, a-z, 0-9 and '-'. Example: destination
// dir/song.mid with identifier 12-34-1 stages in dir/.song.mid.12-34-1.partial.
void stageMidiDelivery(MidiDeliveryStaging& staging, const std::string& identifier)
{
    const std::filesystem::path& destination = staging.destination;
    if (destination.empty() || destination.filename().empty() ||
        destination.native().find('\0') != std::string::npos)
        throw std::invalid_argument("Choose a valid MIDI destination.");
    if (identifier.empty() || identifier.size() > 128)
        throw std::invalid_argument("Choose a unique MIDI delivery identifier.");
    for (const char c : identifier)
        if (!isAllowedIdentifierCharacter(c))
            throw std::invalid_argument("Choose a filename-safe MIDI delivery identifier.");

    std::filesystem::path parent = destination.parent_path();
    if (parent.empty())
        parent = ".";
    std::error_code error;
    const auto parentStatus = std::filesystem::status(parent, error);
    // not_found comes back with the error set; it falls through to the "existing directory"
    // refusal below.
    if (error && parentStatus.type() != std::filesystem::file_type::not_found)
        throw std::filesystem::filesystem_error("status", parent, error);
    if (parentStatus.type() != std::filesystem::file_type::directory)
        throw std::invalid_argument("Choose an existing MIDI export directory.");

    const std::string name = destination.filename().string();
    staging.stagingDirectory = parent / ("." + name + "." + identifier + ".partial");
    staging.finalPaths[0] = destination;
    // Recorded now and compared again when the delivery is published.
    staging.destinationStates[0] = inspectMidiDestination(destination);

    if (staging.stems())
    {
        const MidiDestinationState& state = staging.destinationStates[0];
        const bool emptyFolder =
            state.exists && state.type == 0x4000 && std::filesystem::is_empty(destination, error) && !error;
        if (state.exists && !emptyFolder)
            throw std::invalid_argument(
                "Choose a new or empty folder for MIDI stems. Existing files were left unchanged.");
    }
    else
    {
        staging.finalPaths[1] = companionManifestPath(destination);
        // The companion path equals the destination only when the destination already carries the
        // manifest's name.
        if (staging.finalPaths[1] == destination)
            throw std::invalid_argument("Use a .mid or .midi file name, not .json.");
        staging.destinationStates[1] = inspectMidiDestination(staging.finalPaths[1]);
        for (const MidiDestinationState& state : staging.destinationStates)
            if (state.exists && state.type != 0x8000 && state.type != 0xA000)
                throw std::invalid_argument("MIDI or companion JSON destination is not a regular file.");
        for (std::size_t j = 0; j < 2; ++j)
        {
            staging.stagedPaths[j] = staging.stagingDirectory / staging.finalPaths[j].filename();
            // Example: the old files are kept aside as .previous-0 and .previous-1.
            staging.backupPaths[j] = staging.stagingDirectory / (".previous-" + std::to_string(j));
        }
    }

    // create_directory returns false with no error when the name already exists. Refusing here,
    // with staged still false, keeps the destructor away from a folder this delivery did not make.
    if (!std::filesystem::create_directory(staging.stagingDirectory, error))
    {
        if (error)
            throw std::filesystem::filesystem_error("create_directory", staging.stagingDirectory, error);
        throw std::invalid_argument("A MIDI staging directory already exists; it was left unchanged.");
    }
    staging.staged = true;
}

// What the writers made privately becomes the user's ordinary files and folders.
void giveStagedOutputUserModes(const MidiDeliveryStaging& staging)
{
    const auto change = [](const std::filesystem::path& path, mode_t mode)
    {
        if (::chmod(path.c_str(), mode) != 0)
            throw std::system_error(errno, std::generic_category(), "Publish MIDI delivery");
    };
    if (staging.stems())
    {
        change(staging.stagingDirectory, platform::newUserDirectoryMode());
        for (const auto& entry : std::filesystem::directory_iterator(staging.stagingDirectory))
            if (entry.is_regular_file())
                change(entry.path(), platform::newUserFileMode());
        return;
    }
    for (const auto& staged : staging.stagedPaths)
        if (std::filesystem::is_regular_file(std::filesystem::symlink_status(staged)))
            change(staged, platform::newUserFileMode());
}

// Works in three phases: the existing destinations are moved into the backup slots, the staged
// files are renamed into place, and on any failure each step is undone in reverse index order.
void publishMidiFileDelivery(MidiDeliveryStaging& staging)
{
    for (std::size_t j = 0; j < 2; ++j)
        if (inspectMidiDestination(staging.finalPaths[j]) != staging.destinationStates[j])
            throw std::invalid_argument("A MIDI or companion destination changed while exporting; existing "
                                        "files were left unchanged.");

    std::array<bool, 2> backedUp {};
    std::array<bool, 2> installed {};
    std::array<MidiDestinationState, 2> installedStates {};
    try
    {
        for (std::size_t j = 0; j < 2; ++j)
        {
            if (!staging.destinationStates[j].exists)
                continue;
            // Checked again right before each rename, so a file replaced after the first check is
            // not moved aside.
            if (inspectMidiDestination(staging.finalPaths[j]) != staging.destinationStates[j])
                throw std::invalid_argument("A MIDI destination changed during publication.");
            renameOrThrow(staging.finalPaths[j], staging.backupPaths[j]);
            backedUp[j] = true;
        }
        for (std::size_t j = 0; j < 2; ++j)
        {
            renameOrThrow(staging.stagedPaths[j], staging.finalPaths[j]);
            installed[j] = true;
            // The identity is recorded so that the rollback removes only the file this delivery
            // installed.
            installedStates[j] = inspectMidiDestination(staging.finalPaths[j]);
        }
    }
    catch (...)
    {
        bool restored = true;
        for (std::size_t step = 0; step < 2; ++step)
        {
            // Undoes index 1 first, then index 0.
            const std::size_t j = 1 - step;
            try
            {
                if (installed[j])
                {
                    if (inspectMidiDestination(staging.finalPaths[j]) != installedStates[j])
                        throw std::runtime_error("Published MIDI changed during rollback.");
                    std::filesystem::remove(staging.finalPaths[j]);
                }
                if (backedUp[j])
                    renameOrThrow(staging.backupPaths[j], staging.finalPaths[j]);
            }
            catch (...)
            {
                restored = false;
            }
        }
        if (restored)
            throw;
        // The backups are still inside the staging folder and must outlive this delivery.
        staging.preserveStaging = true;
        throw std::runtime_error("MIDI publication failed and a destination changed during rollback. "
                                 "Previous files are preserved in " +
                                 staging.stagingDirectory.string());
    }
}

bool isEmptyFolder(const std::filesystem::path& path)
{
    std::error_code error;
    return std::filesystem::is_empty(path, error) && !error;
}

// A destination that did not exist receives the whole staging folder by rename. An existing empty
// folder is first moved aside, the staging folder takes its name, and on failure the old folder is
// moved back.
void publishMidiStemsDelivery(MidiDeliveryStaging& staging)
{
    const std::filesystem::path& destination = staging.destination;
    if (inspectMidiDestination(destination) != staging.destinationStates[0])
        throw std::invalid_argument(
            "The MIDI stem destination changed while exporting; existing files were left unchanged.");
    if (!staging.destinationStates[0].exists)
    {
        renameOrThrow(staging.stagingDirectory, destination);
        // The staging folder now is the destination, so the destructor must not remove it.
        staging.staged = false;
        staging.published = true;
        return;
    }
    if (!isEmptyFolder(destination))
        throw std::invalid_argument("The MIDI stem destination is no longer empty.");
    // A sibling of the staging folder, not a child, because the staging folder itself becomes the
    // destination.
    const std::filesystem::path previous = staging.stagingDirectory.string() + ".previous";
    renameOrThrow(destination, previous);
    try
    {
        if (inspectMidiDestination(previous) != staging.destinationStates[0] || !isEmptyFolder(previous))
            throw std::invalid_argument("The MIDI stem destination changed during publication.");
        renameOrThrow(staging.stagingDirectory, destination);
    }
    catch (...)
    {
        if (platform::renameNoReplace(previous, destination) == 0)
            throw;
        staging.preserveStaging = true;
        throw std::runtime_error("MIDI stem publication failed and the destination is occupied. The previous "
                                 "folder is preserved at " +
                                 previous.string());
    }
    // From here on the stems are in place; a failure to remove the old folder is reported even
    // though the export succeeded.
    staging.staged = false;
    staging.published = true;
    if (platform::removeDirectory(previous) != 0 && errno != ENOENT)
        throw std::runtime_error(
            "MIDI stems were exported. The previous folder could not be removed and is preserved at " +
            previous.string());
}

} // namespace

MidiDestinationState inspectMidiDestination(const std::filesystem::path& path)
{
    platform::WindowsFileIdentity identity;
    MidiDestinationState state;
    if (platform::queryPathIdentity(path, identity) != 0)
    {
        // An absent path yields the all-zero state, which compares equal to any other recorded
        // absence.
        if (errno == ENOENT)
            return state;
        throw std::system_error(errno, std::generic_category(), "Inspect MIDI destination");
    }
    state.exists = true;
    state.volume = identity.volume;
    state.fileIndex = identity.fileIndex;
    // Only the type bits are kept, so permission changes alone do not count as a change.
    state.type = static_cast<std::int32_t>(identity.type & platform::FileType::mask);
    state.size = identity.size;
    state.modifiedSeconds = identity.modifiedSeconds;
    state.modifiedNanoseconds = identity.modifiedNanoseconds;
    return state;
}

PreparedMidiDelivery::PreparedMidiDelivery(std::unique_ptr<MidiDeliveryStaging> staging)
    : staging_(std::move(staging))
{
}

PreparedMidiDelivery::~PreparedMidiDelivery() = default;

void PreparedMidiDelivery::publish()
{
    // Refuses a delivery that was never staged, or one that was already published successfully.
    if (!staging_->staged || staging_->published)
        throw std::invalid_argument("MIDI delivery was already published.");
    if (staging_->stems())
        publishMidiStemsDelivery(*staging_);
    else
        publishMidiFileDelivery(*staging_);
    staging_->published = true;
}

const std::filesystem::path& PreparedMidiDelivery::destination() const noexcept
{
    return staging_->destination;
}

const std::filesystem::path& PreparedMidiDelivery::stagingDirectory() const noexcept
{
    return staging_->stagingDirectory;
}

MidiDeliveryService::MidiDeliveryService()
    : MidiDeliveryService(
          [](const MidiDeliveryPlan& plan, const std::filesystem::path& target)
          {
              // Kind 1 writes stems into the target folder; otherwise one file is written with the
              // plan's selection.
              if (plan.kind == 1)
                  writeMidiStemsExport(*plan.song, target);
              else
                  writeMidiFileExport(*plan.song, target, plan.selection);
          })
{
}

MidiDeliveryService::MidiDeliveryService(Writer writer)
    : writer_(std::move(writer))
{
}

std::shared_ptr<MidiDeliveryPlan> MidiDeliveryService::plan(const Song& song, std::uint32_t format,
                                                            std::int32_t partIndex, std::int32_t sectionIndex)
{
    if (format > 4)
        throw std::invalid_argument("Unknown MIDI export format.");
    auto result = std::make_shared<MidiDeliveryPlan>();
    // The Song is copied, so later edits to the caller's song do not reach the job thread.
    result->song = std::make_shared<const Song>(song);
    result->kind = format == 1 ? 1 : 0;
    if (format == 2)
    {
        if (partIndex < 0 || static_cast<std::size_t>(partIndex) >= song.tracks.size())
            throw std::invalid_argument("Select a part to export.");
        result->selection.trackIndex = partIndex;
    }
    if (format == 3 || format == 4)
    {
        if (sectionIndex < 0 || static_cast<std::size_t>(sectionIndex) >= song.sections.size())
            throw std::invalid_argument("Select a section to export.");
        const Section& section = song.sections[static_cast<std::size_t>(sectionIndex)];
        // Sections with a start tick use it directly, while the others are converted from bars.
        // Example: startBar 4 with 2 bars spans tickAtBar(4) to tickAtBar(6).
        const bool anchored = section.startTick >= 0;
        result->selection.fromTick = anchored ? section.startTick : song.tickAtBar(section.startBar);
        result->selection.toTick = anchored ? section.startTick + section.lengthTicks
                                            : song.tickAtBar(section.startBar + section.bars);
        result->selection.rebase = format == 4;
    }
    return result;
}

MidiDeliveryResult MidiDeliveryService::prepare(std::shared_ptr<MidiDeliveryPlan> plan,
                                                const std::filesystem::path& destination,
                                                const std::string& identifier,
                                                const std::function<bool()>& cancel,
                                                const std::function<void(double)>& progress) const
{
    MidiDeliveryResult result;
    std::shared_ptr<PreparedMidiDelivery> delivery;
    const auto checkCancel = [&]
    {
        if (cancel && cancel())
            throw Cancelled {};
    };
    const auto report = [&](double fraction)
    {
        if (progress)
            progress(fraction);
    };
    try
    {
        checkCancel();
        if (!plan || !plan->song)
            throw std::invalid_argument("Capture an existing MIDI source before exporting.");
        if (plan->kind != 0 && plan->kind != 1)
            throw std::invalid_argument("Choose MIDI files or MIDI stems.");
        auto staging = std::make_unique<MidiDeliveryStaging>();
        staging->plan = plan;
        staging->destination = destination;
        MidiDeliveryStaging& state = *staging;
        // The delivery owns the staging state before anything is created. If a later step throws,
        // it is released when prepare returns and its destructor removes the staging folder.
        delivery = std::make_shared<PreparedMidiDelivery>(std::move(staging));
        stageMidiDelivery(state, identifier);
        report(0.1);
        checkCancel();
        if (!writer_)
            throw std::bad_function_call();
        // Stems are written into the staging folder, a single export to the staged MIDI path.
        // publish later renames both staged paths, so each must exist by then.
        writer_(*plan, plan->kind == 1 ? state.stagingDirectory : state.stagedPaths[0]);
        giveStagedOutputUserModes(state);
        report(0.9);
        checkCancel();
        result.status = MidiDeliveryStatus::prepared;
        result.delivery = std::move(delivery);
        result.message.clear();
    }
    catch (const Cancelled&)
    {
        // Any checkpoint can end preparation this way, and the staged folder is removed along with
        // the released delivery.
        result = MidiDeliveryResult { MidiDeliveryStatus::cancelled, nullptr, "MIDI export cancelled." };
    }
    catch (const std::exception& error)
    {
        result = MidiDeliveryResult { MidiDeliveryStatus::failed, nullptr, error.what() };
    }
    return result;
}

std::string makeMidiDeliveryIdentifier()
{
    // Relaxed ordering is enough, because fetch_add still hands each call a distinct value.
    static std::atomic<std::uint64_t> counter { 1 };
    const auto clock = std::chrono::duration_cast<std::chrono::nanoseconds>(
                           std::chrono::steady_clock::now().time_since_epoch())
                           .count();
    return std::to_string(::getpid()) + "-" + std::to_string(clock) + "-" +
           std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
}

} // namespace quillvane
