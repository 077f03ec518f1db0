#pragma once

#include <string>

namespace quillvane
{

struct Song;

namespace tests
{

// The suite's stand-in for the audio-clip rules of the installed song rules: it accepts every
// song unless an AudioClipsRefusal lives, which makes it throw std::invalid_argument with its
// text.
class AudioClipsRefusal
{
public:
    explicit AudioClipsRefusal(std::string refusal);
    ~AudioClipsRefusal();
    AudioClipsRefusal(const AudioClipsRefusal&) = delete;
    AudioClipsRefusal& operator=(const AudioClipsRefusal&) = delete;
};

void validateAudioClipsDouble(const Song& song);

} // namespace tests
} // namespace quillvane
