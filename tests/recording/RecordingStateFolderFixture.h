/*
 * Provides a test fixture with a saved package whose Recording State folder holds a real published
 * generation. SetUp saves the song, then binds the valid state to it: it sets the project file
 * hash, the digests of the two stored PCM files and the digest of a freshly created MIDI capsule.
 * It then canonicalizes and writes the state text, and writes a manifest whose single entry hashes
 * that exact text. Every path helper reads `state`, so the digests must be set before the helpers
 * build file names. Tests can rewrite the manifest through writeIndex to present a different
 * index.
 */
#pragma once

#include "project/packages/ProjectPackageWriter.h"
#include "recording/RecordingIndexDocument.h"
#include "recording/RecordingMidiCapsule.h"
#include "recording/RecordingStateDocument.h"

#include "RecordingProjectFixture.h"
#include "RecordingStateFixture.h"
#include "RecordingStorageFixture.h"
#include "support/TestFiles.h"

#include <filesystem>
#include <string>
#include <vector>

namespace quillvane::testing
{

// A saved package "Song.plvp" with a published Recording State: the valid state of
// RecordingStateFixture.h bound to this package's document, its two retained audio sources (an
// f32le and an s16le one) in "Media", and its MIDI source stored as a copy of a real capsule.
class RecordingStateFolderTest : public RecordingStorageTest
{
protected:
    const ScopedProjectCheckRules rules;
    std::filesystem::path project = root / "Song.plvp";
    std::filesystem::path folder = project / "RecordingState";
    // 2,000 mono floats, one per frame of the fixture's first source.
    std::string floatPcm = floatPcmBytes(std::vector<float>(2000, 0.25f));
    std::string int16Pcm = std::string(4000, '\xFF'); // as floats these would be NaN
    std::string projectSha256;
    RecordingState state;
    RecordingIndex index;

    void SetUp() override
    {
        // The project file's hash becomes the state's base digest and the manifest entry's key.
        saveProjectPackage(recordingBaseSong(), project);
        projectSha256 = fileSha256(project / "Project.plv");

        Song captured = recordingBaseSong();
        // Adds the track that the MIDI take names, so the capsule covers it.
        captured.tracks.push_back(plainTrack("capsule-track", 0));
        std::filesystem::create_directory(root / "work");
        const auto capsule = createRecordingMidiCapsule(captured, root / "work", {});

        state = validRecordingState();
        state.baseSha256 = projectSha256;
        state.audioSources[0].sha256 = platform::sha256Hex(floatPcm);
        auto& int16Source = state.audioSources[1];
        int16Source.sha256 = platform::sha256Hex(int16Pcm);
        int16Source.sampleFormat = RecordingSampleFormat::s16le;
        // 2,000 frames × 2 bytes per s16 sample = 4,000 bytes, replacing the f32 size of 8,000.
        int16Source.byteCount = int16Pcm.size();
        state.midiSources[0].projectSha256 = capsule->digest();
        for (auto& comp : state.comps)
            comp.materialized.clear();
        // Canonicalizing before writing keeps `state` equal to what reading state.json gives back.
        canonicalizeRecordingState(state);

        std::filesystem::create_directories(folder / "Generations" / state.generationId);
        std::filesystem::create_directories(folder / "Media");
        std::filesystem::create_directories(folder / "Midi");
        tests::writeTestFile(folder / "Media" / (platform::sha256Hex(floatPcm) + ".pcm"), floatPcm);
        tests::writeTestFile(folder / "Media" / (platform::sha256Hex(int16Pcm) + ".pcm"), int16Pcm);
        // capsuleFolder() reads the capsule digest set at 664, so this copy must come after that
        // assignment.
        std::filesystem::copy(capsule->packagePath(), capsuleFolder(),
                              std::filesystem::copy_options::recursive);
        const std::string stateText = serializeRecordingState(state);
        tests::writeTestFile(generationFolder() / "state.json", stateText);

        index.documentId = state.documentId;
        index.states = { { projectSha256, state.generationId, state.serial,
                           platform::sha256Hex(stateText) } };
        writeIndex(index);
    }

    void writeIndex(const RecordingIndex& written)
    {
        // Overwrites manifest.json with the given index.
        tests::writeTestFile(folder / "manifest.json", serializeRecordingIndex(written));
    }

    [[nodiscard]] std::filesystem::path generationFolder() const
    {
        return folder / "Generations" / state.generationId;
    }

    [[nodiscard]] std::filesystem::path audioFile(std::size_t n) const
    {
        // Media files are named by the SHA-256 of their content, with the ".pcm" extension.
        return folder / "Media" / (state.audioSources[n].sha256 + ".pcm");
    }

    [[nodiscard]] std::filesystem::path capsuleFolder() const
    {
        return folder / "Midi" / (state.midiSources[0].projectSha256 + ".plvp");
    }
};

} // namespace quillvane::testing
