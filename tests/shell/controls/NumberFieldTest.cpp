#include "shell/controls/NumberField.h"

#include "../ThemeTesting.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <stdexcept>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

constexpr const char* tempoRange = "Enter tempo between 4.000000 and 1000.000000.";
constexpr const char* tempoInvalid = "Enter a valid number for tempo.";

// The number, or the message readNumberField throws, as text.
std::string outcome(juce::TextEditor& editor, const char* text, const char* name, double minimum,
                    double maximum)
{
    editor.setText(juce::String::fromUTF8(text), false);
    try
    {
        return "= " + std::to_string(readNumberField(editor, name, minimum, maximum));
    }
    catch (const std::invalid_argument& error)
    {
        return error.what();
    }
}

// Restores the process's numeric locale when the test ends.
class NumericLocaleScope
{
public:
    NumericLocaleScope()
        : saved(std::setlocale(LC_NUMERIC, nullptr))
    {
    }
    ~NumericLocaleScope() { std::setlocale(LC_NUMERIC, saved.c_str()); }
    NumericLocaleScope(const NumericLocaleScope&) = delete;
    NumericLocaleScope& operator=(const NumericLocaleScope&) = delete;

private:
    std::string saved;
};

class NumberFieldTest : public tests::JuceComponentTest
{
};

// Left-over text, infinities and NaN are out of range; nothing readable and values past a
// double's range are not numbers; white space around a number is ignored.
TEST_F(NumberFieldTest, EveryTextGivesTheNumberOrOneOfTheTwoMessages)
{
    struct Case
    {
        const char* text;
        std::string expected;
    };
    const Case cases[] = {
        { "120", "= 120.000000" },
        { "  120  ", "= 120.000000" },
        { "\t4\n", "= 4.000000" },
        { "1000", "= 1000.000000" },
        { "1e3", "= 1000.000000" },
        { "0x10", "= 16.000000" },
        { "12abc", tempoRange },
        { "12 13", tempoRange },
        { "3", tempoRange },
        { "1000.0001", tempoRange },
        { "-120", tempoRange },
        { "inf", tempoRange },
        { "-infinity", tempoRange },
        { "nan", tempoRange },
        { "12,5", tempoRange },
        { "", tempoInvalid },
        { "   ", tempoInvalid },
        { "abc", tempoInvalid },
        { "1e999", tempoInvalid },
        { "-1e999", tempoInvalid },
        { ".", tempoInvalid },
        { "\xE2\x80\x93"
          "5",
          tempoInvalid },
    };
    juce::TextEditor editor;
    for (const Case& c : cases)
        EXPECT_EQ(outcome(editor, c.text, "tempo", 4.0, 1000.0), c.expected) << '"' << c.text << '"';
}

// A German numeric locale (comma decimals) changes neither what is read nor how the bounds are
// written.
TEST_F(NumberFieldTest, TheUsersLocaleDoesNotChangeTheGrammar)
{
    const NumericLocaleScope restore;
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr)
        << "the de_DE.UTF-8 locale is missing: run scripts/setup as root";
    juce::TextEditor editor;
    editor.setText("1.5", false);
    EXPECT_EQ(readNumberField(editor, "gain", 0.0, 2.0), 1.5);
    EXPECT_EQ(outcome(editor, "1,5", "gain", 0.0, 2.0), "Enter gain between 0.000000 and 2.000000.");
    EXPECT_EQ(outcome(editor, "3", "tempo", 4.0, 1000.0), tempoRange);
}

// Bounds of any size are written in full, and a NaN bound accepts nothing.
TEST_F(NumberFieldTest, BoundsAreWrittenInFullAndANanBoundAcceptsNothing)
{
    juce::TextEditor editor;
    EXPECT_EQ(outcome(editor, "-0.5", "offset", -0.25, 1e20),
              "Enter offset between -0.250000 and 100000000000000000000.000000.");
    EXPECT_EQ(outcome(editor, "1", "level", std::nan(""), 2.0), "Enter level between nan and 2.000000.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
