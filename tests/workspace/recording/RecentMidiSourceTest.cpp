// The recent-MIDI source on a headless Workspace whose live engine is attached to the loaded
// arrangement: the copy of the committed song that the live engine keeps as the context of what
// is played, handed over only for the open document, and a plug-in state saved from an editor
// window followed into that copy only when it matches.

#include "workspace/core/Workspace.h"

#include "workspace/support/WorkspaceTestSupport.h"

#include "document/model/Song.h"
#include "document/session/EditContext.h"
#include "engine/live/LiveMidiInputRoute.h"
#include "instruments/FactorySoundStates.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace quillvane::desktop
{
namespace QUILLVANE_FILE_LOCAL
{

using RecentMidiSourceTest = tests::WorkspaceTest;

// A stock effect in slot `slot`, its state data `data`.
PluginState effectNamed(const std::string& slot, const std::string& kind, const std::string& data)
{
    PluginState plugin = stockEffectPluginState(kind, {});
    plugin.id = slot;
    plugin.state = data;
    return plugin;
}

// The master and the first track each hold an effect in slot "fx", of different plug-ins.
struct SourceFixture
{
    SourceFixture()
    {
        // Synthetic MIDI first: the Workspace routes the selected track's live input as soon as
        // the engine hears the song, and a synthetic session starts only before any route.
        workspace.liveEngine.beginSyntheticSession();
        workspace.ensureAudioOutput();
        workspace.edit(
            [](Song& song)
            {
                song.masterEffects = { effectNamed("fx", "eq", "") };
                song.tracks[0].effects = { effectNamed("fx", "delay", "") };
            });
        keysId = workspace.documentSession.song().tracks[0].id;
        workspace.liveEngine.setMidiInputRoutes(workspace.engine, { { keysId, "", 0, true, true } });
    }

    // A committed edit the engine does not hear of, so the recent-MIDI copy keeps what it had.
    void commitQuietly(const std::function<void(Song&)>& change)
    {
        DocumentSession& session = workspace.documentSession;
        Song copy = session.song();
        change(copy);
        ASSERT_TRUE(session.commitEdit(std::move(copy), session.captureEditContext({}, false), {}));
    }

    const Song& song() const { return workspace.documentSession.song(); }

    Workspace workspace { true };
    std::string keysId;
};

TEST_F(RecentMidiSourceTest, OnlyTheOpenDocumentsCopyIsHandedToTheLiveEngine)
{
    SourceFixture f;
    ASSERT_NE(f.workspace.recentMidiSource, nullptr);
    EXPECT_EQ(*f.workspace.recentMidiSource, f.song());
    EXPECT_EQ(f.workspace.recentMidiSourceIdentity, f.workspace.documentSession.identity());

    f.workspace.recentMidiError = "an earlier refusal";
    f.workspace.publishRecentMidiSource();
    EXPECT_EQ(f.workspace.recentMidiError, "") << "the live engine took the copy";

    // Another project opened without an engine update: its old copy is never handed over.
    Song other = f.song();
    other.tracks[0].name = "Another project";
    f.workspace.documentSession.open(other, std::nullopt, false, nullptr, nullptr);
    f.workspace.recentMidiError = "untouched";
    f.workspace.publishRecentMidiSource();
    EXPECT_EQ(f.workspace.recentMidiError, "untouched");

    // Pattern playback keeps no copy at all.
    f.workspace.patternPlayback = true;
    f.workspace.captureRecentMidiSource(f.song());
    EXPECT_EQ(f.workspace.recentMidiSource, nullptr);
    f.workspace.patternPlayback = false;
    f.workspace.captureRecentMidiSource(f.song());
    ASSERT_NE(f.workspace.recentMidiSource, nullptr);
    f.workspace.publishRecentMidiSource();
    EXPECT_EQ(f.workspace.recentMidiError, "");

    // A refusal of the live engine detaches and is kept, never thrown.
    f.workspace.liveEngine.disable();
    f.workspace.captureRecentMidiSource(f.song());
    EXPECT_NO_THROW(f.workspace.publishRecentMidiSource());
}

TEST_F(RecentMidiSourceTest, AMasterEffectsSavedStateFollowsIntoTheCopyByTheMasterAlone)
{
    SourceFixture f;
    const std::shared_ptr<const Song> before = f.workspace.recentMidiSource;
    PluginState saved = f.song().masterEffects[0];
    saved.name = "Renamed";
    saved.bypassed = false;
    f.commitQuietly([&](Song& song) { song.masterEffects[0] = saved; });

    EXPECT_TRUE(f.workspace.updateRecentMidiSourcePlugin("", "fx", saved));
    EXPECT_EQ(f.workspace.recentMidiError, "");
    ASSERT_NE(f.workspace.recentMidiSource, before) << "replaced, not changed under the engine";
    EXPECT_NE(before->masterEffects[0].name, "Renamed");
    const Song& copy = *f.workspace.recentMidiSource;
    EXPECT_EQ(copy.masterEffects[0], saved);
    EXPECT_EQ(copy.tracks[0].effects[0], f.song().tracks[0].effects[0])
        << "the track's slot fx is not the master's";
    EXPECT_EQ(f.workspace.recentMidiSourceRevision, f.workspace.documentSession.revision());
}

TEST_F(RecentMidiSourceTest, AStateThatIsNotCommittedOrNoLongerMatchesTheCopyIsRefused)
{
    struct Case
    {
        const char* name;
        std::function<void(SourceFixture&, PluginState&)> arrange;
        const char* error;
    };
    const std::vector<Case> cases {
        { "the plug-in was removed by another edit",
          [](SourceFixture& f, PluginState&)
          { f.workspace.edit([](Song& song) { song.tracks[0].effects.clear(); }); },
          "The captured plug-in state was not committed to this project." },
        { "the saved state differs from the committed one",
          [](SourceFixture&, PluginState& saved) { saved.name = "Never committed"; },
          "The captured plug-in state was not committed to this project." },
        { "the copy's slot holds another plug-in",
          [](SourceFixture& f, PluginState& saved)
          {
              saved = effectNamed("fx", "reverb", "");
              f.commitQuietly([&](Song& song) { song.tracks[0].effects[0] = saved; });
          },
          "The captured plug-in no longer matches the prepared recent MIDI source." },
    };
    for (const Case& c : cases)
    {
        SourceFixture f;
        PluginState saved = f.song().tracks[0].effects[0];
        c.arrange(f, saved);
        EXPECT_FALSE(f.workspace.updateRecentMidiSourcePlugin(f.keysId, "fx", saved)) << c.name;
        EXPECT_EQ(f.workspace.recentMidiError, c.error) << c.name;
        EXPECT_EQ(f.workspace.recentMidiSource, nullptr) << c.name;
    }

    // Without a copy for this document there is nothing to update, and no error either.
    SourceFixture f;
    f.workspace.recentMidiSource.reset();
    EXPECT_FALSE(f.workspace.updateRecentMidiSourcePlugin(f.keysId, "fx", f.song().tracks[0].effects[0]));
    EXPECT_EQ(f.workspace.recentMidiError, "");
}

} // namespace QUILLVANE_FILE_LOCAL
} // namespace quillvane::desktop
