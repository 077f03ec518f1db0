/*
 * Applies an imported file's tempo and meter to a song as one step: it checks the span, edits a
 * copy, and only then swaps the copy in and records a message.
 */
#include "delivery/midi/MidiImport.h"

#include "document/time/MusicalTime.h"

#include <stdexcept>
#include <utility>

namespace quillvane
{

bool applyImportedMidiTiming(Song& song, const ImportedMidi& imported, std::int64_t importTick,
                             std::vector<std::string>& messages)
{
    const auto length = imported.endTick;
    // Comparing against the limit minus the length avoids overflowing importTick + length; with a
    // limit of 100 and a length of 30, a start of 71 is refused.
    if (length <= 0 || importTick < 0 || importTick > maxArrangementTicks - length)
        throw std::runtime_error("Imported timing exceeds the timeline limit.");

    Song changed = song;
    changed.replaceTempoRange(imported.tempoPoints, importTick, length);
    changed.replaceMeterRange(imported.meterPoints, importTick, length);
    changed.tempoMode = TempoMode::tempoMap;

    // Everything that can fail happens before the song is replaced.
    std::string applied = "Source tempo and meter applied over the imported performance. Project timing "
                          "outside that span was preserved.";
    // Reserving first keeps the push_back below from reallocating, so the song and the messages
    // change together.
    messages.reserve(messages.size() + 1);
    song = std::move(changed);
    messages.push_back(std::move(applied));
    return true;
}

} // namespace quillvane
