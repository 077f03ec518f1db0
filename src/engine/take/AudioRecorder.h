#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quillvane
{

// One mono or stereo audio input recorded straight to a private 24-bit WAV file: the quick
// audio take. Independent of the arrangement engine, with an audio device of its own while a
// take runs. Every operation runs on the message thread; the device callback neither allocates
// nor locks, and no incomplete take is ever handed over as good: finishTake returns the file or
// throws the reason (keeping the recorded prefix when the input was interrupted).
struct AudioRecorderInput
{
    std::string deviceType; // both empty: the system default input
    std::string deviceName;
    int channels = 1; // 1 or 2

    bool operator==(const AudioRecorderInput&) const = default;
};

class AudioRecorder
{
public:
    AudioRecorder();
    ~AudioRecorder();
    AudioRecorder(const AudioRecorder&) = delete;
    AudioRecorder& operator=(const AudioRecorder&) = delete;

    [[nodiscard]] bool isRecording() const noexcept;
    [[nodiscard]] AudioRecorderInput input() const;
    void setInput(const AudioRecorderInput& input);
    [[nodiscard]] std::vector<std::pair<std::string, std::string>> availableInputs() const;

    void startTake(double countInSeconds);
    [[nodiscard]] std::filesystem::path finishTake();
    void cancelTake();

    [[nodiscard]] double recordedSeconds() const noexcept;
    [[nodiscard]] double takeStartTime() const noexcept;

    struct Impl;

private:
    friend class AudioRecorderTestAccess;
    std::unique_ptr<Impl> impl_;
};

} // namespace quillvane
