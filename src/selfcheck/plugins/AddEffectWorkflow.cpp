// The Add effect check: effects go in through the Piano panel's Add effect button and the
// Mixer strips' "+ Effect" buttons and the real effect picker, on every kind of channel. An
// insert lands on the channel the picker was opened for, captures other live editors first,
// survives Save As and reopen, and is refused, with a reason a musician can read, where the
// channel is full, locked or frozen, or where the picker went stale while it was open.

#include "selfcheck/plugins/PluginCheckFixture.h"
#include "selfcheck/plugins/PluginWorkflowChecks.h"

#include "audio/clips/AudioAssetMakers.h"
#include "document/edits/PartEdits.h"
#include "document/mixer/RoutingEdits.h"
#include "document/mixer/TrackFreeze.h"
#include "document/model/Song.h"
#include "document/session/DocumentSession.h"
#include "engine/ArrangementEngine.h"
#include "engine/editors/LivePluginEditorWindow.h"
#include "plugins/PluginCatalogEntry.h"
#include "selfcheck/harness/RunFolder.h"
#include "selfcheck/harness/SelfCheckMode.h"
#include "selfcheck/support/Expect.h"
#include "selfcheck/support/ScopedDirectory.h"
#include "workspace/commands/PluginChoosers.h"
#include "workspace/core/Workspace.h"
#include "workspace/panels/mixer/MixerRules.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace quillvane::desktop
{
namespace
{

using arrangement_detail::LivePluginEditorWindow;
using quillvane_test::expect;

constexpr int addEffectPianoPanel = 1;
constexpr int mixerPanel = 3;
// Channels fill to this count; refuseNinthEffect pads chains up to it and then expects the
// disabled button's tooltip to mention "eight".
constexpr std::size_t fullChain = 8;

// One insert target. An empty channelId means the Master chain, as appendEffectToChannel treats
// it. `piano` chooses whether pressAddEffect goes through the Piano panel's button, which needs a
// track id, or through that channel's Mixer strip.
struct AddEffectTarget
{
    std::string channelId;
    bool piano = false;
};

// The folder gets a fresh Uuid name under temporaryFolderBase. create_directory returns false for
// a folder that already exists, so a name collision throws instead of silently reusing old
// contents.
std::filesystem::path makeAddEffectFolder()
{
    const auto folder =
        temporaryFolderBase() / ("quillvane-add-effect-" + juce::Uuid().toString().toStdString());
    std::error_code error;
    if (!std::filesystem::create_directory(folder, error) || error)
        throw std::runtime_error("Cannot create Add effect test directory.");
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all, error);
    return folder;
}

// Reads the whole file as raw bytes. A missing file gives an empty string, so the header check in
// saveAndReopen fails through expect rather than throwing.
std::string readText(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return { std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>() };
}

// Builds the expected song by hand, applying the insert the way the buttons should. An empty id
// appends to masterEffects. Otherwise every track and routing node whose id matches gets a copy,
// and an unknown id changes nothing.
void appendEffectToChannel(Song& song, const std::string& channelId, const PluginState& state)
{
    if (channelId.empty())
    {
        song.masterEffects.push_back(state);
        return;
    }
    for (Track& track : song.tracks)
        if (track.id == channelId)
            track.effects.push_back(state);
    for (RoutingNode& node : song.routingNodes)
        if (node.id == channelId)
            node.effects.push_back(state);
}

// A channel that channelEffects cannot find counts as zero effects, so a vanished owner reads as
// an empty chain instead of crashing the comparison.
std::size_t effectCount(const Song& song, const std::string& channelId)
{
    const std::vector<PluginState>* effects = channelEffects(song, channelId);
    return effects != nullptr ? effects->size() : 0;
}

// Depth-first search that checks the root before its children and returns the first match in child
// order. It returns nullptr when no component carries the id.
juce::Component* findMixerAddEffectButton(juce::Component& root, const juce::String& componentId)
{
    if (root.getComponentID() == componentId)
        return &root;
    for (juce::Component* child : root.getChildren())
        if (juce::Component* found = findMixerAddEffectButton(*child, componentId))
            return found;
    return nullptr;
}

// Returns the enabled stock EQ entry's item id, the value a synthetic hook hands back as though
// the musician had chosen it. A missing or disabled entry throws, which fails the whole check.
int pickStockEq(const juce::PopupMenu& menu)
{
    for (juce::PopupMenu::MenuItemIterator items(menu); items.next();)
    {
        const juce::PopupMenu::Item& item = items.getItem();
        if (item.text == "Quillvane EQ" && item.isEnabled)
            return item.itemID;
    }
    throw std::runtime_error("The actual Add effect picker omitted the available stock EQ.");
}

// Scans every top-level desktop component and keeps the last visible editor for the slot, so where
// several exist the latest in desktop order wins. It returns nullptr when none is showing.
LivePluginEditorWindow* lastVisibleEditor(const std::string& slotId)
{
    LivePluginEditorWindow* window = nullptr;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* each = dynamic_cast<LivePluginEditorWindow*>(desktop.getComponent(i));
            each != nullptr && each->slotId() == slotId && each->isVisible())
            window = each;
    return window;
}

// Drives one live Workspace through the Add effect scenarios. fixtureSong is the untouched
// baseline that refusal steps reopen and compare against. `answered` and `committed` carry results
// from the synthetic picker hook back to the step that pressed the button.
class AddEffectRun
{
public:
    AddEffectRun(Workspace& checked, Song fixture, PluginState effectState)
        : workspace(checked)
        , session(checked.documentSession)
        , fixtureSong(std::move(fixture))
        , effect(std::move(effectState))
    {
    }

    const Song& song() const { return session.song(); }
    std::size_t undoSteps() const { return session.undoStepCount(); }
    // Requiring zero undo steps only makes sense right after reopenFixtureDocument, which opens
    // the song as a fresh document in the session.
    bool unchanged(const Song& expected) const { return song() == expected && undoSteps() == 0; }

    // The engine is unloaded before the session opens the song, and the first track is reselected.
    // Waiting for the refresh makes sure the panels and buttons match the new document before the
    // next lookup.
    void reopenFixtureDocument(const Song& fixture)
    {
        workspace.engine.unload();
        session.open(fixture, std::nullopt, false, nullptr, nullptr);
        workspace.selectedTrackIndex = 0;
        workspace.refresh();
        waitForWorkspaceSettled(workspace, "Add effect fixture refresh did not finish.");
    }

    // The Mixer strips exist only once the panel is shown and the refresh settles, so the lookup
    // comes after the wait. The id is "mixer.add-effect." plus the channel id, so Master's button
    // ends with the bare dot.
    juce::TextButton* mixerButton(const std::string& channelId)
    {
        workspace.setEditorPanel(mixerPanel);
        waitForWorkspaceSettled(workspace, "Add effect fixture refresh did not finish.");
        return dynamic_cast<juce::TextButton*>(findMixerAddEffectButton(
            workspace, juce::String::fromUTF8(("mixer.add-effect." + channelId).c_str())));
    }

    // The Piano route has no per-channel button: it selects the target track by index (the last
    // match wins) and uses the single shared addEffectButton. The Mixer route presses the strip's
    // own button.
    void pressAddEffect(const std::string& channelId, bool piano)
    {
        if (piano)
        {
            int index = -1;
            for (std::size_t i = 0; i < song().tracks.size(); ++i)
                if (song().tracks[i].id == channelId)
                    index = static_cast<int>(i);
            expect(index >= 0, "Piano Add effect test lost its target track.");
            workspace.selectTrack(index);
            workspace.setEditorPanel(addEffectPianoPanel);
            expect(workspace.addEffectButton.isEnabled(),
                   "Piano Add effect is disabled for an eligible track.");
            // Calling onClick directly runs the same handler a mouse click would, without needing
            // real input events.
            workspace.addEffectButton.onClick();
            return;
        }
        juce::TextButton* button = mixerButton(channelId);
        expect(button != nullptr && button->isEnabled(),
               "Mixer + Effect is missing or disabled for an eligible channel.");
        button->onClick();
    }

    // Answers the next picker: sets `answered`, does `before`, then returns `answer`'s choice.
    void storeHook(std::function<void()> before, std::function<int(const juce::PopupMenu&)> answer)
    {
        // Reset first so waitForHook waits for this picker's answer and not one left over from an
        // earlier press.
        answered = false;
        workspace.syntheticMenuChoice =
            [this, before = std::move(before), answer = std::move(answer)](const juce::PopupMenu& menu)
        {
            // Set before `before` runs, so the waiting step sees the picker was reached even if
            // the interfering action takes time.
            answered = true;
            if (before)
                before();
            return answer(menu);
        };
    }

    // No interference; the hook just picks the stock EQ.
    void storePlainHook() { storeHook(nullptr, pickStockEq); }

    // Commits `change` to a copy of the current song as one undo step, as another gesture
    // would while the picker is open, and remembers the result.
    void commitWhilePickerOpen(const std::function<void(Song&)>& change)
    {
        Song changed = song();
        change(changed);
        const auto context = session.captureEditContext({}, false);
        session.commitEdit(changed, context, "Change while the picker is open");
        // stalePickers compares the final song to this, proving that the late choice added nothing
        // on top of the interfering commit.
        committed = session.song();
    }

    void waitForHook(const std::string& failureText)
    {
        waitForCallbackSettled(answered, workspace, failureText);
    }

    void cancelRealPicker()
    {
        // With no hook stored the real popup opens; the musician dismisses it.
        workspace.showDialogsWhenHeadless = true;
        // The undo count is taken before the press, so any history entry the cancelled picker
        // added would show up in the comparison below.
        const std::size_t steps = undoSteps();
        pressAddEffect("instrument-0", true);
        // The picker window exists as soon as the press returns. Looked for only after a pump, a
        // menu on a loaded machine may already have closed itself: a menu whose application
        // lost keyboard focus dismisses itself on its next timer tick.
        const bool wasOpen = juce::PopupMenu::dismissAllActiveMenus();
        workspace.showDialogsWhenHeadless = false;
        expect(wasOpen, "Piano Add effect did not open an actual popup picker.");
        // A short pump lets deferred work from the dismissal run before the song and history are
        // compared.
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        expect(song() == fixtureSong && undoSteps() == steps,
               "Cancelling the actual Add effect picker changed the project or history.");
    }

    void insertOnEveryTarget(const std::vector<AddEffectTarget>& targets)
    {
        for (const AddEffectTarget& target : targets)
        {
            const Song before = song();
            const std::size_t steps = undoSteps();
            // The hook switches the selection to track 2 while the picker is open, so the insert
            // must still land on the channel the picker was opened for.
            storeHook([this] { workspace.selectTrack(2); }, pickStockEq);
            pressAddEffect(target.channelId, target.piano);
            waitForHook("Add effect selection did not finish.");
            // Exactly one more effect on the target channel and exactly one more undo step.
            expect(effectCount(song(), target.channelId) == effectCount(before, target.channelId) + 1 &&
                       undoSteps() == steps + 1,
                   "Add effect did not publish exactly one insert and one Undo on its original channel.");
            const PluginState added = channelEffects(song(), target.channelId)->back();
            expect(added.format == "Quillvane" && added.identifier == "quillvane.stock.eq" &&
                       !added.instrument,
                   "Add effect inserted the wrong plug-in or an instrument into an effect slot.");
            // Rebuilding the expected song from `before` plus the inserted state makes the
            // equality test catch any other change anywhere in the project.
            Song expected = before;
            appendEffectToChannel(expected, target.channelId, added);
            expect(expected == song(),
                   "Add effect retargeted the new selection or changed unrelated project content.");
        }
    }

    // Opens the live editor for the first effect on the first track and moves its Gain to 0.37
    // without committing anything. It then adds an effect elsewhere, expecting the insert to fold
    // that pending edit into the saved state while the engine keeps sounding 0.37.
    void captureOutstandingEdit()
    {
        const Song s1 = song();
        const std::string owner = "instrument-0";
        const std::string slot = s1.tracks.front().effects.front().id;
        workspace.showOwnerPlugin(owner, slot);
        LivePluginEditorWindow* window = lastVisibleEditor(slot);
        expect(window != nullptr, "A current effect could not open its native live editor before insertion.");
        juce::Label* label = findGainLabel(*window);
        // The Gain slider is taken to be the first slider under the Gain label's parent component.
        juce::Slider* slider = label != nullptr && label->getParentComponent() != nullptr
                                   ? findFirstSlider(*label->getParentComponent())
                                   : nullptr;
        expect(slider != nullptr, "The live fixture effect's actual Gain control is missing.");
        // A synchronous notification makes the change reach the plug-in before the Add effect
        // press.
        slider->setValue(0.37, juce::sendNotificationSync);

        storePlainHook();
        pressAddEffect("audio-1", true);
        waitForHook("Add effect with an outstanding native edit did not finish.");
        // A different stored state proves the outstanding edit was captured and not dropped.
        expect(song().tracks.front().effects.front().state != s1.tracks.front().effects.front().state,
               "Adding an effect discarded another editor's outstanding preset.");
        bool restored = false;
        for (const auto& parameter : workspace.engine.pluginParameters(owner, slot))
            if (parameter.name == "Gain")
            {
                // A small tolerance absorbs float round-off in the reported parameter value.
                restored = std::abs(parameter.value - 0.37f) < 1e-6f;
                break;
            }
        expect(restored, "Adding an effect restored an older sounding preset.");
        // Closing the editors keeps later lastVisibleEditor lookups from finding stale windows.
        workspace.engine.closePluginEditors();
    }

    void openMasterInsert()
    {
        // The last Master effect is the EQ added through the empty-id target in
        // insertOnEveryTarget; an empty owner addresses the Master chain.
        workspace.showOwnerPlugin({}, song().masterEffects.back().id);
        expect(lastVisibleEditor(song().masterEffects.back().id) != nullptr,
               "An effect added by the Master button could not open its native editor.");
        workspace.engine.closePluginEditors();
    }

    void saveAndReopen(const std::filesystem::path& package)
    {
        const Song s2 = song();
        bool saved = false;
        // The queued file answers the file chooser during the save, so no real dialog is needed.
        workspace.syntheticFileChoices.push_back(juce::File(package.string()));
        workspace.save(true, [&saved] { saved = true; });
        waitForWorkspaceSettled(workspace, "Saving effects added by the actual buttons did not finish.");
        // rfind with position 0 is a prefix test: Project.plv inside the package must start with
        // the schema-13 header line.
        expect(saved && readText(package / "Project.plv").rfind("QUILLVANE_PROJECT 13\n", 0) == 0,
               "Add effect persistence failed or changed the shared write format.");
        workspace.openProject(juce::File(package.string()));
        waitForWorkspaceSettled(workspace, "Reopening effects added by the actual buttons did not finish.");
        // The reopened song must equal the one saved, including the captured Gain state and every
        // channel's new EQ.
        expect(song() == s2, "Save/reopen lost an effect, channel assignment or current native settings.");
    }

    // Pads the fixture chain with copies of `effect` under distinct ids until it holds eight. For
    // example, a channel already holding one effect gets full-effect-1 through full-effect-7.
    void refuseNinthEffect(const std::string& channelId)
    {
        Song full = fixtureSong;
        while (effectCount(full, channelId) < fullChain)
        {
            PluginState copy = effect;
            copy.id = "full-effect-" + std::to_string(effectCount(full, channelId));
            appendEffectToChannel(full, channelId, copy);
        }
        reopenFixtureDocument(full);
        juce::TextButton* button = mixerButton(channelId);
        expect(button != nullptr && !button->isEnabled() && button->getTooltip().contains("eight"),
               "A full channel's Add effect button did not explain its disabled state.");
        // Calling the disabled button's handler checks that the handler itself refuses, not only
        // that the button is greyed out.
        button->onClick();
        expect(unchanged(full), "A full channel accepted a ninth effect or changed history.");
    }

    void refuseLockedTrack()
    {
        Song locked = fixtureSong;
        locked.tracks.front().locked = true;
        reopenFixtureDocument(locked);
        workspace.setEditorPanel(addEffectPianoPanel);
        expect(!workspace.addEffectButton.isEnabled() &&
                   workspace.addEffectButton.getTooltip().contains("Unlock"),
               "The Piano Add effect button failed to explain its locked track.");
        workspace.addEffectButton.onClick();
        // Loading a preset by id is tried as a second way in; it must also leave the song and
        // history untouched.
        workspace.loadPreset("eq-1");
        expect(unchanged(locked), "A locked track accepted an effect.");
    }

    void refuseLockedSection()
    {
        Song locked = fixtureSong;
        // With every section locked, the Master button (empty id) must be disabled, and its
        // tooltip must mention sections.
        for (Section& section : locked.sections)
            section.locked = true;
        reopenFixtureDocument(locked);
        juce::TextButton* button = mixerButton({});
        expect(button != nullptr && !button->isEnabled() && button->getTooltip().contains("sections"),
               "A locked section did not protect whole-channel inserts accessibly.");
        button->onClick();
        expect(unchanged(locked), "A locked section accepted a whole-channel effect.");
    }

    void frozenTrack()
    {
        Song frozen = fixtureSong;
        const std::string source = "instrument-0";
        // Frame count is song length in seconds times 8000 Hz, and the buffer is stereo, so it
        // holds twice that many floats. For example, a 4-second song gives 32000 frames and 64000
        // samples, all 0.01.
        const auto frames = static_cast<std::size_t>(
            std::llround(secondsAtTick(frozen, arrangementEndTick(frozen)) * 8000.0));
        std::vector<float> samples(frames * 2, 0.01f);
        std::shared_ptr<const AudioAsset> asset =
            makeAudioAssetFromPcm("Frozen instrument", 8000, 2, std::move(samples));
        // applyTrackFreeze returns the link id; the matching link's audioTrackId names the
        // rendered audio track that the Mixer shows for the frozen source.
        const std::string linkId = applyTrackFreeze(frozen, Song(frozen), source, asset);
        std::string rendered;
        for (const FrozenTrackLink& link : frozen.frozenTracks)
            if (link.id == linkId)
                rendered = link.audioTrackId;
        expect(!rendered.empty(), "Frozen Add effect fixture lost its source linkage.");

        reopenFixtureDocument(frozen);
        juce::TextButton* button = mixerButton(source);
        expect(button != nullptr && !button->isEnabled() && button->getTooltip().contains("Unfreeze"),
               "A frozen source track's Add effect button did not explain its restriction.");
        button->onClick();
        workspace.loadPreset("eq-1");
        expect(unchanged(frozen), "A frozen source accepted a new insert.");

        // The rendered audio track must still accept an insert through its own Mixer button.
        storePlainHook();
        pressAddEffect(rendered, false);
        waitForHook("Frozen audio Add effect did not finish.");
        const PluginState added = channelEffects(song(), rendered)->back();
        Song unfrozen = song();
        // Unfreezing a copy must move the new insert onto the source track, so it equals the
        // source chain's last effect.
        unfreezeTrack(unfrozen, linkId);
        expect(channelEffects(unfrozen, source)->back() == added,
               "An effect added to rendered frozen audio did not transfer back on Unfreeze.");
    }

    // Four pickers go stale while open: the channel fills up, the owner disappears, the musician
    // cancels, and a new session replaces the document. In each case the choice must add nothing.
    void stalePickers(const std::string& busId, const std::string& returnId)
    {
        reopenFixtureDocument(fixtureSong);
        storeHook(
            [&]
            {
                commitWhilePickerOpen(
                    [&](Song& changed)
                    {
                        // Filling the bus to eight inside the hook means the stock EQ choice
                        // arrives at a full chain. The one expected undo step is this commit, and
                        // the status line must mention "eight".
                        while (effectCount(changed, busId) < fullChain)
                        {
                            PluginState copy = effect;
                            copy.id = "late-effect-" + std::to_string(effectCount(changed, busId));
                            appendEffectToChannel(changed, busId, copy);
                        }
                    });
            },
            pickStockEq);
        pressAddEffect(busId, false);
        waitForHook("Full-chain stale picker did not finish.");
        expect(song() == committed && undoSteps() == 1 && workspace.statusLine.getText().contains("eight"),
               "A picker open before a channel filled accepted a ninth effect.");

        reopenFixtureDocument(fixtureSong);
        // Part 5 is removed while the audio-1 picker is open; the insert must be refused, with a
        // status saying the owner no longer exists.
        storeHook([&] { commitWhilePickerOpen([](Song& changed) { removePart(changed, 5); }); }, pickStockEq);
        pressAddEffect("audio-1", false);
        waitForHook("Stale-owner picker did not finish.");
        expect(song() == committed && undoSteps() == 1 &&
                   workspace.statusLine.getText().contains("no longer exists"),
               "A stale Add effect picker inserted on a different channel or hid its missing owner.");

        reopenFixtureDocument(fixtureSong);
        // A PopupMenu result of 0 means the menu was dismissed without a choice.
        storeHook(nullptr, [](const juce::PopupMenu&) { return 0; });
        pressAddEffect(busId, false);
        waitForHook("Cancelled Mixer effect picker did not finish.");
        expect(unchanged(fixtureSong), "Cancelled Mixer Add effect changed the song.");

        // Reopening the fixture in the session while the old picker is open; its late choice must
        // not reach the new document.
        storeHook([&] { session.open(fixtureSong, std::nullopt, false, nullptr, nullptr); }, pickStockEq);
        pressAddEffect(returnId, false);
        waitForHook("Stale-session effect picker did not finish.");
        expect(unchanged(fixtureSong), "An old project's effect picker changed the new project.");
    }

private:
    Workspace& workspace;
    DocumentSession& session;
    const Song fixtureSong;
    const PluginState effect;
    // Set by the hook when a picker is answered and polled by waitForHook.
    bool answered = false;
    // The song right after the most recent commitWhilePickerOpen.
    Song committed;
};

// Only ready, scanned VST3 effects are candidates: each unavailable status is rejected, kind 1 is
// rejected as an instrument, and the AudioUnit format is rejected.
void checkCandidateRule()
{
    PluginCatalogEntry probe;
    probe.name = "Effect";
    probe.format = "VST3";
    probe.identifier = "missing.vst3";
    probe.kind = 2;
    for (const std::int32_t status : { PluginCatalogStatus::missing, PluginCatalogStatus::wrongArchitecture,
                                       PluginCatalogStatus::scanFailed, PluginCatalogStatus::notScanned })
    {
        probe.status = status;
        expect(!isEffectPickerCandidate(probe),
               "The picker exposed an unavailable/unscanned third-party effect.");
    }
    probe.status = PluginCatalogStatus::ready;
    expect(isEffectPickerCandidate(probe), "The picker excluded a scanned ready VST3 effect.");
    probe.kind = 1;
    expect(!isEffectPickerCandidate(probe), "The effect picker exposed an instrument.");
    probe.kind = 2;
    probe.format = "AudioUnit";
    expect(!isEffectPickerCandidate(probe), "The Windows effect picker exposed an unsupported format.");
}

} // namespace

// The steps build on each other. Inserts from insertOnEveryTarget are what openMasterInsert and
// saveAndReopen inspect. Refusal steps reopen the fixture themselves, so they follow the save.
void runAddEffectWorkflowChecks(const PluginState& synth, const PluginState& effect)
{
    const quillvane_test::ScopedDirectory folder(makeAddEffectFolder());
    Song fixture = buildSixTrackPluginFixture(synth, effect);
    // A bus and a return routing node are added so every kind of channel has a target; their
    // generated ids are passed on.
    const std::string busId = addRoutingNode(fixture, 0, "Effect test bus");
    const std::string returnId = addRoutingNode(fixture, 1, "Effect test return");

    auto workspace = std::make_unique<Workspace>(true);
    workspace->setSize(1100, 700);
    // The workspace is put on the desktop so popup menus and editor windows can attach to it and
    // be found.
    workspace->addToDesktop(0);
    workspace->setVisible(true);
    waitForWorkspaceSettled(*workspace, "Add effect fixture initialization did not finish.");
    AddEffectRun run(*workspace, fixture, effect);
    // Opening the fixture as a fresh document gives the run an empty undo history to count from.
    run.reopenFixtureDocument(fixture);

    run.cancelRealPicker();
    run.insertOnEveryTarget({ { "instrument-0", true },
                              { "instrument-1", false },
                              { "audio-0", false },
                              { busId, false },
                              { returnId, false },
                              { std::string(), false } });
    run.captureOutstandingEdit();
    run.openMasterInsert();
    run.saveAndReopen(folder.path() / "Added effects.plvp");
    // The ninth-effect refusal is checked for each channel kind, with the empty id standing for
    // Master.
    for (const std::string& channel :
         { std::string("instrument-0"), std::string("audio-0"), busId, returnId, std::string() })
        run.refuseNinthEffect(channel);
    run.refuseLockedTrack();
    run.refuseLockedSection();
    run.frozenTrack();
    run.stalePickers(busId, returnId);
    checkCandidateRule();

    workspace->removeFromDesktop();
    printSelfCheckLine(
        "Actual Add effect buttons passed: Piano and Mixer MIDI/audio/bus/return/Master targets, "
        "real picker cancellation, current native edit capture, native inserted editor, "
        "schema-13 Save/reopen, eight-slot limits, locked tracks, stale owner/session and "
        "unavailable-candidate filtering.");
}

} // namespace quillvane::desktop
