/*
 * Tests the workspace layout file functions: parseWorkspaceLayout turns JSON text into
 * WorkspaceLayoutSettings or nothing, readWorkspaceLayout does the same from a file, and
 * writeWorkspaceLayout writes settings back out. The cases pin how each value is converted and
 * clamped, how many panel entries are read, and which texts are rejected as malformed, too deep or
 * over maximumLayoutFileBytes. They also fix the exact byte form of a written file and check that
 * a write succeeds while other threads create the same folder. The parsed() helper records a
 * failure when parsing gives nothing and then carries on with default settings, so later checks in
 * the same test still run.
 */
#include "workspace/dock/LayoutFile.h"

#include "support/TemporaryDirectory.h"

#include "shell/Appearance.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

WorkspaceLayoutSettings parsed(const juce::String& text)
{
    const auto settings = parseWorkspaceLayout(text);
    // Streaming the text into the failure message shows which input failed, since callers pass
    // many texts from loops.
    EXPECT_TRUE(settings.has_value()) << text;
    return settings.value_or(WorkspaceLayoutSettings {});
}

// These are the values every absent key falls back to: dark appearance, position display 1,
// browser shown at 232 pixels, editor hidden in mode 1, timeline fraction 0.55, no recording or
// MIDI input, and no floating panel.
void expectDefaults(const WorkspaceLayoutSettings& s)
{
    EXPECT_FALSE(s.hoverHelp);
    EXPECT_EQ(s.appearance, appearanceDark);
    EXPECT_FALSE(s.increaseContrast);
    EXPECT_EQ(s.positionDisplay, 1);
    EXPECT_TRUE(s.browserVisible);
    EXPECT_FALSE(s.editorVisible);
    EXPECT_EQ(s.editorMode, 1);
    EXPECT_EQ(s.browserWidth, 232);
    EXPECT_FLOAT_EQ(s.timelineFraction, 0.55f);
    EXPECT_EQ(s.recordingInput, AudioRecorderInput {});
    EXPECT_FALSE(s.midiInputExplicit);
    EXPECT_TRUE(s.midiInputIdentifier.empty());
    EXPECT_TRUE(s.midiInputName.empty());
    // Loops over every panel slot, so the check holds whatever the slot count is.
    for (const auto& panel : s.panels)
        EXPECT_FALSE(panel.floating);
}

TEST(LayoutFileTest, AnEmptyObjectGivesEveryDefault)
{
    // An object with no keys is accepted and yields the defaults, unlike the non-object texts
    // rejected in MalformedOversizedOrTooDeepTextGivesNothing.
    expectDefaults(parsed("{}"));
}

TEST(LayoutFileTest, ValuesAreConvertedAndClampedIntoTheirRanges)
{
    // Each case pairs one JSON object with a check on the fields it sets, so every key it leaves
    // out keeps its default.
    struct Case
    {
        const char* json;
        std::function<void(const WorkspaceLayoutSettings&)> check;
    };
    // Numbers are truncated toward zero and then clamped (editorMode 4.7 gives 4, 9 gives 7, 0.9
    // gives 0 and then 1), numeric strings are read as numbers, and browserWidth ends in 200..380
    // and timelineFraction in 0.15..0.85. An array or a value that overflows to infinity keeps the
    // default, so 1e999 leaves 0.55 and [1] leaves 232. A boolean is true for a non-zero number or
    // a string that trims and case-folds to true or parses fully as non-zero, so "1x" and "yes"
    // give false. appearance matches "light" and "system" case-sensitively, and anything else
    // gives dark.
    const std::vector<Case> cases {
        { R"({"editorMode": 9})", [](const auto& s) { EXPECT_EQ(s.editorMode, 7); } },
        { R"({"editorMode": 0.9})", [](const auto& s) { EXPECT_EQ(s.editorMode, 1); } },
        { R"({"editorMode": 4.7})", [](const auto& s) { EXPECT_EQ(s.editorMode, 4); } },
        { R"({"browserWidth": 50})", [](const auto& s) { EXPECT_EQ(s.browserWidth, 200); } },
        { R"({"browserWidth": "300"})", [](const auto& s) { EXPECT_EQ(s.browserWidth, 300); } },
        { R"({"browserWidth": 1e300})", [](const auto& s) { EXPECT_EQ(s.browserWidth, 380); } },
        { R"({"browserWidth": [1]})", [](const auto& s) { EXPECT_EQ(s.browserWidth, 232); } },
        { R"({"timelineFraction": 2})", [](const auto& s) { EXPECT_FLOAT_EQ(s.timelineFraction, 0.85f); } },
        { R"({"timelineFraction": -1})", [](const auto& s) { EXPECT_FLOAT_EQ(s.timelineFraction, 0.15f); } },
        { R"({"timelineFraction": 1e999})",
          [](const auto& s) { EXPECT_FLOAT_EQ(s.timelineFraction, 0.55f); } },
        { R"({"timelineFraction": "0.3"})",
          [](const auto& s) { EXPECT_FLOAT_EQ(s.timelineFraction, 0.3f); } },
        { R"({"positionDisplay": 0})", [](const auto& s) { EXPECT_EQ(s.positionDisplay, 1); } },
        { R"({"positionDisplay": 6})", [](const auto& s) { EXPECT_EQ(s.positionDisplay, 6); } },
        { R"({"hoverHelp": "yes"})", [](const auto& s) { EXPECT_FALSE(s.hoverHelp); } },
        { R"({"hoverHelp": "true"})", [](const auto& s) { EXPECT_TRUE(s.hoverHelp); } },
        { R"({"hoverHelp": " TRUE "})", [](const auto& s) { EXPECT_TRUE(s.hoverHelp); } },
        { R"({"hoverHelp": "2"})", [](const auto& s) { EXPECT_TRUE(s.hoverHelp); } },
        { R"({"hoverHelp": "0"})", [](const auto& s) { EXPECT_FALSE(s.hoverHelp); } },
        { R"({"hoverHelp": "1x"})", [](const auto& s) { EXPECT_FALSE(s.hoverHelp); } },
        { R"({"hoverHelp": 0.5})", [](const auto& s) { EXPECT_TRUE(s.hoverHelp); } },
        { R"({"browserVisible": false, "editorVisible": 1})",
          [](const auto& s)
          {
              EXPECT_FALSE(s.browserVisible);
              EXPECT_TRUE(s.editorVisible);
          } },
        { R"({"appearance": "light"})", [](const auto& s) { EXPECT_EQ(s.appearance, appearanceLight); } },
        { R"({"appearance": "system"})", [](const auto& s) { EXPECT_EQ(s.appearance, appearanceSystem); } },
        { R"({"appearance": "Light"})", [](const auto& s) { EXPECT_EQ(s.appearance, appearanceDark); } },
        { R"({"appearance": 1})", [](const auto& s) { EXPECT_EQ(s.appearance, appearanceDark); } },
        { R"({"recordingDeviceType": "ALSA", "recordingDeviceName": "USB", "recordingChannels": "2"})",
          [](const auto& s) {
              // The three recording keys combine into one AudioRecorderInput, and the channel
              // string "2" becomes the integer 2.
              EXPECT_EQ(s.recordingInput, (AudioRecorderInput { "ALSA", "USB", 2 }));
          } },
        { R"({"midiInputIdentifier": 42, "midiInputName": "Keys", "midiInputExplicit": true})",
          [](const auto& s)
          {
              // A numeric identifier is kept as its decimal text.
              EXPECT_EQ(s.midiInputIdentifier, "42");
              EXPECT_EQ(s.midiInputName, "Keys");
              EXPECT_TRUE(s.midiInputExplicit);
          } },
    };
    for (const auto& c : cases)
    {
        // SCOPED_TRACE tags every failure raised inside the check lambda with its JSON; otherwise
        // all cases would report the same lambda line.
        SCOPED_TRACE(c.json);
        c.check(parsed(c.json));
    }
}

TEST(LayoutFileTest, PanelsReadAtMostEightObjectEntries)
{
    juce::String panels;
    // Ten panel objects with x from 0 to 9; only the first eight reach the settings, so each of
    // those slots must hold its own x.
    for (int i = 0; i < 10; ++i)
        panels << (i == 0 ? "" : ", ") << R"({"floating": true, "visible": true, "bounds": ")" << i
               << R"( 20 700 400"})";
    const auto many = parsed("{\"panels\": [" + panels + "]}");
    for (int i = 0; i < 8; ++i)
    {
        EXPECT_TRUE(many.panels[static_cast<std::size_t>(i)].floating);
        EXPECT_EQ(many.panels[static_cast<std::size_t>(i)].bounds, juce::Rectangle<int>(i, 20, 700, 400));
    }

    // The non-object 7 still takes slot 0 and leaves it at its defaults. The string "true" counts
    // as floating, and bounds split on commas, semicolons, spaces and tabs. A missing bounds key
    // gives an empty rectangle, and slots with no entry keep their defaults.
    const auto few =
        parsed(R"({"panels": [7, {"floating": "true", "bounds": " 1, 2;3\t4"}, {"floating": true}]})");
    EXPECT_FALSE(few.panels[0].floating);
    EXPECT_TRUE(few.panels[1].floating);
    EXPECT_FALSE(few.panels[1].visible);
    EXPECT_EQ(few.panels[1].bounds, juce::Rectangle<int>(1, 2, 3, 4));
    EXPECT_TRUE(few.panels[2].bounds.isEmpty());
    for (std::size_t i = 3; i < 8; ++i)
        EXPECT_FALSE(few.panels[i].floating);
}

TEST(LayoutFileTest, MalformedOversizedOrTooDeepTextGivesNothing)
{
    // Empty text, non-JSON, a top-level array, string or number, and an unclosed object all give
    // nothing.
    for (const char* text : { "", "not json", "[1, 2]", "\"text\"", "{\"hoverHelp\": true", "12" })
        EXPECT_FALSE(parseWorkspaceLayout(text).has_value()) << text;

    // nested(d) gives a nesting depth of d, counting the outer object; for example nested(3) is
    // {"panels": [[]]}. Depth 32 is accepted and 33 is rejected.
    const auto nested = [](int depth)
    {
        return "{\"panels\": " + juce::String::repeatedString("[", depth - 1) +
               juce::String::repeatedString("]", depth - 1) + "}";
    };
    EXPECT_TRUE(parseWorkspaceLayout(nested(32)).has_value());
    EXPECT_FALSE(parseWorkspaceLayout(nested(33)).has_value());
    // Brackets inside strings, escaped quotes included, do not count.
    const juce::String deepInText =
        "{\"midiInputName\": \"\\\"" + juce::String::repeatedString("[", 100) + "\"}";
    // The decoded name keeps the escaped quote as a literal first character, ahead of the hundred
    // brackets.
    EXPECT_EQ(parsed(deepInText).midiInputName, "\"" + std::string(100, '['));

    // Exactly 1 MiB is read; one byte more is not.
    const juce::String head = "{\"hoverHelp\": true, \"pad\": \"";
    const juce::String tail = "\"}";
    // The pad string fills the text to exactly maximumLayoutFileBytes. The head and tail are
    // ASCII, so their character lengths are their byte lengths.
    const int padding = static_cast<int>(maximumLayoutFileBytes) - head.length() - tail.length();
    const juce::String atLimit = head + juce::String::repeatedString("x", padding) + tail;
    // ASSERT stops the test if the byte count is off, because the next two checks only mean
    // something at the exact limit.
    ASSERT_EQ(atLimit.getNumBytesAsUTF8(), static_cast<std::size_t>(maximumLayoutFileBytes));
    EXPECT_TRUE(parsed(atLimit).hoverHelp);
    // A single trailing space is valid JSON whitespace, so this text is rejected for its length
    // alone.
    EXPECT_FALSE(parseWorkspaceLayout(atLimit + " ").has_value());

    tests::TemporaryDirectory folder;
    const juce::File file(juce::String(folder.path().string()));
    const auto big = file.getChildFile("big.json");
    ASSERT_TRUE(big.replaceWithText(atLimit + " "));
    // readWorkspaceLayout applies the same byte limit to files, and a missing file gives nothing
    // rather than defaults.
    EXPECT_FALSE(readWorkspaceLayout(big).has_value());
    EXPECT_FALSE(readWorkspaceLayout(file.getChildFile("missing.json")).has_value());
}

TEST(LayoutFileTest, TheWrittenFileIsCrlfUtf8WithTheKeysInOrderAndReadsBack)
{
    WorkspaceLayoutSettings settings;
    // Every field gets a non-default value, so a read-back that silently fell to defaults would
    // fail.
    settings.hoverHelp = true;
    settings.appearance = appearanceLight;
    settings.positionDisplay = 3;
    settings.editorMode = 5;
    settings.browserWidth = 300;
    settings.timelineFraction = 0.4764f;
    // The quotes in the device name check that escaping round-trips, and the ü in the MIDI name
    // checks UTF-8 encoding.
    settings.recordingInput = { "ALSA", "Interface \"Pro\"", 2 };
    settings.midiInputName = "Keystation ü";
    settings.panels[3] = { true, true, { -20, 30, 860, 500 } };

    tests::TemporaryDirectory folder;
    // The Quillvane subfolder does not exist in the new temporary folder, so the write must create
    // it.
    const auto file =
        juce::File(juce::String(folder.path().string())).getChildFile("Quillvane/WorkspaceLayout.json");
    ASSERT_TRUE(writeWorkspaceLayout(file, settings));

    juce::MemoryBlock bytes;
    ASSERT_TRUE(file.loadFileAsData(bytes));
    const std::string raw(static_cast<const char*>(bytes.getData()), bytes.getSize());
    EXPECT_EQ(raw.front(), '{') << "no byte-order mark";
    EXPECT_NE(raw.find("\r\n"), std::string::npos);
    // Every line feed must follow a carriage return. The find above would still pass with a single
    // CRLF among bare line feeds.
    for (std::size_t i = 0; i < raw.size(); ++i)
    {
        if (raw[i] == '\n')
        {
            ASSERT_TRUE(i > 0 && raw[i - 1] == '\r') << "a bare line feed at " << i;
        }
    }
    // Bounds are written as one space-separated string, and panels left at their defaults still
    // write "0 0 0 0".
    EXPECT_NE(raw.find("\"bounds\": \"-20 30 860 500\""), std::string::npos);
    EXPECT_NE(raw.find("\"bounds\": \"0 0 0 0\""), std::string::npos);
    // Only this prefix is searched for; the exact float is checked after reading back, with
    // EXPECT_EQ rather than EXPECT_FLOAT_EQ.
    EXPECT_NE(raw.find("\"timelineFraction\": 0.4764"), std::string::npos);
    EXPECT_TRUE(juce::CharPointer_UTF8::isValidString(raw.data(), static_cast<int>(raw.size())));

    // Each key must be found after the previous one, which fixes the written order. The first key
    // follows the opening brace, so it is found past position 0.
    std::size_t previous = 0;
    for (const char* key :
         { "hoverHelp", "appearance", "increaseContrast", "positionDisplay", "browserVisible",
           "editorVisible", "editorMode", "browserWidth", "timelineFraction", "recordingDeviceType",
           "recordingDeviceName", "recordingChannels", "midiInputExplicit", "midiInputIdentifier",
           "midiInputName", "panels" })
    {
        // Including the quotes in the search keeps a key from matching inside a longer key or
        // inside a value.
        const auto at = raw.find("\"" + std::string(key) + "\"");
        ASSERT_NE(at, std::string::npos) << key;
        EXPECT_GT(at, previous) << key << " out of order";
        previous = at;
    }

    const auto back = readWorkspaceLayout(file);
    ASSERT_TRUE(back.has_value());
    EXPECT_TRUE(back->hoverHelp);
    EXPECT_EQ(back->appearance, appearanceLight);
    EXPECT_EQ(back->positionDisplay, 3);
    EXPECT_EQ(back->editorMode, 5);
    EXPECT_EQ(back->browserWidth, 300);
    EXPECT_EQ(back->timelineFraction, 0.4764f);
    EXPECT_EQ(back->recordingInput, settings.recordingInput);
    EXPECT_EQ(back->midiInputName, settings.midiInputName);
    EXPECT_TRUE(back->panels[3].floating);
    EXPECT_TRUE(back->panels[3].visible);
    EXPECT_EQ(back->panels[3].bounds, juce::Rectangle<int>(-20, 30, 860, 500));
    // A panel that was never set stays non-floating after the round trip.
    EXPECT_FALSE(back->panels[2].floating);
}

// The settings folder is shared with the recording folder below it, which other threads
// create: a write that loses the race to create the folder must still write the file.
TEST(LayoutFileTest, AFolderCreatedAtTheSameMomentByAnotherThreadStillTakesTheFile)
{
    // Forty rounds raise the chance that a folder creation on one thread interleaves with a layout
    // write on another.
    for (int round = 0; round < 40; ++round)
    {
        tests::TemporaryDirectory home;
        const juce::File folder =
            juce::File(juce::String(home.path().string())).getChildFile("config/Quillvane");
        // Each thread spins until all six have started, so the creates and writes begin as close
        // together as possible.
        std::atomic<int> ready { 0 };
        std::vector<std::thread> threads;
        std::atomic<int> written { 0 };
        for (int t = 0; t < 6; ++t)
            threads.emplace_back(
                [&, t]
                {
                    ready.fetch_add(1);
                    while (ready.load() < 6)
                        std::this_thread::yield();
                    // Even threads create the Recording subfolder, and juce's createDirectory also
                    // makes the shared parent. Odd threads 1, 3 and 5 each write their own file,
                    // so exactly three writes are expected.
                    if (t % 2 == 0)
                        folder.getChildFile("Recording").createDirectory();
                    else if (writeWorkspaceLayout(folder.getChildFile("Layout" + juce::String(t) + ".json"),
                                                  {}))
                        written.fetch_add(1);
                });
        for (auto& thread : threads)
            thread.join();
        // ASSERT ends the test at the first round where a write failed.
        ASSERT_EQ(written.load(), 3) << "round " << round;
    }
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
