/*
 * Builds and writes a standalone project for one MIDI take. buildMidiRecoverySong copies the song
 * as it was at take start, keeps only the tracks and routing nodes on the armed track's sound
 * path, empties them and places the take. recoveryProjectPath and requireNewRecoveryFilename pick
 * a destination that must not exist and must not lie inside the open project.
 * writeMidiRecoveryProject repeats the cancel query and that check inside the callback it hands to
 * writeProjectPackage.
 */
#include "recording/recovery/MidiRecoveryProject.h"

#include "document/model/Song.h"
#include "platform/FilePaths.h"
#include "project/packages/ProjectPackageWriter.h"
#include "recording/takes/RecordedMidiPlacement.h"
#include "recording/takes/TakeContextChecks.h"

#include <sys/stat.h>

#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>

namespace quillvane
{
namespace
{

namespace fs = std::filesystem;

constexpr const char* existsText =
    "The recovery filename already exists. Choose a new filename to preserve both projects.";
constexpr const char* insideText = "Choose a new recovery filename outside the original project.";

// Whether anything is at the path, its final link not followed.
bool entryExists(const fs::path& path)
{
    // symlink_status lets a dangling symlink still count as an existing entry; a missing path is
    // the only error read as "nothing there".
    std::error_code error;
    const auto status = fs::symlink_status(path, error);
    if (error && error != std::errc::no_such_file_or_directory)
        throw fs::filesystem_error("symlink_status", path, error);
    return fs::exists(status);
}

fs::path weaklyCanonical(const fs::path& path)
{
    std::error_code error;
    // Resolves links and dot elements in the part of the path that exists and keeps the rest, so a
    // destination not yet created can still be compared.
    fs::path result = fs::weakly_canonical(path, error);
    if (error)
        throw fs::filesystem_error("weakly_canonical", path, error);
    return result;
}

bool startsWith(const fs::path& path, const fs::path& prefix)
{
    // Compares whole path elements, not characters, so /music/song is not a prefix of
    // /music/songs.
    return std::mismatch(prefix.begin(), prefix.end(), path.begin(), path.end()).first == prefix.end();
}

// The same file-system object: equal device and inode.
bool sameObject(const fs::path& a, const fs::path& b)
{
    struct stat x
    {
    };
    struct stat y
    {
    };
    // Both stats must succeed, otherwise the two paths count as different objects; this catches a
    // folder reached by a path the prefix test misses.
    return ::stat(a.c_str(), &x) == 0 && ::stat(b.c_str(), &y) == 0 && x.st_dev == y.st_dev &&
           x.st_ino == y.st_ino;
}

} // namespace

Song buildMidiRecoverySong(const Song& takeStart, const Track& armed, const std::vector<Note>& notes,
                           const std::vector<ControllerEvent>& controllers,
                           const std::vector<AutomationPoint>& pitchBends, std::int64_t startTick)
{
    // For a drum part the pad's own id stays in the path, and other pads whose kit owner enters
    // the path are added by the loop below.
    const bool drumPart = !armed.sharedKitOwnerID.empty();
    std::set<std::string> path;
    if (drumPart)
        path.insert(armed.id);
    collectSoundPathTargets(armed, path);
    // Grows the path until a round adds nothing, following outputs and sends of tracks and routing
    // nodes already in it to any depth; an empty path skips the loop.
    for (std::size_t size = 0; size != path.size();)
    {
        size = path.size();
        for (const Track& track : takeStart.tracks)
        {
            if (drumPart && !track.sharedKitOwnerID.empty() && path.contains(track.sharedKitOwnerID))
                path.insert(track.id);
            if (path.contains(track.id))
                collectSoundPathTargets(track, path);
        }
        for (const RoutingNode& node : takeStart.routingNodes)
        {
            if (!path.contains(node.id))
                continue;
            if (!node.outputTarget.empty())
                path.insert(node.outputTarget);
            for (const auto& send : node.sends)
                if (!send.targetId.empty())
                    path.insert(send.targetId);
        }
    }
    // For a non-drum take the armed track leaves the copied song, and the placement below is given
    // the caller's armed track instead.
    if (!drumPart)
        path.erase(armed.id);

    Song song = takeStart;
    song.title = (armed.name.empty() ? std::string("MIDI") : armed.name) + " recorded take";
    // The bar count is read from the untouched takeStart and stored before the clearing below.
    song.arrangementBars = takeStart.arrangementBarCount();
    song.patterns.clear();
    song.automationLanes.clear();
    song.frozenTracks.clear();
    song.generationHistory.clear();
    song.chords.clear();
    song.sections.clear();
    song.markers.clear();
    song.harmonyLocked = false;
    song.loopRange.reset();
    // Tracks and routing nodes off the sound path are erased; the rest keep their settings but
    // lose their content.
    std::erase_if(song.tracks, [&](const Track& track) { return !path.contains(track.id); });
    std::erase_if(song.routingNodes, [&](const RoutingNode& node) { return !path.contains(node.id); });
    for (Track& track : song.tracks)
    {
        track.notes.clear();
        track.controllers.clear();
        track.phrases.clear();
        track.audioClips.clear();
        track.midiClips.clear();
        track.sharedKitSources.clear();
        track.auxiliaryOwner = false;
        track.solo = false;
        track.locked = false;
    }

    if (drumPart)
    {
        const auto pad = std::find_if(song.tracks.begin(), song.tracks.end(),
                                      [&](const Track& track) { return track.id == armed.id; });
        if (pad == song.tracks.end())
            throw std::invalid_argument("The shared pad is unavailable for recovery. The take is retained.");
        // The pad's index is taken after erasure, so it matches the reduced song.tracks.
        const TakeDestination destination { static_cast<std::int32_t>(pad - song.tracks.begin()), true };
        (void)placeRecordedMidiTake(song, *pad, notes, controllers, pitchBends, startTick, destination);
    }
    else
    {
        (void)placeRecordedMidiTake(song, armed, notes, controllers, pitchBends, startTick, { 0, false });
    }
    return song;
}

fs::path recoveryProjectPath(const fs::path& chosen)
{
    const fs::path extension = chosen.extension();
    // Any other or missing extension is replaced: take.mid and take both become take.plvp.
    if (extension == ".plvp" || extension == ".plv")
        return chosen;
    fs::path result = chosen;
    result.replace_extension(".plvp");
    return result;
}

void requireNewRecoveryFilename(const fs::path& destination, const std::optional<fs::path>& openProject)
{
    // Existence is checked on the path as given and again after canonicalizing, since the two may
    // name different places.
    const fs::path resolved = platform::resolveWindowsPath(destination);
    if (entryExists(resolved))
        throw std::runtime_error(existsText);
    const fs::path canonical = weaklyCanonical(resolved);
    if (openProject)
    {
        const fs::path project = weaklyCanonical(platform::resolveWindowsPath(*openProject));
        // Catches a destination below the open project's canonical path; the ancestor walk below
        // also catches the project folder reached by another path.
        if (startsWith(canonical, project))
            throw std::runtime_error(insideText);
        // The root check ends the walk, since a root's parent_path is the root itself.
        for (fs::path folder = canonical.parent_path(); !folder.empty(); folder = folder.parent_path())
        {
            if (sameObject(folder, project))
                throw std::runtime_error(insideText);
            if (folder == folder.root_path())
                break;
        }
    }
    if (entryExists(canonical))
        throw std::runtime_error(existsText);
}

WindowsProjectWriteReceipt writeMidiRecoveryProject(const Song& song, const fs::path& destination,
                                                    const std::optional<fs::path>& openProject,
                                                    const std::function<void()>& checkCancelled)
{
    // Cancellation is queried before any file-system work.
    if (checkCancelled)
        checkCancelled();
    requireNewRecoveryFilename(destination, openProject);
    // The writer's callback repeats the cancel query and the name check, so a cancel or a file
    // that appeared at the destination during the write stops it.
    return writeProjectPackage(song, destination,
                               [&]
                               {
                                   if (checkCancelled)
                                       checkCancelled();
                                   requireNewRecoveryFilename(destination, openProject);
                               });
}

} // namespace quillvane
