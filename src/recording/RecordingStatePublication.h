#pragma once

#include "document/recordings/RecordingCapsuleSongs.h"
#include "document/recordings/RecordingFileDigest.h"
#include "document/recordings/RecordingState.h"
#include "document/recordings/RecordingStorageOptions.h"
#include "recording/RecordingIndex.h"
#include "recording/RecordingStaging.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillvane
{

// Publishing a new Recording State generation beside a project's musical document so that a
// crash at any instant leaves a pair that opens. Everything is checked and copied privately
// first (prepare); then the immutable objects are moved in, none of them named by the index in
// force, and "manifest.json" is replaced in one rename (publish). Up to that rename the old base
// opens with its old generation; from then on the index holds an entry for the base on disk and
// one for the new base, so whichever base is there finds its generation. The caller checks once
// more right before it commits the new base (verifyRecordingBaseCommit) and reads the pair back
// afterwards (confirmRecordingPublication).

struct PreparedRecordingStateRequest
{
    std::filesystem::path targetPath;                // ".plvp" package (which must exist) or ".plv" file
    std::filesystem::path candidatePath;             // the staged project holding the new base
    RecordingState state;                            // the new generation
    std::optional<std::string> previousBaseSha256;   // the musical document now at the target
    std::optional<std::string> expectedIndexSha256;  // the target's "manifest.json"
    std::optional<std::string> previousGenerationId; // the empty previous generation at first adoption
    std::vector<std::string> pinnedGenerationIds;    // older generations to keep
    std::map<std::string, std::filesystem::path> audioSourceFiles;   // sources not yet in the target
    std::map<std::string, std::filesystem::path> midiSourceCapsules; // capsule packages by MIDI source
};

class PreparedRecordingState;

// Every check and every copy into a private ".quillvane-recording-XXXXXX" folder beside the
// target; nothing a reader of the target sees changes. Named step "prepared" at the end.
[[nodiscard]] std::unique_ptr<PreparedRecordingState>
prepareRecordingState(const PreparedRecordingStateRequest& request, const RecordingStorageOptions& options);

// Moves the staged media, capsules and generations in, then replaces "manifest.json". Named steps
// "before-publish-objects", "before-publish-media", "before-publish-directory",
// "before-index-rename", "after-index-rename".
void publishRecordingState(PreparedRecordingState& prepared);

// The check right before the caller commits the new base; changes nothing.
void verifyRecordingBaseCommit(PreparedRecordingState& prepared);

// After the base commit: the target must load the new generation for the new base.
void confirmRecordingPublication(PreparedRecordingState& prepared);

// Proves the retained media and capsules of `state` stored in a Recording State folder; returns
// the outline of each MIDI source's capsule Song by source identity.
[[nodiscard]] RecordingCapsuleSongs verifyRecordingSources(const RecordingState& state,
                                                           const std::filesystem::path& folder,
                                                           const RecordingStorageOptions& options);

class PreparedRecordingState
{
public:
    PreparedRecordingState(const PreparedRecordingState&) = delete;
    PreparedRecordingState& operator=(const PreparedRecordingState&) = delete;
    ~PreparedRecordingState() = default; // the staging folder goes with everything still in it

    // True once the new "manifest.json" is in place, even when a later check failed.
    [[nodiscard]] bool isPublished() const noexcept { return published; }

    [[nodiscard]] const RecordingIndex& index() const noexcept { return newIndex; }

    // The target's musical document and "manifest.json" must have the identities and digests seen
    // at preparation: "The project or Recording State changed outside this prepared save.", "The
    // project or Recording State checksum changed outside this prepared save."
    void requireTargetUnchanged() const;

private:
    PreparedRecordingState() = default;

    void stageGeneration(const RecordingState& generation);

    friend std::unique_ptr<PreparedRecordingState> prepareRecordingState(const PreparedRecordingStateRequest&,
                                                                         const RecordingStorageOptions&);
    friend void publishRecordingState(PreparedRecordingState&);
    friend void verifyRecordingBaseCommit(PreparedRecordingState&);
    friend void confirmRecordingPublication(PreparedRecordingState&);
    friend class RecordingStatePreparation;

    PreparedRecordingStateRequest request;
    RecordingStorageOptions options;
    RecordingStaging stagingDirectory;
    std::filesystem::path recordingStateFolder;
    std::filesystem::path stagedStateFolder;
    RecordingIndex newIndex;
    std::string candidateBaseSha256;
    std::string indexSha256;
    bool published = false;
    bool confirmed = false;
    std::optional<RecordingFileIdentity> projectDocumentIdentity;
    std::optional<RecordingFileIdentity> indexFileIdentity;
};

} // namespace quillvane
