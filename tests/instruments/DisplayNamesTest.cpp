/*
 * Checks three naming helpers against tables of inputs and expected strings. pluginDisplayName
 * rewrites the name of a Quillvane instrument slot that carries the aisynth identifier.
 * projectDisplayName takes the project name from the file path and falls back to the trimmed song
 * title. describeTrackContent summarises what each track of a song plays.
 */
#include "instruments/DisplayNames.h"

#include <gtest/gtest.h>

#include <memory>

namespace quillvane
{
namespace QUILLVANE_FILE_LOCAL
{

// Builds a slot in the Quillvane format. By default it is an instrument with the aisynth
// identifier, the only combination here whose name gets rewritten.
PluginState slot(std::string name, std::string identifier = "quillvane.instrument.aisynth",
                 bool instrument = true)
{
    PluginState state;
    state.name = std::move(name);
    state.format = "Quillvane";
    state.identifier = std::move(identifier);
    state.instrument = instrument;
    return state;
}

TEST(DisplayNamesTest, VuzuzOdiSlotsShowTheCurrentName)
{
    // Separators written as UTF-8 bytes. The rewrite changes the instrument name both before the
    // dash and right after it, and keeps whatever follows the dot.
    const std::string dash = " \xE2\x80\x94 ";
    const std::string dot = " \xC2\xB7 ";
    struct Case
    {
        PluginState state;
        std::string shown;
    };
    auto vst3 = slot("Quillvane AI Synth");
    vst3.format = "VST3";
    // Only the exact name, or the name followed by the dash separator, is rewritten, so the Pro
    // name stays as it is. A different identifier, a slot that is not an instrument, or the VST3
    // format also keep the stored name.
    const Case cases[] {
        { slot("Quillvane AI Synth" + dash + "AI Synth" + dot + "Dark Pad"),
          "Quillvane Vuzuz Odi" + dash + "Vuzuz Odi" + dot + "Dark Pad" },
        { slot("Quillvane AI Synth" + dash + "Bright"), "Quillvane Vuzuz Odi" + dash + "Bright" },
        { slot("Quillvane AI Synth"), "Quillvane Vuzuz Odi" },
        { slot("Quillvane AI Synth Pro"), "Quillvane AI Synth Pro" },
        { slot("Quillvane AI Synth" + dash), "Quillvane Vuzuz Odi" + dash },
        { slot("Quillvane AI Synth", "quillvane.instrument.drumsynth"), "Quillvane AI Synth" },
        { slot("Quillvane AI Synth", "quillvane.instrument.aisynth", false), "Quillvane AI Synth" },
        { vst3, "Quillvane AI Synth" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(pluginDisplayName(c.state), c.shown) << c.state.name;
}

TEST(DisplayNamesTest, ProjectNameComesFromTheFileThenTheTitle)
{
    struct Case
    {
        std::optional<std::filesystem::path> path;
        std::string title;
        std::string shown;
    };
    // The file stem wins over the title. It keeps characters like ':' and every dot but the last
    // extension, and '.plv' alone is its own stem. With no path, an empty path or one ending in a
    // separator, the title is used after whitespace trimming. A blank title gives the fallback.
    // The accented cases expect different bytes from the input for both the path and the title.
    const Case cases[] {
        { "/music/My Song.plv", "Other title", "My Song" },
        { "/music/a:b.plv", "", "a:b" },
        { "/music/.plv", "", ".plv" },
        { "/music/archive.tar.plv", "", "archive.tar" },
        { "/music/Cafe\xCC\x81.plv", "", "Caf\xC3\xA9" },
        { std::nullopt, "  Night Drive ", "Night Drive" },
        { std::filesystem::path {}, "\tNight Drive\n", "Night Drive" },
        { "/music/", "Fallback", "Fallback" },
        { std::nullopt, "Cafe\xCC\x81", "Caf\xC3\xA9" },
        { std::nullopt, "", "Untitled project" },
        { std::nullopt, "  \t ", "Untitled project" },
    };
    for (const auto& c : cases)
    {
        Song song;
        song.title = c.title;
        EXPECT_EQ(projectDisplayName(song, c.path).toStdString(), c.shown) << c.title;
    }
}

TEST(DisplayNamesTest, TrackContentDescribesWhatTheTrackPlays)
{
    // Makes a shared AudioAsset that has only a name, for the sampler zones.
    auto asset = [](std::string name)
    {
        auto made = std::make_shared<AudioAsset>();
        made->name = std::move(name);
        return std::shared_ptr<const AudioAsset>(made);
    };
    // rack has type 1 and 16 pads and is described as a drum rack with its pad count. melodic is a
    // default SamplerState.
    SamplerState rack;
    rack.type = 1;
    rack.pads.resize(16);
    SamplerState melodic;
    SamplerState named = melodic;
    named.zone.source = asset("Deep 808");
    SamplerState unnamed = melodic;
    unnamed.zone.source = asset("");

    Song song;
    // Appends a track built by the callback, so the tracks keep the same order as the expected
    // list.
    auto add = [&](std::string id, auto configure)
    {
        Track track;
        track.id = std::move(id);
        configure(track);
        song.tracks.push_back(track);
    };
    add("audio", [](Track& t) { t.trackKind = 1; });
    add("kit",
        [&](Track& t)
        {
            t.sharedKit = true;
            t.sampler = rack;
        });
    // A part shows its owner's rack only when that owner is marked sharedKit. An owner id that is
    // missing, an audio track, an unmarked rack track or another part all give the missing-kit
    // text.
    add("part", [](Track& t) { t.sharedKitOwnerID = "kit"; });
    add("orphan", [](Track& t) { t.sharedKitOwnerID = "gone"; });
    add("unmarked-part", [](Track& t) { t.sharedKitOwnerID = "audio"; });
    add("plain-kit", [&](Track& t) { t.sampler = rack; });
    add("part-of-unmarked", [](Track& t) { t.sharedKitOwnerID = "plain-kit"; });
    add("part-of-part", [](Track& t) { t.sharedKitOwnerID = "part"; });
    add("synth", [](Track& t) { t.instrument = slot("Quillvane AI Synth"); });
    // A slot with an empty name gives the generic instrument label instead of an empty string.
    add("nameless", [](Track& t) { t.instrument = slot(""); });
    add("clips", [](Track&) {});
    // A default sampler reads as empty. With a source it shows the asset name, or a plain label
    // when the name is empty.
    add("empty", [&](Track& t) { t.sampler = melodic; });
    add("named", [&](Track& t) { t.sampler = named; });
    add("unnamed", [&](Track& t) { t.sampler = unnamed; });

    const std::vector<std::string> expected {
        "Audio clips",
        "Drum rack \xC2\xB7 16 pads",
        "Drum rack \xC2\xB7 16 pads",
        "MIDI \xC2\xB7 Missing kit",
        "MIDI \xC2\xB7 Missing kit",
        "Drum rack \xC2\xB7 16 pads",
        "MIDI \xC2\xB7 Missing kit",
        "MIDI \xC2\xB7 Missing kit",
        "Quillvane Vuzuz Odi",
        "MIDI instrument",
        "MIDI clips",
        "Empty sampler",
        "Deep 808",
        "Sampler",
    };
    ASSERT_EQ(song.tracks.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(describeTrackContent(song, song.tracks[i]), expected[i]) << song.tracks[i].id;
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane
