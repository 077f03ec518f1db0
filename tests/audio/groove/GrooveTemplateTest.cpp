/*
 * Tests the groove template text format and its rules. The format is a versioned header line, a
 * name, then cycle, grid and step count, followed by one line per step that starts with its offset
 * and velocity. Writing must not depend on the global locale, and reading must accept any
 * whitespace layout. Damaged files and invalid templates must be refused with fixed messages. A
 * template written to disk must read back equal.
 */
#include "audio/groove/GrooveTemplate.h"

#include "support/Refusal.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <locale>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// A 3,840-tick cycle on a 960-tick grid gives 4 steps, each with offset 0 and velocity 90.
const std::string straightFile =
    "QUILLVANE_GROOVE 1\n\"Straight timing\"\n3840 960 4\n0 90 1 0\n0 90 1 0\n0 90 1 0\n0 90 1 0\n";

TEST(GrooveTemplateTest, WritesTheSameBytesWhateverTheLocale)
{
    EXPECT_EQ(serializeGrooveTemplate(makeStraightGroove(3840, 960)), straightFile);
    EXPECT_EQ(straightFile.size(), 84U);

    // Swaps the decimal point for a comma and groups thousands by three, so any locale-dependent
    // formatting would show up in the text.
    struct CommaDecimal : std::numpunct<char>
    {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };
    // The global locale is replaced only around serialization and restored before the checks run.
    const std::locale previous = std::locale::global(std::locale(std::locale::classic(), new CommaDecimal));
    GrooveTemplate groove = makeStraightGroove(3840, 960);
    groove.steps[0].timingOffset = 1.0 / 3.0;
    groove.steps[1].timingOffset = 0.00001;
    groove.steps[2].timingOffset = -12.5;
    groove.steps[3].velocity = 1234.0 / 10.0;
    const std::string text = serializeGrooveTemplate(groove);
    std::locale::global(previous);
    // Offsets are written with 17 significant digits and a point as separator, so 1 / 3 becomes
    // 0.33333333333333331 and the parse below gives back the exact double.
    EXPECT_NE(text.find("\n0.33333333333333331 90 1 0\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n1.0000000000000001e-05 90 1 0\n"), std::string::npos);
    EXPECT_NE(text.find("\n-12.5 90 1 0\n"), std::string::npos);
    EXPECT_NE(text.find("\n0 123.40000000000001 1 0\n"), std::string::npos);
    EXPECT_EQ(parseGrooveTemplate(text), groove);
}

TEST(GrooveTemplateTest, ReadsAnyWhitespaceLayout)
{
    const GrooveTemplate straight = makeStraightGroove(3840, 960);
    // The first layout uses CRLF line ends, a blank line and no final newline; the second puts
    // everything on one line.
    for (const std::string& text :
         { std::string("QUILLVANE_GROOVE 1\r\n\"Straight timing\"\r\n\r\n3840 960 4\r\n0 90 1 0\r\n0 90 1 "
                       "0\r\n0 90 1 0\r\n"
                       "0 90 1 0"),
           std::string(
               "QUILLVANE_GROOVE 1 \"Straight timing\" 3840 960 4 0 90 1 0 0 90 1 0 0 90 1 0 0 90 1 0") })
        EXPECT_EQ(parseGrooveTemplate(text), straight);

    GrooveTemplate quoted = straight;
    // Quotes and backslashes in a name are written with backslash escapes and read back unchanged.
    quoted.name = "My \"swing\" \\ feel";
    EXPECT_EQ(parseGrooveTemplate(serializeGrooveTemplate(quoted)), quoted);
    EXPECT_NE(serializeGrooveTemplate(quoted).find("\"My \\\"swing\\\" \\\\ feel\""), std::string::npos);
    GrooveTemplate word = straight;
    word.name = "Shuffle";
    // A name of one word without spaces may be unquoted.
    EXPECT_EQ(parseGrooveTemplate(
                  "QUILLVANE_GROOVE 1\nShuffle\n3840 960 4\n0 90 1 0\n0 90 1 0\n0 90 1 0\n0 90 1 0\n"),
              word);
}

TEST(GrooveTemplateTest, RefusesDamagedFiles)
{
    struct Case
    {
        std::string text;
        const char* message;
    };
    const Case cases[] = {
        { straightFile.substr(0, straightFile.size() - 2) + "2\n",
          "The groove template contains an invalid step." },
        { straightFile.substr(0, straightFile.size() - 2) + "-1\n",
          "The groove template contains an invalid step." },
        { straightFile + "5\n", "The groove template contains unexpected trailing data." },
        { straightFile + std::string(65537 - straightFile.size(), ' '),
          "The groove template is oversized or contains NUL bytes." },
        { std::string("QUILLVANE_GROOVE 1\n\0", 20),
          "The groove template is oversized or contains NUL bytes." },
        { "QUILLVANE_GROOVE 2\n", "This is not a supported Quillvane groove template." },
        { "OTHER_GROOVE 1\n", "This is not a supported Quillvane groove template." },
        { "QUILLVANE_GROOVE 1\n\"unterminated", "The groove template has an invalid header." },
        { "QUILLVANE_GROOVE 1\nTwo words 3840 960 4\n", "The groove template has an invalid header." },
        { "QUILLVANE_GROOVE 1\n\"a\" 3840 960 0\n", "The groove template has an invalid header." },
        { "QUILLVANE_GROOVE 1\n\"a\" 3840 960 -4\n", "The groove template has an invalid header." },
        { "QUILLVANE_GROOVE 1\n\"a\" 3840 240 4\n0 90 1 0\n0 90 1 0\n0 90 1 0\n0 90 1 0\n",
          "Use a repeating groove of at most 64 beats and 1024 evenly spaced positions." },
    };
    for (const Case& c : cases)
        EXPECT_EQ(tests::refusal([&] { (void)parseGrooveTemplate(c.text); }), c.message)
            << c.text.substr(0, 60);
}

TEST(GrooveTemplateTest, EnforcesTheTemplateRules)
{
    // 61,440 / 60 = 1,024 steps, the maximum; a grid equal to the cycle gives a single step.
    EXPECT_EQ(makeStraightGroove(61440, 60).steps.size(), 1024U);
    EXPECT_EQ(makeStraightGroove(3840, 3840).steps.size(), 1U);
    // Refused: 61,440 / 30 = 2,048 steps, a grid longer than the cycle, and 3,900 / 240 = 16.25,
    // which is not a whole number of steps.
    for (const auto& [cycle, grid] :
         { std::pair { 61440, 30 }, std::pair { 3840, 7680 }, std::pair { 3900, 240 } })
        EXPECT_EQ(tests::refusal([&] { (void)makeStraightGroove(cycle, grid); }),
                  "Choose a cycle and grid with at most 1024 complete steps.");

    // 16 steps of 240 ticks, so half a step is 120.
    const GrooveTemplate base = makeStraightGroove(3840, 240);
    struct Case
    {
        const char* label;
        void (*change)(GrooveTemplate&);
        const char* message;
    };
    // Cases expecting "accepted" must pass validation. Names may be 1–128 bytes; C0 and C1
    // controls such as tab, U+007F and U+0085 are refused, while U+00A0 is allowed. An offset of
    // exactly 120 fits, but the next double above it does not.
    const Case cases[] = {
        { "128-byte name", [](GrooveTemplate& g) { g.name = std::string(128, 'n'); }, "accepted" },
        { "129-byte name", [](GrooveTemplate& g) { g.name = std::string(129, 'n'); },
          "Name the groove with 1–128 bytes and no line breaks or NUL." },
        { "empty name", [](GrooveTemplate& g) { g.name.clear(); },
          "Name the groove with 1–128 bytes and no line breaks or NUL." },
        { "line feed", [](GrooveTemplate& g) { g.name = "a\nb"; },
          "Name the groove with 1–128 bytes and no line breaks or NUL." },
        { "tab", [](GrooveTemplate& g) { g.name = "a\tb"; }, "Groove names must be readable UTF-8 text." },
        { "U+007F", [](GrooveTemplate& g) { g.name = "a\x7f"; },
          "Groove names must be readable UTF-8 text." },
        { "U+0085", [](GrooveTemplate& g) { g.name = "a\xc2\x85"; },
          "Groove names must be readable UTF-8 text." },
        { "ill-formed", [](GrooveTemplate& g) { g.name = "a\xff"; },
          "Groove names must be readable UTF-8 text." },
        { "U+00A0", [](GrooveTemplate& g) { g.name = "a\xc2\xa0"; }, "accepted" },
        { "half a step", [](GrooveTemplate& g) { g.steps[0].timingOffset = 120.0; }, "accepted" },
        { "past half a step",
          [](GrooveTemplate& g) { g.steps[0].timingOffset = std::nextafter(120.0, 200.0); },
          "Each groove offset must fit half its grid step; velocities must be 1–127." },
        { "velocity 0", [](GrooveTemplate& g) { g.steps[3].velocity = 0.0; },
          "Each groove offset must fit half its grid step; velocities must be 1–127." },
        { "NaN offset", [](GrooveTemplate& g) { g.steps[3].timingOffset = std::nan(""); },
          "Each groove offset must fit half its grid step; velocities must be 1–127." },
        { "missing step", [](GrooveTemplate& g) { g.steps.pop_back(); },
          "Use a repeating groove of at most 64 beats and 1024 evenly spaced positions." },
    };
    for (const Case& c : cases)
    {
        // Each case changes a fresh copy, so failures do not build on each other.
        GrooveTemplate groove = base;
        c.change(groove);
        EXPECT_EQ(tests::refusal([&] { validateGrooveTemplate(groove); }), c.message) << c.label;
    }
}

TEST(GrooveTemplateTest, FilesRoundTrip)
{
    tests::TemporaryDirectory folder;
    // Fractional offset and velocity values, plus a set accent flag, check that file writing keeps
    // full precision.
    GrooveTemplate groove = makeStraightGroove(3840, 480);
    groove.name = "Pocket";
    groove.steps[1].timingOffset = 23.75;
    groove.steps[1].useAccent = true;
    groove.steps[1].velocity = 101.5;
    writeGrooveTemplateFile(groove, folder / "pocket.plvgroove");
    EXPECT_EQ(readGrooveTemplateFile(folder / "pocket.plvgroove"), groove);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
