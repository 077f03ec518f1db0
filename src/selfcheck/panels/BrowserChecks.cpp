// The Browser's own check, on a Workspace shown in a window of its own: a local folder of more
// than a hundred files lists every one, search finds late and accented names in either Unicode
// form and keeps the real path, an empty search says how to recover, pattern search keeps its
// stable ids, favourites publish their checked state, and adding instruments is refused under a
// locked section and otherwise one undo step.

#include "selfcheck/harness/RunFolder.h"
#include "selfcheck/harness/SelfChecks.h"
#include "selfcheck/panels/PanelCheckSupport.h"
#include "selfcheck/support/Expect.h"
#include "selfcheck/support/ScopedDirectory.h"

#include "workspace/core/SelfCheckProbes.h"
#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"
#include "workspace/panels/browser/Browser.h"

#include "audio/clips/AudioTrackEdits.h"
#include "document/generators/DefaultSong.h"
#include "document/model/ArrangementRecords.h"
#include "document/model/ProjectSettings.h"
#include "document/model/Song.h"
#include "document/model/Track.h"
#include "engine/device/AudioDeviceSettings.h"
#include "engine/device/FakeAudioDevice.h"
#include "recording/inputs/TrackAudioInputs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace
{

using quillvane_test::expect;

constexpr const char* discoveryFailure = "Could not create browser discovery fixtures.";
// Precomposed e-acute; the decomposed search below writes "e" and U+0301 instead.
const std::string longFileName = "Caf\xC3\xA9 long source name that must keep its extension.wav";

// A new private folder: "quillvane-browser-discovery", then "... (2)", "... (3)" while the name
// is taken. mkdir either makes it or fails, so no other process's folder is ever adopted.
std::filesystem::path makeDiscoveryFolder()
{
    // At most 100 names are tried. Mode 0700 gives the folder to its owner alone.
    const std::filesystem::path base = temporaryFolderBase();
    for (int attempt = 1; attempt <= 100; ++attempt)
    {
        const std::string name = "quillvane-browser-discovery" +
                                 (attempt == 1 ? std::string() : " (" + std::to_string(attempt) + ")");
        const std::filesystem::path candidate = base / name;
        if (::mkdir(candidate.c_str(), 0700) == 0)
            return candidate;
        // Any error other than "name taken", such as a missing base or no permission, would come
        // back for every later name, so the loop stops and the throw below reports it.
        if (errno != EEXIST)
            break;
    }
    // Reached on a hard mkdir error, and also when all 100 names are taken.
    throw std::runtime_error(discoveryFailure);
}

// Creates the file, or truncates it to zero bytes. The stream closes when `out` leaves scope. A
// stream that failed to open is reported through expect with `failure`.
void writeEmptyFile(const std::filesystem::path& file, const char* failure)
{
    std::ofstream out(file, std::ios::binary);
    expect(out.good(), failure);
}

// The window the checked Workspace lives in while the check runs (never owns it).
class BrowserCheckWindow : public juce::DocumentWindow
{
public:
    // Holds the Workspace as non-owned content. BrowserCheck's unique_ptr deletes the Workspace,
    // and its destructor resets this window first, so the window never outlives or deletes what it
    // shows.
    explicit BrowserCheckWindow(Workspace& workspace)
        : juce::DocumentWindow("Quillvane Browser checks", juce::Colours::black, 0)
    {
        setUsingNativeTitleBar(false);
        // The false keeps the window from resizing itself to follow the Workspace's size changes.
        setContentNonOwned(&workspace, false);
        centreWithSize(1280, 800);
        // Shown so the Workspace and its panels are actually on screen while the checks drive
        // them.
        setVisible(true);
    }
};

// Decodes the bytes as UTF-8. The fixture names carry multi-byte sequences, which the plain `const
// char*` juce::String constructor does not take as UTF-8.
juce::String utf8(const std::string& text)
{
    return juce::String::fromUTF8(text.c_str());
}

// The default song with one audio track added. runBrowserChecks takes the last track's index as
// the audio track for the cold-start and locked-creation checks.
Song makeIsolationSong()
{
    Song song = makeDefaultSong("Preview input isolation", ProjectSettings {});
    (void)addAudioTrack(song, "Retained recording input");
    return song;
}

// The isolation song without patterns or MIDI clips, under one locked four-bar section.
Song makeProtectedSong(const Song& isolation)
{
    // Starts from a full copy, so track count and order match `isolation`. A track index chosen
    // for one song therefore names the same track in the other.
    Song song = isolation;
    song.patterns.clear();
    for (auto& track : song.tracks)
        track.midiClips.clear();
    // With every pattern and MIDI clip removed, the locked section is the only thing standing
    // between a Browser addition and the song. Any accepted addition would then show up in the
    // equality checks of checkInstrumentCreation.
    Section intro;
    intro.id = "browser-protected-intro";
    intro.name = "Protected intro";
    intro.kind = 0;
    intro.startBar = 0;
    intro.bars = 4;
    intro.energy = 0.5f;
    // The lock is what checkInstrumentCreation relies on to see both creation routes refused.
    intro.locked = true;
    intro.startTick = 0;
    // The length comes from the song's own bar-to-tick conversion, so the tick span always agrees
    // with startBar 0 and bars 4, whatever the project's meter.
    intro.lengthTicks = song.tickAtBar(4);
    // Replaces any sections the default song had, so this locked one is the only section.
    song.sections = { intro };
    return song;
}

// Owns the Workspace under check and its window for one runBrowserChecks call. Members initialise
// in declaration order, so `owner` exists before `workspace` and `browser` bind to it. They are
// destroyed in reverse order, so `owner` deletes the Workspace only after the destructor body has
// stopped the preview, unloaded the engine and closed the window.
struct BrowserCheck
{
    std::unique_ptr<Workspace> owner = std::make_unique<Workspace>(true);
    Workspace& workspace = *owner;
    Workspace::Browser& browser = *workspace.browser;
    std::unique_ptr<BrowserCheckWindow> window;

    BrowserCheck()
    {
        // With the Workspace's own timer stopped, only the check advances it: previews through
        // `pump`, listings through dispatchMessagesUntil.
        workspace.stopTimer();
        window = std::make_unique<BrowserCheckWindow>(workspace);
        // Lets any job the Workspace started on construction finish before a check reads its
        // state.
        waitForWorkspaceJob(workspace);
    }
    ~BrowserCheck()
    {
        // The preview goes first, then the arrangement engine, then the window. All of this
        // happens while the Workspace is still alive.
        browser.stopPreview(false);
        workspace.engine.unload();
        window.reset();
    }
    // `workspace` and `browser` refer into `owner`, so a copy would alias the original's
    // Workspace.
    BrowserCheck(const BrowserCheck&) = delete;
    BrowserCheck& operator=(const BrowserCheck&) = delete;

    [[nodiscard]] const Song& song() const { return workspace.documentSession.song(); }
    [[nodiscard]] std::size_t undoCount() const { return workspace.documentSession.undoStepCount(); }

    // Replaces the document and sets the selection. The engine is unloaded first and is not
    // reloaded here; checks that need a graph call loadSong themselves.
    void open(const Song& song, int selectedTrack)
    {
        workspace.engine.unload();
        workspace.documentSession.open(song, std::nullopt, false, nullptr, nullptr);
        workspace.selectedTrackIndex = selectedTrack;
        // Brings the panels up to date with the new document and selection.
        workspace.refresh();
    }

    // setText with false sends no change notification. rebuildList is therefore called directly so
    // the rows reflect `text` immediately.
    void search(const juce::String& text)
    {
        browser.searchBox.setText(text, false);
        browser.rebuildList();
    }

    // Lists the folder in Files and waits for the listing, which runs off the message thread.
    void listFolder(const std::filesystem::path& folder)
    {
        browser.showCollection(Workspace::Browser::filesCollection);
        // The search is cleared before opening, so the row count afterwards covers the whole
        // folder.
        browser.searchBox.setText({}, false);
        browser.openFolder(juce::File(juce::String(folder.string())));
        waitForListing();
    }

    // Files asks for its folder's listing anew each time it is shown.
    void waitForListing()
    {
        // Runs the message loop until the predicate holds, timed by the millisecond counter. The
        // last lambda throws if the wait gives up.
        dispatchMessagesUntil(
            [&]
            {
                // Done either when a poll delivers a finished listing, or when the listing already
                // held is non-empty and belongs to the current folder. The second case covers a
                // listing that completed before this wait began.
                return browser.pollFolderListing() ||
                       (browser.listing.hasEntries() && browser.listing.folder() == browser.folder);
            },
            10, 5'000, [] { return juce::Time::getMillisecondCounter(); },
            [] { throw std::runtime_error("Windows browser hid indexed files beyond the first 100."); });
        // Rebuilt after the wait so the rows come from the listing just received.
        browser.rebuildList();
    }
};

// The arrangement's input configuration, as a recording interface would leave it; returned as
// the settings every preview must leave alone.
AudioDeviceSettings checkInputTopology(BrowserCheck& check)
{
    // Loads the arrangement graph first; the synthetic topology and the settings read back below
    // apply to this loaded engine.
    check.workspace.engine.loadSong(check.workspace.engineSong(), false, 8000.0);
    // Channels {2, 7} on this endpoint are the values the expect below requires. They come back
    // exactly, in that order.
    check.workspace.engine.setSyntheticInputTopology({ 2, 7 }, 5, 7, "Synthetic recording interface",
                                                     "synthetic:preview-isolation");
    const AudioDeviceSettings settings = check.workspace.engine.audioDeviceSettings();
    expect(settings.inputEndpointId == "synthetic:preview-isolation" &&
               settings.inputChannels == std::vector<std::int32_t> { 2, 7 },
           "Preview isolation smoke did not retain a physical input configuration.");
    return settings;
}

// True only when device name, endpoint id and channel list are all empty. A single leftover
// channel counts as holding input.
bool holdsNoInput(const AudioDeviceSettings& settings)
{
    return settings.inputDeviceName.empty() && settings.inputEndpointId.empty() &&
           settings.inputChannels.empty();
}

// A factory preview changes neither the arrangement's devices nor the song, and never takes an
// input of the arrangement's, neither in its engine nor in the settings kept for it.
void assertPreviewIsolation(Workspace& workspace, Workspace::Browser& browser,
                            const AudioDeviceSettings& kept, const Song& song)
{
    // Compares six device fields, then the whole song by value, against what the arrangement had
    // before the preview.
    const AudioDeviceSettings now = workspace.engine.audioDeviceSettings();
    expect(
        now.inputEndpointId == kept.inputEndpointId && now.inputDeviceName == kept.inputDeviceName &&
            now.inputChannels == kept.inputChannels && now.outputDeviceName == kept.outputDeviceName &&
            now.sampleRate == kept.sampleRate && now.bufferSize == kept.bufferSize &&
            workspace.documentSession.song() == song,
        "Factory preview changed the arrangement's input device, channels, output configuration or music.");
    // A null preview engine passes this half, since no preview has prepared one yet. The stored
    // preview output settings are checked in every case.
    const auto& engine = browser.previews.previewEngine;
    expect((engine == nullptr || holdsNoInput(engine->audioDeviceSettings())) &&
               holdsNoInput(browser.previews.previewOutputSettings),
           "Factory preview inherited an arrangement microphone/input configuration.");
}

// Factory previews: queued and cancellable before any engine exists, replaced requests play the
// newer sound, every audition gets an engine of its own, and a project edit drops a queued one.
void checkPreviewIsolation(BrowserCheck& check, const AudioDeviceSettings& arrangement)
{
    auto& workspace = check.workspace;
    auto& browser = check.browser;
    auto& previews = browser.previews;
    // One tick of the Browser's preview timer.
    const auto pump = [&] { workspace.attempt([&] { previews.poll(); }); };

    // Right after a request, nothing has loaded yet: the request sits in pendingPreview and the
    // status line says it is being prepared.
    browser.previewPreset("fmkeys-1", false);
    expect(previews.pendingPreview.has_value() && previews.previewEngine == nullptr &&
               workspace.statusLine.getText().contains("Preparing preview"),
           "Preview did not report a cancellable preparation before loading its engine.");
    // The cancel comes before any poll. The poll after it proves a cancelled request never reaches
    // an engine.
    browser.stopPreview(true);
    pump();
    expect(previews.previewEngine == nullptr && !previews.pendingPreview.has_value(),
           "A cancelled queued preview opened an engine.");

    // Two requests before one poll. Only the later one may play, and nothing may stay queued
    // afterwards.
    browser.previewPreset("fmkeys-1", false);
    browser.previewPreset("polysynth-4", false);
    pump();
    expect(browser.previewTarget() == "polysynth-4" && !previews.pendingPreview.has_value(),
           "A replaced preview request played the older sound.");

    // Taken after the earlier previews, so the isolation asserts compare against the song as it
    // now stands.
    const Song isolation = check.song();
    browser.stopPreview(true);
    browser.previewPreset("fmkeys-1", false);
    pump();
    // Keeping a shared reference keeps the first engine alive. The next engine therefore cannot
    // reuse its address, and the pointer inequality below really shows a new graph.
    std::shared_ptr<ArrangementEngine> held = previews.previewEngine;
    expect(held != nullptr, "Output-only factory preview failed to prepare.");
    assertPreviewIsolation(workspace, browser, arrangement, isolation);

    browser.stopPreview(false);
    browser.previewPreset("polysynth-4", false);
    pump();
    expect(previews.previewEngine != nullptr && previews.previewEngine != held,
           "Switching previews reused a graph still owned by an earlier audition.");
    // Released only after the comparison. From here on, the first engine's lifetime rests with
    // whatever else still holds it.
    held.reset();
    assertPreviewIsolation(workspace, browser, arrangement, isolation);

    // The request is queued and then a project edit is committed before any poll. The poll must
    // find nothing left to start.
    browser.stopPreview(true);
    browser.previewPreset("fmkeys-1", false);
    commitProjectEdit(workspace, [](Song& song) { song.title += " changed"; });
    pump();
    expect(previews.previewEngine == nullptr && !previews.pendingPreview.has_value(),
           "A queued preview survived a project edit.");
}

// Starting output from a cold engine opens no input the arrangement once asked for, keeps the
// chosen output and the selected track's retained input, and in a headless Workspace opens no
// device at all.
void checkColdOutputStart(BrowserCheck& check, int audioTrackIndex)
{
    auto& workspace = check.workspace;
    auto& engine = workspace.engine;
    // Selects the audio track so the per-track input set below belongs to the selected track.
    workspace.selectedTrackIndex = audioTrackIndex;
    const std::string trackId = check.song().tracks.at(static_cast<std::size_t>(audioTrackIndex)).id;
    TrackAudioInput retainedInput;
    retainedInput.interfaceId = "synthetic:retained-preview-input";
    retainedInput.firstChannel = 2;
    retainedInput.secondChannel = 7;
    // Gives the track a retained input. The identity and revision snapshots that follow let the
    // last expect prove ensureAudioOutput neither replaced nor modified this store.
    workspace.trackAudioInputs.set(check.song(), workspace.documentSession.identity(), trackId,
                                   retainedInput);
    const std::uint64_t inputsIdentity = workspace.trackAudioInputs.documentIdentity();
    const std::uint64_t inputsRevision = workspace.trackAudioInputs.revision();
    // Snapshots of edit context, song, undo and redo let the end of the check show that starting
    // output touched no part of the document.
    const EditContext context = workspace.documentSession.captureEditContext({}, false);
    const Song song = check.song();
    const std::size_t undo = check.undoCount();
    const std::size_t redo = workspace.documentSession.redoStepCount();

    // The engine is unloaded before the fake device type is installed, so no earlier graph holds a
    // device of another type.
    engine.unload();
    // The state is shared between the check and the fake type. The type is moved into the engine,
    // and the check can still read open and start counts from `deviceState` afterwards.
    auto deviceState = std::make_shared<quillvane_test::FakeAudioDeviceState>();
    auto type = std::make_unique<quillvane_test::FakeAudioDeviceType>(deviceState);
    engine.installSyntheticDeviceType(std::move(type));
    AudioDeviceSettings retained;
    retained.outputDeviceName = quillvane_test::FakeAudioDevice::deviceName;
    retained.sampleRate = 48'000.0;
    retained.bufferSize = 64;
    retained.inputDeviceName = "Retained recording interface";
    retained.inputEndpointId = "synthetic:retained-preview-input";
    retained.inputChannels = { 2, 7 };
    // The load-then-unload below leaves the engine cold while holding these retained settings,
    // input included. The expect confirms the input survived, so the later empty-input check has
    // something to drop.
    engine.setRetainedDeviceSettings(retained);
    engine.loadSong(workspace.engineSong(), false, 8000.0);
    engine.unload();
    const AudioDeviceSettings kept = engine.audioDeviceSettings();
    expect(!engine.isLoaded() && kept.inputDeviceName == "Retained recording interface" &&
               kept.inputEndpointId == "synthetic:retained-preview-input" &&
               kept.inputChannels == std::vector<std::int32_t> { 2, 7 },
           "Cold preview fixture did not retain its requested input after the graph reset.");

    // The cold start under test.
    workspace.ensureAudioOutput();
    const AudioDeviceSettings started = engine.audioDeviceSettings();
    // The engine must be loaded with no input device, endpoint or channel, and no input route
    // status.
    expect(engine.isLoaded() && started.inputDeviceName.empty() && started.inputEndpointId.empty() &&
               started.inputChannels.empty() && engine.audioInputRouteStatus().empty(),
           "Cold preview restored a retained microphone request or activated input monitoring.");
    // Output, rate and buffer must be exactly the retained 48,000 / 64 values, not a default.
    expect(started.outputDeviceName == quillvane_test::FakeAudioDevice::deviceName &&
               started.sampleRate == 48'000.0 && started.bufferSize == 64,
           "Cold preview changed the selected output, sample rate or buffer size.");
    expect(workspace.documentSession.isCurrent(context) && check.song() == song &&
               check.undoCount() == undo && workspace.documentSession.redoStepCount() == redo &&
               workspace.selectedTrackIndex == audioTrackIndex &&
               workspace.trackAudioInputs.inputFor(trackId) == retainedInput &&
               workspace.trackAudioInputs.documentIdentity() == inputsIdentity &&
               workspace.trackAudioInputs.revision() == inputsRevision,
           "Cold preview changed the project or discarded the selected track's input routing.");
    // Everything went through the fake type, so a null current device and zero open and start
    // counts show no device was opened.
    expect(deviceState->currentDevice == nullptr && deviceState->openCount == 0 &&
               deviceState->startCount == 0,
           "Cold preview test opened hardware instead of using its offline graph.");
    // Leaves the engine unloaded for the checks after this one.
    engine.unload();
}

// Runs against the folder from runBrowserChecks: 125 numbered files plus the long-named one.
void checkDiscoveryAndSearch(BrowserCheck& check, const std::filesystem::path& folder)
{
    auto& browser = check.browser;
    check.listFolder(folder);
    // 125 numbered files plus 1 long name gives 126 rows. Favorites.json is not in the folder yet,
    // because checkFavourites runs after this check.
    expect(browser.getNumRows() == 126, "Windows browser hid indexed files beyond the first 100.");

    // "Source 124" is the last numbered file, well past the first 100 entries.
    check.search("Source 124");
    const auto late = folder / "Source 124.wav";
    // The tooltip must be the file's full path exactly, not only its name.
    expect(browser.getNumRows() == 1 && browser.getNameForRow(0) == "Source 124.wav" &&
               browser.getTooltipForRow(0) == juce::String(late.string()),
           "Browser search lost a late file, extension or full path.");

    const auto longFile = folder / longFileName;
    // Precomposed, then "e" plus a combining accent. Both must find the single file, whose name is
    // stored precomposed, and show its whole name with extension.
    for (const char* text : { "Caf\xC3\xA9", "Cafe\xCC\x81" })
    {
        check.search(utf8(text));
        expect(browser.getNumRows() == 1 && browser.getNameForRow(0) == utf8(longFileName),
               "Browser Unicode search lost a canonical match or truncated its displayed filename.");
        // The file reference behind the listing must still exist on disk. Normalising the name for
        // display must leave the real path alone.
        expect(!browser.localFiles.empty() && browser.localFiles.front().file.existsAsFile() &&
                   browser.getTooltipForRow(0) == juce::String(longFile.string()),
               "Unicode display normalization changed the real file reference or full-path tooltip.");
    }

    // Each collection in turn shows the empty state for a search nothing can match.
    for (const int collection :
         { Workspace::Browser::soundsCollection, Workspace::Browser::patternsCollection,
           Workspace::Browser::filesCollection })
    {
        browser.showCollection(collection);
        // Files re-lists each time it is shown, so its rows are valid only after the listing
        // arrives.
        if (collection == Workspace::Browser::filesCollection)
            check.waitForListing();
        check.search("No possible match 987654321");
        expect(browser.getNumRows() == 0 && browser.emptyMessage.isVisible() &&
                   browser.clearSearchButton.isVisible(),
               "Browser empty search lacks visible recovery guidance.");
        // Called directly, as the button's click would call it. It must empty the real search
        // field, not only the list.
        browser.clearSearchButton.onClick();
        expect(browser.searchBox.getText().isEmpty(), "Clear search did not reset its actual text field.");
    }

    // The isolation song, whose patterns come from the default song. The protected song without
    // patterns is only opened later, in checkInstrumentCreation.
    const Song& song = check.song();
    expect(!song.patterns.empty(), "Browser pattern fixture contains no patterns.");
    const auto& last = song.patterns.back();
    browser.showCollection(Workspace::Browser::patternsCollection);
    check.search(utf8(last.name));
    // patternRows holds pattern ids. Searching by name must keep the matching id, not a position
    // or a copy.
    expect(std::find(browser.patternRows.begin(), browser.patternRows.end(), last.id) !=
               browser.patternRows.end(),
           "Pattern search discarded its matching stable pattern ID.");
    // Row 0 is read as the match; its label and tooltip must carry use and note details.
    expect(browser.getTooltipForRow(0).contains("notes") && browser.getNameForRow(0).contains(" use"),
           "Pattern labels omit linked use or note details.");
}

// updateContent first, so row components exist for the current rows. The dynamic_cast yields null
// when row 0 has no component or is not a preset row.
Workspace::Browser::PresetRow* firstPresetRow(Workspace::Browser& browser)
{
    browser.list.updateContent();
    return dynamic_cast<Workspace::Browser::PresetRow*>(browser.list.getComponentForRowNumber(0));
}

void checkFavourites(BrowserCheck& check, const std::filesystem::path& folder)
{
    auto& browser = check.browser;
    browser.searchBox.setText({}, false);
    browser.showCollection(Workspace::Browser::soundsCollection);
    // The favourites file lives in the fixture folder, so the check never reads or writes any
    // other favourites file.
    browser.useFavoritesFile(juce::File(juce::String((folder / "Favorites.json").string())));
    // Starts from an empty set, so the first click must add the row's preset and the second must
    // remove it.
    browser.favourites.clear();
    browser.rebuildList();
    // Gives the Browser a concrete size before its rows are fetched.
    browser.setSize(280, 620);

    auto* row = firstPresetRow(browser);
    expect(row != nullptr, "Factory rows did not provide native action controls.");
    // Kept to show that the row fetched after the click still stands for the same preset.
    const std::string id = row->presetId();
    // The row is fetched anew after each click, and the earlier pointer is never used again.
    row->favoriteButton.onClick();
    row = firstPresetRow(browser);
    expect(row != nullptr && row->presetId() == id && browser.favoriteIds().count(id) == 1 &&
               row->favoriteButton.getToggleState() && accessibleToggleStateIs(row->favoriteButton, true),
           "Favorite action did not publish saved native checked state.");
    row->favoriteButton.onClick();
    row = firstPresetRow(browser);
    expect(row != nullptr && browser.favoriteIds().count(id) == 0 && !row->favoriteButton.getToggleState() &&
               accessibleToggleStateIs(row->favoriteButton, false),
           "Removing a favorite retained an obsolete accessible checked state.");
}

void checkInstrumentCreation(BrowserCheck& check, const Song& isolation, int audioTrackIndex)
{
    auto& workspace = check.workspace;
    auto& browser = check.browser;
    const Song protectedSong = makeProtectedSong(isolation);
    // The protected song is opened with the audio track selected. Both addition routes below must
    // leave that selection and the clip selection exactly as they are.
    check.open(protectedSong, audioTrackIndex);
    const int selectedBefore = workspace.selectedTrackIndex;
    const std::string clipBefore = workspace.selectedClipId;
    // First the Add Keys button, then a preset addition. Each must be refused with no music,
    // history or selection change, and with a status that mentions the lock.
    for (const bool preset : { false, true })
    {
        if (preset)
            workspace.attempt([&] { browser.addPresetTrack("fmkeys-1"); });
        else
            browser.addKeysButton.onClick();
        constexpr const char* refused =
            "A rejected Browser instrument creation changed music, history or the existing selection.";
        expect(check.song() == protectedSong && check.undoCount() == 0 &&
                   workspace.documentSession.redoStepCount() == 0 &&
                   workspace.selectedTrackIndex == selectedBefore && workspace.selectedClipId == clipBefore,
               refused);
        expect(workspace.statusLine.getText().containsIgnoreCase("locked"), refused);
    }

    // Opening the unlocked isolation song resets the starting point. The single addition below
    // must then account for exactly one Undo step.
    check.open(isolation, 0);
    workspace.attempt([&] { browser.addPresetTrack("fmkeys-1"); });
    const Song& added = check.song();
    const bool oneTrackMore = added.tracks.size() == isolation.tracks.size() + 1;
    // The new track must be last and selected, holding exactly one MIDI clip. That clip must be
    // the only selected clip and four bars long by the song's own tickAtBar.
    expect(oneTrackMore && check.undoCount() == 1 &&
               workspace.selectedTrackIndex == static_cast<int>(added.tracks.size()) - 1 &&
               added.tracks.back().midiClips.size() == 1 &&
               workspace.selectedClipId == added.tracks.back().midiClips[0].id &&
               workspace.selectedClipIds == std::vector<std::string> { workspace.selectedClipId } &&
               added.tracks.back().midiClips[0].length == added.tickAtBar(4),
           "Preset creation did not publish and select exactly one four-bar clip in one Undo.");
    // Track by track over the original count, the addition must leave every earlier track equal to
    // what it was.
    for (std::size_t i = 0; i < isolation.tracks.size(); ++i)
        expect(added.tracks[i] == isolation.tracks[i],
               "Adding a preset on a new track altered an existing track.");

    // Removes focus from every component, the search box included, before the menu command runs.
    juce::Component::unfocusAllComponents();
    workspace.performMainMenuCommand(2001);
    // The whole addition, track and pattern together, must come back out in one step.
    expect(check.song() == isolation, "Undo did not remove the new preset track and pattern together.");
}

} // namespace

void runBrowserChecks()
{
    // The folder, its 126 files and later the favourites file live under this ScopedDirectory for
    // the whole run.
    const quillvane_test::ScopedDirectory folder(makeDiscoveryFolder());
    // Names run "Source 000.wav" to "Source 124.wav". The zero padding keeps them the same width.
    for (int i = 0; i < 125; ++i)
    {
        // 32 bytes hold "Source 124.wav" and its terminator with room to spare.
        char name[32];
        std::snprintf(name, sizeof name, "Source %03d.wav", i);
        writeEmptyFile(folder.path() / name, "Could not create browser fixture file.");
    }
    writeEmptyFile(folder.path() / longFileName, "Could not create long-name fixture.");

    // Built only after every fixture file exists on disk.
    BrowserCheck check;
    Song isolation = makeIsolationSong();
    // The last track, which is the audio track added by makeIsolationSong.
    const int audioTrackIndex = static_cast<int>(isolation.tracks.size()) - 1;
    check.open(isolation, 0);
    check.workspace.showStartPage(false);
    check.workspace.showPanel(0, true);

    // The device settings read here are the baseline every later preview is compared with.
    const AudioDeviceSettings arrangement = checkInputTopology(check);
    checkPreviewIsolation(check, arrangement);
    checkColdOutputStart(check, audioTrackIndex);
    // checkColdOutputStart left the audio track selected; the discovery checks start from track 0
    // again.
    check.workspace.selectedTrackIndex = 0;

    // Snapshots taken here, and the expect after favourites, show that browsing, searching and
    // favourites never edit the document or its history.
    const Song before = check.song();
    const EditContext context = check.workspace.documentSession.captureEditContext({}, false);
    const std::size_t undo = check.undoCount();
    const std::size_t redo = check.workspace.documentSession.redoStepCount();
    checkDiscoveryAndSearch(check, folder.path());
    checkFavourites(check, folder.path());
    expect(check.song() == before && check.workspace.documentSession.isCurrent(context) &&
               check.undoCount() == undo && check.workspace.documentSession.redoStepCount() == redo &&
               !check.browser.isPreviewing(),
           "Discovery, search or favorites changed music, history or started preview.");

    // Runs last, because it opens other songs and adds a track.
    checkInstrumentCreation(check, isolation, audioTrackIndex);
}

} // namespace quillvane::desktop
