#pragma once

#include "document/AudioClipServices.h"

#include <string>

namespace quillvane::tests
{

// The test suite's own validateAudioClips: it accepts every song unless an AudioClipsRefusal
// lives, which makes it throw std::invalid_argument with its text.
class AudioClipsRefusal
{
public:
    explicit AudioClipsRefusal(std::string refusal);
    ~AudioClipsRefusal();
    AudioClipsRefusal(const AudioClipsRefusal&) = delete;
    AudioClipsRefusal& operator=(const AudioClipsRefusal&) = delete;
};

} // namespace quillvane::tests
