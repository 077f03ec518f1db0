/*
 * Checks, builds and converts groove templates to and from a versioned text form.
 * validateGrooveTemplate is the common gate: makeStraightGroove, serializeGrooveTemplate and
 * parseGrooveTemplate all call it, so none of them returns or writes a template that breaks its
 * rules. Serializing escapes the name and prints each number with 17 significant digits. Parsing
 * reads the same layout token by token under the classic locale. The file functions wrap these two
 * with a bounded whole-file read and an atomic write, both capped at grooveFileByteLimit.
 */
#include "audio/groove/GrooveTemplate.h"

#include "platform/Utf8.h"
#include "project/packages/WholeFileIo.h"

#include <array>
#include <charconv>
#include <cmath>
#include <istream>
#include <locale>
#include <sstream>
#include <stdexcept>

namespace quillvane
{
namespace
{

// Every rule in this file reports through this helper, so every refusal is a std::invalid_argument
// carrying the message.
void require(bool condition, const char* message)
{
    if (!condition)
        throw std::invalid_argument(message);
}

// Accepts a grid of 1–3840 ticks and a cycle of at most 61440 ticks that is a whole multiple of
// the grid, giving at most 1024 steps. Example: cycle 3840 with grid 240 gives 16 steps; grid 250
// fails because 3840 % 250 is 40.
bool validCycle(std::int64_t cycleTicks, std::int64_t gridTicks)
{
    return gridTicks >= 1 && gridTicks <= 3840 && cycleTicks >= gridTicks && cycleTicks <= 61440 &&
           cycleTicks % gridTicks == 0 && cycleTicks / gridTicks <= 1024;
}

std::string number(double value)
{
    // 32 bytes hold any 17-digit general-format double, including the sign and exponent, so
    // to_chars has room for every value.
    std::array<char, 32> text {};
    const auto result =
        std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::general, 17);
    // to_chars writes no terminator, so the string is built from the range ending at result.ptr.
    return { text.data(), result.ptr };
}

// The quoted name: up to the next unescaped double quote, a backslash making the next byte
// literal. Fails the stream at the end of the text.
bool readQuotedName(std::istream& in, std::string& name)
{
    in >> std::ws;
    // An unquoted name is taken as a single whitespace-delimited word.
    if (in.peek() != '"')
        return static_cast<bool>(in >> name);
    // Drops the opening quote.
    in.get();
    name.clear();
    for (;;)
    {
        const int c = in.get();
        if (c == std::char_traits<char>::eof())
            return false;
        if (c == '"')
            return true;
        // The escaped byte is kept as written, which reverses the escaping done in
        // serializeGrooveTemplate.
        if (c == '\\')
        {
            const int escaped = in.get();
            if (escaped == std::char_traits<char>::eof())
                return false;
            name.push_back(static_cast<char>(escaped));
            continue;
        }
        name.push_back(static_cast<char>(c));
    }
}

} // namespace

void validateGrooveTemplate(const GrooveTemplate& groove)
{
    const std::string& name = groove.name;
    // One message serves both the length check and the line-break/NUL check.
    const char* nameMessage = "Name the groove with 1–128 bytes and no line breaks or NUL.";
    require(!name.empty() && name.size() <= 128, nameMessage);
    // The explicit length 3 keeps the NUL in the search set; a plain literal would end at it.
    require(name.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos, nameMessage);
    for (std::size_t at = 0; at < name.size();)
    {
        // A malformed sequence yields 0, which the require below rejects before at advances, so
        // the loop cannot stall.
        const std::size_t length = platform::utf8SequenceLength(name, at);
        const auto first = static_cast<unsigned char>(name[at]);
        // Flags the C1 control characters U+0080–U+009F, whose UTF-8 form is C2 followed by 80–9F.
        const bool c1 = length == 2 && first == 0xC2 && static_cast<unsigned char>(name[at + 1]) <= 0x9F;
        // A lead byte of at least 0x20 and not 0x7F also rules out ASCII control characters and
        // DEL.
        require(length != 0 && first >= 0x20 && first != 0x7F && !c1,
                "Groove names must be readable UTF-8 text.");
        at += length;
    }
    // The step count must equal cycle / grid exactly, for example 16 steps for 3840 / 240.
    require(validCycle(groove.cycleTicks, groove.gridTicks) &&
                groove.steps.size() == static_cast<std::uint64_t>(groove.cycleTicks / groove.gridTicks),
            "Use a repeating groove of at most 64 beats and 1024 evenly spaced positions.");
    // With grid 240, every offset must lie within ±120 ticks.
    const double half = static_cast<double>(groove.gridTicks) * 0.5;
    for (const GrooveStep& step : groove.steps)
        require(std::isfinite(step.timingOffset) && std::fabs(step.timingOffset) <= half &&
                    std::isfinite(step.velocity) && step.velocity >= 1.0 && step.velocity <= 127.0,
                "Each groove offset must fit half its grid step; velocities must be 1–127.");
}

GrooveTemplate makeStraightGroove(std::int64_t cycleTicks, std::int64_t gridTicks)
{
    require(validCycle(cycleTicks, gridTicks), "Choose a cycle and grid with at most 1024 complete steps.");
    GrooveTemplate groove;
    groove.name = "Straight timing";
    groove.cycleTicks = cycleTicks;
    groove.gridTicks = gridTicks;
    // Every step starts with offset 0, velocity 90, timing on and accent off.
    groove.steps.assign(static_cast<std::size_t>(cycleTicks / gridTicks),
                        GrooveStep { 0.0, 90.0, true, false });
    validateGrooveTemplate(groove);
    return groove;
}

std::string serializeGrooveTemplate(const GrooveTemplate& groove)
{
    validateGrooveTemplate(groove);
    // The version header, then the opening quote of the name.
    std::string text = "QUILLVANE_GROOVE 1\n\"";
    for (const char c : groove.name)
    {
        // Quotes and backslashes get a backslash so readQuotedName can find the closing quote.
        if (c == '"' || c == '\\')
            text += '\\';
        text += c;
    }
    text += "\"\n" + std::to_string(groove.cycleTicks) + " " + std::to_string(groove.gridTicks) + " " +
            std::to_string(groove.steps.size()) + "\n";
    for (const GrooveStep& step : groove.steps)
        text += number(step.timingOffset) + " " + number(step.velocity) + " " + (step.useTiming ? "1" : "0") +
                " " + (step.useAccent ? "1" : "0") + "\n";
    // The size is checked after the text is built, because escapes and long numbers add bytes.
    require(text.size() <= grooveFileByteLimit, "The groove template exceeds 64 KiB.");
    return text;
}

GrooveTemplate parseGrooveTemplate(const std::string& text)
{
    require(text.size() <= grooveFileByteLimit && text.find('\0') == std::string::npos,
            "The groove template is oversized or contains NUL bytes.");
    std::istringstream in(text);
    // The classic locale keeps '.' as the decimal point and adds no digit grouping, whatever the
    // global locale is.
    in.imbue(std::locale::classic());
    std::string word;
    int version = 0;
    require(static_cast<bool>(in >> word >> version) && word == "QUILLVANE_GROOVE" && version == 1,
            "This is not a supported Quillvane groove template.");
    GrooveTemplate groove;
    std::uint64_t count = 0;
    const bool header =
        readQuotedName(in, groove.name) && static_cast<bool>(in >> groove.cycleTicks >> groove.gridTicks);
    // A negative count must not wrap into a huge unsigned one.
    in >> std::ws;
    // Only the range 1–1024 is checked here. Whether count matches cycle / grid is left to
    // validateGrooveTemplate at the end.
    require(header && in.peek() != '-' && static_cast<bool>(in >> count) && count >= 1 && count <= 1024,
            "The groove template has an invalid header.");
    // Allocates at most 1024 steps, because count has already been bounded.
    groove.steps.resize(static_cast<std::size_t>(count));
    for (GrooveStep& step : groove.steps)
    {
        // The flags are read as integers, so any value other than 0 or 1 is caught by the check
        // below.
        long long useTiming = 0;
        long long useAccent = 0;
        require(static_cast<bool>(in >> step.timingOffset >> step.velocity >> useTiming >> useAccent) &&
                    (useTiming == 0 || useTiming == 1) && (useAccent == 0 || useAccent == 1),
                "The groove template contains an invalid step.");
        step.useTiming = useTiming == 1;
        step.useAccent = useAccent == 1;
    }
    in >> std::ws;
    // Anything but whitespace after the last step rejects the whole file.
    require(in.peek() == std::char_traits<char>::eof(),
            "The groove template contains unexpected trailing data.");
    // Applies the name, cycle, step-count and range rules that the token reads did not check.
    validateGrooveTemplate(groove);
    return groove;
}

GrooveTemplate readGrooveTemplateFile(const std::filesystem::path& path)
{
    // Reads at most grooveFileByteLimit bytes, which parseGrooveTemplate also enforces.
    return parseGrooveTemplate(readWholeFile(path, grooveFileByteLimit));
}

void writeGrooveTemplateFile(const GrooveTemplate& groove, const std::filesystem::path& path)
{
    // Serializing first means an invalid or oversized template throws before anything is written.
    writeFileAtomically(path, serializeGrooveTemplate(groove), grooveFileByteLimit);
}

} // namespace quillvane
