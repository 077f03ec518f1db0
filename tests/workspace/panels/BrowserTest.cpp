// The Browser in a headless Workspace: its favourites file, search over the three collections,
// pattern and file rows, the sound rows' bands and menu, adding instrument tracks and the
// audition request, and where its controls sit.

#include "workspace/panels/browser/Browser.h"
#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"
#include "workspace/panels/browser/BrowserActions.h"
#include "workspace/panels/browser/PresetRowTexts.h"
#include "workspace/steps/ChannelRack.h"
#include "workspace/support/MenuEntries.h"
#include "workspace/support/OneNoteSong.h"
#include "workspace/support/WorkspaceTestSupport.h"

#include "support/Eventually.h"
#include "support/TemporaryDirectory.h"
#include "support/TestFiles.h"

#include "document/edits/ClipEdits.h"
#include "document/model/Song.h"
#include "document/patterns/PatternEdits.h"
#include "instruments/FactorySoundStates.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

// A plain left click as the list delivers it.
juce::MouseEvent listClick(juce::Component& list, int clicks)
{
    // One timestamp serves as both the event time and the mouse-down time. Positions stay at their
    // defaults, since the list handlers here take the row index separately.
    const juce::Time now = juce::Time::getCurrentTime();
    // The list is both the event component and its originator, and the click count is passed
    // straight through.
    return { juce::Desktop::getInstance().getMainMouseSource(),
             {},
             {},
             juce::MouseInputSource::defaultPressure,
             juce::MouseInputSource::defaultOrientation,
             juce::MouseInputSource::defaultRotation,
             juce::MouseInputSource::defaultTiltX,
             juce::MouseInputSource::defaultTiltY,
             &list,
             &list,
             now,
             {},
             now,
             clicks,
             false };
}

// Each test gets its own Workspace, reached through browser() and song() so that reopening a
// document is seen at once.
class BrowserTest : public tests::WorkspaceTest
{
protected:
    Workspace::Browser& browser() { return *workspace->browser; }
    const Song& song() const { return workspace->documentSession.song(); }

    // Typing delivers its change message later; the Browser then rebuilds as here.
    void search(const juce::String& text)
    {
        // setText without notification sends no change message, so the list must be rebuilt here
        // explicitly.
        browser().searchBox.setText(text, false);
        browser().rebuildList();
    }

    // The row component the list would show for a sound row.
    std::unique_ptr<Workspace::Browser::PresetRow> soundRow(int row)
    {
        // Passing nullptr asks for a new component, which the unique_ptr then owns. The cast
        // yields null for a row that is not a sound row.
        return std::unique_ptr<Workspace::Browser::PresetRow>(dynamic_cast<Workspace::Browser::PresetRow*>(
            browser().refreshComponentForRow(row, false, nullptr)));
    }

    int trackIndex(const std::string& name) const
    {
        // Returns the first track with that exact name, or -1 when none matches.
        for (std::size_t i = 0; i < song().tracks.size(); ++i)
            if (song().tracks[i].name == name)
                return static_cast<int>(i);
        return -1;
    }

    // Shows Files for `folder` and waits for its listing.
    void showFolder(const std::filesystem::path& folder)
    {
        browser().folder = juce::File(folder.string());
        browser().showCollection(Workspace::Browser::filesCollection);
        // An ASSERT inside a void helper only returns from the helper, so the calling test carries
        // on after a timeout.
        ASSERT_TRUE(tests::eventually([&] { return browser().pollFolderListing(); }));
    }

    std::unique_ptr<Workspace> workspace = std::make_unique<Workspace>(true);
};

TEST_F(BrowserTest, AHeadlessWorkspaceTouchesNoFavouritesFileUntilATestGivesOne)
{
    // A default File names no path, so nothing has been read from or written to disk.
    EXPECT_EQ(browser().favouritesFile, juce::File());
    // The toggle still changes the set in memory, and configEntries stays empty because nothing
    // was written.
    browser().toggleFavorite("delay-2");
    EXPECT_EQ(browser().favoriteIds(), std::set<std::string>({ "delay-2" }));
    EXPECT_TRUE(configEntries().empty());
}

TEST_F(BrowserTest, FavouritesLoadOrLeaveTheReasonInTheTooltip)
{
    const auto folder = configFolder() / "Quillvane";
    std::filesystem::create_directories(folder);
    const auto path = folder / "BrowserFavorites.json";
    // 65,537 spaces is one byte past the 65,536 limit, so the size message wins before any parse.
    // A load with an unknown id keeps the one known id and clears the tooltip.
    const struct
    {
        std::string text;
        std::size_t loaded;
        juce::String tooltip;
    } cases[] = {
        { std::string(65'537, ' '), 0,
          "Favorites could not be loaded: Browser favorites file is too large." },
        { "[\"drumsynth-1\", 3]", 0, "Favorites could not be loaded: Browser favorite IDs must be text." },
        { "{}", 0, "Favorites could not be loaded: Browser favorites file is invalid." },
        { "[\"drumsynth-1\", \"unknown-9\"]", 1, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.tooltip);
        tests::writeTestFile(path, c.text);
        // Each load replaces the whole set. A refusal leaves no ids and puts the reader's message
        // in the Favorites-only tooltip after a fixed prefix.
        browser().useFavoritesFile(juce::File(path.string()));
        EXPECT_EQ(browser().favoriteIds().size(), c.loaded);
        EXPECT_EQ(browser().favoritesOnly.getTooltip(), c.tooltip);
    }
}

TEST_F(BrowserTest, ToggleWritesTheFileFirstAndAFailedWriteChangesNothing)
{
    const auto folder = configFolder() / "Quillvane";
    const auto path = folder / "BrowserFavorites.json";
    // The file and its folder do not exist yet; a missing file loads as an empty set.
    browser().useFavoritesFile(juce::File(path.string()));
    search("Slap");
    ASSERT_EQ(browser().getNumRows(), 1);

    // The toggle writes the file first, creating the missing folder, and only then changes the set
    // and the row.
    browser().toggleFavorite("delay-2");
    ASSERT_TRUE(std::filesystem::exists(path)) << "the missing folder is created";
    const std::string once = tests::readTestFile(path);
    auto row = soundRow(0);
    ASSERT_NE(row, nullptr);
    // The rebuilt row shows the favourite state in its button text, tooltip and toggle.
    EXPECT_EQ(row->favoriteButton.getButtonText(), juce::String::fromUTF8("\xe2\x98\x85"));
    EXPECT_EQ(row->favoriteButton.getTooltip(), "Remove Slap Texture from favorites");
    EXPECT_TRUE(row->favoriteButton.getToggleState());

    // Adding and removing another id gives byte-identical output, so the writer's text depends
    // only on the set.
    browser().toggleFavorite("polysynth-1");
    browser().toggleFavorite("polysynth-1");
    EXPECT_EQ(tests::readTestFile(path), once) << "two toggles restore the bytes";

    // The target replaced by a folder: the write fails and neither the set nor the star changes.
    std::filesystem::remove(path);
    // A directory at the target path makes the next write fail.
    std::filesystem::create_directories(path / "inside");
    browser().toggleFavorite("delay-2");
    EXPECT_EQ(workspace->statusLine.getText(),
              "Cannot replace browser favorites. The previous preferences were preserved.");
    // Toggling delay-2 would have removed it, but the write failed first, so it stays in the set.
    EXPECT_EQ(browser().favoriteIds(), std::set<std::string>({ "delay-2" }));
    row = soundRow(0);
    EXPECT_TRUE(row->favoriteButton.getToggleState());
    // Only the directory standing at the favourites path remains in the folder.
    EXPECT_EQ(
        std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1)
        << "no temporary file is left";
}

TEST_F(BrowserTest, SearchCategoryAndFavouritesNarrowTheFactorySounds)
{
    // 74 factory sounds with no filters, and 9 chooser items.
    EXPECT_EQ(browser().getNumRows(), 74);
    EXPECT_EQ(browser().categoryChooser.getNumItems(), 9);
    // The search ignores case, and it matches more than the category name: 2 of the 10 rows found
    // for "DRUMS" are in other categories.
    search("DRUMS");
    EXPECT_EQ(browser().getNumRows(), 10);
    EXPECT_EQ(browser().header.getText(), "FACTORY SOUNDS | 10 PRESETS");
    int vuzuz = 0;
    for (const FactoryPreset& preset : browser().soundRows)
        vuzuz += preset.category != "Drums" ? 1 : 0;
    EXPECT_EQ(vuzuz, 2);

    search("no such sound");
    EXPECT_EQ(browser().getNumRows(), 0);
    EXPECT_TRUE(browser().emptyMessage.isVisible());
    EXPECT_EQ(browser().emptyMessage.getText(), "No matching results. Clear search to see this collection.");
    EXPECT_TRUE(browser().clearSearchButton.isVisible());
    // The handler is called directly, as a click would call it.
    browser().clearSearchButton.onClick();
    EXPECT_EQ(browser().getNumRows(), 74);
    EXPECT_FALSE(browser().clearSearchButton.isVisible());
    EXPECT_FALSE(browser().emptyMessage.isVisible());

    // Item ids here run one above their index. The loop skips index 0 and selects the item whose
    // text is "Effects".
    for (int id = 2; id <= browser().categoryChooser.getNumItems() + 1; ++id)
        if (browser().categoryChooser.getItemText(id - 1) == "Effects")
            browser().categoryChooser.setSelectedId(id, juce::sendNotificationSync);
    // 30 sounds are effects.
    EXPECT_EQ(browser().getNumRows(), 30);
    // With no favourites, Favorites-only empties the list and the message names the category
    // filter. The search text below then takes priority in the message.
    browser().favoritesOnly.setToggleState(true, juce::sendNotificationSync);
    EXPECT_EQ(browser().getNumRows(), 0);
    EXPECT_EQ(browser().emptyMessage.getText(),
              "No favorites in this category. Turn off Favorites only or choose another category.");
    search("x");
    EXPECT_EQ(browser().emptyMessage.getText(), "No matching results. Clear search to see this collection.");
}

TEST_F(BrowserTest, PatternRowsCountTheirUsesAndADoubleClickPlacesOneAtThePlayhead)
{
    Song opened = tests::oneNoteSong(16, { { "keys", "Keys" } });
    // Each pattern is 15,360 ticks long, with one note of 240 ticks every 960 ticks at pitch 36.
    const auto pattern = [&opened](const std::string& id, const std::string& name, int notes)
    {
        MidiPattern p;
        p.id = id;
        p.name = name;
        p.length = 15'360;
        for (int i = 0; i < notes; ++i)
        {
            Note note;
            note.id = id + "-n" + std::to_string(i);
            note.start = i * 960;
            note.length = 240;
            note.pitch = 36;
            p.notes.push_back(note);
        }
        opened.patterns.push_back(p);
    };
    // Clips go on track 0 and run 15,360 ticks, the length of a pattern.
    const auto place = [&opened](const std::string& clipId, const std::string& patternId, std::int64_t start)
    {
        MidiClip clip;
        clip.id = clipId;
        clip.patternId = patternId;
        clip.start = start;
        clip.length = 15'360;
        opened.tracks[0].midiClips.push_back(clip);
    };
    pattern("drums", "Drums 1", 4);
    pattern("once", "Once", 1);
    pattern("cafe", "Caf\xc3\xa9", 0);
    // "drums" is placed twice and "once" once, while "cafe" stays unplaced, which gives the 2, 1
    // and 0 use counts below.
    place("d1", "drums", 15'360);
    place("d2", "drums", 30'720);
    place("o1", "once", 46'080);
    expandPatternPlacements(opened);
    workspace->documentSession.open(std::move(opened), std::nullopt, false, nullptr, nullptr);
    // Track 0, the only track given to oneNoteSong, is the Keys track that the clips went onto.
    const int keys = 0;

    browser().showCollection(Workspace::Browser::patternsCollection);
    search("Drums 1");
    ASSERT_EQ(browser().getNumRows(), 1);
    // The row name appends the use count: "use" for 1, "uses" for 0 and 2.
    EXPECT_EQ(browser().getNameForRow(0), "Drums 1 | 2 uses");
    EXPECT_EQ(browser().getTooltipForRow(0),
              "Drums 1 | 2 uses | 15360 ticks | 4 notes. Load places a linked copy "
              "on the selected MIDI track.");
    search("Once");
    EXPECT_EQ(browser().getNameForRow(0), "Once | 1 use");
    // The search string's bytes differ from the pattern's name, yet the search finds exactly that
    // one row.
    search(juce::String::fromUTF8("Cafe\xcc\x81"));
    ASSERT_EQ(browser().getNumRows(), 1);
    EXPECT_EQ(browser().getNameForRow(0), juce::String::fromUTF8("Caf\xc3\xa9 | 0 uses"));
    // A row past the end gives an empty name rather than a failure.
    EXPECT_EQ(browser().getNameForRow(1), "");

    search("Drums 1");
    workspace->selectTrack(keys);
    const std::size_t steps = workspace->documentSession.undoStepCount();
    const std::size_t clips = song().tracks[static_cast<std::size_t>(keys)].midiClips.size();
    // A double click on a pattern row adds a linked clip on the selected track as a single undo
    // step.
    browser().listBoxItemDoubleClicked(0, listClick(browser().list, 2));
    EXPECT_EQ(workspace->documentSession.undoStepCount(), steps + 1);
    const auto& placed = song().tracks[static_cast<std::size_t>(keys)].midiClips;
    ASSERT_EQ(placed.size(), clips + 1);
    // The clip starts at the playhead converted to ticks, is as long as the pattern, and becomes
    // the selected clip.
    EXPECT_EQ(placed.back().start, song().tickAtSeconds(workspace->engine.positionSeconds()));
    EXPECT_EQ(placed.back().length, 15'360);
    EXPECT_EQ(workspace->selectedClipId, placed.back().id);
    // The new clip raises the row's count from 2 uses to 3.
    EXPECT_EQ(browser().getNameForRow(0), "Drums 1 | 3 uses");
}

TEST_F(BrowserTest, FilesAreListedOffTheMessageThreadAndOpenByKind)
{
    tests::TemporaryDirectory scratch;
    const auto dir = scratch.path() / "Samples";
    // x.plvp is a directory named like a project package.
    std::filesystem::create_directories(dir / "x.plvp");
    for (const char* name : { "A.WAV", ".hidden.wav", "song.mid", "notes.txt" })
        tests::writeTestFile(dir / name, "x");

    browser().folder = juce::File(dir.string());
    browser().showCollection(Workspace::Browser::filesCollection);
    // The listing runs on a worker, so right after switching the list is empty and the empty
    // message stays hidden while it is pending.
    EXPECT_EQ(browser().getNumRows(), 0) << "nothing is listed on the message thread";
    EXPECT_FALSE(browser().emptyMessage.isVisible());
    ASSERT_TRUE(tests::eventually([&] { return browser().pollFolderListing(); }));
    // Of the five entries written, four are listed, and one of them is a folder.
    ASSERT_EQ(browser().getNumRows(), 4);
    EXPECT_EQ(browser().header.getText(), "FILES | 4 | Samples");
    EXPECT_EQ(browser().header.getTooltip(), juce::String(dir.string()));
    EXPECT_EQ(browser().list.getName(), "Local files");
    int folders = 0;
    for (const FolderEntry& entry : browser().localFiles)
        folders += entry.folder ? 1 : 0;
    EXPECT_EQ(folders, 1);

    // A keystroke filters what was listed, without listing again.
    const auto visit = browser().listing.visit();
    search(".WAV");
    EXPECT_EQ(browser().getNumRows(), 2);
    EXPECT_EQ(browser().listing.visit(), visit);
    search({});

    // A package folder opens as a project, not as a folder.
    int package = -1;
    for (std::size_t i = 0; i < browser().localFiles.size(); ++i)
        if (browser().localFiles[i].name == "x.plvp")
            package = static_cast<int>(i);
    ASSERT_GE(package, 0);
    // Opening the package runs a workspace job that reads it as a project. The folder does not
    // change, and the status reports the missing manifest.
    browser().listBoxItemDoubleClicked(package, listClick(browser().list, 2));
    waitForWorkspaceJob(*workspace);
    EXPECT_EQ(browser().folder, juce::File(dir.string()));
    EXPECT_EQ(workspace->statusLine.getText(), "The project manifest is missing.") << "read as a project";

    // An empty folder, reached by opening it.
    std::filesystem::create_directories(dir / "empty");
    // openFolder starts a new listing, which has to be polled in like the first one.
    browser().openFolder(juce::File((dir / "empty").string()));
    ASSERT_TRUE(tests::eventually([&] { return browser().pollFolderListing(); }));
    EXPECT_EQ(browser().header.getText(), "FILES | 0 | empty");
    EXPECT_TRUE(browser().emptyMessage.isVisible());
    EXPECT_EQ(
        browser().emptyMessage.getText(),
        "No supported audio, MIDI or project files in this folder. Choose Parent folder or import a file.");
    // Parent folder goes back to Samples and starts another listing, which is still pending below.
    browser().parentFolderButton.onClick();
    EXPECT_EQ(browser().folder, juce::File(dir.string()));

    // Leaving Files before the listing arrives drops it.
    browser().showCollection(Workspace::Browser::soundsCollection);
    // Showing Sounds dropped the pending listing, so a poll delivers nothing and the 74 sound rows
    // show.
    EXPECT_FALSE(browser().listing.isPending());
    EXPECT_FALSE(browser().pollFolderListing());
    EXPECT_EQ(browser().getNumRows(), 74);
}

// Files previews last only while Files shows: hiding the docked Browser ends one (and with it an
// open timing review) at the next tick; showing it again lets the next one run.
TEST_F(BrowserTest, HidingTheBrowserEndsAFilesPreviewAtTheNextTick)
{
    BrowserPreviews& previews = browser().previews;
    browser().showCollection(Workspace::Browser::filesCollection);
    EXPECT_TRUE(previews.showsFiles());
    // The key is set directly to stand in for a running file preview, with no file behind it.
    previews.previewKey = "file:/somewhere/loop.wav";
    previews.poll();
    EXPECT_EQ(previews.previewKey, "file:/somewhere/loop.wav") << "shown: nothing ends";

    // Hiding the Browser makes showsFiles false, and the next poll clears the key.
    workspace->showPanel(0, false);
    EXPECT_FALSE(previews.showsFiles());
    previews.poll();
    EXPECT_TRUE(previews.previewKey.empty());

    workspace->showPanel(0, true);
    EXPECT_TRUE(previews.showsFiles());
    // Switching to another collection also makes showsFiles false.
    browser().showCollection(Workspace::Browser::soundsCollection);
    EXPECT_FALSE(previews.showsFiles());
}

TEST_F(BrowserTest, SoundRowClicksFallIntoTheBandsTheRowLayoutShows)
{
    auto row = soundRow(0);
    ASSERT_NE(row, nullptr);
    // In a 300 by 31 row, the favourite button is 26 wide with a 2-pixel right margin (272 + 26 =
    // 298). The load button is 41 wide, 3 pixels to its left, and preview fills from x 2 to 225.
    // All are 25 high at y 3.
    row->setBounds(0, 0, 300, 31);
    EXPECT_EQ(row->favoriteButton.getBounds(), juce::Rectangle<int>(272, 3, 26, 25));
    EXPECT_EQ(row->loadButton.getBounds(), juce::Rectangle<int>(228, 3, 41, 25));
    EXPECT_EQ(row->previewButton->getBounds(), juce::Rectangle<int>(2, 3, 223, 25));
    // In a 40-pixel row the widths are kept from going negative.
    row->setBounds(0, 0, 40, 31);
    EXPECT_GE(row->previewButton->getWidth(), 0);
    EXPECT_GE(row->loadButton.getWidth(), 0);

    // The bands do not follow the button edges: at width 300, x 270 and above is favourite, 224 to
    // 269 is load, and 223 and below is audition. Clicks in the gaps at 224 to 227 and 270 to 271
    // therefore go to the band on their right.
    const struct
    {
        int x;
        SoundRowBand band;
    } cases[] = { { 280, SoundRowBand::favourite }, { 270, SoundRowBand::favourite },
                  { 269, SoundRowBand::load },      { 250, SoundRowBand::load },
                  { 224, SoundRowBand::load },      { 223, SoundRowBand::audition },
                  { 10, SoundRowBand::audition } };
    // The x is streamed so a failing case shows which column it was.
    for (const auto& c : cases)
        EXPECT_EQ(soundRowBand(c.x, 300), c.band) << c.x;
}

TEST_F(BrowserTest, TheSoundMenuOffersWhatTheSelectionAllowsAndAStalePickDoesNothing)
{
    const int keys = trackIndex("Keys");
    ASSERT_GE(keys, 0);
    workspace->selectTrack(keys);
    // prepareSoundMenu returns both the menu and an answer callback that acts on a picked item id.
    auto prepared = browser().prepareSoundMenu("polysynth-1");
    auto entries = tests::menuEntries(prepared.menu);
    std::vector<std::string> texts;
    // Entries with id 0 are skipped, so only selectable items are compared.
    for (const auto& entry : entries)
        if (entry.id != 0)
            texts.push_back(entry.text);
    EXPECT_EQ(texts, (std::vector<std::string> { "Preview sound", "Load into Keys", "Add on a new MIDI track",
                                                 "Add to favorites" }));

    // With no track selected, the effect item 2 keeps an empty track name and is disabled, and
    // there is no item 3.
    workspace->selectedTrackIndex = -1;
    entries = tests::menuEntries(browser().prepareSoundMenu("delay-2").menu);
    ASSERT_NE(tests::menuItem(entries, 2), nullptr);
    // The text is checked with its trailing space, since no track name follows.
    EXPECT_EQ(tests::menuItem(entries, 2)->text, "Add effect to ");
    EXPECT_FALSE(tests::menuItem(entries, 2)->enabled);
    EXPECT_EQ(tests::menuItem(entries, 3), nullptr);

    // Built, then the song changed: "Add on a new MIDI track" adds nothing.
    workspace->selectTrack(keys);
    prepared = browser().prepareSoundMenu("polysynth-1");
    // The edit changes the song after the menu was built, so that menu is stale.
    workspace->edit([](Song& s) { s.tracks[0].gain = 0.5f; });
    const std::size_t tracks = song().tracks.size();
    // The stale pick for "Add on a new MIDI track" adds no track.
    prepared.answer(3);
    EXPECT_EQ(song().tracks.size(), tracks);
    // The favourite item acts whatever changed.
    prepared.answer(4);
    EXPECT_EQ(browser().favoriteIds().count("polysynth-1"), 1u);
}

TEST_F(BrowserTest, AddDrumsBuildsAFourBarDrumTrackInOneUndoStep)
{
    const std::size_t steps = workspace->documentSession.undoStepCount();
    // One click adds the whole track, its pattern and its clip as a single undo step.
    browser().addDrumsButton.onClick();
    EXPECT_EQ(workspace->documentSession.undoStepCount(), steps + 1);
    const Track& drums = song().tracks.back();
    EXPECT_EQ(drums.name, "Drums");
    // Channel 9 and role 0, the same values a drumsynth preset track gets below.
    EXPECT_EQ(drums.midiChannel, 9);
    EXPECT_EQ(drums.role, 0);
    ASSERT_TRUE(drums.instrument.has_value());
    EXPECT_FALSE(drums.sampler.has_value());
    EXPECT_NE(drums.instrument->description.find("instrument=\"drumsynth\" preset=\"\""), std::string::npos)
        << drums.instrument->description;
    ASSERT_EQ(drums.midiClips.size(), 1u);
    EXPECT_EQ(drums.midiClips[0].start, 0);
    EXPECT_EQ(drums.midiClips[0].length, 15'360);
    // Clip and pattern are both 15,360 ticks long, starting at tick 0.
    EXPECT_EQ(song().findPattern(drums.midiClips[0].patternId)->length, 15'360);
    // The new track and its clip become the selection.
    EXPECT_EQ(workspace->selectedTrackIndex, static_cast<int>(song().tracks.size()) - 1);
    EXPECT_EQ(workspace->selectedClipId, drums.midiClips[0].id);
}

TEST_F(BrowserTest, InAShortSongTheStarterPatternKeepsFourBarsAndItsClipEndsWithTheSong)
{
    // A two-bar song ends at 7,680 ticks.
    workspace->documentSession.open(tests::oneNoteSong(2, { { "keys", "Keys" } }), std::nullopt, false,
                                    nullptr, nullptr);
    // 7,680 is half of the 15,360-tick, four-bar starter pattern.
    ASSERT_EQ(arrangementEndTick(song()), 7'680);
    browser().add("fmkeys", "Keys");
    const Track& added = song().tracks.back();
    EXPECT_EQ(added.role, 4);
    ASSERT_EQ(added.midiClips.size(), 1u);
    EXPECT_EQ(added.midiClips[0].start, 0);
    // The clip is cut at the song's end, at 7,680, while its pattern below keeps all 15,360 ticks.
    EXPECT_EQ(added.midiClips[0].length, 7'680);
    EXPECT_EQ(song().findPattern(added.midiClips[0].patternId)->length, 15'360);
}

TEST_F(BrowserTest, PresetTracksTakeTheirRoleAndSoundAndEffectsAreRefused)
{
    const std::size_t tracks = song().tracks.size();
    // An effect preset is refused with a status message and adds no track.
    browser().addPresetTrack("chorus-1");
    EXPECT_EQ(workspace->statusLine.getText(), "Choose an instrument preset for a new MIDI track.");
    EXPECT_EQ(song().tracks.size(), tracks);

    // An instrument preset names the track after the preset and sets its role and sampler values,
    // then selects the new clip.
    browser().addPresetTrack("808-3");
    ASSERT_EQ(song().tracks.size(), tracks + 1);
    const Track& bass = song().tracks.back();
    EXPECT_EQ(bass.name, "Long Glide 808");
    EXPECT_EQ(bass.role, 3);
    ASSERT_TRUE(bass.sampler.has_value());
    EXPECT_FLOAT_EQ(bass.sampler->zone.release, 0.42f);
    EXPECT_FLOAT_EQ(bass.sampler->glide, 0.22f);
    EXPECT_EQ(workspace->selectedClipId, bass.midiClips.at(0).id);

    // A drumsynth preset gets MIDI channel 9 and role 0, like Add drums.
    browser().addPresetTrack("drumsynth-1");
    EXPECT_EQ(song().tracks.back().midiChannel, 9);
    EXPECT_EQ(song().tracks.back().role, 0);
}

TEST_F(BrowserTest, AddsWaitForDraftsStepsGesturesAndJobs)
{
    juce::Label status;
    // The first flag is checked before the second, so with both set the sampler message wins. Only
    // with both false is the add allowed.
    EXPECT_FALSE(instrumentAddAllowed(true, true, status));
    EXPECT_EQ(status.getText(), "Apply or revert the sampler settings before adding an instrument.");
    EXPECT_FALSE(instrumentAddAllowed(false, true, status));
    EXPECT_EQ(status.getText(), "Finish the current Steps edit before adding an instrument.");
    EXPECT_TRUE(instrumentAddAllowed(false, false, status));

    const std::size_t tracks = song().tracks.size();
    // A pending velocity edit in the channel rack counts as an unfinished Steps edit, so the add
    // is refused with that message.
    workspace->channelRack->velocityEdited = true;
    browser().add("drumsynth", "Drums");
    workspace->channelRack->velocityEdited = false;
    EXPECT_EQ(workspace->statusLine.getText(), "Finish the current Steps edit before adding an instrument.");
    EXPECT_EQ(song().tracks.size(), tracks);

    // While a job runs, neither the sample-kit button nor a preset add creates a track.
    workspace->jobRunning.store(true);
    browser().addSampleKitButton.onClick();
    browser().addPresetTrack("polysynth-1");
    workspace->jobRunning.store(false);
    EXPECT_EQ(song().tracks.size(), tracks);

    // Once the job flag clears, the kit is added, the editor mode becomes 5, and the status
    // explains pad replacement.
    browser().addSampleDrumKit();
    ASSERT_EQ(song().tracks.size(), tracks + 1);
    EXPECT_EQ(workspace->editorMode, 5);
    EXPECT_EQ(
        workspace->statusLine.getText(),
        "Sample drum kit added. Drop one audio file onto a Steps row to replace that pad at its original "
        "pitch and speed. Undo restores the previous sound.");
}

TEST_F(BrowserTest, APresetAuditionIsRequestedWithItsDeadline)
{
    // With the clock fixed at 1,000 ms, the pending preview's deadline comes out as 6,000.
    workspace->millisecondClock = [] { return 1'000.0; };
    browser().previewPreset("delay-2", true);
    EXPECT_EQ(workspace->statusLine.getText(), "Preparing preview: Slap Texture. Stop cancels.");
    EXPECT_TRUE(browser().stopButton.isEnabled());
    ASSERT_TRUE(browser().previews.pendingPreview.has_value());
    // 6,000 is 1,000 plus a 5,000 ms allowance.
    EXPECT_EQ(browser().previews.pendingPreview->deadline, 6'000.0);
    EXPECT_EQ(browser().previewTarget(), "delay-2");
    // Stop clears the pending preview, disables itself and reports the stop.
    browser().stopButton.onClick();
    EXPECT_FALSE(browser().stopButton.isEnabled());
    EXPECT_EQ(workspace->statusLine.getText(), "Sound preview stopped.");

    // The description is built from the effect kind and the preset id.
    const PluginState delay = builtinPresetPluginState("delay-2");
    EXPECT_EQ(delay.description, "<QUILLVANE soundVersion=\"2\" effect=\"delay\" preset=\"delay-2\"/>");
    // The name ends with the preset's display name after a separator.
    EXPECT_TRUE(juce::String::fromUTF8(delay.name.c_str())
                    .endsWith(juce::String::fromUTF8(" \xe2\x80\x94 Slap Texture")));
}

TEST_F(BrowserTest, TheControlsSitWhereTheLayoutPutsThem)
{
    Workspace::Browser& b = browser();
    // Adding the scrollbar's thickness leaves the content exactly 292 wide, which every bound
    // below assumes.
    b.setSize(292 + b.scroller.getScrollBarThickness(), 700);
    EXPECT_EQ(b.content.getWidth(), 292);
    EXPECT_EQ(b.soundButton.getBounds(), juce::Rectangle<int>(149, 8, 133, 25));
    EXPECT_EQ(b.filesTab.getBounds(), juce::Rectangle<int>(191, 40, 92, 25));
    EXPECT_EQ(b.scanButton.getBounds(), juce::Rectangle<int>(202, 225, 80, 26));
    EXPECT_EQ(b.list.getBounds(), juce::Rectangle<int>(10, 342, 272, 270));
    EXPECT_EQ(b.importButton.getBounds(), juce::Rectangle<int>(10, 670, 272, 26));
    // In Files the list starts lower, at 412, and is 200 tall, so it still ends at 612. The
    // parent-folder and timing-unit controls show and the category chooser hides.
    b.showCollection(Workspace::Browser::filesCollection);
    EXPECT_EQ(b.list.getBounds(), juce::Rectangle<int>(10, 412, 272, 200));
    EXPECT_TRUE(b.parentFolderButton.isVisible());
    EXPECT_FALSE(b.categoryChooser.isVisible());
    EXPECT_TRUE(b.timingUnitChooser.isVisible());
}

TEST_F(BrowserTest, ScanWithoutTheScannerSaysSo)
{
    // The status reports the missing scanner instead of starting a scan.
    browser().scanButton.onClick();
    EXPECT_EQ(workspace->statusLine.getText(),
              "The isolated audio plug-in scanner is missing. Reinstall this Quillvane build.");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
