// The Sound panel's own check: a drum pad's source name and pitch as imported, drafts that
// survive a refresh, and one WAV file loaded through the panel's import (melodic, cancelled,
// overtaken, onto two drum pads) with its audition heard in the engine. It builds its own
// headless Workspace, so nothing the caller has open is touched.

#include "selfcheck/harness/SelfChecks.h"
#include "selfcheck/harness/SyntheticPointer.h"
#include "selfcheck/panels/PanelCheckSupport.h"
#include "selfcheck/support/Expect.h"
#include "selfcheck/support/ScopedDirectory.h"

#include "workspace/core/SelfCheckProbes.h"
#include "workspace/core/WaitForWorkspaceJob.h"
#include "workspace/core/Workspace.h"
#include "workspace/panels/browser/Browser.h"
#include "workspace/panels/sound/SoundEditor.h"

#include "audio/clips/AudioAssetMakers.h"
#include "document/generators/DefaultSong.h"
#include "document/model/ProjectSettings.h"
#include "document/model/Song.h"
#include "document/model/Track.h"
#include "instruments/BuiltinSoundStates.h"
#include "instruments/SampleLoading.h"
#include "instruments/SamplerBuilders.h"
#include "instruments/StarterSamplers.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace
{

using quillvane_test::expect;

// A name with a non-ASCII letter, an emoji and an upper-case extension.
const std::string padSampleName = "Closed Hat - \xC3\xA9"
                                  "cole \xF0\x9F\x8E\xB5.WAV";
// 8,000 frames at 8,000 Hz make the WAV fixture exactly one second long; the import checks compare
// the decoded frame count with fixtureFrames.
constexpr int fixtureRate = 8000;
constexpr int fixtureFrames = 8000;

// Member order matters here: owner is declared first, so the Workspace exists before workspace and
// sound bind to it and to its Sound editor. Every helper reads and drives that one workspace, and
// the check functions share one instance in sequence, each starting from whatever the previous one
// left.
struct SoundCheck
{
    std::unique_ptr<Workspace> owner = std::make_unique<Workspace>(true);
    Workspace& workspace = *owner;
    Workspace::SoundEditor& sound = *workspace.soundEditor;

    // Finds a Sound panel slider by its exact name and throws instead of returning a fallback, so
    // a renamed or removed control fails the check at once.
    juce::Slider& knob(const char* name)
    {
        for (auto& slider : sound.knobs)
            if (slider.getName() == name)
                return slider;
        throw std::runtime_error(std::string("The Sound panel has no ") + name + " control.");
    }

    [[nodiscard]] const Song& song() const { return workspace.documentSession.song(); }
    [[nodiscard]] std::size_t undoCount() const { return workspace.documentSession.undoStepCount(); }
    [[nodiscard]] juce::String status() const { return workspace.statusLine.getText(); }

    // The engine is unloaded before the session opens the new song. The selected track is set
    // before the workspace refresh, and the Sound panel syncs last, after the workspace has been
    // refreshed with the new song and selection.
    void open(const Song& song, int selectedTrack = 0)
    {
        workspace.engine.unload();
        workspace.documentSession.open(song, std::nullopt, false, nullptr, nullptr);
        workspace.selectedTrackIndex = selectedTrack;
        workspace.refresh();
        sound.sync();
    }

    // An edit unrelated to the sampler: it only appends to the title and adds one undo step
    // through the session, without telling the Sound panel.
    void commitTitle(const std::string& suffix)
    {
        commitProjectEdit(workspace, [&suffix](Song& edited) { edited.title += suffix; });
    }

    // The tuning knob's value box, its text editor opened for typing.
    juce::TextEditor& openTuningEditor(const char* missing, const char* notEditing)
    {
        // sliderValueLabel can return null; `missing` is the failure message for that case, and
        // `notEditing` is the one used when showing the editor does not produce a text editor.
        juce::Label* box = sliderValueLabel(knob("Tune (semitones)"));
        expect(box != nullptr, missing);
        box->showEditor();
        juce::TextEditor* editor = box->getCurrentTextEditor();
        expect(editor != nullptr, notEditing);
        return *editor;
    }

    // What the tuning field shows: the open editor's text, else the value box's.
    juce::String tuningFieldText()
    {
        juce::Label* box = sliderValueLabel(knob("Tune (semitones)"));
        // No value box gives an empty string, which never matches the typed text the callers
        // compare against.
        if (box == nullptr)
            return {};
        if (const juce::TextEditor* editor = box->getCurrentTextEditor())
            return editor->getText();
        return box->getText();
    }

    // Defaulted equality compares the track index, the single selected item and the whole list, so
    // a change to any one of them counts as a different selection.
    struct Selection
    {
        int track = 0;
        std::string item;
        std::vector<std::string> items;
        bool operator==(const Selection&) const = default;
    };
    [[nodiscard]] Selection selection() const
    {
        return { workspace.selectedTrackIndex, workspace.selectedClipId, workspace.selectedClipIds };
    }

    // Presses the audition button where a person would: the point at its centre must show the
    // button itself, not something covering it.
    void clickAuditionButton()
    {
        // Scrolling the viewport back to the top first, then converting the button's centre into
        // the panel's coordinates, lets getComponentAt report whichever component is topmost at
        // that point.
        sound.viewport.setViewPosition(0, 0);
        const auto centre =
            sound.getLocalPoint(&sound.auditionButton, sound.auditionButton.getLocalBounds().getCentre());
        expect(sound.getComponentAt(centre) == &sound.auditionButton,
               "The sample audition button is covered or outside the visible Sound panel.");
        clickComponentCentre(sound.auditionButton, false);
    }

    // The loudest sample of 12 blocks of 256 frames rendered by the engine.
    float renderPeak()
    {
        // 12 blocks of 256 frames are 3,072 frames per call; each call keeps rendering from
        // wherever the engine currently is.
        std::vector<float> left(256), right(256);
        float peak = 0.0f;
        for (int block = 0; block < 12; ++block)
        {
            workspace.engine.processDeterministic(left.data(), right.data(), 256);
            for (std::size_t i = 0; i < left.size(); ++i)
                peak = std::max({ peak, std::abs(left[i]), std::abs(right[i]) });
        }
        return peak;
    }

    void startImport(const juce::File& file, int padNote)
    {
        // The import targets the selected track; padNote is -1 for the melodic import and a pad's
        // note for drum imports, and the edit context is captured for that track's id before the
        // import starts.
        const Track* track = workspace.selectedTrack();
        expect(track != nullptr, "Sample loading provided no immediate progress state.");
        sound.importSampleFile(file, track->id, padNote,
                               workspace.documentSession.captureEditContext({ track->id }, false), false,
                               true);
    }
};

// The bytes are read as UTF-8, so the accented letter and the emoji in padSampleName compare equal
// to the text the panel shows.
juce::String utf8(const std::string& text)
{
    return juce::String::fromUTF8(text.c_str());
}

// The precision comes from `places`, not from the name: the failure message below prints the root
// with 6 places and the tune with 17.
std::string sixDecimals(double value, int places)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", places, value);
    return text;
}

// A mono 16-bit WAV of 8,000 frames at 8,000 Hz: 0.15 sin(0.13 i).
void writeWavFixture(const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer;
    // With no stream the writer stays null and the next expect throws; stream is released only
    // after that, so on failure the unique_ptr still frees it.
    if (stream != nullptr)
        writer.reset(wav.createWriterFor(stream.get(), fixtureRate, 1, 16, {}, 0));
    expect(writer != nullptr, "Could not create the Sound import audio fixture.");
    stream.release(); // the writer owns it now
    juce::AudioBuffer<float> samples(1, fixtureFrames);
    for (int i = 0; i < fixtureFrames; ++i)
        samples.setSample(0, i, static_cast<float>(0.15 * std::sin(0.13 * i)));
    // Writing and flushing are checked together, so a short write or a failed flush both stop the
    // run before any import uses the file.
    expect(writer->writeFromAudioSampleBuffer(samples, 0, fixtureFrames) && writer->flush(),
           "Could not write the Sound import audio fixture.");
}

// Returns the first pad with the note, or null when the track has no sampler or no pad matches;
// the pointer stays valid only while that track's pads vector is unchanged.
const SamplerPad* padWithNote(const Track& track, int note)
{
    if (!track.sampler.has_value())
        return nullptr;
    for (const auto& pad : track.sampler->pads)
        if (pad.note == note)
            return &pad;
    return nullptr;
}

// Builds a drum kit on the first track with the asset loaded on the pad for note 42, plus a
// melodic copy (role 3, root 33) that shares the same asset. It checks how the panel shows the
// imported pad, that a slider draft survives sync and revert restores it, and that switching
// sessions updates the shown root; the melodic song is returned for the later draft checks.
Song checkPadDisplayAndDrafts(SoundCheck& check)
{
    auto& sound = check.sound;
    // Four PCM samples are enough; only the asset's name and presence are examined.
    std::vector<float> pcm { 0.2f, 0.4f, 0.1f, -0.3f };
    std::shared_ptr<const AudioAsset> asset =
        makeAudioAssetFromPcm(padSampleName, fixtureRate, 1, std::move(pcm));

    Song padSong = check.song();
    Track& first = padSong.tracks.at(0);
    // The track keeps only a sampler, with no instrument alongside it.
    first.instrument.reset();
    first.sampler = starterDrumKit();
    first.sampler = samplerWithLoadedSample(first, asset, 42, false);
    Song melodicSong = padSong;
    melodicSong.tracks.at(0).role = 3;
    melodicSong.tracks.at(0).sampler = makeMelodicSampler(asset, 33);

    check.open(padSong);
    // A narrow 320-pixel panel is laid out again so the source-name field's width can be checked
    // against the content width.
    sound.setSize(320, 400);
    sound.sync();
    sound.resized();
    const auto& pads = padSong.tracks.at(0).sampler->pads;
    // The pad's index comes from its position in the song's pads; chooser ids are that index plus
    // one, because a JUCE ComboBox treats id 0 as no selection. If no pad had note 42 the index
    // would equal pads.size() and the loadedSettings check would fail.
    const auto padIndex = static_cast<int>(
        std::find_if(pads.begin(), pads.end(), [](const SamplerPad& pad) { return pad.note == 42; }) -
        pads.begin());
    sound.padChooser.setSelectedId(padIndex + 1, juce::sendNotificationSync);

    const juce::String name = utf8(padSampleName);
    expect(sound.sourceNameField.getText() == name && sound.sourceNameField.isReadOnly() &&
               sound.sourceNameField.getTooltip().contains(name),
           "Sound did not expose the full, copyable imported source filename.");
    expect(sound.loadedSettings.has_value() &&
               padIndex < static_cast<int>(sound.loadedSettings->pads.size()) &&
               sound.loadedSettings->pads[static_cast<std::size_t>(padIndex)].zone.rootKey == 42 &&
               sound.loadedSettings->pads[static_cast<std::size_t>(padIndex)].zone.tune == 0.0f,
           "The imported drum pad changed its stored root or tuning.");

    juce::Slider& tune = check.knob("Tune (semitones)");
    juce::Slider& root = check.knob("Root note");
    const bool keep = sound.keepRootToggle.getToggleState();
    // Tune is compared within 1e-10 rather than exactly, and the failure message prints it with 17
    // places so a tiny drift is visible.
    expect(root.getValue() == 42.0 && std::abs(tune.getValue()) <= 1e-10 && !keep,
           "Sound did not show original-pitch defaults for an imported drum pad: root=" +
               sixDecimals(root.getValue(), 6) + ", tune=" + sixDecimals(tune.getValue(), 17) +
               ", keep=" + (keep ? "1" : "0"));
    expect(sound.sourceNameField.getWidth() > 0 &&
               sound.sourceNameField.getRight() <= sound.content.getWidth(),
           "Source filename extends beyond a narrow Sound panel.");

    // Moving the tune slider makes a pending draft; after sync the draft must remain, and the Load
    // button and keep-root toggle must be disabled while it is pending.
    tune.setValue(3.0, juce::sendNotificationSync);
    sound.sync();
    expect(std::abs(tune.getValue() - 3.0) <= 1e-10 && !sound.loadButton.isEnabled() &&
               !sound.keepRootToggle.isEnabled(),
           "Refreshing Sound lost a draft or enabled replacement with pending settings.");
    // Buttons are driven through their onClick callbacks directly, without a mouse event.
    sound.revertButton.onClick();
    expect(std::abs(tune.getValue()) <= 1e-10 && sound.loadButton.isEnabled(),
           "Reverting Sound did not restore the imported pad's original pitch.");

    // The melodic song reuses the same asset, so the name stays the same while the root must
    // change from 42 to 33.
    check.open(melodicSong);
    expect(sound.sourceNameField.getText() == name && root.getValue() == 33.0,
           "Changing sessions left Sound showing the previous pad's source or root.");
    return melodicSong;
}

// Text typed into the tuning field while the same sampler changes elsewhere: the text stays, Apply
// is refused, and reloading takes the new sound without an undo step.
void checkUnfinishedTextAgainstSamplerChange(SoundCheck& check, const Song& melodicSong)
{
    auto& sound = check.sound;
    // "12.375" is a complete number and "-" is text that is not a number yet; both must survive
    // the external edit unchanged.
    for (const char* typed : { "12.375", "-" })
    {
        // Each pass reopens the melodic song so it starts with no draft and no external edit.
        check.open(melodicSong);
        juce::TextEditor& editor =
            check.openTuningEditor("The sampler tuning field is unavailable for draft testing.",
                                   "The sampler tuning field did not begin editing.");
        // Passing false sets the editor's text without sending a change message, so the panel sees
        // no edit beyond what is shown in the field.
        editor.setText(typed, false);
        // The external edit changes gain to 0.75 and tune to -2 on the same sampler zone the field
        // belongs to.
        commitProjectEdit(check.workspace,
                          [](Song& song)
                          {
                              auto& zone = song.tracks.at(0).sampler->zone;
                              zone.gain = 0.75f;
                              zone.tune = -2.0f;
                          });
        sound.sync();
        const Song edited = check.song();
        // The undo count is taken after the external edit, so neither the refused Apply nor Reload
        // may add a step.
        const std::size_t undoBefore = check.undoCount();
        expect(check.tuningFieldText() == typed && sound.hasPendingChanges() &&
                   !sound.applyButton.isEnabled() && sound.revertButton.isEnabled() &&
                   sound.revertButton.getButtonText().contains("Reload"),
               "A sampler refresh lost unfinished text or left stale Apply enabled.");
        // Apply is invoked even though its button is disabled, to prove the callback itself
        // refuses a stale draft.
        sound.applyButton.onClick();
        expect(check.song() == edited && check.undoCount() == undoBefore,
               "Stale sampler Apply changed the current sound or Undo history.");
        sound.revertButton.onClick();
        juce::Slider& tune = check.knob("Tune (semitones)");
        const juce::Label* box = sliderValueLabel(tune);
        // After Reload the panel's loaded settings must equal the song's sampler, and the gain
        // knob, tune slider and value box must show the externally set values, all without adding
        // an undo step.
        expect(sound.loadedSettings.has_value() &&
                   *sound.loadedSettings == *check.song().tracks.at(0).sampler &&
                   !sound.hasPendingChanges() && check.knob("Sample gain").getValue() == 0.75 &&
                   std::abs(tune.getValue() + 2.0) <= 1e-10 && check.undoCount() == undoBefore &&
                   box != nullptr && box->getText() == tune.getTextFromValue(tune.getValue()),
               "Reload current sound failed to clear the stale field without a project edit.");
    }
}

// An instrument replaced elsewhere under a pending source-range field, an unrelated edit under an
// open field, and a change notification still queued when the draft is reverted.
void checkReplacementAndUnrelatedEdits(SoundCheck& check, const Song& melodicSong)
{
    auto& sound = check.sound;
    // The first time field is the source-range field the replacement test types into.
    auto& rangeField = sound.timeFields[0];
    check.open(melodicSong);
    rangeField.setText("-", false);
    commitProjectEdit(check.workspace,
                      [](Song& song)
                      {
                          auto& track = song.tracks.at(0);
                          // The sampler is removed and a built-in instrument takes its place, so
                          // the draft now refers to a sound that no longer exists.
                          track.sampler.reset();
                          track.instrument = makeBuiltinInstrumentState("fmkeys", "");
                      });
    const Song replaced = check.song();
    const std::size_t undoReplaced = check.undoCount();
    sound.applyButton.onClick();
    // After the refused Apply the pending text must still be shown but disabled, with the panel
    // marked stale and the song and history untouched.
    expect(rangeField.getText() == "-" && rangeField.isVisible() && !rangeField.isEnabled() && sound.stale &&
               !sound.applyButton.isEnabled() && check.song() == replaced &&
               check.undoCount() == undoReplaced,
           "An instrument replacement discarded a pending source-range field or accepted stale Apply.");
    sound.revertButton.onClick();
    // With no sampler left, Reload leaves no loaded settings and hides the range field.
    expect(!sound.hasPendingChanges() && !sound.stale && !sound.loadedSettings.has_value() &&
               !rangeField.isVisible() && check.song() == replaced && check.undoCount() == undoReplaced,
           "Reload after an external instrument replacement restored stale sampler data.");

    check.open(melodicSong);
    juce::TextEditor& editor = check.openTuningEditor("Could not begin a live sampler draft.",
                                                      "Could not begin a live sampler draft.");
    editor.setText("1.25", false);
    check.commitTitle(" renamed");
    const Song retitled = check.song();
    const std::size_t undoRetitled = check.undoCount();
    sound.sync();
    const juce::Label* box = sliderValueLabel(check.knob("Tune (semitones)"));
    // A title change does not touch the sampler, so the panel must not go stale and the open
    // editor must keep "1.25" with Apply still enabled.
    expect(!sound.stale && sound.applyButton.isEnabled() && box != nullptr &&
               box->getCurrentTextEditor() != nullptr && box->getCurrentTextEditor()->getText() == "1.25",
           "An unrelated project edit discarded or invalidated an unfinished sampler field.");
    sound.revertButton.onClick();
    expect(check.song() == retitled && check.undoCount() == undoRetitled && !sound.hasPendingChanges(),
           "Reverting an unfinished sampler field created a project edit.");

    // The tune change is posted asynchronously and the range text sends a change message, then
    // Revert runs before any queued message is dispatched.
    check.knob("Tune (semitones)").setValue(3.0, juce::sendNotificationAsync);
    rangeField.setText("0.000125", true);
    sound.revertButton.onClick();
    // Every notification posted before this message has run once it runs.
    auto barrier = std::make_shared<bool>(false);
    expect(juce::MessageManager::callAsync([barrier] { *barrier = true; }),
           "Could not queue the sampler notification barrier.");
    // The loop dispatches messages until the barrier flag is set, and the timeout callback throws
    // once 2,000 milliseconds pass on the given millisecond clock.
    dispatchMessagesUntil(
        [barrier] { return *barrier; }, 10, 2'000, [] { return juce::Time::getMillisecondCounter(); },
        [] { throw std::runtime_error("Sampler field notifications did not complete within two seconds."); });
    expect(!sound.hasPendingChanges() && !sound.stale && !sound.applyButton.isEnabled() &&
               check.song() == retitled && check.undoCount() == undoRetitled,
           "A queued field notification resurrected a discarded sampler draft.");
}

// A song whose first track plays the built-in "fmkeys" instrument with no sampler, so a successful
// import must replace an instrument and Undo must bring it back.
Song makeImportSong()
{
    Song song = makeDefaultSong("Sample load workflow", ProjectSettings {});
    Track& first = song.tracks.at(0);
    first.role = 5;
    first.midiChannel = 0;
    first.instrument = makeBuiltinInstrumentState("fmkeys", "");
    first.sampler.reset();
    return song;
}

void checkMelodicImport(SoundCheck& check, const juce::File& fixture, const Song& importSong)
{
    auto& workspace = check.workspace;
    auto& sound = check.sound;
    workspace.stopTimer();
    workspace.showStartPage(false);
    workspace.setSize(960, 640);
    check.open(importSong);
    // The editor starts on panel 1; the import must switch it to mode 2 and show panel 2 on its
    // own.
    workspace.setEditorPanel(1);

    check.startImport(fixture, -1);
    // Right after the import starts, before waiting, the job flag must be set and the status must
    // say it is loading.
    expect(workspace.jobRunning.load() && check.status().contains("Loading"),
           "Sample loading provided no immediate progress state.");
    waitForSoundImport(workspace);

    const Track* track = workspace.selectedTrack();
    // A finished import leaves a sampler of type 0 in place of the instrument, holding all 8,000
    // frames, committed as one undo step.
    expect(track != nullptr && track->sampler.has_value() && !track->instrument.has_value() &&
               track->sampler->type == 0 && track->sampler->zone.source != nullptr &&
               track->sampler->zone.source->frameCount() == fixtureFrames && check.undoCount() == 1,
           "Loading through the Sound callback did not publish a complete, undoable sampler.");
    const std::string sourceName = track->sampler->zone.source->name;
    expect(sourceName == fixture.getFileName().toStdString(),
           "Windows sample decoding dropped the original filename or extension.");
    const bool panelShown = workspace.isPanelVisible(2);
    expect(workspace.editorMode == 2 && panelShown && sound.sourceNameField.getText() == utf8(sourceName) &&
               sound.auditionButton.isVisible() && sound.auditionButton.isEnabled() &&
               check.status().contains("Loaded") && check.status().contains("Audition sample"),
           "Sample import did not reveal its loaded source, audition control and completion instructions. "
           "mode=" +
               std::to_string(workspace.editorMode) + "; panel=" + (panelShown ? "1" : "0") +
               "; source=" + sound.sourceNameField.getText().toStdString() + "; expected=" + sourceName +
               "; auditionVisible=" + (sound.auditionButton.isVisible() ? "1" : "0") + "; auditionEnabled=" +
               (sound.auditionButton.isEnabled() ? "1" : "0") + "; status=" + check.status().toStdString());

    const Song imported = check.song();
    // The first click starts an audition; it must not start the transport or change the song.
    check.clickAuditionButton();
    expect(sound.auditionId != 0 && sound.auditionButton.getButtonText() == "Stop audition" &&
               !workspace.engine.isPlaying() && check.song() == imported,
           "Sample audition did not start independently of transport or changed the song.");
    expect(check.renderPeak() > 0.00001f, "The loaded sample audition produced no rendered audio.");
    check.clickAuditionButton();
    expect(sound.auditionId == 0 && sound.auditionButton.getButtonText() == "Audition sample",
           "The sample audition button did not stop its held note.");
    // The third click starts the audition again; hiding the panel and running its timer callback
    // by hand must release it.
    check.clickAuditionButton();
    workspace.showPanel(2, false);
    sound.timerCallback();
    expect(sound.auditionId == 0, "Hiding Sound left its sample audition held.");
    // The panel is shown again so the Undo, Redo and later checks run with it visible.
    workspace.showPanel(2, true);

    // Edit > Undo must reach the document, not a text field that holds the keyboard focus.
    juce::Component::unfocusAllComponents();
    // Command 2001 is the menu's Undo and 2002 its Redo, as the failure messages state; each must
    // swap between the pre-import song and the imported one.
    workspace.performMainMenuCommand(2001);
    expect(check.song() == importSong, "Edit > Undo did not restore the pre-import instrument.");
    workspace.performMainMenuCommand(2002);
    expect(check.song() == imported, "Edit > Redo did not restore the imported sample and media.");

    check.startImport(fixture, -1);
    // Setting the cancel flag before the wait means the decode must finish without changing the
    // song.
    workspace.jobCancelRequested.exchange(true);
    waitForSoundImport(workspace);
    expect(check.song() == imported, "Cancelling sample decoding replaced the original instrument.");

    check.startImport(fixture, -1);
    // A newer edit committed while the import is still running must win: the import result is
    // dropped and the status must not report success.
    check.commitTitle(" newer edit");
    const Song newer = check.song();
    waitForSoundImport(workspace);
    expect(check.song() == newer && !check.status().startsWith("Loaded "),
           "A stale sample import overwrote a newer project or falsely reported success.");
}

void checkDrumPadImports(SoundCheck& check, const juce::File& fixture, const Song& importSong)
{
    auto& workspace = check.workspace;
    auto& sound = check.sound;
    // The import song's instrument is swapped for the starter drum kit so imports go onto pads.
    Song drumSong = importSong;
    drumSong.tracks.at(0).instrument.reset();
    drumSong.tracks.at(0).sampler = starterDrumKit();
    check.open(drumSong);

    // Two different pads are loaded in turn; each pass compares against the track as it stood just
    // before that import.
    for (const int note : { 42, 46 })
    {
        const Track before = *workspace.selectedTrack();
        const std::size_t undoBefore = check.undoCount();
        check.startImport(fixture, note);
        waitForSoundImport(workspace);
        const Track& after = *workspace.selectedTrack();
        const SamplerPad* pad = padWithNote(after, note);
        // The pad's index is its offset in the pads vector, or -1 when no pad has the note, so the
        // chooser and selectedPad checks fail too.
        const int padIndex = pad == nullptr ? -1 : static_cast<int>(pad - after.sampler->pads.data());
        expect(pad != nullptr && pad->zone.source != nullptr &&
                   pad->zone.source->frameCount() == fixtureFrames &&
                   sound.padChooser.getSelectedId() == padIndex + 1 && sound.selectedPad == padIndex &&
                   sound.sourceNameField.getText() == utf8(pad->zone.source->name) &&
                   check.knob("Root note").getValue() == note && check.undoCount() == undoBefore + 1,
               "Loading a drum sample did not select and reveal the exact destination pad in one Undo.");
        // Every pad other than the destination must keep its name, zone and one-shot setting.
        for (const auto& earlier : before.sampler->pads)
        {
            if (earlier.note == note)
                continue;
            const SamplerPad* now = padWithNote(after, earlier.note);
            expect(now != nullptr && now->name == earlier.name && now->zone == earlier.zone &&
                       now->oneShot == earlier.oneShot,
                   "Loading one drum pad changed a different pad's sound or settings.");
        }
    }

    const Song loaded = check.song();
    check.clickAuditionButton();
    // The held flag is read before rendering, so both the audition and the rendered audio are
    // required.
    const bool held = sound.auditionId != 0;
    expect(held && check.renderPeak() > 0.00001f && check.song() == loaded,
           "The selected drum pad's audition did not render audio independently of the song.");
    check.clickAuditionButton();
    expect(sound.auditionId == 0, "Stopping the selected pad left its audition note held.");
}

// While a Sound draft is pending, the Browser's instrument buttons and a sample drop are refused
// and change nothing.
void checkBrowserActionsAgainstDrafts(SoundCheck& check, const juce::File& fixture)
{
    auto& workspace = check.workspace;
    auto& sound = check.sound;
    // Any held audition is stopped and the Sound panel is shown before the baseline song, undo
    // count and selection are recorded.
    sound.stopSampleAudition();
    workspace.setEditorPanel(2);
    sound.sync();
    const Song song = check.song();
    const std::size_t undoCount = check.undoCount();
    const auto selection = check.selection();
    std::vector<juce::TextButton*> actions;
    for (const char* text : { "Add Sample Kit", "Add Keys", "Add Synth" })
    {
        juce::TextButton* button = findTextButton(*workspace.browser, text);
        expect(button != nullptr && button->onClick != nullptr, "A Browser instrument action is missing.");
        actions.push_back(button);
    }
    // Besides leaving music, history and selection alone, each refused action must leave the
    // status asking the user to apply or revert.
    const auto unchanged = [&]
    {
        return check.song() == song && check.undoCount() == undoCount && check.selection() == selection &&
               check.status().contains("Apply or revert");
    };

    juce::Slider& tune = check.knob("Tune (semitones)");
    // First pass: a slider draft, set with a synchronous notification so the panel already counts
    // it as pending.
    tune.setValue(3.0, juce::sendNotificationSync);
    for (auto* action : actions)
    {
        action->onClick();
        expect(sound.hasPendingChanges() && tune.getValue() == 3.0 && unchanged(),
               "A Browser instrument action discarded a sampler slider draft or changed music, selection or "
               "history.");
    }

    // Second pass: the slider draft is reverted and replaced by unfinished text in the tune field.
    sound.revertButton.onClick();
    juce::TextEditor& editor =
        check.openTuningEditor("Could not inspect the sampler tune field before Add Sample Kit.",
                               "Could not start a pending sampler field edit.");
    editor.setText("-", false);
    const auto stillTyped = [&]
    {
        const juce::Label* box = sliderValueLabel(tune);
        return box != nullptr && box->getCurrentTextEditor() != nullptr &&
               box->getCurrentTextEditor()->getText() == "-";
    };
    for (auto* action : actions)
    {
        action->onClick();
        expect(stillTyped() && unchanged(), "A Browser instrument action discarded unfinished sampler text "
                                            "or changed music, selection or history.");
    }

    bool refused = false;
    try
    {
        // A refused drop throws std::invalid_argument; it must also start no job and keep the
        // typed text.
        sound.dropSampleOnPad(juce::StringArray(fixture.getFullPathName()), 46);
    }
    catch (const std::invalid_argument&)
    {
        refused = true;
    }
    expect(refused && stillTyped() && check.song() == song && check.undoCount() == undoCount &&
               !workspace.jobRunning.load(),
           "Adding a kit or dropping a sample discarded an unfinished sampler text field.");
    sound.revertButton.onClick();
    // The draft is reverted and the engine unloaded, leaving nothing pending or loaded when the
    // checks end.
    workspace.engine.unload();
}

} // namespace

void runSoundImportChecks()
{
    const quillvane_test::ScopedDirectory folder(quillvane_test::ScopedDirectory::makeUnique(
        "quillvane-sound-import-", "Could not create the Sound import audio fixture."));
    // The fixture file name contains a space and is written inside a directory removed when folder
    // goes out of scope.
    const juce::File fixture(juce::String((folder.path() / "Sound import fixture.wav").string()));
    writeWavFixture(fixture);

    SoundCheck check;
    // The wait runs once before the first check and again after every import below.
    waitForSoundImport(check.workspace);
    // Order matters: the draft checks use the song returned here, and each later check starts from
    // the workspace state left by the one before it.
    const Song melodicSong = checkPadDisplayAndDrafts(check);
    checkUnfinishedTextAgainstSamplerChange(check, melodicSong);
    checkReplacementAndUnrelatedEdits(check, melodicSong);
    const Song importSong = makeImportSong();
    checkMelodicImport(check, fixture, importSong);
    checkDrumPadImports(check, fixture, importSong);
    checkBrowserActionsAgainstDrafts(check, fixture);
}

} // namespace quillvane::desktop
