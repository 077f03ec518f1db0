#pragma once

namespace quillvane
{

struct Song;

// Refuses, with the text the user sees, a song that could not be saved as a project: it runs
// the project validation and writes the whole song through the project text writer into a
// sink that only counts bytes, so no file is created and the size limit is checked. Every
// song the document accepts passes it, and the mixer, freeze and template edits run it on
// their result, letting its exception through unchanged.
//
// The writer belongs to the project library, which is built on top of this one, so this
// library only declares the check and the project library defines it. A program that uses an
// operation calling it without linking the project library fails to link; there is no
// accepting fallback. Test suites of this library link a double of their own instead.
void validateProjectSerialization(const Song& song);

} // namespace quillvane
