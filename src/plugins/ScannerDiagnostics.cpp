/*
 * Collects and cleans what the scanner child writes to its diagnostic pipe. The watch loop calls
 * drainScannerDiagnostics again and again while the child runs, and it keeps only the first 1,024
 * bytes. scannerFailureMessage then passes those raw bytes through cleanScannerDiagnostics to form
 * one readable sentence for the user.
 */
#include "plugins/ScannerDiagnostics.h"
#include "plugins/ScannerLauncher.h"

#include "platform/Utf8.h"

#include <juce_core/juce_core.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace quillvane
{
namespace
{
constexpr std::size_t keptDiagnosticBytes = 1024;
constexpr std::size_t bytesPerRead = 4096;
constexpr int readsPerDrain = 16;
// The scanner's bytes are outside input and may be cut inside a character at 1,024 bytes;
// a message that is not well-formed UTF-8 would make every catalog file that records it
// unreadable, so each byte that does not start a well-formed sequence becomes "?".
std::string wellFormed(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t position = 0; position < text.size();)
    {
        const std::size_t length = platform::utf8SequenceLength(text, position);
        if (length == 0)
        {
            out += '?';
            ++position;
            continue;
        }
        out.append(text, position, length);
        position += length;
    }
    return out;
}
} // namespace

bool drainScannerDiagnostics(int readDescriptor, std::string& diagnostics)
{
    std::array<char, bytesPerRead> buffer {};
    bool readAnything = false;
    // The 16-read bound stops one drain from holding the watch loop while a child floods the pipe.
    // Bytes not read stay in the pipe for the next drain.
    for (int round = 0; round < readsPerDrain; ++round)
    {
        ssize_t got;
        do
            got = ::read(readDescriptor, buffer.data(), buffer.size());
        while (got < 0 && errno == EINTR);
        // End of file, or an error such as EAGAIN on the non-blocking pipe, ends the drain.
        if (got <= 0)
            return readAnything;
        readAnything = true;
        // Example: with 1,000 bytes kept and 4,096 read, room is 24. Once 1,024 are kept, room is
        // 0 and reads only empty the pipe.
        const std::size_t room = keptDiagnosticBytes - std::min(keptDiagnosticBytes, diagnostics.size());
        diagnostics.append(buffer.data(), std::min(room, static_cast<std::size_t>(got)));
    }
    return true;
}

std::string cleanScannerDiagnostics(const std::string& bytes)
{
    std::string cleaned = bytes;
    for (char& c : cleaned)
    {
        const auto value = static_cast<unsigned char>(c);
        if (value < 0x20 && value != 0x09 && value != 0x0a)
            c = '?';
    }
    return wellFormed(juce::String::createStringFromData(cleaned.data(), static_cast<int>(cleaned.size()))
                          .trim()
                          .toStdString());
}

std::string scannerFailureMessage(const std::string& diagnostics)
{
    std::string message = "The scanner crashed or could not inspect this plug-in.";
    const std::string cleaned = cleanScannerDiagnostics(diagnostics);
    if (!cleaned.empty())
        message += " " + cleaned;
    return message;
}

} // namespace quillvane
