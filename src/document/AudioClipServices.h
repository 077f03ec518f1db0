#pragma once

namespace quillvane
{

struct Song;

// The rules of the audio side of a song (audio clips, their sources and processing history),
// which the audio library, built on top of this one, defines; this library only declares the
// check, so a program that calls it without linking the audio library fails to link. Throws
// std::invalid_argument with the user's text of the first broken rule. Test suites of this
// library link a double of their own.
void validateAudioClips(const Song& song);

} // namespace quillvane
