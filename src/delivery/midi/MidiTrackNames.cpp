/*
 * Turns the raw bytes of a MIDI track name into well-formed UTF-8 text. sanitizeMidiTrackName
 * replaces each NUL byte and each ill-formed byte with the replacement character, then passes the
 * result to shortenUtf8ToByteLimit, which cuts it at a whole-sequence boundary. Both add their
 * notes to one shared set, so each kind of note appears once, however many bytes cause it.
 */
#include "delivery/midi/MidiTrackNames.h"

#include "platform/Utf8.h"

namespace quillvane
{
namespace
{

constexpr std::size_t trackNameByteLimit = 65'536;
constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";

} // namespace

std::string sanitizeMidiTrackName(std::string_view bytes, std::set<std::string>& messages)
{
    std::string name;
    name.reserve(bytes.size());
    std::size_t position = 0;
    while (position < bytes.size())
    {
        // NUL is checked before the UTF-8 test, so a NUL byte gets its own note even though it is
        // a valid one-byte sequence.
        if (bytes[position] == '\0')
        {
            name += replacementCharacter;
            messages.insert(
                "NUL bytes in MIDI track names were replaced with the Unicode replacement character.");
            ++position;
            continue;
        }
        const auto length = platform::utf8SequenceLength(bytes, position);
        if (length == 0)
        {
            name += replacementCharacter;
            messages.insert(
                "Non-UTF-8 MIDI track-name bytes were replaced with the Unicode replacement character.");
            // Only one byte is consumed, so the next byte is tested again as a possible start of a
            // sequence.
            ++position;
            continue;
        }
        name.append(bytes.substr(position, length));
        position += length;
    }
    // Replacing one byte with three can push a name past the limit. For example, 65,536 NUL bytes
    // become 196,608 bytes, which are cut to 21,845 replacement characters (65,535 bytes).
    return shortenUtf8ToByteLimit(name, trackNameByteLimit, messages);
}

std::string shortenUtf8ToByteLimit(std::string_view text, std::size_t byteLimit,
                                   std::set<std::string>& messages)
{
    if (text.size() <= byteLimit)
        return std::string(text);
    // Because text is longer than byteLimit, kept stays below text.size(). The loop ends at a
    // sequence that would cross the limit or at an ill-formed one, never at the end of the text.
    std::size_t kept = 0;
    for (;;)
    {
        const auto length = platform::utf8SequenceLength(text, kept);
        if (length == 0 || kept + length > byteLimit)
            break;
        kept += length;
    }
    messages.insert("MIDI track names were shortened to fit the project's 64 KiB text limit.");
    return std::string(text.substr(0, kept));
}

} // namespace quillvane
