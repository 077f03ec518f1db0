// The Files audition check, phases 8-16: an editor draft audition takes the output from the
// Browser and gives it back; a render starts only after the Browser's loop is gone; an Original
// audition prepares a cold song engine; the timing review refuses invalid entries, keeps
// fractional lengths and converts 4/4 bars, and never outlives hiding Files, a newer owner, an
// edit, a project replacement or a search that replaced its row; the tempo detector proposes
// 120 BPM for a click track; an ambiguous analysis waits for confirmation; the empty Files
// results leave the timing controls clear.

#include "selfcheck/files/FilesAudition.h"

#include "selfcheck/harness/ReviewImages.h"
#include "selfcheck/support/Expect.h"

#include "workspace/core/Workspace.h"
#include "workspace/panels/browser/Browser.h"

#include "audio/import/AudioFileImport.h"
#include "audio/preview/BrowserLoopPreview.h"
#include "audio/tempo/BeatAnalysis.h"
#include "engine/ArrangementEngine.h"
#include "shell/Appearance.h"
#include "shell/PathText.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

namespace quillvane::desktop
{
namespace
{

using quillvane_test::expect;

// Writes ten seconds of 24-bit stereo WAV at 16 kHz (160,000 frames). A decaying burst starts each
// time t + 0.25 reaches a multiple of 0.5, at 0.25, 0.75, 1.25 s and so on. Half a second apart is
// 120 per minute, the tempo phase 13 expects.
void writeDetectedSource(const juce::File& file)
{
    auto stream = std::make_unique<juce::FileOutputStream>(file, 32'768);
    expect(stream->openedOk(), "Cannot write detected-timing source.");
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), 16'000.0, 2, 24, {}, 0));
    // The stream is released to the writer only after the writer exists, since from then on the
    // writer owns it.
    expect(writer != nullptr, "Cannot finish detected-timing source.");
    (void)stream.release(); // the writer owns it now
    constexpr std::size_t frames = 160'000;
    std::vector<float> leftChannel(frames);
    std::vector<float> rightChannel(frames);
    for (std::size_t i = 0; i < frames; ++i)
    {
        const double t = static_cast<double>(i) / 16'000.0;
        const double d = std::fmod(t + 0.25, 0.5);
        // Example: at t = 0.25, d = 0 and the envelope is 1. At t = 0.30, d = 0.05 is past 0.045,
        // so the sample is silent.
        const double envelope = d < 0.045 ? std::exp(-90.0 * d) : 0.0;
        const double value = std::sin(t * 4398.22971502571) * envelope * 0.7;
        leftChannel[i] = static_cast<float>(value);
        // The right channel carries the same burst at 0.6 of the left's level.
        rightChannel[i] = static_cast<float>(value * 0.6);
    }
    const float* channels[] = { leftChannel.data(), rightChannel.data() };
    expect(writer->writeFromFloatArrays(channels, 2, static_cast<int>(frames)),
           "Cannot finish detected-timing source.");
}

// Both rectangles have an area and they overlap.
bool intersects(juce::Rectangle<int> a, juce::Rectangle<int> b)
{
    return !a.isEmpty() && !b.isEmpty() && a.intersects(b);
}

juce::Rectangle<int> boundsIn(juce::Component& parent, juce::Component& child)
{
    // Maps the child's whole area into the parent's coordinates, so the layout checks compare
    // controls on one footing however deeply they are nested.
    return parent.getLocalArea(&child, child.getLocalBounds());
}

// Remembers the appearance mode at construction and, when destroyed, restores it and reapplies it
// to the workspace, including when an exception leaves the scope.
class AppearanceGuard
{
public:
    explicit AppearanceGuard(Workspace& w)
        : mode(appearanceMode())
        , workspace(w)
    {
    }
    ~AppearanceGuard()
    {
        (void)setAppearanceMode(mode);
        workspace.applyAppearance();
    }
    AppearanceGuard(const AppearanceGuard&) = delete;
    AppearanceGuard& operator=(const AppearanceGuard&) = delete;

private:
    int mode;
    Workspace& workspace;
};

} // namespace

// ---- Phase 8: an editor draft audition takes the output and gives it back

void FilesAudition::editorOwnership()
{
    BrowserPreviews& previews = workspace.browser->previews;
    // Held weakly so the check can see whether the Browser's loop storage is released once the
    // editor takes over.
    const std::weak_ptr<BrowserLoopPreview> weak = previews.loopPreview;
    // A nonzero generation is the editor audition's token. Taking the output must leave the
    // Browser with no loop, no preview engine and no queued preview.
    const std::uint64_t generation = workspace.auditionDraft(editorDraft);
    expect(generation != 0 && !syncLoopExists() && previews.previewEngine == nullptr &&
               !previews.pendingPreview.has_value(),
           "Editor audition did not retire Browser ownership.");
    // Stopping the Browser after the editor took over, then refreshing, must leave the editor
    // engine alive and audible above 0.01.
    workspace.browser->stopPreview(true);
    workspace.refreshAudition();
    expect(workspace.auditionEngine != nullptr, "Hiding/stopping Browser silenced the later editor owner.");
    expect(outputPeak(4) > 0.01f && weak.expired(),
           "Editor owner failed to render or retained the old Browser loop.");

    // Original takes the output back from the editor. Stopping with the now stale editor token and
    // rendering two blocks must leave that same Browser engine playing.
    pressOriginal();
    waitForFilesWorker();
    const std::shared_ptr<ArrangementEngine> browserEngine = previews.previewEngine;
    expect(browserEngine != nullptr && workspace.auditionEngine == nullptr,
           "Browser audition did not replace the editor owner.");
    workspace.stopAudition(generation);
    (void)outputPeak(2);
    expect(previews.previewEngine == browserEngine && browserEngine->isPlaying(),
           "An old editor token stopped the newer Browser owner.");
}

// ---- Phase 9: a render waits until the Browser's loop storage retired

void FilesAudition::renderGate()
{
    // The Browser is stopped, one block rendered and retired previews collected before a new Sync
    // loop is confirmed at 120 in unit 1.
    pressBrowserStop();
    (void)outputPeak(1);
    collectRetired();
    pressSync();
    confirmTimingReview(1, "120");

    auto exportStarted = std::make_shared<std::atomic<bool>>(false);
    bool exportCompleted = false;
    const std::weak_ptr<BrowserLoopPreview> loop = workspace.browser->previews.loopPreview;
    // The job's work throws if the Sync loop storage is still alive when it runs, so export work
    // can begin only after the loop is released.
    workspace.beginRenderJob(
        "Synthetic export gate", std::make_shared<const Song>(workspace.documentSession.song()),
        [exportStarted, loop]
        {
            if (!loop.expired())
                throw std::runtime_error("Export began before shared preview storage retired.");
            exportStarted->store(true);
        },
        [&exportCompleted] { exportCompleted = true; });
    // The workspace timer is stopped, so this loop calls timerCallback itself. Until the publish
    // callback runs, the job must stay running or pending; each round pumps a 5 ms slice and ticks
    // the Browser, under a waitLimit deadline.
    const std::uint32_t start = juce::Time::getMillisecondCounter();
    for (;;)
    {
        workspace.timerCallback();
        if (exportCompleted)
            break;
        expect(workspace.jobRunning.load() || workspace.renderPending(),
               "Render gate did not release audition resources before starting export work.");
        expect(juce::Time::getMillisecondCounter() - start < waitLimit,
               "Export gate did not finish after preview retirement.");
        juce::MessageManager::getInstance()->runDispatchLoopUntil(5);
        tickBrowser();
    }
    expect(exportStarted->load() && !syncLoopExists() && workspace.auditionEngine == nullptr,
           "Render gate did not release audition resources before starting export work.");
}

// ---- Phase 10: an Original audition on a cold song engine

void FilesAudition::coldOriginal()
{
    ArrangementEngine& engine = workspace.engine;
    engine.unload();
    // The edit context and device start count are recorded so the audition can be shown to load a
    // graph without starting the device, the transport or an edit.
    const EditContext context = workspace.documentSession.captureEditContext({}, false);
    const std::uint64_t starts = engine.diagnostics().deviceStartCount;
    expect(!engine.isLoaded(), "Cold file-preview fixture unexpectedly had a parent graph.");
    pressOriginal();
    waitForFilesWorker();
    expect(engine.isLoaded() && workspace.browser->previews.previewEngine != nullptr &&
               outputPeak(4) > 0.05f && !engine.isPlaying() && engine.positionSeconds() == 0.0 &&
               engine.diagnostics().deviceStartCount == starts &&
               workspace.documentSession.isCurrent(context),
           "Cold Original file audition failed to reach a synthetic parent without starting a device, "
           "transport or "
           "document edit.");
    expect(sourceUnchanged(), "Original/Sync audition changed the source file PCM or metadata.");
    workspace.browser->stopPreview(false);
    // The source is decoded here for phase 15's hand-built review. The song and undo count are
    // kept as the reference that phases 12 and 15 compare against.
    decodedSource = importAudioAsset(toFilesystemPath(source.getFullPathName()), {}, {});
    referenceSong = workspace.documentSession.song();
    referenceUndo = workspace.documentSession.undoStepCount();
}

// ---- Phase 11: the rules of the timing review

void FilesAudition::reviewRules()
{
    BrowserPreviews& previews = workspace.browser->previews;
    reviewFixtureTiming();
    // Result 0 cancels: the review must close with a status mentioning the cancellation and
    // nothing prepared.
    workspace.browser->timingDialog->exitModalState(0);
    waitUntil([&] { return previews.reviewWork == nullptr; }, "Cancel did not close the Timing review.");
    expect(!syncLoopExists() && previews.previewWork == nullptr && previews.statusLabel.contains("cancelled"),
           "Cancel prepared or published an unconfirmed loop.");

    struct Entry
    {
        int unit;
        const char* text;
    };
    // Each entry must be refused: 3 and 1001 in unit 1, 120001 and a number with trailing text in
    // unit 2, and nan in unit 3. Each leaves a warning box, which is closed before the check.
    for (const Entry entry : { Entry { 1, "3" }, Entry { 1, "1001" }, Entry { 2, "120001" },
                               Entry { 3, "nan" }, Entry { 2, "2junk" } })
    {
        reviewFixtureTiming();
        confirmTimingReview(entry.unit, entry.text);
        closeWarnings();
        expect(!syncLoopExists() && previews.previewWork == nullptr && previews.reviewWork == nullptr,
               "Invalid reviewed timing prepared a Sync loop.");
    }

    reviewFixtureTiming();
    // Unit 2 keeps a fractional count as given, so 0.25 beats stays 0.25.
    confirmTimingReview(2, "0.25");
    expect(syncLoopExists() && previews.loopPreview->beats() == 0.25,
           "Fractional reviewed beats were not retained.");
    workspace.browser->stopPreview(true);
    reviewFixtureTiming();
    // Unit 3 is 4/4 bars: 0.5 bars times 4 quarter notes gives 2.0 beats.
    confirmTimingReview(3, "0.5");
    expect(syncLoopExists() && previews.loopPreview->beats() == 2.0,
           "Reviewed 4/4 bars did not convert to quarter notes.");
    workspace.browser->stopPreview(true);
}

// ---- Phase 12: a review does not outlive its context

void FilesAudition::reviewContext()
{
    BrowserPreviews& previews = workspace.browser->previews;
    reviewFixtureTiming();
    // Hiding Files must end the review within a single Browser tick.
    workspace.showPanel(0, false);
    tickBrowser();
    expect(previews.reviewWork == nullptr && !reviewOpen() && !syncLoopExists(),
           "Hiding Files left a live timing review.");
    workspace.showPanel(0, true);

    reviewFixtureTiming();
    // The dialog is accepted and an editor draft audition starts straight after it. The review's
    // late completion must neither replace nor silence that audition.
    workspace.browser->timingDialog->exitModalState(1);
    const std::uint64_t generation = workspace.auditionDraft(editorDraft);
    workspace.refreshAudition();
    waitUntil(
        [&]
        {
            // refreshAudition runs each round, and the wait ends once it has produced an editor
            // engine.
            workspace.refreshAudition();
            return workspace.auditionEngine != nullptr;
        },
        "Later editor audition did not prepare.");
    expect(generation != 0 && previews.reviewWork == nullptr && !syncLoopExists() && outputPeak(4) > 0.01f,
           "A late timing-dialog completion replaced or silenced a newer editor owner.");
    // The editor audition is stopped by its own token and the retired storage collected before the
    // next review.
    workspace.stopAudition(generation);
    (void)outputPeak(1);
    collectRetired();

    reviewFixtureTiming();
    Song edited = workspace.documentSession.song();
    edited.title += " timing edit";
    // A committed edit changes the project the review belongs to, so one tick must close the
    // review. Undo must then bring back the reference song and undo count.
    const EditContext context = workspace.documentSession.captureEditContext({}, false);
    expect(workspace.documentSession.commitEdit(edited, context, {}),
           "Timing stale-review fixture failed to edit the document.");
    tickBrowser();
    expect(previews.reviewWork == nullptr && !reviewOpen() && !syncLoopExists(),
           "A changed project retained its timing review.");
    expect(workspace.documentSession.undo(), "Timing stale-review fixture could not restore its document.");
    expect(workspace.documentSession.song() == referenceSong &&
               workspace.documentSession.undoStepCount() == referenceUndo,
           "Timing review changed musical data or Undo history.");
}

// ---- Phase 13: the real tempo detector

void FilesAudition::detectedTempo()
{
    Workspace::Browser& browser = *workspace.browser;
    detected = folderFile.getChildFile("Detected loop.wav");
    writeDetectedSource(detected);
    // The folder is listed off the message thread: the new file shows once it is listed again.
    browser.openFolder(folderFile);
    // A listing of two files means the new WAV has joined the fixture source.
    waitUntil([&] { return browser.localFiles.size() == 2; }, "Files audition worker did not finish.");
    browser.rebuildList();

    reviewFixtureTiming();
    // Selecting another file must close the review that was opened on the source.
    selectFile(detected);
    expect(browser.previews.reviewWork == nullptr && !reviewOpen(),
           "Keyboard file selection retained the prior file's timing review.");

    // With the value box empty, pressing the timing button must open a review reporting a detected
    // tempo, with a field value within 1 BPM of 120.
    browser.timingValueBox.setText({}, false);
    browser.timingButton.onClick();
    waitForFilesWorker();
    bool near = false;
    if (auto* dialog = browser.timingDialog.getComponent())
        if (auto* field = dialog->getTextEditor("Source tempo or musical length"))
            near = std::abs(field->getText().getDoubleValue() - 120.0) < 1.0;
    expect(reviewOpen() && browser.previews.statusLabel.contains("Detected tempo") && !syncLoopExists() &&
               near,
           "The actual loop detector did not present its 120 BPM suggestion for review.");
    browser.timingDialog->exitModalState(0);
    waitUntil([&] { return browser.previews.reviewWork == nullptr; },
              "Detected timing cancel did not finish.");
}

// ---- Phase 14: a search that replaces the row closes its review

void FilesAudition::searchReplacement()
{
    Workspace::Browser& browser = *workspace.browser;
    // This search leaves the source as the only row, and the review opens on row 0.
    browser.searchBox.setText(juce::String::fromUTF8("Loop caf\xc3\xa9"), false);
    browser.rebuildList();
    reviewFixtureTiming();
    expect(browser.list.getSelectedRow() == 0 && browser.localFiles.size() == 1,
           "Search identity fixture did not select its first file.");
    // Searching Detected also leaves one file at row 0, but a different one, so the same row index
    // must not keep the source's review.
    browser.searchBox.setText("Detected", false);
    browser.rebuildList();
    expect(browser.list.getSelectedRow() == 0 && browser.localFiles.size() == 1 &&
               browser.localFiles[0].file == detected && browser.previews.reviewWork == nullptr &&
               !reviewOpen(),
           "Same-row search replacement retained the older file's timing review.");
    browser.searchBox.setText({}, false);
    browser.rebuildList();
}

// ---- Phase 15: an ambiguous analysis waits for confirmation

void FilesAudition::ambiguousReview()
{
    Workspace::Browser& browser = *workspace.browser;
    selectFile(source);
    // A finished analysis built by hand: the decoded source, status uncertain at 120 BPM with 0.3
    // confidence, and the engine's output rate.
    auto review = std::make_shared<PreviewWork>();
    review->request.key = "file:" + source.getFullPathName().toStdString();
    review->request.context = workspace.documentSession.captureEditContext({}, false);
    review->request.file = source;
    review->request.timingUnit = sourceBpmTiming;
    review->asset = decodedSource;
    review->analysis.status = AudioTimingStatus::uncertain;
    review->analysis.bpm = 120.0;
    review->analysis.confidence = 0.3;
    review->outputSampleRate = workspace.engine.sampleRate();
    review->finished.store(true);
    // As the row's own request would have left them.
    browser.previews.previewKey = review->request.key;
    browser.previews.previewContext = review->request.context;
    // Installed as the row's review work and then shown. The status must call the tempo ambiguous,
    // and no loop may exist before confirmation.
    browser.previews.reviewWork = review;
    browser.showTimingReview();
    expect(browser.previews.statusLabel.contains("Ambiguous tempo") && !syncLoopExists(),
           "Ambiguous timing was silently accepted or presented as detected.");
    // Confirming 120 in unit 1 must build a loop from the supplied asset that sounds above 0.01
    // over 8 blocks, with the source file and the project unchanged.
    confirmTimingReview(1, "120");
    expect(syncLoopExists() && outputPeak(8) > 0.01f,
           "Confirmed ambiguous timing did not use the supplied immutable source.");
    expect(sourceUnchanged(), "Timing analysis/review modified the source file.");
    expect(workspace.documentSession.song() == referenceSong, "Timing analysis/review modified the project.");

    browser.stopPreview(true);
    reviewFixtureTiming();
    // Reopening the reference song is a project replacement, so one tick must close the newly
    // opened review.
    workspace.documentSession.open(referenceSong, std::nullopt, false, nullptr, nullptr);
    tickBrowser();
    expect(browser.previews.reviewWork == nullptr && !reviewOpen() && !syncLoopExists(),
           "Project replacement retained an old timing review.");
}

// ---- Phase 16: empty Files results

void FilesAudition::emptyResults()
{
    Workspace::Browser& browser = *workspace.browser;
    const AppearanceGuard restorer(workspace);
    const juce::Rectangle<int> bounds = browser.getBounds();
    // At 220 pixels wide, the empty message must be visible, overlap neither timing control nor
    // Clear search, and sit inside the list.
    browser.setSize(220, 640);
    browser.searchBox.setText("No-such-timing-source", false);
    browser.rebuildList();
    const juce::Rectangle<int> message = boundsIn(browser, browser.emptyMessage);
    const bool clear = browser.emptyMessage.isVisible() && browser.clearSearchButton.isVisible() &&
                       !intersects(message, boundsIn(browser, browser.timingValueBox)) &&
                       !intersects(message, boundsIn(browser, browser.timingAssessment)) &&
                       !intersects(message, boundsIn(browser, browser.clearSearchButton)) &&
                       boundsIn(browser, browser.list).contains(message);
    // Bounds are put back before expect can end the phase, and again if a screenshot write throws.
    if (!clear)
        browser.setBounds(bounds);
    expect(clear, "Empty Files results overlap timing controls or Clear search.");
    // Screenshots in both appearance modes are written only when QUILLVANE_REVIEW_OUTPUT names a
    // non-empty path.
    if (const char* named = std::getenv("QUILLVANE_REVIEW_OUTPUT"); named != nullptr && *named != '\0')
    {
        const std::filesystem::path images(named);
        for (const int mode : { 0, 1 })
        {
            (void)setAppearanceMode(mode);
            workspace.applyAppearance();
            try
            {
                writeReviewImage(
                    browser,
                    images / (mode == 0 ? "windows-files-empty-dark.png" : "windows-files-empty-light.png"),
                    "Cannot write actual empty Files screenshot.");
            }
            catch (...)
            {
                browser.setBounds(bounds);
                throw;
            }
        }
    }
    browser.searchBox.setText({}, false);
    browser.rebuildList();
    browser.setBounds(bounds);

    // Leaves no Browser preview, no editor audition and the engine unloaded; phase 17 loads the
    // song again onto the synthetic output.
    browser.stopPreview(false);
    workspace.stopAudition(0);
    workspace.engine.unload();
}

} // namespace quillvane::desktop
