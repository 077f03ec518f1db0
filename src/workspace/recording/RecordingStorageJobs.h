#pragma once

#include "engine/capture/PreparedAudioCapture.h"
#include "engine/capture/RecordingRequest.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillvane
{

// What the storage preparation job leaves for the start of a track recording: the started audio
// capture, or the reason it could not start. Neither for a recording without audio destinations
// or one cancelled before the capture started.
struct RecordingStoragePreparation
{
    std::shared_ptr<PreparedAudioCapture> capture;
    std::string errorText;
};

// The job-thread worker that starts the prepared audio capture (the writer thread, its disk
// check and media files) before capture begins, so the message thread never waits on disk.
// Never throws: a start failure becomes `errorText`.
[[nodiscard]] RecordingStoragePreparation
prepareRecordingStorage(const std::atomic<bool>& cancelRequested,
                        const std::optional<PreparedAudioRecording>& recording);

// The result handler of the dialog that reports a recovery save ("Show recovery folder" is button
// 1, "Keep working" any other): button 1 opens the folder holding `recoveryProject` in the file
// manager. The folder goes to the opener as one argument, never through a shell, so no character
// of a path can run anything; failures are ignored.
[[nodiscard]] std::function<void(int)> showRecoveryFolderCallback(std::filesystem::path recoveryProject);

// Starts a program from an argument vector without a shell. Replaceable so that checks can see
// what would be started; returns the previous launcher.
using ProgramLauncher = std::function<void(const std::vector<std::string>& argv)>;
ProgramLauncher exchangeRecoveryFolderLauncher(ProgramLauncher launcher);

} // namespace quillvane
