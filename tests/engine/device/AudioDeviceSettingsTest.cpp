/*
 * Checks the plain helpers behind audio device settings: sample-rate and buffer limits, input
 * channel lists, numbering of input endpoints with the same name, and generated channel names.
 * Each rule is table-driven. failure() turns a thrown invalid_argument into its message, so
 * accepted cases compare equal to an empty string.
 */
#include "engine/device/AudioDeviceSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

const std::string rateText = "Choose a valid audio sample rate and a buffer of 32–8192 samples.";
const std::string orderText =
    "Audio input channels must be unique, ascending physical indices from 0 to 127.";
const std::string countText = "At most 128 physical audio inputs can be enabled.";

// Returns the invalid_argument message, or an empty string when action throws nothing; other
// exception types are not caught and fail the test.
template <typename Action>
std::string failure(Action action)
{
    try
    {
        action();
    }
    catch (const std::invalid_argument& error)
    {
        return error.what();
    }
    return {};
}

TEST(AudioDeviceSettingsRules, RateAndBufferLimits)
{
    struct Case
    {
        double rate;
        std::int32_t buffer;
        bool accepted;
    };
    // Rate 0 is accepted with a valid buffer, and otherwise rates run 8000 to 192000 and buffers
    // 32 to 8192; NaN, infinity and a 0 buffer fail.
    const Case cases[] = {
        { 0.0, 256, true },
        { 8000.0, 32, true },
        { 192000.0, 8192, true },
        { 7999.0, 256, false },
        { 192001.0, 256, false },
        { std::nan(""), 256, false },
        { std::numeric_limits<double>::infinity(), 256, false },
        { 48000.0, 31, false },
        { 48000.0, 8193, false },
        { 0.0, 0, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.rate) + " / " + std::to_string(c.buffer));
        EXPECT_EQ(failure([&] { validateRateAndBuffer(c.rate, c.buffer); }), c.accepted ? "" : rateText);
    }
}

TEST(AudioDeviceSettingsRules, InputChannelLists)
{
    struct Case
    {
        std::vector<std::int32_t> channels;
        std::string message;
    };
    // all holds every index from 0 to 127, the largest list accepted.
    std::vector<std::int32_t> all(128);
    for (std::int32_t index = 0; index < 128; ++index)
        all[static_cast<std::size_t>(index)] = index;
    std::vector<std::int32_t> tooMany = all;
    tooMany.push_back(128); // out of range too: the count is reported first
    const Case cases[] = {
        { {}, "" },
        { { 127 }, "" },
        { { 0, 2, 5 }, "" },
        { all, "" },
        { { 0, 0 }, orderText },
        { { 1, 0 }, orderText },
        { { 128 }, orderText },
        { { -1 }, orderText },
        { tooMany, countText },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.channels.size());
        EXPECT_EQ(failure([&] { validateInputChannels(c.channels); }), c.message);
    }
}

AudioInputEndpoint endpoint(std::string name, std::string id)
{
    AudioInputEndpoint made;
    made.name = std::move(name);
    made.id = std::move(id);
    return made;
}

TEST(AudioDeviceSettingsRules, EqualNamesAreNumberedAndEndpointsWithoutIdDropped)
{
    // The empty-id Line is dropped; repeated Mic names gain (2) and (3) in list order, while the
    // first keeps its name.
    const std::vector<AudioInputEndpoint> finished = finishInputEndpointList({
        endpoint("Mic", "alsa:a"),
        endpoint("Line", ""),
        endpoint("Mic", "alsa:b"),
        endpoint("Mic", "alsa:c"),
        endpoint("mic", "alsa:d"),
    });
    ASSERT_EQ(finished.size(), 4u);
    EXPECT_EQ(finished[0].name, "Mic");
    EXPECT_EQ(finished[1].name, "Mic (2)");
    EXPECT_EQ(finished[1].id, "alsa:b");
    EXPECT_EQ(finished[2].name, "Mic (3)");
    EXPECT_EQ(finished[3].name, "mic"); // names compare case-sensitively
}

TEST(AudioDeviceSettingsRules, ChannelNamesCoverOneToOneHundredTwentyEight)
{
    // Counts outside 1 to 128 give no names.
    EXPECT_TRUE(inputChannelNames(0).empty());
    EXPECT_TRUE(inputChannelNames(129).empty());
    EXPECT_EQ(inputChannelNames(2), (std::vector<std::string> { "Input 1", "Input 2" }));
    EXPECT_EQ(inputChannelNames(128).back(), "Input 128");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
