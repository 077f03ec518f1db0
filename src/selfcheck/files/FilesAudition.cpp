// The Files audition check: auditioning a local file from the Browser's Files view borrows the
// song output privately. It opens no device, neither starts nor moves the transport, edits
// nothing and never writes the file; whatever takes the output over (the transport's Stop, an
// editor audition, a render, a changed project) ends it, and the owner it replaced is destroyed.
// A Sync audition starts only after its timing was reviewed. This file: the check's driver, which
// runs the phases in order, and phases 1-7 (a cold factory audition, Original and Sync ownership,
// the review's appearance, Sync following the transport, a worker of an older document).

#include "selfcheck/files/FilesAudition.h"

#include "selfcheck/harness/SelfChecks.h"
#include "selfcheck/support/Expect.h"

#include "workspace/core/Workspace.h"
#include "workspace/panels/browser/Browser.h"

#include "audio/preview/BrowserLoopPreview.h"
#include "engine/ArrangementEngine.h"
#include "shell/Appearance.h"
#include "shell/Palette.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace quillvane::desktop
{
namespace
{

using quillvane_test::expect;

void writeLoopSource(const juce::File& file)
{
    // The stream stays in a unique_ptr until the writer exists, so the stream is freed if no
    // writer is created.
    auto stream = std::make_unique<juce::FileOutputStream>(file, 32'768);
    expect(stream->openedOk(), "Cannot write audition fixture.");
    juce::WavAudioFormat wav;
    // The source is stereo with 24-bit samples, no metadata and quality index 0; after this call
    // the writer owns the stream, as the release below records.
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), FilesAudition::rate, 2, 24, {}, 0));
    expect(writer != nullptr, "Cannot create audition WAV writer.");
    (void)stream.release(); // the writer owns it now
    // There are 8,000 frames per channel, a short source; phase 4 expects its timing review to
    // report the tempo unknown and not start Sync.
    std::vector<float> leftChannel(8'000);
    std::vector<float> rightChannel(8'000);
    for (std::size_t i = 0; i < leftChannel.size(); ++i)
    {
        // The left peak is 0.25 and the right peak 0.125, well above the 0.05 output peak the
        // phases require while an audition sounds.
        const double value = std::sin(static_cast<double>(i) * 2764.601535159018 / 8'000.0) * 0.25;
        leftChannel[i] = static_cast<float>(value);
        rightChannel[i] = static_cast<float>(value * 0.5);
    }
    // writeFromFloatArrays takes one pointer per channel; 2 channels of 8,000 samples each are
    // written in one call.
    const float* channels[] = { leftChannel.data(), rightChannel.data() };
    expect(writer->writeFromFloatArrays(channels, 2, 8'000), "Cannot write audition WAV PCM.");
}

// Restores the process's appearance mode, and the workspace's colours with it, also on failure.
class AppearanceRestorer
{
public:
    // Captures the mode current at construction, so phase 5 can switch modes freely and still
    // leave the process as it found it.
    explicit AppearanceRestorer(Workspace& w)
        : mode(appearanceMode())
        , workspace(w)
    {
    }
    // The destructor sets the mode first and then reapplies the workspace appearance, the same
    // order phase 5 uses when it switches modes.
    ~AppearanceRestorer()
    {
        (void)setAppearanceMode(mode);
        workspace.applyAppearance();
    }
    // Copying is deleted so that a single restore runs for each captured mode.
    AppearanceRestorer(const AppearanceRestorer&) = delete;
    AppearanceRestorer& operator=(const AppearanceRestorer&) = delete;

private:
    // This holds the value returned by appearanceMode(); phase 5 switches between 0 (dark images)
    // and 1 (light images).
    int mode;
    Workspace& workspace;
};

// Holds the counts of pixels judged to be text ink in the timing dialog's title band and message
// band.
struct Ink
{
    int title = 0;
    int message = 0;
};

// Snapshots the dialog and scans the rows from y = 16 down to 28 px above the timing unit chooser,
// skipping 12 px at each side. Rows up to 57 count as title and later rows count as message. In
// light mode, a pixel (40, 40, 60) has a highest channel of 60 < 95, so it counts as ink; in dark
// mode, a pixel needs every channel above 170.
Ink countInk(juce::AlertWindow& dialog, bool light)
{
    auto* chooser = dialog.getComboBoxComponent("Loop timing unit");
    // A missing chooser gives a limit of 0, so the check below fails and no scan runs.
    const int limit = chooser != nullptr ? chooser->getY() - 28 : 0;
    expect(limit > 16, "Timing dialog cached unreadable title/message ink after changing appearance.");
    const juce::Image image = dialog.createComponentSnapshot(dialog.getLocalBounds(), true, 1.0f);
    const juce::Image::BitmapData pixels(image, juce::Image::BitmapData::readOnly);
    Ink ink;
    for (int y = 16; y < std::min(limit, image.getHeight()); ++y)
        for (int x = 12; x < image.getWidth() - 12; ++x)
        {
            const juce::Colour c = pixels.getPixelColour(x, y);
            const int high = std::max({ c.getRed(), c.getGreen(), c.getBlue() });
            const int low = std::min({ c.getRed(), c.getGreen(), c.getBlue() });
            // Light mode looks for dark text, where the brightest channel is below 95. Dark mode
            // looks for bright text, where the dimmest channel is above 170.
            if (light ? high < 95 : low > 170)
                ++(y <= 57 ? ink.title : ink.message);
        }
    return ink;
}

} // namespace

// ---- Phase 1: a factory sound auditioned on a cold song engine prepares it without a device

void FilesAudition::coldFactoryAudition()
{
    ArrangementEngine& engine = workspace.engine;
    // The context and the device start count are taken before the preview, so the check below can
    // show that the preview made no document edit and started no device.
    const EditContext context = workspace.documentSession.captureEditContext({}, false);
    const std::uint64_t starts = engine.diagnostics().deviceStartCount;
    expect(!engine.isLoaded(), "Cold factory-preview fixture unexpectedly had a parent graph.");
    // The song engine is asserted unloaded just above, so this preview has to prepare the parent
    // graph itself.
    workspace.browser->previewPreset("fmkeys-1", false);
    // Lets the Browser process the queued preview before its engines are inspected.
    tickBrowser();
    const auto& preview = workspace.browser->previews.previewEngine;
    expect(
        engine.isLoaded() && preview != nullptr && preview->isLoaded() && preview->isPlaying() &&
            !engine.isPlaying() && engine.positionSeconds() == 0.0 &&
            engine.diagnostics().deviceStartCount == starts && workspace.documentSession.isCurrent(context) &&
            workspace.documentSession.song() == fixtureSong,
        "Cold synthetic factory audition failed to prepare a parent without starting a device, transport or "
        "document edit.");
    // The preview is stopped and the fixture song reloaded, so later phases begin with a loaded
    // song. Phase 2 takes its load-count baseline after this reload.
    workspace.browser->stopPreview(true);
    engine.unload();
    engine.loadSong(fixtureSong, false, rate);
}

// ---- Phase 2: the source file and Original ownership

void FilesAudition::originalOwnership()
{
    folder.emplace(quillvane_test::ScopedDirectory::makeUnique(
        "quillvane-browser-loop-", "Cannot create temporary Browser audition fixtures."));
    // The folder's std::filesystem path is converted through UTF-8, so non-ASCII characters in the
    // path survive.
    folderFile = juce::File(juce::String::fromUTF8(folder->path().string().c_str()));
    // The file name's UTF-8 bytes are passed through fromUTF8, so the fixture name includes a
    // non-ASCII character.
    source = folderFile.getChildFile(juce::String::fromUTF8("Loop caf\xc3\xa9.wav"));
    writeLoopSource(source);
    // snapshot keeps the file's bytes exactly as written here.
    expect(source.loadFileAsData(snapshot), "Cannot snapshot original audition file.");

    Workspace::Browser& browser = *workspace.browser;
    browser.folder = folderFile;
    // Switches the Browser to its Files collection, which starts listing the folder.
    browser.filesTab.onClick();
    // Files lists its folder off the message thread.
    waitUntil([&] { return browser.localFiles.size() == 1 && browser.listing.folder() == folderFile; },
              "Files view did not expose Original/Sync controls for the source file.");
    // Selects the only listed file, which is what exposes the Original and Sync buttons.
    browser.list.selectRow(0, false, true);
    expect(browser.collection == Workspace::Browser::filesCollection && browser.localFiles.size() == 1 &&
               browser.localFiles[0].file == source && browser.originalButton.isVisible() &&
               browser.syncButton.isVisible(),
           "Files view did not expose Original/Sync controls for the source file.");
    // These baselines are compared in phase 6 to show that auditioning changed no content, undo
    // history, song load or device start.
    baselineContext = workspace.documentSession.captureEditContext({}, false);
    baselineUndo = workspace.documentSession.undoStepCount();
    baselineDiagnostics = workspace.engine.diagnostics();

    pressOriginal();
    // Right after the press the request is only pending and no preview engine exists, so
    // preparation has not yet run.
    expect(browser.previews.pendingPreview.has_value() && browser.previews.previewEngine == nullptr,
           "Original file audition was not queued privately.");
    waitForFilesWorker();
    expect(browser.previews.previewEngine != nullptr && outputPeak(4) > 0.05f,
           "Original file did not reach the shared output.");
    expect(!workspace.engine.isPlaying() && workspace.engine.positionSeconds() == 0.0,
           "Original audition started or advanced the arrangement.");

    // The weak pointer expires only once every owner of the preview engine is gone. After Stop and
    // collectRetired, expiry shows that the engine was destroyed.
    const std::weak_ptr<ArrangementEngine> weak = browser.previews.previewEngine;
    // Stop is followed by one output read and then collectRetired, so silence and destruction are
    // both checked after the handover.
    pressTransportStop();
    const float peak = outputPeak(1);
    collectRetired();
    expect(browser.previews.previewEngine == nullptr && weak.expired() && peak < 0.000001f,
           "The main Stop control left Original audition sounding or retained its owner.");
}

// ---- Phase 3: a Sync request and edits of the source tempo

void FilesAudition::syncRequestEdits()
{
    Workspace::Browser& browser = *workspace.browser;
    // Passing false sends no change notification, so nothing reacts to this text before Sync
    // captures it.
    browser.timingValueBox.setText("120", false);
    // Unit id 1 is the same unit that phases 6 and 7 confirm together with "120".
    browser.timingUnitChooser.setSelectedId(1, juce::dontSendNotification);
    pressSync();
    expect(browser.previews.pendingPreview.has_value() &&
               browser.previews.pendingPreview->timingValue == 120.0,
           "Sync audition did not capture its reviewed source BPM.");

    // Here the edit is notified, and the handler is also called directly; it has to drop the
    // queued request and clear the preview key.
    browser.timingValueBox.setText("90", true);
    if (browser.timingValueBox.onTextChange)
        browser.timingValueBox.onTextChange();
    expect(!browser.previews.pendingPreview.has_value() && browser.previews.previewKey.empty(),
           "Editing source BPM left a queued audition using older metadata.");

    // The value is restored silently to 120, and the tick then starts the Sync preparation worker.
    browser.timingValueBox.setText("120", false);
    pressSync();
    tickBrowser();
    expect(browser.previews.previewWork != nullptr,
           "Sync audition did not start its cancellable preparation worker.");
}

// ---- Phase 4: a Sync preparation against Stop, Original, Play and Pause

void FilesAudition::syncPreparation()
{
    Workspace::Browser& browser = *workspace.browser;
    // The Browser's Stop cancels the running Sync worker. The Original audition that follows must
    // not be replaced when that cancelled worker finishes.
    pressBrowserStop();
    pressOriginal();
    waitForFilesWorker();
    expect(browser.previews.previewEngine != nullptr && !syncLoopExists() && outputPeak(4) > 0.05f,
           "Cancelled Sync preparation replaced a later Original audition.");

    // Stopping, draining one output read and collecting retired owners leaves no audition owner
    // before the next Sync starts.
    pressBrowserStop();
    (void)outputPeak(1);
    collectRetired();
    pressSync();
    tickBrowser();
    expect(browser.previews.previewWork != nullptr && browser.isPreviewing(),
           "Preparing Sync lost its transport-preserving owner state.");
    // Play and then Pause toggle the song transport while the Sync worker runs; the Browser must
    // still report previewing after each.
    workspace.togglePlayback();
    expect(workspace.engine.isPlaying() && browser.isPreviewing(),
           "Play cancelled a Sync worker before it could publish.");
    workspace.togglePlayback();
    expect(!workspace.engine.isPlaying() && browser.isPreviewing(),
           "Pause cancelled a Sync worker before it could publish.");
    // Because the source is short, the finished worker opens the timing review and starts no loop.
    waitForFilesWorker();
    expect(reviewOpen() && browser.previews.statusLabel.contains("Tempo unknown") && !syncLoopExists(),
           "A short source invented a tempo or started Sync before confirmation.");
}

// ---- Phase 5: the open timing review follows the appearance mode

void FilesAudition::reviewAppearance()
{
    Workspace::Browser& browser = *workspace.browser;
    // The restorer puts the starting appearance back even if an expectation throws inside the
    // loop.
    const AppearanceRestorer restorer(workspace);
    for (const int mode : { 0, 1 })
    {
        (void)setAppearanceMode(mode);
        workspace.applyAppearance();
        juce::AlertWindow* dialog = browser.timingDialog.getComponent();
        expect(dialog != nullptr, "Open Timing review did not follow the appearance mode.");
        juce::TextEditor* field = dialog->getTextEditor("Source tempo or musical length");
        expect(field != nullptr, "Open Timing review did not follow the appearance mode.");
        // The palette value is forced to full alpha with 0xff000000 before it is compared with the
        // field's text colour.
        const juce::Colour wanted(0xff000000U | paletteColour(palette::text));
        // The colour is polled until it matches, not checked once.
        waitUntil([&] { return field->findColour(juce::TextEditor::textColourId, false) == wanted; },
                  "Open Timing review did not follow the appearance mode.");
        // The review still shows the 120 captured when Sync was pressed; switching appearance must
        // not alter it.
        expect(field->getText() == "120", "Appearance update changed unconfirmed timing.");
        const Ink ink = countInk(*dialog, mode == 1);
        // At least 51 title pixels and 101 message pixels must read as ink against the mode's
        // background.
        expect(ink.title >= 51 && ink.message >= 101,
               "Timing dialog cached unreadable title/message ink after changing appearance.");
        const std::string suffix = mode == 0 ? "dark.png" : "light.png";
        writeTimingReviewImage(*dialog, "windows-loop-timing-" + suffix);
        // The Browser's bounds are saved so that the 220 px narrow capture can be undone on both
        // the normal path and the exception path.
        const juce::Rectangle<int> bounds = browser.getBounds();
        browser.setSize(220, 640);
        try
        {
            writeTimingReviewImage(browser, "windows-files-timing-narrow-" + suffix);
        }
        catch (...)
        {
            browser.setBounds(bounds);
            throw;
        }
        browser.setBounds(bounds);
    }
}

// ---- Phase 6: a confirmed Sync loop follows the song transport

void FilesAudition::syncFollowsTransport()
{
    Workspace::Browser& browser = *workspace.browser;
    ArrangementEngine& engine = workspace.engine;
    // Confirms the review with unit id 1 and the value 120, the same values captured in phase 3.
    confirmTimingReview(1, "120");
    // Sync plays through the loop preview, not the preview engine, so the engine pointer must stay
    // null.
    expect(syncLoopExists() && browser.previews.previewEngine == nullptr,
           "Files Sync did not prepare a synchronized loop after reviewed transport changes.");
    expect(outputPeak(32) > 0.05f && !engine.isPlaying() && engine.positionSeconds() == 0.0,
           "Sync audition required or advanced arrangement playback.");

    // The seek point 0.75 lies inside the loop from 0.4 to 1.6. After 40 output reads, the
    // position must still lie within that loop.
    engine.seek(0.75);
    engine.setLoop(true, 0.4, 1.6);
    engine.play();
    const float peak = outputPeak(40);
    const double position = engine.positionSeconds();
    expect(peak > 0.05f && position >= 0.4 && position < 1.6 && engine.failureMessage().empty() &&
               !browser.previews.loopPreview->tempoRatioOutOfRange(),
           "Files Sync did not follow the parent transport seek/loop.");

    engine.stopAndRewind();
    (void)outputPeak(1);
    // The load and device-start counts are compared with the baseline from phase 2, taken after
    // phase 1's reload.
    const EngineDiagnostics now = engine.diagnostics();
    expect(now.loadCount == baselineDiagnostics.loadCount &&
               now.deviceStartCount == baselineDiagnostics.deviceStartCount,
           "Files audition opened another audio device or rebuilt the song graph.");
    expect(workspace.documentSession.song() == fixtureSong &&
               workspace.documentSession.isCurrent(baselineContext) &&
               workspace.documentSession.undoStepCount() == baselineUndo,
           "Files audition changed musical content or undo history.");

    // As in phase 2, the weak pointer's expiry after Stop and collectRetired shows that the loop
    // preview was destroyed.
    const std::weak_ptr<BrowserLoopPreview> weak = browser.previews.loopPreview;
    pressTransportStop();
    const float after = outputPeak(1);
    collectRetired();
    expect(!syncLoopExists() && weak.expired() && after < 0.000001f,
           "The main Stop control left Sync audition sounding or retained its owner.");
}

// ---- Phase 7: a worker whose document changed is rejected

void FilesAudition::staleWorker()
{
    Workspace::Browser& browser = *workspace.browser;
    pressOriginal();
    // A single tick starts the worker without letting it finish, so the document can change while
    // it runs.
    tickBrowser();
    expect(browser.previews.previewWork != nullptr && !browser.previews.previewKey.empty(),
           "Stale-worker regression did not begin file preparation.");
    // Only the title is changed, so updateSong is expected to apply the edit without reloading the
    // graph.
    Song edited = workspace.documentSession.song();
    edited.title += " edited during preparation";
    const EditContext context = workspace.documentSession.captureEditContext({}, false);
    // A fresh context is captured for the commit, so the edit is current and succeeds; the worker
    // began under the older document.
    expect(workspace.documentSession.commitEdit(edited, context, {}),
           "Stale-worker regression did not change the document.");
    expect(workspace.engine.updateSong(workspace.documentSession.song()),
           "Title-only stale-worker fixture unexpectedly required a graph reload.");
    workspace.refresh();
    // The worker finishes against the older document, so its result must be dropped and the UI
    // must return to idle.
    waitForFilesWorker();
    expect(browser.previews.previewEngine == nullptr && !syncLoopExists() &&
               browser.previews.previewKey.empty() && browser.previews.previewStatus.isEmpty() &&
               !browser.stopButton.isEnabled() && !workspace.statusLine.getText().startsWith("Preparing "),
           "A rejected file worker left a permanent Preparing status or an enabled Stop control.");
    // A new Sync started after the rejected worker must still reach a running loop.
    pressSync();
    confirmTimingReview(1, "120");
    expect(syncLoopExists(), "Sync could not restart after a stale file worker.");
}

// ---- The scenario

void runFilesAuditionChecks()
{
    // The phases share one FilesAudition and must run in this order. Phase 2 creates the source
    // file and the baselines that phase 6 checks. Phase 4 leaves the timing review open, phase 5
    // inspects it and phase 6 confirms it.
    FilesAudition check;
    check.coldFactoryAudition();
    check.originalOwnership();
    check.syncRequestEdits();
    check.syncPreparation();
    check.reviewAppearance();
    check.syncFollowsTransport();
    check.staleWorker();
    check.editorOwnership();
    check.renderGate();
    check.coldOriginal();
    check.reviewRules();
    check.reviewContext();
    check.detectedTempo();
    check.searchReplacement();
    check.ambiguousReview();
    check.emptyResults();
    check.syntheticOutput();
    check.staleRenders();
    check.replacedRender();
}

} // namespace quillvane::desktop
