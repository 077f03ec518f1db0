#include "shell/controls/NumberField.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>
#include <stdexcept>
#include <string>

namespace quillvane
{
namespace
{

// The "C" locale, made once: strtod alone follows the process's LC_NUMERIC, which would read
// "1.5" as 1 under a German locale.
locale_t classicLocale()
{
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    if (locale == static_cast<locale_t>(nullptr))
        throw std::runtime_error("The number reader could not start. Restart Quillvane and try again.");
    return locale;
}

// Six decimals in fixed notation, independent of the locale.
std::string fixedSix(double value)
{
    std::array<char, 400> buffer {};
    const auto result =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 6);
    return std::string(buffer.data(), result.ptr);
}

} // namespace

double readNumberText(const juce::String& text, const juce::String& name, double minimum, double maximum)
{
    const std::string utf8 = text.trim().toStdString();
    const char* const begin = utf8.c_str();
    char* end = nullptr;
    const locale_t locale = classicLocale();
    errno = 0;
    const double value = strtod_l(begin, &end, locale);
    if (end == begin || errno == ERANGE)
        throw std::invalid_argument("Enter a valid number for " + name.toStdString() + ".");
    const bool whole = end == begin + utf8.size();
    // Written so that a NaN bound refuses every value.
    if (!whole || !std::isfinite(value) || !(value >= minimum && value <= maximum))
        throw std::invalid_argument("Enter " + name.toStdString() + " between " + fixedSix(minimum) +
                                    " and " + fixedSix(maximum) + ".");
    return value;
}

double readNumberField(const juce::TextEditor& editor, const juce::String& name, double minimum,
                       double maximum)
{
    return readNumberText(editor.getText(), name, minimum, maximum);
}

} // namespace quillvane
