/*
 * Builds unique edit ids. Each family owns one process-wide atomic generator, and makeUniqueId
 * routes a family to its generator. The generator's make takes the next counter value, reads the
 * steady clock and has composeEditId join the word, the clock and the counter.
 */
#include "document/model/EditIdentifiers.h"

#include <charconv>
#include <chrono>

namespace quillvane
{
namespace
{

EditIdGenerator<std::uint64_t> patternsAndClipsIds;
EditIdGenerator<std::uint64_t> busesAndSendsIds;
EditIdGenerator<std::uint64_t> trackFreezeIds;
EditIdGenerator<std::uint64_t> automationIds;
EditIdGenerator<std::uint32_t> kitIds;

// Any family without a case of its own, patternsAndClips included, shares patternsAndClipsIds.
EditIdGenerator<std::uint64_t>& generatorOf(EditIdFamily family) noexcept
{
    switch (family)
    {
        case EditIdFamily::busesAndSends:
            return busesAndSendsIds;
        case EditIdFamily::trackFreeze:
            return trackFreezeIds;
        case EditIdFamily::automation:
            return automationIds;
        case EditIdFamily::patternsAndClips:
            break;
    }
    return patternsAndClipsIds;
}

template <typename Integer>
void appendDecimal(std::string& text, Integer value)
{
    // 24 characters hold the longest int64 or uint64 in decimal (20 characters). to_chars writes
    // no terminator, so only the characters up to result.ptr are appended.
    char digits[24];
    const auto result = std::to_chars(std::begin(digits), std::end(digits), value);
    text.append(digits, result.ptr);
}

} // namespace

std::int64_t steadyClockNanoseconds() noexcept
{
    const auto sinceEpoch = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::int64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count());
}

std::string composeEditId(std::string_view word, std::int64_t clock, std::uint64_t counter)
{
    std::string id;
    // The extra 42 characters cover the added hyphen, up to 20 clock characters, the second hyphen
    // and up to 20 counter digits.
    id.reserve(word.size() + 42);
    id.append(word);
    // A word that already ends in a hyphen gets no second one, so ("bus-", 5, 2) gives "bus-5-2";
    // an empty word gives "-5-2".
    if (word.empty() || word.back() != '-')
        id.push_back('-');
    appendDecimal(id, clock);
    id.push_back('-');
    appendDecimal(id, counter);
    return id;
}

std::string makeUniqueId(EditIdFamily family, std::string_view word)
{
    return generatorOf(family).make(word);
}

std::string makeUniqueKitId()
{
    return kitIds.make("kit-");
}

} // namespace quillvane
