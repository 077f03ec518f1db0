// Source tempo detection of imported audio. Audio files are made by sox; the loop metadata is
// written as raw ACID and Apple loop chunks appended to them, byte by byte, so the files do not
// come from the reader's own writer.

#include "workspace/files/ImportTempo.h"

#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include "audio/import/AudioFileImport.h"
#include "document/model/AudioAsset.h"
#include "document/model/AudioClip.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

namespace fs = std::filesystem;

// Runs a shell command and throws away its output. A non-zero exit, for example when sox is
// missing or rejects its arguments, throws with the command text, so the test fails rather than
// reading a file that was never made.
void run(const std::string& command)
{
    if (std::system((command + " > /dev/null 2>&1").c_str()) != 0)
        throw std::runtime_error("tool failed: " + command);
}

// Writes the low `size` bytes of value, least significant first, as RIFF fields expect; 24 with
// size 4 gives the hex bytes 18 00 00 00.
void putLittle(std::string& bytes, std::uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Writes the same bytes in the opposite order, most significant first, as AIFF fields expect; 84
// with size 4 gives the hex bytes 00 00 00 54.
void putBig(std::string& bytes, std::uint64_t value, int size)
{
    for (int i = size - 1; i >= 0; --i)
        bytes.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Appends an "acid" chunk to a RIFF file and corrects the RIFF size.
void appendAcid(const fs::path& wav, std::uint32_t flags, float tempo)
{
    std::string bytes = tests::readTestFile(wav);
    std::string chunk = "acid";
    // The chunk's data length is 24: 4 flag bytes, 2 + 2 + 4 for the root note and reserved
    // fields, 4 for beats, 2 + 2 for the meter and 4 for the tempo.
    putLittle(chunk, 24, 4);
    putLittle(chunk, flags, 4);
    putLittle(chunk, 0, 2); // root note
    putLittle(chunk, 0, 2); // reserved
    putLittle(chunk, 0, 4); // reserved
    putLittle(chunk, 8, 4); // beats
    putLittle(chunk, 4, 2); // meter denominator
    putLittle(chunk, 4, 2); // meter numerator
    // The tempo field holds the float's IEEE bits, so the bits are copied rather than converted; a
    // cast to an integer would store the number 120 instead of the bit pattern of 120.0f.
    std::uint32_t tempoBits = 0;
    std::memcpy(&tempoBits, &tempo, 4);
    putLittle(chunk, tempoBits, 4);
    bytes += chunk;
    std::string size;
    // The RIFF size counts everything after the "RIFF" tag and the size field, hence the 8 bytes
    // taken off the new total. Without this rewrite, the appended chunk would lie outside the size
    // the header declares.
    putLittle(size, bytes.size() - 8, 4);
    bytes.replace(4, 4, size);
    tests::writeTestFile(wav, bytes);
}

// Appends an Apple loop "basc" chunk to an AIFF file and corrects the FORM size. oneShot: 1
// a loop, 2 a one-shot.
void appendBasc(const fs::path& aiff, std::uint32_t beats, std::uint16_t denominator, std::uint16_t oneShot)
{
    std::string bytes = tests::readTestFile(aiff);
    std::string chunk = "basc";
    // The data length is 84: 4 bytes of version, 4 of beats, five 2-byte fields and 66 zero bytes
    // of padding.
    putBig(chunk, 84, 4);
    putBig(chunk, 1, 4); // version
    putBig(chunk, beats, 4);
    putBig(chunk, 0, 2); // root note
    putBig(chunk, 3, 2); // key: neither
    putBig(chunk, 4, 2); // numerator
    putBig(chunk, denominator, 2);
    putBig(chunk, oneShot, 2);
    chunk.append(66, '\0');
    bytes += chunk;
    std::string size;
    // Like the RIFF size, the FORM size leaves out the 8-byte tag and size header.
    putBig(size, bytes.size() - 8, 4);
    bytes.replace(4, 4, size);
    tests::writeTestFile(aiff, bytes);
}

// Clicks every half second (120 BPM) for `seconds`, made by sox.
fs::path clickTrack(const fs::path& folder, const std::string& name, int seconds)
{
    // One click is 0.03 s of a 1 kHz sine, faded in and out, then padded with 0.47 s of silence,
    // so each copy lasts 0.5 s.
    const auto click = folder / ("click-" + name + ".wav");
    const auto file = folder / name;
    run("sox -n -r 44100 -c 1 -b 16 '" + click.string() +
        "' synth 0.03 sine 1000 fade 0 0.03 0.03 pad 0 0.47");
    // sox's repeat adds that many copies after the first, so seconds * 2 - 1 repeats give seconds
    // * 2 clicks; 10 seconds gives repeat 19, which is 20 clicks and 10 s of audio.
    run("sox '" + click.string() + "' '" + file.string() + "' repeat " + std::to_string(seconds * 2 - 1));
    return file;
}

fs::path silence(const fs::path& folder, const std::string& name, double seconds)
{
    const auto file = folder / name;
    // trim on the null input produces that many seconds of silence, with the same rate, channel
    // count and bit depth as the clicks.
    run("sox -n -r 44100 -c 1 -b 16 '" + file.string() + "' trim 0 " + std::to_string(seconds));
    return file;
}

AudioImportTempo detect(const fs::path& file)
{
    // Imports the file as an asset, then runs detection with no cancel flag.
    std::shared_ptr<const AudioAsset> asset = importAudioFile(file);
    return detectImportTempo(file, asset, nullptr);
}

// Builds metadata from inline key/value pairs, so the tests can feed the metadata readers without
// a file.
AudioFileMetadata metadata(std::initializer_list<std::pair<const std::string, std::string>> values)
{
    return AudioFileMetadata(values);
}

TEST(ImportTempoMetadata, NumbersArePlainFiniteValuesWithBlanksAroundThem)
{
    struct Case
    {
        std::string value;
        std::optional<double> number;
    };
    // Blanks around a number are accepted. Any other text, a comma decimal, an empty or blank
    // value and a value that overflows a double are all rejected. The two padded "90" cases put
    // the length limit between 128 characters, which are accepted, and 129, which are rejected.
    for (const auto& [value, number] : std::vector<Case> { { " 120 ", 120.0 },
                                                           { "\t95.5\r\n", 95.5 },
                                                           { "1e2", 100.0 },
                                                           { "120 BPM", std::nullopt },
                                                           { "120,5", std::nullopt },
                                                           { "120BPM", std::nullopt },
                                                           { "", std::nullopt },
                                                           { "   ", std::nullopt },
                                                           { "fast", std::nullopt },
                                                           { "1e999", std::nullopt },
                                                           { std::string(126, ' ') + "90", 90.0 },
                                                           { std::string(127, ' ') + "90", std::nullopt } })
        EXPECT_EQ(metadataNumber(metadata({ { "tempo", value } }), "tempo"), number) << '"' << value << '"';
    // A missing key also gives no number.
    EXPECT_EQ(metadataNumber({}, "tempo"), std::nullopt);
    EXPECT_EQ(formatBpm(120.0), "120.00");
    // Formatting rounds to two decimals, so 99.999 carries over into "100.00".
    EXPECT_EQ(formatBpm(99.999), "100.00");
}

TEST(ImportTempoMetadata, AcidThenAswgThenAppleBeatsDecideTheTempo)
{
    // The second argument is the length that an Apple beat count is divided by. An ACID tempo
    // alone does not depend on it and comes with confidence 1.0.
    const auto acid = readLoopTempoMetadata(metadata({ { "acid tempo", "120" } }), 4.0);
    EXPECT_EQ(acid, (AudioImportTempo { 120.0, 1.0, false, 1, "120.00 BPM (ACID metadata)" }));

    // An embedded tempo 0.04 BPM away from the ACID one does not make the result uncertain, but a
    // 1 BPM difference does.
    EXPECT_FALSE(
        readLoopTempoMetadata(metadata({ { "acid tempo", "120" }, { "tempo", "120.04" } }), 4.0).uncertain);
    // A conflict keeps the ACID tempo, and adds the other value and a review warning to the text.
    const auto conflict =
        readLoopTempoMetadata(metadata({ { "acid tempo", "120" }, { "tempo", "121" } }), 4.0);
    EXPECT_TRUE(conflict.uncertain);
    EXPECT_EQ(conflict.text,
              "120.00 BPM (ACID metadata); conflicting embedded tempo 121.00 BPM: review before "
              "following tempo");

    // An ACID tempo of 2 is not used, so the plain tempo key decides, and its source is reported
    // as ASWG.
    const auto aswg = readLoopTempoMetadata(metadata({ { "acid tempo", "2" }, { "tempo", "100" } }), 4.0);
    EXPECT_EQ(aswg, (AudioImportTempo { 100.0, 1.0, false, 1, "100.00 BPM (ASWG metadata)" }));

    // 8 beats over the 4.0 passed below gives 8 / 4.0 * 60 = 120 BPM.
    const auto apple =
        metadata({ { "apple beats", "8" }, { "apple denominator", "4" }, { "apple one shot", "0" } });
    EXPECT_EQ(readLoopTempoMetadata(apple, 4.0).text, "120.00 BPM (Apple loop beat-count metadata)");
    // Any one of these changes drops the Apple tempo and gives provenance 0, the same value as the
    // one-shot result further down: a fractional beat count, an eighth-note denominator or a
    // one-shot mark.
    for (const auto& [key, value] : std::vector<std::pair<std::string, std::string>> {
             { "apple beats", "8.5" }, { "apple denominator", "8" }, { "apple one shot", "1" } })
    {
        auto changed = apple;
        changed[key] = value;
        EXPECT_EQ(readLoopTempoMetadata(changed, 4.0).provenance, 0) << key << ' ' << value;
    }
    // The Apple count is also not used when the one-shot field is missing. With a length of 0.0
    // there is nothing to divide by, so it is not used then either.
    auto noOneShotMark = apple;
    noOneShotMark.erase("apple one shot");
    EXPECT_EQ(readLoopTempoMetadata(noOneShotMark, 4.0).provenance, 0);
    EXPECT_EQ(readLoopTempoMetadata(apple, 0.0).provenance, 0);

    // One-shot detection reads the ACID one-shot value: "1" marks a one-shot and "0" does not.
    EXPECT_TRUE(isOneShotMetadata(metadata({ { "acid one shot", "1" } })));
    EXPECT_FALSE(isOneShotMetadata(metadata({ { "acid one shot", "0" } })));
}

TEST(ImportTempoDetection, ReadsLoopChunksOfSoxFilesAndEstimatesTheRest)
{
    tests::TemporaryDirectory folder;

    // Silent audio has no beat, so any tempo found can only come from the chunk appended to it.
    const auto acid = silence(folder.path(), "acid.wav", 2.0);
    appendAcid(acid, 0, 120.0f);
    const auto acidTempo = detect(acid);
    EXPECT_EQ(acidTempo.text, "120.00 BPM (ACID metadata)");
    EXPECT_EQ(acidTempo.provenance, 1);
    EXPECT_EQ(acidTempo.confidence, 1.0);

    const auto oneShot = silence(folder.path(), "hit.wav", 2.0);
    // ACID flag bit 0 marks a one-shot. With it set, detection returns no tempo, zero confidence
    // and provenance 0, whatever the tempo field holds.
    appendAcid(oneShot, 1, 0.0f);
    EXPECT_EQ(detect(oneShot),
              (AudioImportTempo { 0.0, 0.0, false, 0,
                                  "One-shot audio: original speed retained; no loop tempo applied." }));

    const auto appleLoop = folder.path() / "loop.aiff";
    // sox chooses AIFF from the .aiff extension, which gives appendBasc the FORM file it expects.
    run("sox '" + silence(folder.path(), "loop-source.wav", 4.0).string() + "' '" + appleLoop.string() + "'");
    // 8 beats in 4/4 over the 4 s file gives 8 / 4 * 60 = 120 BPM; here oneShot 1 marks a loop.
    appendBasc(appleLoop, 8, 4, 1);
    EXPECT_EQ(detect(appleLoop).text, "120.00 BPM (Apple loop beat-count metadata)");

    // An eighth-note denominator is no beat count the tempo can be read from: the estimate decides.
    const auto eighths = folder.path() / "eighths.aiff";
    run("sox '" + silence(folder.path(), "eighths-source.wav", 4.0).string() + "' '" + eighths.string() +
        "'");
    appendBasc(eighths, 8, 8, 1);
    EXPECT_NE(detect(eighths).provenance, 1);
    // The result must neither come from the chunk (provenance 1) nor mention the Apple metadata at
    // all.
    EXPECT_EQ(detect(eighths).text.find("Apple loop"), std::string::npos);

    // The 10 s click track at 120 BPM carries no loop metadata, so the estimate decides
    // (provenance 2). The whole file fits the analysed span, so no 30-second note appears, but the
    // result still asks for review.
    const auto shortLoop = detect(clickTrack(folder.path(), "ten.wav", 10));
    EXPECT_EQ(shortLoop.provenance, 2) << shortLoop.text;
    EXPECT_EQ(shortLoop.text.find(" from first 30 seconds"), std::string::npos) << shortLoop.text;
    EXPECT_NE(shortLoop.text.find("review before following tempo"), std::string::npos) << shortLoop.text;

    // At 180 s the file is longer than the span the estimator analyses, so the text names the
    // first 30 seconds.
    const auto longLoop = detect(clickTrack(folder.path(), "three-minutes.wav", 180));
    EXPECT_EQ(longLoop.provenance, 2) << longLoop.text;
    EXPECT_NE(longLoop.text.find(" BPM (estimated from first 30 seconds"), std::string::npos)
        << longLoop.text;
}

TEST(ImportTempoDetection, CancellationStopsDetectionWithItsText)
{
    tests::TemporaryDirectory folder;
    const auto file = silence(folder.path(), "cancel.wav", 1.0);
    // Importing takes no cancel flag, so only detection sees the flag.
    std::shared_ptr<const AudioAsset> asset = importAudioFile(file);
    // The flag is already true before the call, so detection throws instead of returning any
    // result.
    const std::atomic<bool> cancelled { true };
    try
    {
        (void)detectImportTempo(file, asset, &cancelled);
        ADD_FAILURE() << "not cancelled";
    }
    catch (const std::runtime_error& error)
    {
        EXPECT_STREQ(error.what(), "Audio tempo analysis cancelled.");
    }
    // The estimator honours the same flag when called on its own.
    EXPECT_THROW((void)estimateImportTempo(*asset, &cancelled), std::runtime_error);
}

TEST(ImportTempoKey, ClipsPlayingTheSameSourceRangeShareAKey)
{
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "source";
    AudioClip clip;
    clip.asset = asset;
    clip.sourceStartFrame = 100;
    clip.frameCount = 4'410;
    // The key joins the asset id, the source start frame and the frame count with colons.
    EXPECT_EQ(importTempoKey(clip), "source:100:4410");
    // A copy with a different id and timeline start plays the same source range, so its key is the
    // same.
    AudioClip copy = clip;
    copy.id = "other";
    copy.start = 9'999;
    EXPECT_EQ(importTempoKey(copy), importTempoKey(clip));

    auto original = std::make_shared<AudioAsset>();
    original->id = "original";
    // With tempo following set, the key is built from the original source and its range, not from
    // the clip's own asset and range.
    clip.tempoFollow.emplace();
    clip.tempoFollow->originalSource = original;
    clip.tempoFollow->sourceStartFrame = 0;
    clip.tempoFollow->sourceFrameCount = 88'200;
    EXPECT_EQ(importTempoKey(clip), "original:0:88200");
    // A default clip with no asset gives an empty key.
    EXPECT_EQ(importTempoKey(AudioClip {}), "");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
