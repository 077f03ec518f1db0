/*
 * Exercises the binary state that StockProcessor writes and reads through getStateInformation and
 * setStateInformation. BlobBuilder assembles test blobs from little-endian 32-bit integers,
 * nul-terminated text and float bit patterns, so each case can differ from a valid blob in one
 * field. The tests check exact bytes for a fresh limiter and round trips for every stock effect.
 * They also check how named and legacy bare-value layouts restore or reset parameters, and that
 * every refused blob leaves all parameters unchanged.
 */
#include "instruments/ProcessorState.h"
#include "instruments/StockProcessor.h"

#include "StockProcessorTesting.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

using Bytes = std::vector<unsigned char>;

// Builds blobs field by field, so each refusal case shows the one thing that is wrong.
struct BlobBuilder
{
    // The blob assembled so far; each builder call appends to it and returns the builder, so calls
    // chain.
    Bytes bytes;

    // Writes the lowest byte first, one byte per 8-bit shift, so the value is little-endian
    // whatever the host's byte order.
    BlobBuilder& int32(std::int32_t value)
    {
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<unsigned char>((static_cast<std::uint32_t>(value) >> shift) & 0xff));
        return *this;
    }

    // The terminating zero byte is what lets the reader find the end of the string.
    BlobBuilder& text(const std::string& value)
    {
        bytes.insert(bytes.end(), value.begin(), value.end());
        bytes.push_back(0);
        return *this;
    }

    // Copies the float's bit pattern into an integer, so NaN and infinity are written exactly and
    // not converted as numbers.
    BlobBuilder& real(float value)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        return int32(static_cast<std::int32_t>(bits));
    }

    BlobBuilder& entry(const std::string& id, float value) { return text(id).real(value); }
};

// Copies the block into a byte vector so blobs can be compared with EXPECT_EQ and edited by index.
Bytes stateOf(StockProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    const auto* data = static_cast<const unsigned char*>(block.getData());
    return Bytes(data, data + block.getSize());
}

void load(StockProcessor& processor, const Bytes& blob)
{
    processor.setStateInformation(blob.data(), static_cast<int>(blob.size()));
}

std::vector<float> valuesOf(const StockProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : processor.getParameterList())
        values.push_back(parameter->get());
    return values;
}

TEST(ProcessorState, AFreshLimiterWritesTheDocumentedBytes)
{
    StockProcessor limiter("limiter");
    // The exact bytes a fresh limiter writes, 54 in all.
    const Bytes expected { 0x02, 0x00, 0x00, 0x00, 0x6c, 0x69, 0x6d, 0x69, 0x74, 0x65, 0x72, 0x00, 0x03, 0x00,
                           0x00, 0x00, 0x63, 0x65, 0x69, 0x6c, 0x69, 0x6e, 0x67, 0x00, 0x1c, 0xc7, 0x71, 0x3f,
                           0x72, 0x65, 0x6c, 0x65, 0x61, 0x73, 0x65, 0x00, 0xde, 0xce, 0x90, 0x3d, 0x63, 0x68,
                           0x61, 0x72, 0x61, 0x63, 0x74, 0x65, 0x72, 0x00, 0x00, 0x00, 0x80, 0x3f };
    EXPECT_EQ(stateOf(limiter), expected);

    // The block's earlier content is replaced, not appended to.
    juce::MemoryBlock block("previous content that is longer than the blob itself ....", 60);
    limiter.getStateInformation(block);
    EXPECT_EQ(block.getSize(), 54u);
}

TEST(ProcessorState, EveryEffectRoundTripsItsParameters)
{
    // Setting normalized values 0.13, 0.20, 0.27 and onward gives each parameter a distinct value
    // inside 0..1 for any effect with up to 13 parameters, since 0.13 + 0.07·12 = 0.97. The
    // comparison uses a tolerance relative to the larger of 1 and the value.
    for (const auto effect : stockEffectIds)
    {
        StockProcessor source { std::string(effect) };
        // Distinct values inside every range, character included.
        float fraction = 0.13f;
        for (auto* parameter : source.getParameterList())
        {
            parameter->setValueNotifyingHost(fraction);
            fraction += 0.07f;
        }
        const Bytes blob = stateOf(source);

        StockProcessor target { std::string(effect) };
        load(target, blob);
        const auto expected = valuesOf(source);
        const auto actual = valuesOf(target);
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i)
            EXPECT_NEAR(actual[i], expected[i], 1e-6f * std::max(1.0f, std::abs(expected[i]))) << effect << i;
    }
}

TEST(ProcessorState, ABlobRestoresWhatItNamesAndResetsTheRestWithTheClassicEngine)
{
    StockProcessor eq("eq");
    setPlain(eq, "low", 6.0f);
    setPlain(eq, "frequency", 4'000.0f);
    load(eq, BlobBuilder {}.int32(2).text("eq").int32(0).bytes);
    // A blob that names no parameters still resets every parameter to its default, which undoes
    // the two plain values set just before.
    EXPECT_EQ(valuesOf(eq), (std::vector<float> { 0.0f, 0.0f, 0.0f, 1'000.0f, 0.0f }));

    StockProcessor filter("filter");
    setPlain(filter, "mix", 0.5f);
    load(
        filter,
        BlobBuilder {}.int32(2).text("filter").int32(2).entry("character", 1.0f).entry("cutoff", 0.0f).bytes);
    // Values in the blob are normalized: a cutoff of 0 reads back as 20 plain. The mix of 0.5 set
    // before the load is gone, because unnamed parameters are reset.
    EXPECT_EQ(valuesOf(filter), (std::vector<float> { 0.0f, 20.0f, 0.2f, 1.0f, 1.0f }));

    // The first layout: bare values for the first parameters; delay also accepts three.
    StockProcessor delay("delay");
    setPlain(delay, "sync", 1.0f);
    // Version 1 holds bare values in parameter order with no ids. The first delay value of
    // normalized 0.5 reads back as about 1000.5 plain, and the parameters beyond the three given
    // take their defaults.
    load(delay, BlobBuilder {}.int32(1).text("delay").int32(3).real(0.5f).real(0.0f).real(1.0f).bytes);
    const auto values = valuesOf(delay);
    EXPECT_NEAR(values[0], 1000.5f, 1e-3f);
    EXPECT_EQ(values[1], 0.0f);
    EXPECT_EQ(values[2], 1.0f);
    EXPECT_EQ(values[3], 0.0f);
    EXPECT_EQ(values[4], 3.0f);
    EXPECT_EQ(values[5], 0.0f);

    StockProcessor limiter("limiter");
    // Legacy limiter values 0, 1 and 1 read back as the plain values -18, 1000 and 1.
    load(limiter, BlobBuilder {}.int32(1).text("limiter").int32(3).real(0.0f).real(1.0f).real(1.0f).bytes);
    EXPECT_EQ(valuesOf(limiter), (std::vector<float> { -18.0f, 1'000.0f, 1.0f }));
}

TEST(ProcessorState, RefusalsLeaveEveryParameterUnchanged)
{
    const auto limiterBlob = []
    {
        StockProcessor fresh("limiter");
        return stateOf(fresh);
    }();
    // Blobs one byte short of, and one byte longer than, a valid limiter state.
    const auto withoutLast = Bytes(limiterBlob.begin(), limiterBlob.end() - 1);
    auto withExtra = limiterBlob;
    withExtra.push_back(0);

    struct Case
    {
        std::string name;
        std::string effect;
        Bytes blob;
        std::string text;
    };
    // The float just above 1.0, so the upper bound of the value check is exercised at its edge.
    const float justAboveOne = std::nextafter(1.0f, 2.0f);
    // Running out of data inside an entry is reported as an unresolved parameter that quotes the
    // partial id read so far, or an empty id when no bytes are left. A missing count is reported
    // as an incomplete preset instead.
    const std::vector<Case> cases {
        { "9 bytes", "eq", Bytes(9, 0), "Invalid Quillvane preset size." },
        { "over 1 MiB", "eq", Bytes(1'048'577, 0), "Invalid Quillvane preset size." },
        { "version 3", "eq", BlobBuilder {}.int32(3).text("eq").int32(0).bytes,
          "Unresolved Quillvane preset version or instrument." },
        { "version 0", "eq", BlobBuilder {}.int32(0).text("eq").int32(0).bytes,
          "Unresolved Quillvane preset version or instrument." },
        { "another kind", "eq", BlobBuilder {}.int32(2).text("delay").int32(0).bytes,
          "Unresolved Quillvane preset version or instrument." },
        { "kind prefix", "eq", BlobBuilder {}.int32(2).text("e").int32(0).bytes,
          "Unresolved Quillvane preset version or instrument." },
        { "count 4097", "eq", BlobBuilder {}.int32(2).text("eq").int32(4'097).bytes,
          "Invalid Quillvane parameter count." },
        { "negative count", "eq", BlobBuilder {}.int32(2).text("eq").int32(-1).bytes,
          "Invalid Quillvane parameter count." },
        { "legacy delay of 4", "delay",
          BlobBuilder {}.int32(1).text("delay").int32(4).real(0).real(0).real(0).real(0).bytes,
          "Unresolved Quillvane legacy preset parameters." },
        { "legacy eq of 3", "eq", BlobBuilder {}.int32(1).text("eq").int32(3).real(0).real(0).real(0).bytes,
          "Unresolved Quillvane legacy preset parameters." },
        { "same id twice", "limiter",
          BlobBuilder {}
              .int32(2)
              .text("limiter")
              .int32(2)
              .entry("release", 0.5f)
              .entry("release", 0.5f)
              .bytes,
          "Duplicate Quillvane preset parameter." },
        { "unknown id", "limiter", BlobBuilder {}.int32(2).text("limiter").int32(1).entry("foo", 0.5f).bytes,
          "Unresolved Quillvane preset parameter: foo" },
        { "id of another effect", "limiter",
          BlobBuilder {}.int32(2).text("limiter").int32(1).entry("threshold", 0.5f).bytes,
          "Unresolved Quillvane preset parameter: threshold" },
        { "above 1", "limiter",
          BlobBuilder {}.int32(2).text("limiter").int32(1).entry("release", justAboveOne).bytes,
          "Invalid Quillvane preset value." },
        { "below 0", "limiter",
          BlobBuilder {}.int32(2).text("limiter").int32(1).entry("release", -0.0001f).bytes,
          "Invalid Quillvane preset value." },
        { "NaN", "limiter",
          BlobBuilder {}
              .int32(2)
              .text("limiter")
              .int32(1)
              .entry("release", std::numeric_limits<float>::quiet_NaN())
              .bytes,
          "Invalid Quillvane preset value." },
        { "infinity", "limiter",
          BlobBuilder {}
              .int32(2)
              .text("limiter")
              .int32(1)
              .entry("release", std::numeric_limits<float>::infinity())
              .bytes,
          "Invalid Quillvane preset value." },
        { "legacy NaN", "limiter",
          BlobBuilder {}
              .int32(1)
              .text("limiter")
              .int32(2)
              .real(0.5f)
              .real(std::numeric_limits<float>::quiet_NaN())
              .bytes,
          "Invalid Quillvane preset value." },
        { "last byte removed", "limiter", withoutLast, "Incomplete Quillvane preset." },
        { "byte appended", "limiter", withExtra, "Unexpected Quillvane preset data." },
        { "count missing", "limiter", BlobBuilder {}.int32(2).text("limiter").bytes,
          "Incomplete Quillvane preset." },
        { "id cut off", "limiter", Bytes(limiterBlob.begin(), limiterBlob.begin() + 20),
          "Unresolved Quillvane preset parameter: ceil" },
        { "more entries than the data", "limiter",
          BlobBuilder {}.int32(2).text("limiter").int32(4).entry("release", 0.5f).bytes,
          "Unresolved Quillvane preset parameter: " },
    };
    // Each processor is moved off its defaults to 0.75 first, so a refused load that reset values
    // would be caught as a change.
    for (const auto& c : cases)
    {
        StockProcessor processor(c.effect);
        for (auto* parameter : processor.getParameterList())
            parameter->setValueNotifyingHost(0.75f);
        const auto before = valuesOf(processor);
        EXPECT_EQ(refusal([&] { load(processor, c.blob); }), c.text) << c.name;
        EXPECT_EQ(valuesOf(processor), before) << c.name;
    }
}

TEST(ProcessorState, ValuesOfExactlyZeroAndOneAreAccepted)
{
    StockProcessor limiter("limiter");
    load(
        limiter,
        BlobBuilder {}.int32(2).text("limiter").int32(2).entry("ceiling", 0.0f).entry("release", 1.0f).bytes);
    // 0 and 1 are accepted as the bounds; the third parameter, not named in the blob, reads 0
    // after the load.
    EXPECT_EQ(valuesOf(limiter), (std::vector<float> { -18.0f, 1'000.0f, 0.0f }));
}

TEST(ProcessorState, RefusesTheFirstLayoutWhenTheCallerDoesNot)
{
    StockProcessor limiter("limiter");
    const auto blob = BlobBuilder {}.int32(1).text("limiter").int32(3).real(0).real(0).real(0).bytes;
    // With the final argument false, readProcessorState refuses a version-1 blob with the same
    // message as an unknown version.
    EXPECT_EQ(
        refusal(
            [&]
            { readProcessorState("limiter", limiter.getParameterList(), blob.data(), blob.size(), false); }),
        "Unresolved Quillvane preset version or instrument.");
    // A negative size is refused as an invalid size.
    EXPECT_EQ(refusal([&] { limiter.setStateInformation(blob.data(), -1); }),
              "Invalid Quillvane preset size.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
