/*
 * Table-driven tests of the VST3 path rules. validateVST3Path turns a Windows path, joined to an
 * optional base, into an extended-length "\\?\" form or refuses it with a message.
 * validateVST3PosixPath folds a POSIX path lexically, without touching the disk. The prefix
 * helpers strip or detect the extended forms. Both outcome helpers fold a result and a refusal
 * into one string, so each row is a single comparison.
 */
#include "plugins/VST3PathRules.h"

#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// Each wide code unit is cast to char, which gives readable text only for ASCII; every wide row
// here is ASCII.
std::string narrow(const std::wstring& text)
{
    return { text.begin(), text.end() };
}

// The normalised path, or the refusal text.
std::string windowsOutcome(const std::wstring& path, const std::wstring& base = {})
{
    std::string result;
    // When tests::refusal reports "accepted" the call returned and result holds the normalised
    // path; any other text is the refusal message.
    const std::string refusal = tests::refusal([&] { result = narrow(validateVST3Path(path, base)); });
    return refusal == "accepted" ? result : refusal;
}

std::string posixOutcome(const std::string& path, const std::string& base = {})
{
    std::string result;
    const std::string refusal = tests::refusal([&] { result = validateVST3PosixPath(path, base); });
    return refusal == "accepted" ? result : refusal;
}

// Messages shared by several rows; the POSIX table reuses notAbsolute and tooLong too.
const char* const notAbsolute = "The VST3 path must resolve to an absolute drive or UNC path.";
const char* const deviceNamespace = "The VST3 path uses an unsupported Windows device namespace.";
const char* const missingShare = "The VST3 UNC path must include a server and share.";
const char* const invalidRoot = "The VST3 UNC root is invalid.";
const char* const ambiguous = "The VST3 path has an ambiguous trailing dot or space.";
const char* const notNormalized = "The extended VST3 path must already be normalized.";
const char* const tooLong = "The VST3 path exceeds the Windows path limit.";

TEST(VST3PathRules, WindowsPathsNormaliseOrAreRefused)
{
    // Plain paths gain "\\?\", slashes become backslashes, "." and ".." fold, with ".." at the
    // root staying there, and a trailing separator is dropped except at a drive root. A bare UNC
    // share gains one. Relative paths join the base, but rooted "\x" and drive-relative "C:x" are
    // refused even with a base. Already-extended paths keep trailing dots, spaces and letter case
    // as written, yet must have no ".." or empty components.
    const struct
    {
        std::wstring path;
        std::wstring base;
        std::string expected;
    } cases[] = {
        { L"C:/Plugins/Synth.vst3", L"", R"(\\?\C:\Plugins\Synth.vst3)" },
        { LR"(C:\Plugins\.\Old\..\Synth.vst3)", L"", R"(\\?\C:\Plugins\Synth.vst3)" },
        { LR"(C:\..\Synth.vst3)", L"", R"(\\?\C:\Synth.vst3)" },
        { LR"(C:\Plugins\)", L"", R"(\\?\C:\Plugins)" },
        { LR"(C:\)", L"", R"(\\?\C:\)" },
        { LR"(\\server\share\VST3\Synth.vst3)", L"", R"(\\?\UNC\server\share\VST3\Synth.vst3)" },
        { LR"(\\server\share)", L"", R"(\\?\UNC\server\share\)" },
        { L"Synth.vst3", LR"(D:\Plugins)", R"(\\?\D:\Plugins\Synth.vst3)" },
        { L"Synth.vst3", LR"(D:\Plugins\)", R"(\\?\D:\Plugins\Synth.vst3)" },
        { L"Synth.vst3", L"", notAbsolute },
        { LR"(\Synth.vst3)", LR"(D:\Plugins)", notAbsolute },
        { L"C:Synth.vst3", LR"(D:\Plugins)", notAbsolute },
        { L"", L"", "The VST3 path is empty or contains a null character." },
        { std::wstring(L"C:\\a\0b", 6), L"", "The VST3 path is empty or contains a null character." },
        { LR"(\\.\pipe\x)", L"", deviceNamespace },
        { LR"(\??\C:\x)", L"", deviceNamespace },
        { LR"(\\?\GLOBALROOT\x)", L"", deviceNamespace },
        { LR"(\\?\C:)", L"", deviceNamespace },
        { LR"(C:\Plugins.\Synth.vst3)", L"", ambiguous },
        { LR"(C:\Plugins\Synth.vst3 )", L"", ambiguous },
        { LR"(\\?\C:\Plugins.\Synth.vst3)", L"", R"(\\?\C:\Plugins.\Synth.vst3)" },
        { LR"(\\?\C:\Plugins\Synth.vst3 )", L"", R"(\\?\C:\Plugins\Synth.vst3 )" },
        { LR"(C:\Plugins\Synth.vst3:stream)", L"", "The VST3 path contains an invalid component." },
        { LR"(\\server)", L"", missingShare },
        { LR"(\\server\)", L"", missingShare },
        { LR"(\\server\\share)", L"", missingShare },
        { LR"(\\\share)", L"", missingShare },
        { LR"(\\..\share)", L"", invalidRoot },
        { LR"(\\server\.)", L"", invalidRoot },
        { LR"(\\server\share.\x)", L"", "The VST3 share name has an ambiguous trailing dot or space." },
        { LR"(\\?\UNC\server\share.\x)", L"", R"(\\?\UNC\server\share.\x)" },
        { LR"(\\?\C:\Plugins\..\Synth.vst3)", L"", notNormalized },
        { LR"(\\?\C:\Plugins\\Synth.vst3)", L"", notNormalized },
        { LR"(\\?\c:\Plugins\Synth.vst3)", L"", R"(\\?\c:\Plugins\Synth.vst3)" },
        { LR"(\\?\UNC\server\share)", L"", R"(\\?\UNC\server\share)" },
        { LR"(\\?\UNC\server\share\)", L"", R"(\\?\UNC\server\share\)" },
    };
    // The narrowed path is streamed so a failing row can be told apart.
    for (const auto& c : cases)
        EXPECT_EQ(windowsOutcome(c.path, c.base), c.expected) << narrow(c.path);
}

TEST(VST3PathRules, WindowsResultsStopAtTheLongPathLimit)
{
    // "\\?\" and "C:\" take seven of the 32,766 code units.
    const std::wstring fits = L"C:\\" + std::wstring(32766 - 7, L'a');
    // The input is 3 + 32,759 = 32,762 units; adding "\\?\" gives 32,766, exactly the limit, and
    // one more "a" makes 32,767 and is refused.
    EXPECT_EQ(windowsOutcome(fits).size(), 32766u);
    EXPECT_EQ(windowsOutcome(fits + L"a"), tooLong);
    // An input that already has the prefix comes back at the same length.
    EXPECT_EQ(windowsOutcome(L"\\\\?\\" + fits).size(), 32766u);
    EXPECT_EQ(windowsOutcome(L"\\\\?\\" + fits + L"a"), tooLong);
}

TEST(VST3PathRules, StrippingTheExtendedPrefix)
{
    // "\\?\UNC\" in any letter case becomes "\\", "\\?\C:" loses its prefix, other namespaces such
    // as GLOBALROOT stay, and paths without a prefix pass through unchanged.
    const struct
    {
        std::wstring path;
        std::string expected;
    } cases[] = {
        { LR"(\\?\UNC\server\share\x)", R"(\\server\share\x)" },
        { LR"(\\?\unc\server\share\x)", R"(\\server\share\x)" },
        { LR"(\\?\C:\x)", R"(C:\x)" },
        { LR"(\\?\GLOBALROOT\x)", R"(\\?\GLOBALROOT\x)" },
        { L"/usr/lib/vst3/Synth.vst3", "/usr/lib/vst3/Synth.vst3" },
    };
    // The wide and narrow overloads must agree on every row.
    for (const auto& c : cases)
    {
        EXPECT_EQ(narrow(stripExtendedPathPrefix(c.path)), c.expected);
        EXPECT_EQ(stripExtendedPathPrefix(narrow(c.path)), c.expected);
    }
    // The UNC prefix counts only when followed by a separator, in any letter case.
    EXPECT_TRUE(hasExtendedUncPrefix(LR"(\\?\UnC\s)"));
    EXPECT_FALSE(hasExtendedUncPrefix(LR"(\\?\UNC)"));
    // A prefix longer than the text never matches.
    EXPECT_TRUE(wideStartsWith(L"abc", L"ab"));
    EXPECT_FALSE(wideStartsWith(L"a", L"ab"));
}

TEST(VST3PathRules, PosixPathsFoldWithoutTouchingTheDisk)
{
    // Relative paths join a base that must itself be absolute, "." and ".." fold, with ".." at the
    // root staying there, repeated slashes collapse, and a trailing slash goes except on "/".
    // Non-ASCII bytes pass untouched and nothing is checked for existence. The result may be at
    // most 4,095 bytes: "/" plus 4,094 letters fits, one more is refused, and joining 4,094
    // letters to "/" reaches exactly the limit.
    const struct
    {
        std::string path;
        std::string base;
        std::string expected;
    } cases[] = {
        { "Synth.vst3", "/opt/vst", "/opt/vst/Synth.vst3" },
        { "../Synth.vst3", "/opt/vst/", "/opt/Synth.vst3" },
        { "Synth.vst3", "relative", notAbsolute },
        { "/a/./b/../c.vst3", "", "/a/c.vst3" },
        { "/../x.vst3", "", "/x.vst3" },
        { "//opt///vst3//Synth.vst3/", "", "/opt/vst3/Synth.vst3" },
        { "/", "", "/" },
        { "/Ünïcode/\xF0\x9F\x8E\xB9.vst3", "", "/Ünïcode/\xF0\x9F\x8E\xB9.vst3" },
        { "/does/not/exist/../x", "", "/does/not/x" },
        { "Synth.vst3", "", notAbsolute },
        { "", "/opt", "The VST3 path is empty or contains a null character." },
        { std::string("/a\0b", 4), "", "The VST3 path is empty or contains a null character." },
        { "/" + std::string(4094, 'a'), "", "/" + std::string(4094, 'a') },
        { "/" + std::string(4095, 'a'), "", tooLong },
        { std::string(4094, 'a'), "/", "/" + std::string(4094, 'a') },
    };
    for (const auto& c : cases)
        EXPECT_EQ(posixOutcome(c.path, c.base), c.expected) << c.path.substr(0, 60);
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
