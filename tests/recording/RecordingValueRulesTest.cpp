/*
 * Checks the value rules applied to recording data: UUID text, SHA-256 digests, text and name
 * lengths, sample rates, timeline ticks, exact JSON integers, spans, and the split between
 * capacity errors and other rule errors. The local `refusal` helper turns each check into a
 * comparable string. It tags capacity errors with a "capacity: " prefix so the tables can tell the
 * two error kinds apart. The last test pins the capacity error's place in the exception hierarchy.
 */
#include "recording/RecordingValueRules.h"
#include "recording/RecordingStateError.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// The capacity error derives from RecordingStateError (shown by the last test), so it must be
// caught first or the prefix would never appear. Any other exception type escapes and fails the
// test.
std::string refusal(const std::function<void()>& check)
{
    try
    {
        check();
    }
    catch (const RecordingStateCapacityError& error)
    {
        return std::string("capacity: ") + error.what();
    }
    catch (const RecordingStateError& error)
    {
        return error.what();
    }
    return "accepted";
}

TEST(RecordingValueRules, UuidFormOnly)
{
    struct Case
    {
        std::string text;
        std::string result;
    };
    // A 35-character string and the empty string get the general "must be a lowercase UUID"
    // message, so length is judged before characters. The zero UUID is well formed but still
    // refused. In the last case a hex digit sits where the third-to-fourth group dash belongs, and
    // it is reported as a separator error.
    const Case cases[] = {
        { "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", "accepted" },
        { "00000000-0000-0000-0000-000000000001", "accepted" },
        { "00000000-0000-0000-0000-000000000000", "Recording identity cannot be the zero UUID." },
        { "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0", "Recording UUID must use lowercase hexadecimal." },
        { "0f1e2d3c_4b5a-6978-8796-a5b4c3d2e1f0", "Invalid recording UUID separator." },
        { "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f", "Recording identity must be a lowercase UUID." },
        { "", "Recording identity must be a lowercase UUID." },
        { "{f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", "Recording UUID must use lowercase hexadecimal." },
        // The first offending position decides.
        { "G0000000-0000-0000-0000-00000000000_", "Recording UUID must use lowercase hexadecimal." },
        { "00000000_0000-0000-0000-00000000000G", "Invalid recording UUID separator." },
        { "0f1e2d3c-4b5a-6978-87960a5b4c3d2e1f0", "Invalid recording UUID separator." },
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal([&] { requireRecordingUuid(c.text); }), c.result) << c.text;
}

TEST(RecordingValueRules, DigestsTextsAndNumbers)
{
    // Sixty-four lowercase hex characters. The case with 63 `a` plus "A" has the right length but
    // is refused, so the digest must be lowercase.
    const std::string digest(64, 'a');
    const std::string bad = "Invalid recording UTF-8 text or text length.";
    struct Case
    {
        std::function<void()> check;
        std::string result;
    };
    // Text may be empty and up to 1,024 bytes, and an embedded NUL or the two-byte sequence shown
    // is refused. Names must be non-empty and at most 4,096 bytes. Sample-rate and tick bounds are
    // inclusive. 9,007,199,254,740,991 is 2^53 − 1, the largest integer a JSON double holds
    // exactly. The span, rule and capacity checks throw their given message, and only the capacity
    // check gets the prefix.
    const Case cases[] = {
        { [&] { requireRecordingSha256(digest); }, "accepted" },
        { [&] { requireRecordingSha256(std::string(63, 'a')); }, "Invalid recording SHA-256." },
        { [&] { requireRecordingSha256(std::string(63, 'a') + "A"); }, "Invalid recording SHA-256." },
        { [&] { requireRecordingText(""); }, "accepted" },
        { [&] { requireRecordingText(std::string(1024, 'x')); }, "accepted" },
        { [&] { requireRecordingText(std::string(1025, 'x')); }, bad },
        { [&] { requireRecordingText(std::string("a\0b", 3)); }, bad },
        { [&] { requireRecordingText("\xC0\x80"); }, bad },
        { [&] { requireRecordingName(""); }, bad },
        { [&] { requireRecordingName(std::string(4096, 'x')); }, "accepted" },
        { [&] { requireRecordingName(std::string(4097, 'x')); }, bad },
        { [&] { requireRecordingSampleRate(8000); }, "accepted" },
        { [&] { requireRecordingSampleRate(192000); }, "accepted" },
        { [&] { requireRecordingSampleRate(7999); }, "Recording sample rate must be 8000 through 192000." },
        { [&] { requireRecordingSampleRate(192001); }, "Recording sample rate must be 8000 through 192000." },
        { [&] { requireRecordingTick(115'200'000); }, "accepted" },
        { [&] { requireRecordingTick(115'200'001); }, "Recording tick exceeds the timeline ceiling." },
        { [&] { requireExactJsonInteger(9007199254740991ULL); }, "accepted" },
        { [&] { requireExactJsonInteger(9007199254740992ULL); },
          "Recording integer exceeds the exact JSON range." },
        { [&] { requireRecordingSpan(10, 0, 10, "span"); }, "accepted" },
        { [&] { requireRecordingSpan(11, 0, 10, "span"); }, "span" },
        { [&] { requireRecordingSpan(5, ~0ULL, 10, "span"); }, "span" },
        { [&] { requireRecordingCapacity(false, "full"); }, "capacity: full" },
        { [&] { requireRecordingRule(false, "rule"); }, "rule" },
    };
    // The case index labels a failure because the lambdas cannot be printed.
    for (std::size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(refusal(cases[i].check), cases[i].result) << "case " << i;
}

// Catching as std::invalid_argument shows the capacity error derives from it, and the dynamic_cast
// shows it is also a RecordingStateError.
TEST(RecordingStateError, CapacityErrorIsARecordingStateErrorAndAnInvalidArgument)
{
    try
    {
        throw RecordingStateCapacityError("m");
    }
    catch (const std::invalid_argument& error)
    {
        EXPECT_STREQ(error.what(), "m");
        EXPECT_NE(dynamic_cast<const RecordingStateError*>(&error), nullptr);
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
