/*
 * Exercises loadRecordingProject against projects saved with saveRecordingProject. Retained takes
 * reopen from private copies under the workspace that read back the saved samples, sources that
 * share a checksum share one copy, and a plain package opens with no session. A change to the
 * music, index, folders or Windows state while loading fails the load. A retained file changed
 * before its copy drops only the takes and leaves the song open with status 3. A checkpoint
 * observer makes each change once at a named step.
 */
#include "recording/RecordingProjectLoad.h"

#include "project/packages/ProjectPackageWriter.h"
#include "recording/RecordingProjectSave.h"

#include "RecordingSessionFixture.h"
#include "RecordingStorageFixture.h"
#include "support/TestFiles.h"

#include <functional>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;

class RecordingProjectLoadTest : public testing::RecordingStorageTest
{
protected:
    // Declared first among the members, so the check rules are installed before the others are
    // built and stay installed for the whole test.
    const testing::ScopedProjectCheckRules rules;
    fs::path work = makeFolder("work");
    fs::path workspace = makeFolder("workspace");
    // parts is built from work, so work must stay declared above it.
    testing::RecordingSessionParts parts { work };
    std::shared_ptr<const Song> song = std::make_shared<const Song>(testing::recordingBaseSong());
    // The path is not created here; save or saveProjectPackage writes it.
    fs::path project = root / "Song.plvp";

    fs::path makeFolder(const char* name)
    {
        fs::create_directory(root / name);
        return root / name;
    }

    RecordingSaveResult save(const RecordingState& attached, const fs::path& path)
    {
        RecordingSavePlan plan;
        plan.song = song;
        plan.session = parts.session(attached);
        plan.main = testing::newTarget(path, 100);
        plan.folders = std::make_shared<const TrackFolderState>(testing::groupedFolders(*song, false));
        // The song, folders and session parts come from the fixture, so only the attached state
        // and the path vary; the empty options mean no checkpoint observer.
        return saveRecordingProject(plan, {});
    }

    // The private copies of retained audio under the recording workspace.
    std::vector<fs::path> privateCopies() const
    {
        std::vector<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(workspace))
            if (entry.path().extension() == ".pcm" && entry.path().parent_path().parent_path() == workspace)
                found.push_back(entry.path());
        return found;
    }
};

TEST_F(RecordingProjectLoadTest, RetainedTakesOpenFromPrivateCopiesThatReadBackTheSavedSamples)
{
    // The same checks run for both path forms that a project can be saved to.
    for (const char* name : { "Song.plvp", "Song.plv" })
    {
        SCOPED_TRACE(name);
        const fs::path path = root / name;
        const RecordingSaveResult saved = save(parts.state, path);
        ASSERT_EQ(saved.status, 0) << saved.message;
        const RecordingProjectLoadResult loaded = loadRecordingProject(path, workspace, {});
        ASSERT_EQ(loaded.recordingStatus, 1) << loaded.message;
        EXPECT_EQ(*loaded.song, *song);
        ASSERT_NE(loaded.session, nullptr);
        // The loaded session holds exactly the state that was saved, with nothing detached.
        EXPECT_EQ(loaded.session->state, saved.main.state);
        EXPECT_TRUE(loaded.session->detached.empty());
        EXPECT_EQ(loaded.indexSha256, saved.main.indexSha256);
        EXPECT_EQ(loaded.windowsStateSha256, saved.main.windowsStateSha256);
        EXPECT_TRUE(loaded.windowsStateSha256.has_value());
        EXPECT_EQ(loaded.folders.status, WorkspaceFoldersLoad::applied);

        const auto& originals = loaded.session->resources->audioOriginals;
        ASSERT_EQ(originals.size(), 2u);
        std::vector<float> frames(2000);
        for (const auto& source : saved.main.state->audioSources)
        {
            const AudioAsset& asset = *originals.at(source.id);
            EXPECT_EQ(asset.id, source.assetId);
            EXPECT_EQ(asset.checksum, source.sha256);
            ASSERT_NE(asset.diskSource, nullptr);
            asset.diskSource->readFrames(0, frames.size(), frames.data());
            // Float sources read back their 0.25 samples, and 16-bit sources read back the value
            // 1000 scaled by 1/32768, about 0.0305.
            const float expected =
                source.sampleFormat == RecordingSampleFormat::f32le ? 0.25f : 1000.0f / 32768.0f;
            EXPECT_EQ(frames, std::vector<float>(2000, expected)) << source.id;
        }
        const auto& capsule = loaded.session->resources->midiCapsuleOwners.at(testing::ids::midiSource);
        EXPECT_EQ(capsule->digest(), parts.capsule->digest());
        // The digest is the same but the path differs: the loaded capsule is its own copy, not the
        // fixture's file.
        EXPECT_NE(capsule->packagePath(), parts.capsule->packagePath());
    }
}

TEST_F(RecordingProjectLoadTest, SourcesWithOneChecksumShareOnePrivateCopy)
{
    RecordingState state = parts.state;
    auto resources = std::make_shared<RecordingSessionResources>(*parts.resources);
    // The 16-bit source becomes a second reference to the float original's bytes.
    auto& second = state.audioSources[1];
    second.sha256 = state.audioSources[0].sha256;
    second.sampleFormat = RecordingSampleFormat::f32le;
    // 8000 bytes are the first original's 2000 float frames at 4 bytes each.
    second.byteCount = 8000;
    // The twin copies the first asset but takes the second source's asset id, so two assets carry
    // one set of bytes.
    auto twin = std::make_shared<AudioAsset>(*parts.resources->audioOriginals.at(state.audioSources[0].id));
    twin->id = second.assetId;
    resources->audioOriginals[second.id] = twin;
    parts.resources = resources;

    ASSERT_EQ(save(state, project).status, 0);
    const RecordingProjectLoadResult loaded = loadRecordingProject(project, workspace, {});
    ASSERT_EQ(loaded.recordingStatus, 1) << loaded.message;
    const auto& originals = loaded.session->resources->audioOriginals;
    // Each source still gets its own asset, yet the workspace holds a single .pcm copy.
    EXPECT_NE(originals.at(state.audioSources[0].id), originals.at(second.id));
    EXPECT_EQ(privateCopies().size(), 1u);
}

TEST_F(RecordingProjectLoadTest, AProjectWithoutTakesOrCompanionsOpensPlainly)
{
    saveProjectPackage(*song, project);
    const RecordingProjectLoadResult loaded = loadRecordingProject(project, workspace, {});
    EXPECT_EQ(loaded.recordingStatus, 0);
    EXPECT_EQ(loaded.session, nullptr);
    EXPECT_FALSE(loaded.indexSha256);
    EXPECT_EQ(loaded.folders.status, WorkspaceFoldersLoad::noCompanion);
    // projectSha256 is the digest of the Project.plv inside the package folder.
    EXPECT_EQ(loaded.projectSha256, testing::fileSha256(project / "Project.plv"));
    EXPECT_EQ(*loaded.song, *song);
    // The path resolves to the workspace, yet it is refused for its .. component.
    EXPECT_EQ(outcome([&] { (void)loadRecordingProject(project, root / "work" / ".." / "workspace", {}); }),
              "Recording project paths cannot traverse parent folders.");
}

// Something that changes while a load runs fails the whole load, whichever part it is.
TEST_F(RecordingProjectLoadTest, ChangesDuringTheLoadFailIt)
{
    const Song other = [&]
    {
        Song changed = *song;
        changed.tracks.push_back(testing::plainTrack("track-x", 0));
        return changed;
    }();
    // Saves the changed song to a scratch package and copies only its Project.plv over, so the
    // music changes while the rest of the project stays.
    const auto rewriteMusic = [&](const fs::path& path)
    {
        const fs::path scratch = root / "Scratch.plvp";
        fs::remove_all(scratch);
        saveProjectPackage(other, scratch);
        fs::copy_file(scratch / "Project.plv", path / "Project.plv", fs::copy_options::overwrite_existing);
    };
    // The same music rewrite is reported differently before the project is read and at the folder
    // step, once sources are being retained.
    const struct
    {
        const char* name;
        bool withTakes;
        const char* step;
        std::function<void(const fs::path&)> change;
        std::string outcome;
    } cases[] = {
        { "music before reading", true, "before-project-load", rewriteMusic,
          "Musical project changed while loading." },
        { "music after reading", true, "before-folder-load", rewriteMusic,
          "Recording project changed while retaining sources." },
        { "index appears", false, "before-folder-load",
          [](const fs::path& path)
          {
              // A plain project gains a RecordingState manifest that it did not have when the load
              // began.
              fs::create_directory(path / "RecordingState");
              tests::writeTestFile(path / "RecordingState" / "manifest.json", "{}");
          },
          "Recording state changed while retaining sources." },
        { "index rewritten", true, "before-folder-load",
          [](const fs::path& path) { tests::writeTestFile(path / "RecordingState" / "manifest.json", "{}"); },
          "Recording state changed while retaining sources." },
        { "folders rewritten", true, "copy-block",
          [](const fs::path& path) { tests::writeTestFile(path / "WorkspaceState" / "Folders.json", "{}"); },
          "The track folders changed while opening the recording project." },
        { "Windows state removed", true, "before-project-load",
          [](const fs::path& path) { fs::remove_all(path / "WindowsState"); },
          "The Windows row controls changed while opening the recording project." },
    };
    // Each case starts from a freshly saved project, either with takes or as a plain package.
    for (const auto& example : cases)
    {
        fs::remove_all(project);
        if (example.withTakes)
            ASSERT_EQ(save(parts.state, project).status, 0);
        else
            saveProjectPackage(*song, project);
        RecordingStorageOptions options;
        bool changed = false;
        options.checkpointObserver = [&](std::string_view step)
        {
            // changed makes each change happen only once, at the first matching step.
            if (step == example.step && !changed)
            {
                changed = true;
                example.change(project);
            }
        };
        EXPECT_EQ(outcome([&] { (void)loadRecordingProject(project, workspace, options); }), example.outcome)
            << example.name;
        // Confirms that the named step was reached, so the refusal follows the change.
        EXPECT_TRUE(changed) << example.name;
    }
}

TEST_F(RecordingProjectLoadTest, ARetainedFileChangedBeforeItsCopyOpensTheSongWithoutTakes)
{
    ASSERT_EQ(save(parts.state, project).status, 0);
    const fs::path retained =
        project / "RecordingState" / "Media" / (parts.state.audioSources[0].sha256 + ".pcm");
    bool loading = false;
    bool changed = false;
    RecordingStorageOptions options;
    options.checkpointObserver = [&](std::string_view step)
    {
        // loading latches at before-project-load, and only a copy-block step after it triggers the
        // rewrite.
        loading = loading || step == "before-project-load";
        if (loading && !changed && step == "copy-block")
        {
            changed = true;
            // The replacement keeps the 8000-byte size of the 2000-frame float original, so
            // detection rests on the content, and either the change check or the checksum check
            // may catch it.
            tests::writeTestFile(retained, testing::floatPcmBytes(std::vector<float>(2000, 0.5f)));
        }
    };
    const RecordingProjectLoadResult loaded = loadRecordingProject(project, workspace, options);
    EXPECT_TRUE(changed);
    // Status 3 keeps the song but carries no session, and the message is the copy's refusal.
    EXPECT_EQ(loaded.recordingStatus, 3);
    EXPECT_TRUE(loaded.message == "Recording source changed while copying." ||
                loaded.message == "Copied recording source checksum differs.")
        << loaded.message;
    EXPECT_EQ(loaded.session, nullptr);
    ASSERT_NE(loaded.song, nullptr);
    EXPECT_EQ(*loaded.song, *song);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
