/*
 * Checks the AI synth processor the way a host sees it: its identity and plugin description, the
 * bus layout it accepts, the audio settings and state blobs it refuses, patch application, the
 * drum-mode lock, pad queries and audition notes. The refusal helper runs a call and yields
 * "accepted" or the refusal's message, so most checks compare that string. A Snapshot of every
 * parameter value plus the current patch is taken before a refused call and compared after it,
 * which shows that nothing changed. The blob helpers write each little-endian field by hand, so a
 * malformed blob can be built one byte at a time.
 */
#include "instruments/AISynthProcessor.h"

#include "AISynthTesting.h"
#include "instruments/SoundLabPatches.h"
#include "instruments/SoundLabState.h"
#include "support/Refusal.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace quillvane::tests
{
namespace QUILLVANE_FILE_LOCAL
{

TEST(AISynthProcessor, NewInstrumentIsMidnightSubWithItsIdentity)
{
    AISynthProcessor processor;
    EXPECT_EQ(processor.getName(), "Quillvane Vuzuz Odi");
    EXPECT_EQ(processor.getParameters().size(), 235);
    // Index 0 and index 7 give the same name, so the program index never selects a different name
    // here.
    EXPECT_EQ(processor.getProgramName(0), "Current sound");
    EXPECT_EQ(processor.getProgramName(7), "Current sound");
    EXPECT_EQ(processor.getTailLengthSeconds(), 8.0);
    EXPECT_TRUE(processor.acceptsMidi());
    EXPECT_FALSE(processor.producesMidi());

    const SoundLabPatch patch = processor.currentPatch();
    EXPECT_EQ(patch.name, "Midnight Sub");
    EXPECT_EQ(patch.seed, 0x414953594E544802);
    EXPECT_EQ(patch.values.at("mode"), 1.0f);
    // The default sound must match factory patch 2 in every value, not only in name, seed and
    // mode.
    EXPECT_EQ(patch, makeSoundLabFactoryPatch(2));
    // No note has played yet, so the processor reports -1 rather than a note number.
    EXPECT_EQ(processor.lastPlayedNote(), -1);

    juce::PluginDescription description;
    processor.fillInPluginDescription(description);
    EXPECT_EQ(description.name, "Quillvane Vuzuz Odi");
    EXPECT_EQ(description.descriptiveName, "Quillvane Vuzuz Odi");
    EXPECT_EQ(description.pluginFormatName, "Quillvane");
    EXPECT_EQ(description.manufacturerName, "Quillvane");
    EXPECT_EQ(description.version, "1.0");
    EXPECT_EQ(description.fileOrIdentifier, "quillvane.instrument.aisynth");
    EXPECT_EQ(description.uniqueId, -990'476'268);
    EXPECT_TRUE(description.isInstrument);
    EXPECT_EQ(description.numInputChannels, 0);
    EXPECT_EQ(description.numOutputChannels, 2);

    // Latency is 0 until the processor is prepared and 1 sample afterwards.
    EXPECT_EQ(processor.getLatencySamples(), 0);
    processor.prepareToPlay(48'000.0, 512);
    EXPECT_EQ(processor.getLatencySamples(), 1);
}

TEST(AISynthProcessor, AcceptsOnlyStereoOutputWithoutInput)
{
    AISynthProcessor processor;
    juce::AudioProcessor::BusesLayout stereo;
    stereo.outputBuses.add(juce::AudioChannelSet::stereo());
    EXPECT_TRUE(processor.isBusesLayoutSupported(stereo));
    juce::AudioProcessor::BusesLayout mono;
    mono.outputBuses.add(juce::AudioChannelSet::mono());
    EXPECT_FALSE(processor.isBusesLayoutSupported(mono));
    auto withInput = stereo;
    withInput.inputBuses.add(juce::AudioChannelSet::stereo());
    EXPECT_FALSE(processor.isBusesLayoutSupported(withInput));
}

TEST(AISynthProcessor, AudioSettingsOutsideTheLimitsAreRefusedAndChangeNothing)
{
    // One prepareToPlay call. When `accepted` is set, the engine must then report `rate` and a pad
    // capacity of `capacity`.
    struct Case
    {
        double rate;
        int block;
        bool accepted;
        int capacity;
    };
    // Accepted rates run from 8,000 to 192,000 Hz inclusive and accepted blocks from 1 to
    // 1,048,576. The pad capacity is the block size but never below 16,384: block 1 gives 16,384
    // and block 20,000 gives 20,000.
    const Case cases[] = {
        { 48'000.0, 0, false, 0 },
        { 7'999.9, 512, false, 0 },
        { 192'000.1, 512, false, 0 },
        { std::numeric_limits<double>::quiet_NaN(), 512, false, 0 },
        { std::numeric_limits<double>::infinity(), 512, false, 0 },
        { 48'000.0, 1'048'577, false, 0 },
        { 48'000.0, -1, false, 0 },
        { 8'000.0, 1, true, 16'384 },
        { 48'000.0, 512, true, 16'384 },
        { 44'100.0, 20'000, true, 20'000 },
        { 192'000.0, 1'048'576, true, 1'048'576 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.block));
        AISynthProcessor processor;
        // Preparing at 96 kHz and 64 samples first sets a known state. A refused call must leave
        // 96,000 Hz and 16,384 samples in place rather than any default.
        processor.prepareToPlay(96'000.0, 64);
        const std::string result = refusal([&] { processor.prepareToPlay(c.rate, c.block); });
        EXPECT_EQ(result, c.accepted ? "accepted" : "Invalid Vuzuz Odi audio settings.");
        const auto& engine = processor.soundEngine();
        EXPECT_EQ(engine.sampleRateInUse(), c.accepted ? c.rate : 96'000.0);
        EXPECT_EQ(engine.padCapacity(), c.accepted ? c.capacity : 16'384);
    }
}

// --- State blob -------------------------------------------------------------------------------

struct Entry
{
    // One parameter as written into a hand-made blob.
    std::string id;
    float value;
};

// Writes the lowest `bytes` bytes of `value`, least significant first. For example, 0x0102 with 4
// bytes gives 02 01 00 00.
void putLittle(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Text is stored followed by a single NUL terminator.
void putText(std::vector<std::uint8_t>& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

// Layout: a 4-byte magic, a 4-byte 1, an 8-byte 42, the name with its NUL, and a 4-byte count. The
// name therefore always starts at offset 16. With "abc" the header is 16 + 4 + 4 = 24 bytes, and
// with "Hand made" it is 30 bytes.
std::vector<std::uint8_t> header(const std::string& name, std::uint32_t count,
                                 std::uint32_t magic = 0x41495359)
{
    std::vector<std::uint8_t> out;
    putLittle(out, magic, 4);
    putLittle(out, 1, 4);
    putLittle(out, 42, 8);
    putText(out, name);
    putLittle(out, count, 4);
    return out;
}

// Copies the factory patch values in the map's own iteration order.
std::vector<Entry> factoryEntries(int index)
{
    std::vector<Entry> entries;
    for (const auto& [id, value] : makeSoundLabFactoryPatch(index).values)
        entries.push_back({ id, value });
    return entries;
}

// The count defaults to 235, the processor's parameter count. Each entry is its id with a NUL,
// followed by the float's raw bit pattern taken through memcpy and written little-endian.
std::vector<std::uint8_t> blob(const std::vector<Entry>& entries, std::uint32_t count = 235)
{
    auto out = header("Hand made", count);
    for (const auto& entry : entries)
    {
        putText(out, entry.id);
        std::uint32_t bits = 0;
        std::memcpy(&bits, &entry.value, sizeof bits);
        putLittle(out, bits, 4);
    }
    return out;
}

struct Snapshot
{
    std::vector<float> values;
    SoundLabPatch patch;
    // The defaulted comparison needs both the value list and the patch to match.
    bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(const AISynthProcessor& processor)
{
    return { soundLabValues(processor), processor.currentPatch() };
}

TEST(AISynthProcessor, StateBlobRoundTripsParametersNameAndSeed)
{
    AISynthProcessor source;
    // A changed name and a negative 64-bit seed show that both fields travel in the blob along
    // with the values.
    SoundLabPatch patch = makeSoundLabFactoryPatch(6);
    patch.name = "Late Set";
    patch.seed = -7'000'000'000'123;
    source.applyPatch(patch);
    setSoundLabValue(source, "cutoff", 811.5f);
    setSoundLabValue(source, "pad3.pan", -0.25f);
    const Snapshot before = snapshot(source);

    juce::MemoryBlock saved;
    // Starting with 11 bytes already in the block, the exact match below shows that saving
    // replaces the old content instead of appending to it.
    saved.append("old content", 11);
    source.getStateInformation(saved);
    EXPECT_EQ(std::vector<std::uint8_t>(static_cast<const std::uint8_t*>(saved.getData()),
                                        static_cast<const std::uint8_t*>(saved.getData()) + saved.getSize()),
              writeSoundLabState(source.currentPatch()));

    // Restoring a processor's own blob must leave it exactly as it was.
    source.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    EXPECT_EQ(snapshot(source), before);

    AISynthProcessor target;
    target.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    EXPECT_EQ(snapshot(target), before);
    EXPECT_EQ(target.currentPatch().name, "Late Set");
    EXPECT_EQ(target.currentPatch().seed, -7'000'000'000'123);
}

TEST(AISynthProcessor, MalformedStateBlobsAreRefusedAndChangeNothing)
{
    const auto entries = factoryEntries(0);
    const auto good = blob(entries);
    // The unmodified blob is accepted, so each bad case below is refused only because of its
    // single change.
    ASSERT_EQ(refusal(
                  [&]
                  {
                      AISynthProcessor p;
                      p.setStateInformation(good.data(), static_cast<int>(good.size()));
                  }),
              "accepted");

    auto duplicate = entries;
    // The second entry reuses the first id while the count stays 235.
    duplicate[1].id = duplicate[0].id;
    auto outOfRange = entries;
    outOfRange[0].value = 1'000.0f;
    auto withTrailing = good;
    withTrailing.push_back(0);
    auto otherMagic = good;
    otherMagic[0] = 'Z';
    // Exactly 24 bytes: the header ends at the count, and none of the declared 235 entries follow.
    auto shortName = header("abc", 235);
    auto unterminatedName = header("", 235);
    // Keeps only the magic and the two following fields, then adds 20 name bytes with no NUL.
    unterminatedName.resize(16);
    unterminatedName.insert(unterminatedName.end(), 20, 'n');
    auto unterminatedId = good;
    unterminatedId.resize(good.size() - 5); // cuts the last id's NUL and its value
    auto shortValue = good;
    // The last value keeps only 2 of its 4 bytes.
    shortValue.resize(good.size() - 2);
    // The 31-character name makes a 52-byte header. Cutting 2 bytes leaves half of the count.
    auto shortCount = header("a name long enough for 24 bytes", 235);
    shortCount.resize(shortCount.size() - 2);
    // One byte short of the 24-byte header with an empty entry list.
    std::vector<std::uint8_t> tooSmall(23, 0);
    // One byte above 1,048,576.
    std::vector<std::uint8_t> tooLarge(1'048'577, 0);
    // A name without limit: kept as long as its NUL lies inside the data.
    auto longName = blob(entries);
    longName.erase(longName.begin() + 16, longName.begin() + 26); // "Hand made\0"
    // The 5,000-byte name followed by a NUL replaces the ten bytes just removed.
    const std::string name(5'000, 'x');
    longName.insert(longName.begin() + 16, name.begin(), name.end());
    longName.insert(longName.begin() + 16 + 5'000, 0);

    struct Case
    {
        // A size of -1 is passed through unchanged as a negative size. Any lower size is replaced
        // by the blob's real size. -3, -4 and -5 also swap in the count, duplicate and range blobs
        // built after this table. An empty message accepts any refusal.
        const char* what;
        const std::vector<std::uint8_t>* bytes;
        int size;
        std::string message;
    };
    const Case cases[] = {
        { "23 bytes", &tooSmall, 23, "Invalid Vuzuz Odi preset size." },
        { "1,048,577 bytes", &tooLarge, 1'048'577, "Invalid Vuzuz Odi preset size." },
        { "negative size", &good, -1, "Invalid Vuzuz Odi preset size." },
        { "null data", nullptr, 100, "Invalid Vuzuz Odi preset size." },
        { "other magic", &otherMagic, -2, "This preset is not a Vuzuz Odi patch." },
        { "count 234", nullptr, -3, "Unresolved Vuzuz Odi parameter version." },
        { "24-byte header", &shortName, -2, "Incomplete Vuzuz Odi patch." },
        { "name without NUL", &unterminatedName, -2, "Incomplete Vuzuz Odi patch." },
        { "count cut short", &shortCount, -2, "Incomplete Vuzuz Odi patch." },
        { "id without NUL", &unterminatedId, -2, "Incomplete Vuzuz Odi patch." },
        { "value cut short", &shortValue, -2, "Incomplete Vuzuz Odi patch." },
        { "id twice", nullptr, -4, "Duplicate Vuzuz Odi parameter." },
        { "trailing byte", &withTrailing, -2, "Unexpected Vuzuz Odi patch data." },
        { "value out of range", nullptr, -5, "" },
        { "5,000-byte name", &longName, -2, "Invalid Vuzuz Odi patch name." },
    };
    // Dropping the last entry and declaring 234 keeps the blob internally consistent, so only the
    // count is wrong.
    const auto countBlob = blob(std::vector<Entry>(entries.begin(), entries.end() - 1), 234);
    const auto duplicateBlob = blob(duplicate);
    const auto rangeBlob = blob(outOfRange);
    ASSERT_EQ(shortName.size(), 24u);

    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::vector<std::uint8_t>* bytes = c.bytes;
        int size = c.size;
        // These blobs are built after the table, so they are chosen here by their sentinel size.
        if (size == -3)
            bytes = &countBlob;
        else if (size == -4)
            bytes = &duplicateBlob;
        else if (size == -5)
            bytes = &rangeBlob;
        // -2 and the lower sentinels all become the blob's actual length, while -1 reaches the
        // processor as a negative size.
        if (size < -1)
            size = static_cast<int>(bytes->size());

        AISynthProcessor processor;
        // A changed name, seed and glide make any partly applied blob visible in the snapshot.
        SoundLabPatch patch = makeSoundLabFactoryPatch(5);
        patch.name = "Before";
        patch.seed = 99;
        processor.applyPatch(patch);
        setSoundLabValue(processor, "glide", 0.75f);
        const Snapshot before = snapshot(processor);

        const std::string result =
            refusal([&] { processor.setStateInformation(bytes == nullptr ? nullptr : bytes->data(), size); });
        if (c.message.empty())
            EXPECT_NE(result, "accepted");
        else
            EXPECT_EQ(result, c.message);
        EXPECT_EQ(snapshot(processor), before);
    }
}

// --- Patches and the drum-mode lock ------------------------------------------------------------

class GestureLog : public juce::AudioProcessorListener
{
public:
    // Only gesture begins and ends are counted; value and processor changes are ignored.
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int) override { ++begun; }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int) override { ++ended; }
    int begun = 0;
    int ended = 0;
};

TEST(AISynthProcessor, ApplyPatchOpensAndClosesOneGesturePerParameter)
{
    AISynthProcessor processor;
    GestureLog log;
    processor.addListener(&log);
    processor.applyPatch(makeSoundLabFactoryPatch(7));
    // One begin and one end per parameter, 235 of each.
    EXPECT_EQ(log.begun, 235);
    EXPECT_EQ(log.ended, 235);
    const Snapshot before = snapshot(processor);

    SoundLabPatch incomplete = makeSoundLabFactoryPatch(6);
    incomplete.values.erase("tone");
    // The patch is missing "tone", so it is refused before any gesture opens; the begin count
    // stays at 235.
    EXPECT_NE(refusal([&] { processor.applyPatch(incomplete); }), "accepted");
    EXPECT_EQ(log.begun, 235);
    EXPECT_EQ(snapshot(processor), before);
    processor.removeListener(&log);
}

TEST(AISynthProcessor, DrumModeLockKeepsTheKitAndRefusesMelodicPatches)
{
    AISynthProcessor processor;
    processor.applyPatch(makeSoundLabFactoryPatch(0));
    // Feeding separate pads while patch 0 is loaded locks drum mode.
    processor.setFeedsSeparatePads(true);
    ASSERT_TRUE(processor.isDrumModeLocked());
    const Snapshot before = snapshot(processor);

    SoundLabPatch nanMode = makeSoundLabFactoryPatch(1);
    nanMode.values["mode"] = std::numeric_limits<float>::quiet_NaN();
    // Patches 4 and 2 are both refused with the lock message, and each leaves the snapshot
    // unchanged.
    for (const auto& patch : { makeSoundLabFactoryPatch(4), makeSoundLabFactoryPatch(2) })
    {
        EXPECT_EQ(refusal([&] { processor.applyPatch(patch); }),
                  "This shared drum kit feeds separate pad tracks. Keep Drum mode while those outputs are "
                  "connected.");
        EXPECT_EQ(snapshot(processor), before);
    }
    // A NaN mode is refused too, though the message is not fixed here.
    EXPECT_NE(refusal([&] { processor.applyPatch(nanMode); }), "accepted");
    EXPECT_EQ(snapshot(processor), before);

    // Patch 1 is accepted while the lock holds.
    EXPECT_EQ(refusal([&] { processor.applyPatch(makeSoundLabFactoryPatch(1)); }), "accepted");
    EXPECT_EQ(processor.currentPatch().name, "Dust Circuit Kit");

    // A host write of mode 3 is not refused under the lock; the mode stays at 0 and the 16 pads
    // remain.
    setSoundLabValue(processor, "mode", 3.0f);
    EXPECT_EQ(processor.currentPatch().values.at("mode"), 0.0f);
    EXPECT_EQ(processor.padCount(), 16);

    processor.setFeedsSeparatePads(false);
    // Once unlocked, the mode follows each write, and 16 pads exist only in mode 0.
    for (const float mode : { 0.0f, 1.0f, 2.0f, 3.0f })
    {
        setSoundLabValue(processor, "mode", mode);
        EXPECT_EQ(processor.padCount(), mode == 0.0f ? 16 : 0) << mode;
        EXPECT_EQ(processor.currentPatch().values.at("mode"), mode);
    }
}

TEST(AISynthProcessor, PadNotesAndOutputsAnswerOnlyForRealPadsAfterABlock)
{
    SoundLab lab;
    auto& processor = lab.processor;
    processor.applyPatch(makeSoundLabFactoryPatch(0));
    // Pad i maps to note 36 + i for pads 0 to 15; any other index gives -1.
    EXPECT_EQ(processor.padNote(0), 36);
    EXPECT_EQ(processor.padNote(15), 51);
    EXPECT_EQ(processor.padNote(16), -1);
    EXPECT_EQ(processor.padNote(-1), -1);
    EXPECT_EQ(processor.padOutput(0, 0), nullptr) << "before the first block";
    EXPECT_EQ(processor.padOutputSampleCount(), 0);

    // One 256-frame block with notes on channels 1, 2 and 3 fills the pad buffers with 256
    // samples.
    lab.render(256, { on(0, 36), on(10, 38, 2), on(20, 46, 3) }, 256);
    EXPECT_EQ(processor.padOutputSampleCount(), 256);
    EXPECT_NE(processor.padOutput(0, 0), nullptr);
    EXPECT_NE(processor.padOutput(15, 1), nullptr);
    EXPECT_EQ(processor.padOutput(16, 0), nullptr);
    EXPECT_EQ(processor.padOutput(-1, 0), nullptr);
    // Only channels 0 and 1 exist for each pad.
    EXPECT_EQ(processor.padOutput(0, 2), nullptr);
    EXPECT_EQ(processor.padOutput(0, -1), nullptr);

    // A reset drops the pad outputs until the next block is rendered.
    processor.reset();
    EXPECT_EQ(processor.padOutput(0, 0), nullptr) << "after a reset";
}

TEST(AISynthProcessor, AuditionRequestsOutsideTheNoteRangeAreIgnored)
{
    SoundLab lab;
    // Notes outside 0 to 127 are dropped, so nothing plays and lastPlayedNote stays at -1.
    lab.processor.setAuditionNote(128, true);
    lab.processor.setAuditionNote(-1, true);
    lab.render(512);
    EXPECT_EQ(lab.processor.lastPlayedNote(), -1);
    EXPECT_EQ(lab.sounding(), 0);

    lab.processor.setAuditionNote(40, true);
    lab.render(512);
    EXPECT_EQ(lab.processor.lastPlayedNote(), 40);
    // The audition note sounds in exactly one voice, number 48.
    EXPECT_EQ(lab.voicesOf(40), std::vector<int> { 48 });
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::tests
