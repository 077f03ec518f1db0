#include "plugins/ScannerDiagnostics.h"
#include "plugins/ScannerLauncher.h"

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
} // namespace

bool drainScannerDiagnostics(int readDescriptor, std::string& diagnostics)
{
    std::array<char, bytesPerRead> buffer {};
    bool readAnything = false;
    for (int round = 0; round < readsPerDrain; ++round)
    {
        ssize_t got;
        do
            got = ::read(readDescriptor, buffer.data(), buffer.size());
        while (got < 0 && errno == EINTR);
        if (got <= 0)
            return readAnything;
        readAnything = true;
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
    return juce::String::createStringFromData(cleaned.data(), static_cast<int>(cleaned.size()))
        .trim()
        .toStdString();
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
