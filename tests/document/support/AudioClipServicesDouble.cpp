/*
 * A file-local refusal text: validateAudioClipsDouble throws it as invalid_argument while it is
 * non-empty, and an AudioClipsRefusal sets it for its lifetime.
 */
#include "document/support/AudioClipServicesDouble.h"

#include <stdexcept>
#include <utility>

namespace quillvane::tests
{
namespace
{

std::string audioRefusal;

} // namespace

void validateAudioClipsDouble(const Song&)
{
    if (!audioRefusal.empty())
        throw std::invalid_argument(audioRefusal);
}

AudioClipsRefusal::AudioClipsRefusal(std::string refusal)
{
    audioRefusal = std::move(refusal);
}

AudioClipsRefusal::~AudioClipsRefusal()
{
    audioRefusal.clear();
}

} // namespace quillvane::tests
