// Keep in Project and Save Separate of a recent performance. The start step checks on the
// message thread what can be refused at once; the job prepares the kept song on a copy and
// saves the portable copy (a complete project of the performance's tracks and sounds) in the
// history's "Unplaced Takes"; the completion commits the Keep as one undo step only while the
// document is still the one the job started from. The performance stays retained in the
// Workspace until it has been kept or saved, so every refusal can be retried.

#include "workspace/recording/RecentMidiKeep.h"

#include "document/model/Song.h"
#include "document/session/StaleEdit.h"
#include "document/time/MusicalTime.h"
#include "document/time/TempoTimeline.h"
#include "engine/live/RecentMidiRecovery.h"
#include "persistence/ProjectFileVersion.h"
#include "platform/FilePaths.h"
#include "platform/RandomUuid.h"
#include "project/serialization/ProjectSerialization.h"
#include "recording/RecordingWorkspace.h"
#include "recording/capture/RecoveryArchiveTargets.h"
#include "recording/takes/RecordedMidiTakes.h"
#include "recording/takes/TakeContextChecks.h"
#include "workspace/core/Workspace.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace quillvane::desktop
{
namespace
{

// Appended to every message the job's work throws, so a failure while preparing or saving still
// tells the user that the performance can be retried.
constexpr const char* retainedSuffix =
    "\nThe performance remains retained. Reopen Keep what I just played to retry or Save Separate.";

// The overload used when the document identity is already an integer. It returns the value
// unchanged. Only one of the two overloads matches the type of the identity field, so both are
// marked maybe_unused.
[[maybe_unused]] std::uint64_t identityValue(std::uint64_t value)
{
    return value;
}

// The history keeps the identity in a pointer-sized field; only its value is compared.
[[maybe_unused]] std::uint64_t identityValue(const void* value)
{
    // The pointer is converted through uintptr_t. publishRecentMidiSource builds its document
    // token from the identity the same way, so converting the token back gives the identity the
    // DocumentSession published.
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(value));
}

// What the job hands its completion.
struct Prepared
{
    // Left null by Save Separate; only Keep in Project fills song and placements.
    std::shared_ptr<Song> song;
    std::vector<RecordedMidiPlacement> placements;
    // Stays empty until savePortableCopy returns. The completion treats an empty path as a
    // cancelled job.
    std::filesystem::path path;
};

// The portable copy, saved through the persistence service and waited for: a new package named
// by a fresh UUID, never over anything that exists.
std::filesystem::path savePortableCopy(const RetrospectiveMidiRecovery& recovery, const EditContext& context,
                                       PersistenceService& service, bool headless)
{
    // The takes and the performance's range are checked here, before any folder or file is
    // created, so a mismatched performance writes nothing.
    const auto takes = recentMidiTakes(recovery);
    const Song performance = prepareRecentMidiSong(recovery);
    // The portable project is the performance's own song, extended to its end, with the takes
    // inserted at the start tick. It therefore keeps the original tracks and sounds, not those of
    // the open project.
    auto portable =
        std::make_shared<const Song>(insertRecordedMidiTakes(performance, takes, recovery.startTick));

    const std::filesystem::path folder =
        ensureRecordingWorkspace(headless) / projectHistoryFolderName / unplacedTakesFolderName;
    std::error_code error;
    // Failures are reported through the error code and rethrown as a filesystem_error that names
    // the folder.
    std::filesystem::create_directories(platform::resolveWindowsPath(folder), error);
    if (error)
        throw std::filesystem::filesystem_error("create_directories", folder, error);
    // Each call draws a fresh UUID, so every retry saves under a new name.
    const std::filesystem::path path = folder / (platform::randomUuidText() + " Recent MIDI.plvp");
    // The version inspection doubles as the existence check. An existing file is refused rather
    // than overwritten, and the inspected version is passed on to the save.
    const auto version = inspectProjectFileVersion(path);
    if (version.exists)
        throw std::runtime_error(
            "The new recent MIDI recovery filename is already in use. Retry to choose a fresh name.");

    // The save gets the portable song as its snapshot, with no recordings or folders attached, so
    // only the portable copy is written.
    EditContext copyContext = context;
    copyContext.snapshot = portable;
    copyContext.recordings = nullptr;
    copyContext.folders = nullptr;
    const auto result = service.save(portable, std::move(copyContext), path, version);
    // Any status other than completed throws. An empty message is replaced by a fixed one so the
    // user always sees a reason.
    if (result.status != PersistenceService::Status::completed)
        throw std::runtime_error(result.message.empty()
                                     ? "The portable recent MIDI recovery copy could not be confirmed."
                                     : result.message);
    return path;
}

} // namespace

Song prepareRecentMidiSong(const RetrospectiveMidiRecovery& recovery)
{
    // The song the performance was played against must be present and the performance must hold at
    // least one take. Everything below works on a copy of that song.
    if (recovery.song == nullptr || recovery.takes.empty())
        throw std::invalid_argument("The original recent performance is unavailable.");
    Song song = *recovery.song;
    // The range must be non-empty and within the ceiling: start 0 with end 0 is refused, and so is
    // any end above maxArrangementTicks.
    if (recovery.startTick < 0 || recovery.startTick >= recovery.endTick ||
        recovery.endTick > maxArrangementTicks)
        throw std::invalid_argument("Recent MIDI exceeds the musical tick ceiling.");
    // The timeline is built up to the tick ceiling, so secondsAtTick can be asked about any end
    // tick that passed the check above.
    const TempoTimeline timeline =
        buildTempoTimeline(song.tempos, song.settings.tempo, song.tempoMode, maxArrangementTicks);
    // The tiny margin above 7200 seconds lets an end that lands exactly on two hours pass despite
    // floating-point rounding.
    if (timeline.secondsAtTick(static_cast<double>(recovery.endTick)) > 7200.000000001)
        throw std::invalid_argument("Recent MIDI exceeds the two-hour arrangement limit.");
    // The arrangement is only extended, never shortened. For example, a song ending at tick 3840
    // with a performance ending at 5000 gets explicitEndTick 5000, and its bar count is recomputed
    // from that end.
    if (arrangementEndTick(song) < recovery.endTick)
    {
        song.explicitEndTick = recovery.endTick;
        song.arrangementBars = song.arrangementBarCount();
    }
    return song;
}

std::vector<CapturedMidiPass> recentMidiTakes(const RetrospectiveMidiRecovery& recovery)
{
    std::vector<CapturedMidiPass> takes;
    takes.reserve(recovery.takes.size());
    for (const RetrospectiveMidiTake& entry : recovery.takes)
    {
        // Every take must still point at its route's track and span exactly the recovery's start
        // and end ticks. A single mismatch rejects the whole performance.
        if (entry.take.trackId != entry.route.trackId || entry.take.startTick != recovery.startTick ||
            entry.take.endTick != recovery.endTick)
            throw std::invalid_argument(
                "The recent performance no longer matches its original destination or clock.");
        takes.push_back(entry.take);
    }
    return takes;
}

std::uint64_t recentMidiDocumentIdentity(const RetrospectiveMidiRecovery& recovery)
{
    return identityValue(recovery.documentIdentity);
}

RecentMidiKey recentMidiKey(const RetrospectiveMidiRecovery& recovery)
{
    // With no takes, both sample entries of the key are 0. The document identity and the section
    // id are still used.
    const CapturedMidiPass* first = recovery.takes.empty() ? nullptr : &recovery.takes.front().take;
    return { recentMidiDocumentIdentity(recovery), recovery.sectionId,
             first != nullptr ? first->startSample : 0, first != nullptr ? first->endSample : 0 };
}

void rememberKeptRecentMidi(std::set<RecentMidiKey>& kept,
                            std::map<RecentMidiKey, std::vector<std::string>>& clips,
                            const RecentMidiKey& key, const std::vector<std::string>& clipIds)
{
    // The std::set orders keys value by value, so begin() is the smallest key, not the oldest
    // Keep.
    kept.insert(key);
    auto& list = clips[key];
    // The ids are appended, so repeated Keeps under one key accumulate their clip ids in one list.
    list.insert(list.end(), clipIds.begin(), clipIds.end());
    // Once the set holds more than 256 keys, the smallest keys and their clip lists are dropped
    // together. At 257 keys, exactly one is forgotten.
    while (kept.size() > keptRecentMidiLimit)
    {
        clips.erase(*kept.begin());
        kept.erase(kept.begin());
    }
}

void Workspace::applyRecentMidi(std::shared_ptr<const RetrospectiveMidiRecovery> recovery,
                                bool saveSeparately)
{
    if (recovery == nullptr)
        return;
    // The performance is retained before any check, so every refusal below leaves it available for
    // a retry.
    retainedRecentMidi = recovery;
    attempt(
        [this, recovery, saveSeparately]
        {
            // These checks run on the message thread and refuse at once, before any job starts.
            if (!editingAllowed() || persistenceClosed)
                throw std::runtime_error(
                    "Finish the current recording or edit, then retry the retained recent performance.");
            if (recovery->song == nullptr || recovery->takes.empty())
                throw std::runtime_error("The retained performance contains no MIDI to keep.");
            const RecentMidiKey key = recentMidiKey(*recovery);
            if (!saveSeparately)
            {
                // Only Keep in Project requires the performance to belong to the open document.
                // Save Separate skips both this check and the duplicate check.
                if (recentMidiDocumentIdentity(*recovery) != documentSession.identity())
                    throw std::runtime_error(
                        "This performance belongs to another project. Choose Save Separate to "
                        "keep its original tracks and sounds.");
                if (keptRecentMidi.contains(key))
                {
                    const auto clips = keptRecentMidiClips.find(key);
                    // A key with no clip list counts as still present. Otherwise it counts as
                    // present while any of its recorded clip ids is still on some track.
                    bool stillThere = clips == keptRecentMidiClips.end();
                    if (!stillThere)
                        for (const Track& track : documentSession.song().tracks)
                            for (const MidiClip& clip : track.midiClips)
                                for (const std::string& id : clips->second)
                                    stillThere = stillThere || clip.id == id;
                    if (stillThere)
                    {
                        setStatusText("This recent performance is already in the project. Undo its Keep edit "
                                      "before inserting it again.");
                        return;
                    }
                    // None of its clips remain, for example after the Keep was undone, so the key
                    // is forgotten and the performance may be inserted again.
                    keptRecentMidi.erase(key);
                    keptRecentMidiClips.erase(key);
                }
            }
            // Pending plug-in editor changes are saved first. When that fails, the Keep is
            // refused.
            if (!engine.savePluginEditorChanges())
                throw std::runtime_error(
                    "Apply or close the plug-in editor before keeping recent MIDI. The performance remains "
                    "retained.");
            // Persistence is set up on demand. If it is still null afterwards, the service is
            // unavailable and the Keep is refused.
            initializeRecordingPersistence();
            if (persistence == nullptr)
                throw std::runtime_error(
                    "The recording recovery service is unavailable. The performance remains retained.");

            // The context captured here is the reference point: the completion commits only while
            // the document is still current against it.
            const EditContext context = documentSession.captureEditContext({}, true);
            auto prepared = std::make_shared<Prepared>();
            PersistenceService* service = persistence.get();
            const bool forSelfChecks = headless;
            // Everything the work needs is captured by value or as a pointer, so the job does not
            // read these members while it runs.
            auto work = [this, recovery, context, saveSeparately, prepared, service, forSelfChecks]
            {
                // Cancellation is checked before each of the two phases. Returning early leaves
                // the path empty, which the completion reports as cancelled.
                if (jobCancelRequested.load())
                    return;
                try
                {
                    if (!saveSeparately)
                    {
                        // The work edits a copy of the captured snapshot. The open document
                        // changes only at commitEdit.
                        auto song = std::make_shared<Song>(*context.snapshot);
                        const Song performance = prepareRecentMidiSong(*recovery);
                        const auto takes = recentMidiTakes(*recovery);
                        for (const CapturedMidiPass& take : takes)
                            requireTakeContextUnchanged(*song, *recovery->song, take.trackId);
                        Song kept = *song;
                        // The kept song is extended to the performance's end, never shortened,
                        // just as prepareRecentMidiSong extends the performance itself.
                        if (arrangementEndTick(kept) < arrangementEndTick(performance))
                        {
                            kept.explicitEndTick = arrangementEndTick(performance);
                            kept.arrangementBars = kept.arrangementBarCount();
                        }
                        auto placements =
                            placeRecordedMidiTakes(kept, performance, takes, recovery->startTick);
                        // The song is validated before it is published into Prepared, so the
                        // completion never receives a song that fails serialization.
                        validateProjectSerialization(kept);
                        *song = std::move(kept);
                        prepared->song = std::move(song);
                        prepared->placements = std::move(placements);
                    }
                    if (jobCancelRequested.load())
                        return;
                    prepared->path = savePortableCopy(*recovery, context, *service, forSelfChecks);
                }
                catch (const std::exception& error)
                {
                    // Every failure is rethrown as a runtime_error carrying the retained notice.
                    // The original exception type, such as invalid_argument or StaleEdit, is not
                    // kept.
                    throw std::runtime_error(std::string(error.what()) + retainedSuffix);
                }
            };
            auto done = [this, recovery, context, saveSeparately, prepared, key]
            {
                if (jobCancelRequested.load() || prepared->path.empty())
                {
                    setStatusText(
                        "Recent MIDI recovery cancelled. The selected performance remains retained.");
                    return;
                }
                if (!saveSeparately)
                {
                    // The Keep is refused as stale when the document moved on since the capture,
                    // or when nothing was placed.
                    if (!documentSession.isCurrent(context) || prepared->song == nullptr ||
                        prepared->placements.empty())
                        throw StaleEdit(
                            "The project changed before recent MIDI could be kept. The performance "
                            "remains retained; reopen it to retry or Save Separate.");
                    // The Keep records are updated on copies and assigned only after commitEdit
                    // succeeds, so a failed commit leaves the duplicate records as they were.
                    auto kept = keptRecentMidi;
                    auto clips = keptRecentMidiClips;
                    std::vector<std::string> clipIds;
                    for (const auto& placement : prepared->placements)
                        clipIds.push_back(placement.clipId);
                    rememberKeptRecentMidi(kept, clips, key, clipIds);
                    if (!documentSession.commitEdit(*prepared->song, context, "Keep recent MIDI"))
                        throw std::runtime_error(
                            "Recent MIDI was not committed. Its original performance remains retained.");
                    keptRecentMidi = std::move(kept);
                    keptRecentMidiClips = std::move(clips);
                    // Retention is cleared only if it still holds this same recovery. A
                    // performance retained meanwhile stays retained.
                    if (retainedRecentMidi == recovery)
                        retainedRecentMidi = nullptr;
                    // The selection moves to the first placed clip. The track index, the clip id
                    // and the timeline selection are all set to it.
                    const auto& first = prepared->placements.front();
                    selectedTrackIndex = first.trackIndex;
                    selectedClipId = first.clipId;
                    selectedClipIds = { first.clipId };
                    // The refresh after the job rebuilds the selected clip ids from the timeline's.
                    timelineClipSelection = { TimelineClipRef { first.trackId, first.clipId } };
                    // A refresh failure after the commit does not undo the edit. The message
                    // explains how to remove it and where the portable copy is.
                    try
                    {
                        updateEngine();
                        setEditorPanel(1);
                    }
                    catch (const std::exception& error)
                    {
                        throw std::runtime_error(
                            "Recent MIDI was kept in the project, but playback could not refresh: " +
                            std::string(error.what()) +
                            "\nUndo Keep recent MIDI removes the edit. Its portable recovery copy remains "
                            "at " +
                            prepared->path.string());
                    }
                }
                // Save Separate also reaches this point, so a saved performance stops being
                // retained as well.
                if (retainedRecentMidi == recovery)
                    retainedRecentMidi = nullptr;
                setStatusText(juce::String::fromUTF8(
                    ((saveSeparately
                          ? "Recent MIDI saved separately: "
                          : "Recent MIDI added on its original tracks. Undo removes this edit. Recovery "
                            "copy: ") +
                     prepared->path.string())
                        .c_str()));
            };
            // The job name shown depends on the mode. The work runs as the job, and done runs as
            // its completion.
            runJob(saveSeparately ? "Saving recent MIDI separately" : "Keeping recent MIDI", std::move(work),
                   std::move(done));
        });
}

} // namespace quillvane::desktop
