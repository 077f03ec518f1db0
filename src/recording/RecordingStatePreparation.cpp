/*
 * Prepares a new Recording State generation for publication without touching the target's
 * published files. It checks the request and the candidate document, then carries forward the
 * target's index and verifies any pinned old generations. It prunes entries that are no longer
 * kept, and stages audio, MIDI capsules, the generation and a new manifest in a private folder
 * beside the target. RecordingStatePreparation runs these steps in a fixed order on one
 * PreparedRecordingState, which it owns through prepared and edits through the reference p. Any
 * failed step throws, and the target identities taken first are checked again at the end.
 */
#include "document/recordings/RecordingFileDigest.h"
#include "document/recordings/RecordingStateError.h"
#include "platform/FileOperations.h"
#include "platform/Sha256.h"
#include "project/packages/ProjectMediaInventory.h"
#include "recording/RecordingIndexDocument.h"
#include "recording/RecordingProjectCopies.h"
#include "recording/RecordingStateDocument.h"
#include "recording/RecordingStateLoad.h"
#include "recording/RecordingStatePublication.h"
#include "recording/RecordingStateValidation.h"
#include "recording/RecordingStoreFiles.h"
#include "recording/RecordingStorePaths.h"
#include "recording/RetainedStorageCheck.h"
#include "recording/StoredMidiCapsules.h"

#include <algorithm>
#include <set>

namespace quillvane
{

namespace fs = std::filesystem;

// The steps of prepareRecordingState, in their order, on the publication being built.
class RecordingStatePreparation
{
public:
    // prepared is declared before p, so the object exists when p binds to it; the request is
    // copied so checkRequest can rewrite its paths.
    RecordingStatePreparation(const PreparedRecordingStateRequest& request,
                              const RecordingStorageOptions& options)
        : prepared(new PreparedRecordingState)
        , p(*prepared)
    {
        p.request = request;
        p.options = options;
    }

    // The order matters. checkRequest resolves paths and sets candidateBaseSha256, which later
    // steps compare against. Pinned ids are looked up before pruneIndex removes entries.
    // stageMidiSources fills outlines before validateRecordingStateSources reads them.
    std::unique_ptr<PreparedRecordingState> run()
    {
        checkRequest();
        const Song candidate =
            validateMusicalSource(p.request.candidatePath, p.candidateBaseSha256, p.options);
        checkSourceMaps();
        readTargetIndex();
        checkPinnedGenerations();
        pruneIndex();
        createStaging();
        stageAudioSources();
        stageMidiSources();
        validateRecordingStateSources(p.request.state, candidate, outlines);
        stageFirstAdoption();
        // Any older entry bound to the candidate base is dropped before the new generation is
        // staged, so that base leads only to the new state.
        std::erase_if(p.newIndex.states, [&](const RecordingIndexEntry& entry)
                      { return entry.baseSha256 == p.candidateBaseSha256; });
        p.stageGeneration(p.request.state);
        stageIndex();
        // When the request names a previous base, the target path itself is also passed to the
        // storage check.
        checkRetainedStorage(
            retainedRoots(), candidate,
            p.request.previousBaseSha256 ? std::optional(p.request.targetPath) : std::nullopt, p.options);
        p.requireTargetUnchanged();
        recordingStorageStep(p.options, "prepared");
        return std::move(prepared);
    }

private:
    // A project is treated as a package purely by its ".plvp" extension; packages are directories
    // checked with requireRecordingDirectory.
    [[nodiscard]] static bool isPackage(const fs::path& project)
    {
        return recordingExtension(project) == ".plvp";
    }

    void checkRequest()
    {
        // Paths are resolved before any check or file read, so every later step sees the same
        // resolved locations.
        p.request.targetPath = resolveRecordingDataPath(p.request.targetPath);
        p.request.candidatePath = resolveRecordingDataPath(p.request.candidatePath);
        requireRecordingProjectPath(p.request.targetPath);
        requireRecordingProjectPath(p.request.candidatePath);
        validateRecordingState(p.request.state);

        p.recordingStateFolder = recordingStateDirectory(p.request.targetPath);
        if (isPackage(p.request.targetPath))
            requireRecordingDirectory(p.request.targetPath);
        // These identities are taken now and compared again by requireTargetUnchanged at the end
        // of run, so a target changed during preparation is refused.
        p.projectDocumentIdentity = inspectRecordingFile(musicalDocumentPath(p.request.targetPath));
        p.indexFileIdentity = inspectRecordingFile(p.recordingStateFolder / "manifest.json");
        p.requireTargetUnchanged();

        p.candidateBaseSha256 = recordingFileDigest(musicalDocumentPath(p.request.candidatePath),
                                                    musicalDocumentByteLimit, p.options);
        // The state must be bound to the digest of the candidate's bytes as read now, not to
        // whatever the caller assumed.
        if (p.request.state.baseSha256 != p.candidateBaseSha256)
            throw RecordingStateError("Prepared Recording State does not match the candidate base bytes.");
    }

    // Every key of the given file maps must name a source in the state; sources without a map
    // entry are fetched from the existing Recording State folder later.
    void checkSourceMaps() const
    {
        const auto& state = p.request.state;
        for (const auto& [id, path] : p.request.audioSourceFiles)
            if (std::none_of(state.audioSources.begin(), state.audioSources.end(),
                             [&](const RecordingAudioSource& source) { return source.id == id; }))
                throw RecordingStateError("Source file map contains an unknown audio identity.");
        for (const auto& [id, path] : p.request.midiSourceCapsules)
            if (std::none_of(state.midiSources.begin(), state.midiSources.end(),
                             [&](const RecordingMidiSource& source) { return source.id == id; }))
                throw RecordingStateError("Source file map contains an unknown MIDI identity.");
    }

    void readTargetIndex()
    {
        const auto& state = p.request.state;
        // Without a folder there is nothing to carry forward. An expected index then means the
        // caller's view is stale, so preparation fails. Otherwise the index starts empty with the
        // state's documentId.
        if (!recordingItemExists(p.recordingStateFolder))
        {
            if (p.request.expectedIndexSha256)
                throw RecordingStateError("Expected Recording State is missing.");
            p.newIndex.documentId = state.documentId;
            return;
        }
        // The existing state must load fully; absent cannot occur here, and baseChanged or
        // loadFailed are refused rather than overwritten.
        const RecordingStateLoad load = loadRecordingState(p.request.targetPath, p.options);
        if (load.status != RecordingStateLoadStatus::loaded)
            throw RecordingStateError(
                "Preserve unsupported, incomplete or stale Recording State. Save to a new "
                "project or explicitly detach it first.");
        if (load.index->documentId != state.documentId)
            throw RecordingStateError("Recording State document lineage changed.");
        p.newIndex = *load.index;
        // Example: existing serials 3 and 5 require a new serial of 6 or more, and the new
        // generationId must not appear anywhere in the index.
        for (const auto& entry : p.newIndex.states)
            if (entry.serial >= state.serial || entry.generationId == state.generationId)
                throw RecordingStateError("Recording generation/serial must be fresh and increasing.");
    }

    void checkPinnedGenerations() const
    {
        std::set<std::string, std::less<>> seen;
        for (const auto& id : p.request.pinnedGenerationIds)
        {
            // A repeated id is refused rather than ignored.
            if (!seen.insert(id).second)
                throw RecordingStateError("Duplicate retained recording index generation.");
            const auto entry =
                std::find_if(p.newIndex.states.begin(), p.newIndex.states.end(),
                             [&](const RecordingIndexEntry& e) { return e.generationId == id; });
            if (entry == p.newIndex.states.end())
                throw RecordingStateError("A retained recording index generation is unknown.");
            // A pinned generation cannot share the candidate base, because that base is about to
            // be bound to the new generation.
            if (entry->baseSha256 == p.candidateBaseSha256)
                throw RecordingStateError(
                    "A pinned old generation conflicts with the candidate base binding. Its "
                    "immutable files remain available for explicit recovery.");
            const RecordingFileContents text =
                readRecordingFile(p.recordingStateFolder / "Generations" / id / "state.json",
                                  recordingStateDocumentByteLimit, p.options);
            const RecordingState pinned = parseRecordingState(text.bytes);
            // Each pinned generation is fully re-read and its retained sources verified, so only
            // provable generations stay in the new index.
            matchRecordingGeneration(p.newIndex, pinned, entry->baseSha256, text.digest);
            (void)verifyRecordingSources(pinned, p.recordingStateFolder, p.options);
        }
    }

    void pruneIndex()
    {
        const auto& pinned = p.request.pinnedGenerationIds;
        // An entry survives if it is bound to the base currently on disk or if its generation is
        // pinned. Example: entries A with base X, B with base Y pinned, C with base Z, and
        // previous base X; A and B stay and C is dropped.
        std::erase_if(p.newIndex.states,
                      [&](const RecordingIndexEntry& entry)
                      {
                          const bool onDisk = p.request.previousBaseSha256 &&
                                              *p.request.previousBaseSha256 == entry.baseSha256;
                          return !onDisk &&
                                 std::find(pinned.begin(), pinned.end(), entry.generationId) == pinned.end();
                      });
    }

    void createStaging()
    {
        // Staging is created in the target's parent folder and holds the new RecordingState tree
        // with Media, Midi and Generations.
        p.stagingDirectory = createRecordingStaging(p.request.targetPath.parent_path());
        p.stagedStateFolder = p.stagingDirectory.path() / "RecordingState";
        createRecordingDirectory(p.stagedStateFolder);
        for (const char* name : { "Media", "Midi", "Generations" })
            createRecordingDirectory(p.stagedStateFolder / name);
    }

    void stageAudioSources() const
    {
        for (const auto& source : p.request.state.audioSources)
        {
            const fs::path staged = p.stagedStateFolder / "Media" / (source.sha256 + ".pcm");
            // Media files are named by digest, so two sources with the same sha256 share one
            // staged file; later ones only verify it.
            if (recordingItemExists(staged))
            {
                retainAudioMedia(staged, source, p.options, {});
                continue;
            }
            const auto given = p.request.audioSourceFiles.find(source.id);
            // A caller-given file takes precedence; otherwise the PCM comes from the target's
            // existing Media folder.
            const fs::path from = given != p.request.audioSourceFiles.end()
                                      ? given->second
                                      : p.recordingStateFolder / "Media" / (source.sha256 + ".pcm");
            // Only caller-given files may be moved, so files already published in the target
            // folder are always copied and stay in place.
            if (given != p.request.audioSourceFiles.end() && moveProvedAudio(from, source, staged))
                continue;
            // Disk space for the full byteCount is checked before the copy starts.
            requireRecordingDiskSpace(p.stagedStateFolder, source.byteCount);
            retainAudioMedia(from, source, p.options, staged);
        }
    }

    // A given source file that this very save wrote and proved (its digest, and its samples
    // when they are float) moves into staging rather than being copied: nothing can be learnt
    // from reading the same unchanged bytes again. It moves rather than gaining a second name,
    // so that removing the save's private folder later never touches the published file.
    // Anything else, or a move that cannot be made, is copied and checked.
    static bool moveProvedAudio(const fs::path& from, const RecordingAudioSource& source,
                                const fs::path& staged)
    {
        const auto inspected = inspectRecordingFile(from);
        if (!inspected || static_cast<std::uint64_t>(inspected->size) != source.byteCount)
            return false;
        const auto proved =
            verifiedRecordingDigest(*inspected, source.sampleFormat == RecordingSampleFormat::f32le);
        if (!proved || *proved != source.sha256)
            return false;
        // A rename that fails, for example because the destination already exists, returns false
        // and the caller falls back to copying.
        if (platform::renameNoReplace(resolveRecordingDataPath(from), resolveRecordingDataPath(staged)) != 0)
            return false;
        // Passes the proof made for the old path on to the new name, so the moved file counts as
        // verified there.
        carryVerifiedRecordingFile(*inspected, staged);
        return true;
    }

    void stageMidiSources()
    {
        for (const auto& source : p.request.state.midiSources)
        {
            const fs::path staged = p.stagedStateFolder / "Midi" / (source.projectSha256 + ".plvp");
            // A capsule already staged for the same projectSha256 is reused. The outline is always
            // loaded from the staged copy, so validation sees the bytes that will be published.
            if (!recordingItemExists(staged))
                copyCapsule(source, staged);
            outlines.try_emplace(source.id, std::make_shared<const Song>(midiSourceOutline(
                                                loadMidiSourceCapsule(staged, source, p.options))));
        }
    }

    void copyCapsule(const RecordingMidiSource& source, const fs::path& staged) const
    {
        const auto given = p.request.midiSourceCapsules.find(source.id);
        const fs::path from = given != p.request.midiSourceCapsules.end()
                                  ? given->second
                                  : p.recordingStateFolder / "Midi" / (source.projectSha256 + ".plvp");
        // Loading the source first proves it and yields the media list to copy.
        const Song song = loadMidiSourceCapsule(from, source, p.options);
        createRecordingDirectory(staged);
        createRecordingDirectory(staged / "Media");

        const auto manifest = inspectRecordingFile(from / "Project.plv");
        if (!manifest)
            throw RecordingStateError("MIDI source manifest disappeared before copying.");
        requireRecordingDiskSpace(staged, static_cast<std::uint64_t>(manifest->size));
        // The manifest is copied and its digest must still equal the source's projectSha256; a
        // change since loading fails the copy.
        if (copyRecordingFile(from / "Project.plv", musicalDocumentByteLimit, p.options,
                              staged / "Project.plv", false, nullptr) != source.projectSha256)
            throw RecordingStateError("MIDI capsule changed while copying.");

        // Capsule media files are named by checksum, so each checksum is copied once even when
        // several assets share it.
        std::set<std::string, std::less<>> copied;
        for (const auto& [id, asset] : io_detail::collectProjectMedia(song))
        {
            if (!copied.insert(asset->checksum).second)
                continue;
            const std::string name = asset->checksum + ".pcm";
            requireRecordingDiskSpace(staged, asset->sampleDataBytes());
            if (copyRecordingFile(from / "Media" / name, retainedMediaByteLimit, p.options,
                                  staged / "Media" / name, asset->isFloat(), nullptr) != asset->checksum)
                throw RecordingStateError("MIDI capsule PCM changed while copying.");
        }
        requirePublicationDirectory(staged / "Media");
        requirePublicationDirectory(staged);
    }

    void stageFirstAdoption()
    {
        const auto& previous = p.request.previousBaseSha256;
        // Runs only when pruning left the index empty, a previous base was given and it differs
        // from the candidate. Example: serial 4 with previous base X stages an empty generation
        // with serial 3 bound to X under previousGenerationId.
        if (!p.newIndex.states.empty() || !previous || *previous == p.candidateBaseSha256)
            return;
        if (!p.request.previousGenerationId || p.request.state.serial < 2)
            throw RecordingStateError(
                "First adoption needs a retained empty previous generation and serial >= 2.");
        RecordingState empty;
        empty.documentId = p.request.state.documentId;
        empty.generationId = *p.request.previousGenerationId;
        empty.baseSha256 = *previous;
        empty.serial = p.request.state.serial - 1;
        p.stageGeneration(empty);
    }

    void stageIndex()
    {
        // indexSha256 is computed from the exact text written, so it matches the staged manifest's
        // bytes.
        const std::string text = serializeRecordingIndex(p.newIndex);
        p.indexSha256 = platform::sha256Hex(text);
        writeRecordingMetadata(p.stagedStateFolder / "manifest.json", text, p.options);
    }

    [[nodiscard]] std::vector<fs::path> retainedRoots() const
    {
        // Roots for the storage check: the staged folder, the existing state folder if present,
        // the Media folders of package paths and, with a previous base, the target itself.
        std::vector<fs::path> roots { p.stagedStateFolder };
        if (recordingItemExists(p.recordingStateFolder))
            roots.push_back(p.recordingStateFolder);
        if (isPackage(p.request.candidatePath))
            roots.push_back(p.request.candidatePath / "Media");
        if (isPackage(p.request.targetPath))
            roots.push_back(p.request.targetPath / "Media");
        if (p.request.previousBaseSha256)
            roots.push_back(p.request.targetPath);
        return roots;
    }

    std::unique_ptr<PreparedRecordingState> prepared;
    PreparedRecordingState& p;
    // Filled by stageMidiSources and read by validateRecordingStateSources in run.
    RecordingCapsuleSongs outlines;
};

std::unique_ptr<PreparedRecordingState> prepareRecordingState(const PreparedRecordingStateRequest& request,
                                                              const RecordingStorageOptions& options)
{
    // The preparation object is a temporary; run moves the prepared state out before it is
    // destroyed.
    return RecordingStatePreparation(request, options).run();
}

} // namespace quillvane
