/*
 * Tests the background step that starts an audio capture for a recording, and the button callback
 * that opens a recovery package's folder. prepareRecordingStorage is checked for its no-request,
 * cancelled, started and refused outcomes by counting the media files the capture scope sees. The
 * folder reveal is checked with a launcher that only records the argument lists it is given.
 */
#include "workspace/recording/RecordingStorageJobs.h"

#include "engine/capture/CaptureTestSupport.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;

TEST(RecordingStoragePreparation, StartsTheCaptureOnlyWhenThereIsOneAndNoCancel)
{
    tests::CaptureMediaScope scope;
    std::atomic<bool> cancel { false };
    const auto request = tests::captureRequest({ { "a", "Take", 0, -1 } }, 4800);

    // With no capture request, as for a MIDI-only take, nothing starts and no error text is set.
    const auto midiOnly = prepareRecordingStorage(cancel, std::nullopt);
    EXPECT_EQ(midiOnly.capture, nullptr);
    EXPECT_EQ(midiOnly.errorText, "");

    // A cancel raised before the call wins: no capture and no media file, yet no error text, so
    // the caller learns of the cancel from its own flag.
    cancel = true;
    const auto cancelled = prepareRecordingStorage(cancel, request);
    EXPECT_EQ(cancelled.capture, nullptr);
    EXPECT_EQ(cancelled.errorText, "");
    EXPECT_EQ(scope.mediaFiles(), 0u);

    cancel = false;
    const auto started = prepareRecordingStorage(cancel, request);
    ASSERT_NE(started.capture, nullptr);
    EXPECT_FALSE(started.capture->empty());
    EXPECT_EQ(started.errorText, "");
    // The one started capture accounts for the single media file the scope counts.
    EXPECT_EQ(scope.mediaFiles(), 1u);
}

TEST(RecordingStoragePreparation, AWriterThatCannotStartLeavesItsText)
{
    tests::CaptureMediaScope scope;
    std::atomic<bool> cancel { false };
    // Input 99 does not exist: the capture refuses before any writer runs.
    const auto refused =
        prepareRecordingStorage(cancel, tests::captureRequest({ { "a", "Take", 99, -1 } }, 4800));
    EXPECT_EQ(refused.capture, nullptr);
    EXPECT_NE(refused.errorText, "");
}

TEST(RecoveryFolderReveal, OpensTheParentFolderAsOneArgumentForButtonOneOnly)
{
    std::vector<std::vector<std::string>> launched;
    // The previous launcher is kept so it can be put back at the end.
    const ProgramLauncher previous = exchangeRecoveryFolderLauncher([&](const std::vector<std::string>& argv)
                                                                    { launched.push_back(argv); });

    const tests::TemporaryDirectory scratch;
    // The folder name holds shell command syntax; the last check shows nothing created the folder,
    // so the name reached the launcher as plain text.
    const fs::path root = scratch / "a$(touch pwned)";
    const fs::path project = root / "Project History" / "Comp edit x-project.plvp";
    const auto callback = showRecoveryFolderCallback(project);
    // Only button 1 acts; buttons 0 and 2 launch nothing.
    callback(0);
    callback(2);
    EXPECT_TRUE(launched.empty());
    callback(1);
    ASSERT_EQ(launched.size(), 1u);
    // The launcher gets the project file's parent folder as one argument after the program name,
    // spaces and symbols included.
    EXPECT_EQ(launched[0], (std::vector<std::string> { "xdg-open", (root / "Project History").string() }));
    (void)exchangeRecoveryFolderLauncher(previous);
    EXPECT_FALSE(fs::exists(root));
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
