/*
 * Tests the validation of audio text, assets and retained sources. validateAudioText bounds the
 * size and refuses NUL bytes and malformed UTF-8. validateAudioAsset checks id, channel count,
 * sample rate, PCM layout, sample values and disk-backed sources in a fixed order, so the first
 * broken rule decides the refusal text. RetainedAudioSources, built over a song, refuses a null
 * source and resident audio past 128 MiB.
 */
#include "audio/clips/AudioSourceRules.h"

#include "audio/AudioTestSongs.h"
#include "document/support/FakePCMSource.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

TEST(AudioSourceRules, TextMustBeBoundedWellFormedUtf8WithoutNul)
{
    struct Case
    {
        std::string text;
        const char* message;
    };
    // Exactly 65,536 bytes passes and one more fails. The NUL case uses the length constructor so
    // the byte after the NUL is kept. The UTF-8 cases are malformed in different ways, one of them
    // valid text followed by a sequence cut short.
    const Case cases[] = {
        { "", "accepted" },
        { "Gitarre – Übung 🎸", "accepted" },
        { std::string(65'536, 'a'), "accepted" },
        { std::string(65'537, 'a'), "Audio names/IDs must fit64 KiB and cannot contain NUL bytes." },
        { std::string("a\0b", 3), "Audio names/IDs must fit64 KiB and cannot contain NUL bytes." },
        { "\xC0\x80", "Audio names/IDs must contain valid UTF-8." },
        { "\xED\xA0\x80", "Audio names/IDs must contain valid UTF-8." },
        { "\xF4\x90\x80\x80", "Audio names/IDs must contain valid UTF-8." },
        { "abc\xE2\x82", "Audio names/IDs must contain valid UTF-8." },
        { "\x80", "Audio names/IDs must contain valid UTF-8." },
    };
    for (const auto& c : cases)
        EXPECT_EQ(refusal([&] { validateAudioText(c.text); }), c.message) << c.text.size();
}

TEST(AudioSourceRules, AssetRulesInOrder)
{
    struct Case
    {
        const char* name;
        void (*change)(AudioAsset&);
        const char* message;
    };
    // Each case breaks one rule of a valid 16-frame mono 48 kHz asset. The order shows which rule
    // wins when two fail at once: 3 channels over 16 samples would also leave an incomplete frame,
    // yet the channel text is reported. Float samples together with a disk source are refused as
    // an invalid disk source.
    const Case cases[] = {
        { "valid", [](AudioAsset&) {}, "accepted" },
        { "bad id text", [](AudioAsset& a) { a.id = "\xFF"; }, "Audio names/IDs must contain valid UTF-8." },
        { "no id", [](AudioAsset& a) { a.id.clear(); }, "An audio asset must have an ID." },
        { "channels", [](AudioAsset& a) { a.channels = 3; }, "Audio clips support mono or stereo sources." },
        { "no channels", [](AudioAsset& a) { a.channels = 0; },
          "Audio clips support mono or stereo sources." },
        { "rate low", [](AudioAsset& a) { a.sampleRate = 7'999; },
          "Audio source sample rate must be between 8,000 and 192,000 Hz." },
        { "rate high", [](AudioAsset& a) { a.sampleRate = 192'001; },
          "Audio source sample rate must be between 8,000 and 192,000 Hz." },
        { "empty", [](AudioAsset& a) { a.floatSamples.clear(); },
          "Audio source PCM is empty, ambiguous or has incomplete frames." },
        { "both formats",
          [](AudioAsset& a) {
              // Filling 16-bit samples beside the float ones makes the PCM ambiguous.
              a.samples = { 1, 2 };
          },
          "Audio source PCM is empty, ambiguous or has incomplete frames." },
        { "incomplete frame", [](AudioAsset& a) { a.channels = 2, a.floatSamples.push_back(0.0f); },
          "Audio source PCM is empty, ambiguous or has incomplete frames." },
        { "NaN", [](AudioAsset& a) { a.floatSamples[3] = std::nanf(""); },
          "Audio source contains nonfinite samples." },
        { "infinity", [](AudioAsset& a) { a.floatSamples[0] = -INFINITY; },
          "Audio source contains nonfinite samples." },
        { "disk",
          [](AudioAsset& a)
          { a.floatSamples.clear(), a.diskSource = std::make_shared<test::FakePCMSource>(10, 1, true); },
          "accepted" },
        { "disk with samples",
          [](AudioAsset& a) { a.diskSource = std::make_shared<test::FakePCMSource>(10, 1, true); },
          "Invalid disk audio source." },
        { "empty disk",
          [](AudioAsset& a)
          { a.floatSamples.clear(), a.diskSource = std::make_shared<test::FakePCMSource>(0, 1, true); },
          "Invalid disk audio source." },
        { "long disk",
          [](AudioAsset& a)
          {
              // 48,000 × 7,210 + 1 frames is one frame more than 7,210 seconds at the asset's 48
              // kHz.
              a.floatSamples.clear(),
                  a.diskSource = std::make_shared<test::FakePCMSource>(48'000ull * 7'210 + 1, 1, true);
          },
          "Invalid disk audio source." },
        // The size guard trusts the source's own byte count, not the asset's channel count.
        { "huge disk",
          [](AudioAsset& a)
          {
              a.floatSamples.clear(),
                  a.sampleRate = 192'000, a.channels = 2,
                  a.diskSource = std::make_shared<test::FakePCMSource>(1'073'741'825ull, 4, true);
          },
          "Disk audio source exceeds 16 GiB." },
    };
    for (const auto& c : cases)
    {
        // A fresh asset is built for each case, so changes never carry over.
        auto asset = floatAsset("a", 16);
        c.change(*asset);
        EXPECT_EQ(refusal([&] { validateAudioAsset(*asset); }), c.message) << c.name;
    }
}

TEST(AudioSourceRules, Resident16BitAudioIsLimitedTo64MiBButFloatIsNot)
{
    // 33,554,433 16-bit samples is 64 MiB plus 2 bytes, one sample over.
    const auto pcm16 = pcm16Asset("a", 33'554'433);
    EXPECT_EQ(refusal([&] { validateAudioAsset(*pcm16); }),
              "Audio source exceeds the supported media size limit.");

    // The same audio as float samples passes the source rules, but no song may retain it.
    const auto asFloat = floatAsset("a", 33'554'433);
    // As float, the same count is 128 MiB plus 4 bytes. The asset rules allow that, but retaining
    // it even in an eight-bar song exceeds the 128 MiB resident limit.
    EXPECT_EQ(refusal([&] { validateAudioAsset(*asFloat); }), "accepted");
    Song song;
    song.arrangementBars = 8;
    RetainedAudioSources sources(song);
    EXPECT_EQ(
        refusal([&] { sources.retain(asFloat); }),
        "Retained resident clip audio exceeds 128 MiB. Use disk-backed sources for larger arrangements.");
}

TEST(AudioSourceRules, RetainRefusesAMissingSource)
{
    Song song;
    RetainedAudioSources sources(song);
    // retain refuses a null pointer with its own text.
    EXPECT_EQ(refusal([&] { sources.retain(nullptr); }), "An audio clip is missing its retained source.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
