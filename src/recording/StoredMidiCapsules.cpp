/*
 * Checks a stored MIDI capsule folder's layout, loads and proves its Song, and reduces a capsule
 * Song to an outline. loadMidiSourceCapsule runs the layout check, then validateMusicalSource
 * against the source's projectSha256, then matches Media's contents against the media the Song
 * names.
 */
#include "recording/StoredMidiCapsules.h"

#include "document/recordings/RecordingFileDigest.h"
#include "document/recordings/RecordingStateError.h"
#include "project/packages/ProjectMediaInventory.h"
#include "recording/RecordingFolderEntries.h"
#include "recording/RecordingStoreFiles.h"
#include "recording/RecordingStorePaths.h"

#include <set>
#include <string>

namespace quillvane
{

namespace fs = std::filesystem;

void checkMidiCapsuleLayout(const fs::path& folder)
{
    // Resolved here and again for each entry, so every name compared is the name of a resolved
    // path.
    const fs::path resolved = resolveRecordingDataPath(folder);
    requireRecordingDirectory(resolved);
    forEachFolderEntry(resolved,
                       [](const fs::path& entry)
                       {
                           const fs::path path = resolveRecordingDataPath(entry);
                           const std::string name = path.filename().string();
                           if (name == "Project.plv")
                           {
                               // Only an entry present under this name is checked, so a folder
                               // lacking Project.plv passes this layout check.
                               if (!inspectRecordingFile(path))
                                   throw RecordingStateError("MIDI source manifest is missing.");
                           }
                           else if (name == "Media")
                               requireRecordingDirectory(path);
                           else
                               throw RecordingStateError(
                                   "A MIDI source capsule contains unsupported supplemental files.");
                       });
}

Song loadMidiSourceCapsule(const fs::path& folder, const RecordingMidiSource& source,
                           const RecordingStorageOptions& options)
{
    const fs::path resolved = resolveRecordingDataPath(folder);
    checkMidiCapsuleLayout(resolved);
    Song song = validateMusicalSource(resolved, source.projectSha256, options);

    // These are the names Media may hold, one "<checksum>.pcm" per medium; a single medium without
    // a checksum refuses the whole capsule.
    std::set<std::string, std::less<>> expected;
    for (const auto& [id, asset] : io_detail::collectProjectMedia(song))
    {
        if (asset->checksum.empty())
            throw RecordingStateError("A MIDI source capsule must use portable external media.");
        expected.insert(asset->checksum + ".pcm");
    }
    const fs::path media = resolved / "Media";
    // A capsule without a Media folder is accepted here; only entries that do exist are matched
    // against the expected names.
    if (recordingItemExists(media))
    {
        forEachFolderEntry(media,
                           [&](const fs::path& entry)
                           {
                               // An entry needs both a referenced name and a successful
                               // inspection; for example, "abc.pcm" passes only if some medium's
                               // checksum is "abc".
                               if (!expected.contains(entry.filename().string()) ||
                                   !inspectRecordingFile(entry))
                                   throw RecordingStateError(
                                       "A MIDI source capsule contains unreferenced or invalid media.");
                           });
    }
    return song;
}

Song midiSourceOutline(const Song& capsule)
{
    Song outline;
    // The end tick is kept as an explicit end, so the outline keeps the capsule's length without
    // any of its events.
    outline.explicitEndTick = arrangementEndTick(capsule);
    outline.tracks.reserve(capsule.tracks.size());
    for (const Track& track : capsule.tracks)
    {
        Track kept;
        kept.id = track.id;
        kept.trackKind = track.trackKind;
        kept.auxiliaryOwner = track.auxiliaryOwner;
        kept.sharedKitOwnerID = track.sharedKitOwnerID;
        kept.sharedKit = track.sharedKit;
        outline.tracks.push_back(std::move(kept));
    }
    return outline;
}

} // namespace quillvane
