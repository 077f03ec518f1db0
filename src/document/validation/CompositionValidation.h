#pragma once

#include <string>
#include <vector>

namespace quillvane
{

struct Song;

// One finding of the composition check: an error makes a song unsound; a warning describes
// legal but questionable material and never blocks an edit.
struct CompositionMessage
{
    std::string text; // the complete message for the user
    bool isError = true;

    bool operator==(const CompositionMessage&) const = default;
};

// Checks a whole song for musical and structural soundness and returns every finding, in a
// fixed order, instead of stopping at the first: the specialised validators of the model
// (audio clips, markers, routing with automation and freeze, samplers, shared kits, patterns),
// then the arrangement, sections, tempo, key, chords and every track's MIDI. A problem in the
// song never throws; only a validator's exception that is not a std::exception, and resource
// exhaustion, leave the function.
//
// Edits use it as a gate: part and note edits refuse any error, pattern edits only the errors
// they add. Cost: one stable sort and one pass per track over its notes.
[[nodiscard]] std::vector<CompositionMessage> validateComposition(const Song& song);

} // namespace quillvane
