/*
 * Exercises DeliveryRequest::validate, which refuses a request with the text a user is shown or
 * accepts it. mixRequest builds a valid single-stem stereo mix into the scratch folder, optionally
 * changing its plan first. Each case alters one thing and checks which text comes back. The rules
 * cover the plan's source, format, encoding, rate and frame range, and the delivery identifier.
 * They also cover the destination each kind needs: a regular file for a mix, an existing directory
 * for a stem folder, and a source song with no file for a project bounce.
 */
#include "delivery/audio/DeliveryRequest.h"

#include "delivery/audio/AudioDeliveryFixtures.h"
#include "support/Refusal.h"
#include "support/TemporaryDirectory.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

using tests::refusal;

// Texts shared by several cases below and compared verbatim.
const std::string rangeText = "Choose a nonempty bounce range of at most two hours plus its tail.";
const std::string mp3Text = "Choose MP3 at 44.1/48 kHz and 128, 192, 256 or 320 kbps.";
const std::string safeIdText = "Choose a filename-safe delivery identifier.";
const std::string uniqueIdText = "Choose a unique delivery identifier.";
const std::string mixText = "Choose one stereo mix and an audio file destination.";

class DeliveryRequestTest : public ::testing::Test
{
protected:
    // A valid mix request into the scratch folder.
    DeliveryRequest mixRequest(const std::function<void(MidiBouncePlan&)>& change = {}) const
    {
        MidiBouncePlan plan = tests::shortPlan(tests::bounceTestSong(), { "midi" });
        // The change runs before the plan is shared into the request, so every case starts from
        // the same valid plan with one thing altered.
        if (change)
            change(plan);
        DeliveryRequest request;
        request.kind = DeliveryKind::stereoMixFile;
        request.plan = tests::sharedPlan(std::move(plan));
        request.destination = scratch / "Song.wav";
        request.deliveryId = "a1";
        return request;
    }

    std::string refusalOf(const DeliveryRequest& request) const
    {
        // refusal yields "accepted" when validate returns normally.
        return refusal([&] { request.validate(); });
    }

    tests::TemporaryDirectory scratch;
};

TEST_F(DeliveryRequestTest, PlanAndFormatRulesComeFirstInOrder)
{
    const struct
    {
        const char* what;
        std::function<void(MidiBouncePlan&)> change;
        std::string expected;
    } cases[] = {
        { "no stems", [](MidiBouncePlan& p) { p.stems.clear(); }, "Choose an existing source to bounce." },
        { "no song", [](MidiBouncePlan& p) { p.song.reset(); }, "Choose an existing source to bounce." },
        { "format 3", [](MidiBouncePlan& p) { p.fileFormat = 3; }, "Choose WAV, AIFF or MP3 audio export." },
        { "16-bit", [](MidiBouncePlan& p) { p.encoding = WavEncoding::pcm16; },
          "Choose a supported audio encoding." },
        { "16-bit MP3",
          [](MidiBouncePlan& p)
          {
              // A 16-bit MP3 gets the encoding text rather than an MP3 text, so the encoding rule
              // answers before the MP3 rules. Plain 16-bit WAV is refused too.
              p.fileFormat = 2;
              p.encoding = WavEncoding::pcm16;
          },
          "Choose a supported audio encoding." },
        { "float AIFF",
          [](MidiBouncePlan& p)
          {
              // AIFF takes only 24-bit PCM, so float is refused with a pointer to WAV.
              p.fileFormat = 1;
              p.encoding = WavEncoding::float32;
          },
          "AIFF export uses 24-bit PCM. Choose WAV for 32-bit float headroom." },
        { "fractional rate", [](MidiBouncePlan& p) { p.sampleRate = 44100.5; },
          "Choose an integer bounce sample rate from 8,000 to 192,000 Hz." },
        { "rate too high", [](MidiBouncePlan& p) { p.sampleRate = 192001.0; },
          "Choose an integer bounce sample rate from 8,000 to 192,000 Hz." },
        { "MP3 at 96 kHz",
          [](MidiBouncePlan& p)
          {
              // 96 kHz lies outside MP3's 44.1 and 48 kHz.
              p.fileFormat = 2;
              p.sampleRate = 96000.0;
          },
          mp3Text },
        { "MP3 at 160 kbps",
          [](MidiBouncePlan& p)
          {
              // 160 kbps is not among 128, 192, 256 and 320.
              p.fileFormat = 2;
              p.mp3BitrateKbps = 160;
          },
          mp3Text },
        { "MP3 at 44.1 kHz, 128 kbps",
          [](MidiBouncePlan& p)
          {
              // The lower allowed rate and the lowest bitrate pass together.
              p.fileFormat = 2;
              p.sampleRate = 44100.0;
              p.mp3BitrateKbps = 128;
          },
          "accepted" },
        { "no frames", [](MidiBouncePlan& p) { p.totalFrames = 0; }, rangeText },
        { "two hours and the tail", [](MidiBouncePlan& p) { p.totalFrames = 346'080'000; }, "accepted" },
        { "one frame more", [](MidiBouncePlan& p) { p.totalFrames = 346'080'001; }, rangeText },
        { "32-bit frame limit at 192 kHz",
          [](MidiBouncePlan& p)
          {
              // 2,147,483,649 is 2^31 + 1 frames, and at 192 kHz it is refused with the range
              // text.
              p.sampleRate = 192000.0;
              p.totalFrames = 2'147'483'649ULL;
          },
          rangeText },
    };
    // At the plan's 48 kHz, 346,080,000 frames are 7,210 seconds, which is two hours (7,200 s)
    // plus 10 seconds. That count is accepted, and one frame more is refused.
    for (const auto& each : cases)
        EXPECT_EQ(refusalOf(mixRequest(each.change)), each.expected) << each.what;
}

TEST_F(DeliveryRequestTest, AProjectBounceNeedsItsSongAndNoFileOrIdentifier)
{
    DeliveryRequest request = mixRequest();
    request.kind = DeliveryKind::projectBounce;
    request.destination.clear();
    request.deliveryId.clear();
    // A project bounce without a destination or identifier still needs its source song. Adding the
    // song makes it valid.
    EXPECT_EQ(refusalOf(request), "Choose the original document source for an embedded bounce.");
    request.sourceSong = std::make_shared<const Song>(tests::bounceTestSong());
    EXPECT_EQ(refusalOf(request), "accepted");

    request.kind = DeliveryKind::stereoMixFile;
    // The same request read as a mix file fails for its empty destination.
    EXPECT_EQ(refusalOf(request), "Choose a valid audio destination.");

    request.kind = DeliveryKind::projectBounce;
    request.destination = scratch / "x.wav";
    EXPECT_EQ(refusalOf(request), "An embedded bounce does not have a file destination.");
    request.destination.clear();
    // The request holds its plan shared, so the plan is copied, changed and shared again.
    auto mp3 = *request.plan;
    mp3.fileFormat = 2;
    request.plan = tests::sharedPlan(mp3);
    EXPECT_EQ(refusalOf(request),
              "Bounce into project retains lossless float WAV. Choose MP3 only for external delivery.");

    EXPECT_EQ(refusalOf(mixRequest()), "accepted");
    DeliveryRequest unknown = mixRequest();
    // 3 is outside the kinds used here and gets its own text.
    unknown.kind = static_cast<DeliveryKind>(3);
    EXPECT_EQ(refusalOf(unknown), "Choose a supported bounce destination.");
}

TEST_F(DeliveryRequestTest, TheIdentifierIsOneTo128LettersDigitsOrHyphens)
{
    const struct
    {
        std::string id;
        std::string expected;
    } cases[] = {
        { "a_b", safeIdText },
        { "a b", safeIdText },
        { "a.b", safeIdText },
        { "a/b", safeIdText },
        { "\xC3\xA9", safeIdText },
        { "Mix-2024-a9", "accepted" },
        { std::string(128, 'x'), "accepted" },
        { std::string(129, 'x'), uniqueIdText },
        { "", uniqueIdText },
    };
    // Underscores, spaces, dots, slashes and bytes outside ASCII get the filename-safe text. An
    // empty identifier, or one of 129 characters, gets the unique text instead, while 128 passes.
    for (const auto& each : cases)
    {
        DeliveryRequest request = mixRequest();
        request.deliveryId = each.id;
        EXPECT_EQ(refusalOf(request), each.expected) << each.id;
    }
    DeliveryRequest withNul = mixRequest();
    // The length argument keeps the embedded NUL, which a plain C-string constructor would cut off
    // after "So".
    withNul.destination = std::string("So\0ng.wav", 9);
    EXPECT_EQ(refusalOf(withNul), "Choose a valid audio destination.");
}

TEST_F(DeliveryRequestTest, AMixGoesToOneRegularFileAndStemsIntoAnExistingDirectory)
{
    std::filesystem::create_directory(scratch / "folder");
    std::ofstream(scratch / "existing.wav") << "x";
    // The link's target does not exist, so the link dangles.
    std::filesystem::create_symlink(scratch / "missing.wav", scratch / "link.wav");

    const auto mixTo = [&](const std::filesystem::path& destination)
    {
        DeliveryRequest request = mixRequest();
        request.destination = destination;
        return refusalOf(request);
    };
    EXPECT_EQ(mixTo(scratch / "new.wav"), "accepted");
    EXPECT_EQ(mixTo(scratch / "existing.wav"), "accepted");
    EXPECT_EQ(mixTo(scratch / "link.wav"), "accepted") << "a final link is the user's choice of file";
    EXPECT_EQ(mixTo(scratch / "folder"), "Choose a regular audio file destination.");
    // A path ending in a separator names no file and gets the mix text, as does a mix with two
    // stems.
    EXPECT_EQ(mixTo(scratch.path().string() + "/"), mixText);

    DeliveryRequest twoStems = mixRequest([](MidiBouncePlan& p) { p.stems.push_back(p.stems.front()); });
    EXPECT_EQ(refusalOf(twoStems), mixText);

    twoStems.kind = DeliveryKind::stemFolder;
    twoStems.destination = scratch / "folder";
    // The two-stem request becomes valid as a stem folder into an existing directory. A regular
    // file or a missing path is refused.
    EXPECT_EQ(refusalOf(twoStems), "accepted");
    twoStems.destination = scratch / "existing.wav";
    EXPECT_EQ(refusalOf(twoStems), "Choose an existing export directory.");
    twoStems.destination = scratch / "nowhere";
    EXPECT_EQ(refusalOf(twoStems), "Choose an existing export directory.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
