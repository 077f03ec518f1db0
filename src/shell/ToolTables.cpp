/*
 * Turns a tool row's keys into menu text; both tool kinds share one formatter because their rows
 * store the digit and the letter the same way.
 */
#include "shell/ToolTables.h"

namespace quillvane
{
namespace
{
std::string keyText(char digit, char letter)
{
    std::string text(1, digit);
    if (letter != 0)
    {
        text += " / ";
        // Only a-z is raised by ASCII offset, so Trim ('3', 't') reads "3 / T".
        text += static_cast<char>(letter >= 'a' && letter <= 'z' ? letter - 'a' + 'A' : letter);
    }
    return text;
}
} // namespace

std::string timelineToolKeyText(const TimelineToolInfo& tool)
{
    return keyText(tool.digit, tool.letter);
}

std::string pianoToolKeyText(const PianoToolInfo& tool)
{
    return keyText(tool.digit, tool.letter);
}

} // namespace quillvane
