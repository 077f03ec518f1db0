/*
 * Provides the test program's validateAudioClips. It throws std::invalid_argument with the text an
 * AudioClipsRefusal stored in a file-level string, and the refusal's destructor clears that
 * string.
 */
#include "document/AudioClipServicesDouble.h"

#include <stdexcept>
#include <utility>

namespace quillvane
{
namespace
{

std::string audioRefusal;

} // namespace

void validateAudioClips(const Song&)
{
    // An empty text means no refusal is active, so an empty refusal string never makes the check
    // throw.
    if (!audioRefusal.empty())
        throw std::invalid_argument(audioRefusal);
}

namespace tests
{

AudioClipsRefusal::AudioClipsRefusal(std::string refusal)
{
    audioRefusal = std::move(refusal);
}

AudioClipsRefusal::~AudioClipsRefusal()
{
    audioRefusal.clear();
}

} // namespace tests
} // namespace quillvane
