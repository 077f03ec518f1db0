#pragma once

#include <string>

namespace quillvane
{

// The first bytes the scanner wrote, as one line of a message: every control byte other than
// tab and line feed becomes "?", the bytes are decoded as JUCE decodes data of unknown encoding
// (UTF-16 after its byte-order mark, else UTF-8 without one), and white space is trimmed from
// both ends; what is still not well-formed UTF-8 becomes "?". Empty when nothing is left.
[[nodiscard]] std::string cleanScannerDiagnostics(const std::string& bytes);

// The message of a scanner that ended with a code other than 0: the fixed sentence, then one
// space and the cleaned diagnostics when there are any.
[[nodiscard]] std::string scannerFailureMessage(const std::string& diagnostics);

} // namespace quillvane
