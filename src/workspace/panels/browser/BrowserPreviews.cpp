/*
 * Runs the Browser's previews on the message thread. A request stops any draft audition and
 * earlier preview, then stores a PendingPreview with a deadline. poll() starts that request only
 * once the main engine has retired its previous output preview. A file request fills a shared
 * PreviewWork on a detached thread, and pollFinishedWork then does one of three things: it hands
 * an unreviewed Sync result to the timing review, installs a loop preview, or plays the Original
 * song on a private ArrangementEngine. previewKey and previewContext tie each result to its
 * request and project state, and every failed check ends in stop(), which clears all of this state
 * together.
 */
#include "workspace/panels/browser/BrowserPreviews.h"

#include "workspace/core/LiveWorkers.h"
#include "workspace/core/Workspace.h"
#include "workspace/dock/DockPanel.h"
#include "workspace/panels/browser/FactoryPreviewSong.h"

#include "audio/preview/BrowserLoopPreview.h"
#include "document/model/AudioAsset.h"
#include "engine/ArrangementEngine.h"
#include "instruments/FactoryPresets.h"

#include <cmath>
#include <stdexcept>
#include <thread>
#include <utility>

namespace quillvane::desktop
{
namespace
{

// These are added to workspace.millisecondClock() to give a pending request's deadline, which
// pollPending enforces.
constexpr double filePreviewDeadline = 10'000.0;
constexpr double factoryPreviewDeadline = 5'000.0;
// This is the output rate assumed when the main engine is not loaded.
constexpr double defaultPreviewRate = 44'100.0;

juce::String presetName(const std::string& presetId)
{
    return juce::String::fromUTF8(factoryPreset(presetId).name.c_str());
}

bool isFileKey(const std::string& key)
{
    // rfind at position 0 tests only the prefix. Keys built by requestFile carry "file:", while
    // factory requests use the bare preset id.
    return key.rfind("file:", 0) == 0;
}

// The Browser's floating window when it floats, else the docked panel.
bool browserShown(const Workspace& workspace)
{
    // The code treats the first dock panel as the Browser's.
    const DockPanel* panel = workspace.dockPanels[0].get();
    // && binds tighter than ?:, so this reads (panel && floating) ? shownToUser : browserVisible.
    return panel != nullptr && panel->isFloating() ? panel->isShownToUser() : workspace.browserVisible;
}

} // namespace

BrowserPreviews::BrowserPreviews(Workspace& owner)
    : workspace(owner)
{
}

BrowserPreviews::~BrowserPreviews()
{
    try
    {
        // This is cleared first so that the changed() call at the end of stop() does not call back
        // into a Browser that is being destroyed.
        onChanged = nullptr;
        stop(false);
    }
    catch (...)
    {
        // The engine may already be gone with the Workspace; nothing is left to stop then.
    }
}

void BrowserPreviews::changed()
{
    if (onChanged)
        onChanged();
}

void BrowserPreviews::showStatus(const juce::String& text)
{
    previewStatus = text;
    workspace.statusLine.setText(text, juce::dontSendNotification);
}

void BrowserPreviews::requestFile(const std::optional<juce::File>& file, int unit,
                                  const juce::String& timingText)
{
    if (!file.has_value())
        throw std::runtime_error("Select an audio file in Files first.");
    if (!file->existsAsFile() || !isPreviewableAudioFile(*file))
        throw std::runtime_error("Choose a supported audio file for audition.");
    // Any unit other than originalTiming means Sync. Only then is the timing text parsed into a
    // value.
    const bool sync = unit != originalTiming;
    const juce::String text = timingText.trim();

    // Both stops come before the new key is set, because stop() clears previewKey and
    // previewContext.
    workspace.stopAudition(0);
    stop(false);

    PendingPreview request;
    request.key = "file:" + file->getFullPathName().toStdString();
    // Headless runs do not attach, although beginFilePreview still ensures an output for them.
    request.attachToOutput = !workspace.headless;
    request.context = workspace.documentSession.captureEditContext({}, false);
    request.file = *file;
    request.timingUnit = sync ? unit : originalTiming;
    request.timingValue = sync ? parseTimingText(text) : 0.0;
    request.timingText = text;
    request.deadline = workspace.millisecondClock() + filePreviewDeadline;
    // A worker result or pending request counts only while this key and context still match.
    previewKey = request.key;
    previewContext = request.context;
    // Nothing starts here. pollPending starts the request on a later tick.
    pendingPreview = std::move(request);

    statusLabel = sync ? "Analyzing loop timing..." : "Original speed";
    showStatus("Preparing " + file->getFileName() + ". Stop cancels.");
    changed();
}

void BrowserPreviews::requestFactorySound(const std::string& presetId, bool attach)
{
    const juce::String name = presetName(presetId);
    workspace.stopAudition(0);
    stop(false);

    PendingPreview request;
    request.key = presetId;
    request.attachToOutput = attach;
    request.context = workspace.documentSession.captureEditContext({}, false);
    request.deadline = workspace.millisecondClock() + factoryPreviewDeadline;
    previewKey = request.key;
    previewContext = request.context;
    pendingPreview = std::move(request);
    showStatus("Preparing preview: " + name + ". Stop cancels.");
    changed();
}

void BrowserPreviews::beginFilePreview(const PendingPreview& request,
                                       std::shared_ptr<const AudioAsset> decoded)
{
    if (request.attachToOutput || workspace.headless)
        workspace.ensureAudioOutput();
    auto work = std::make_shared<PreviewWork>();
    work->request = request;
    work->asset = std::move(decoded);
    // This rate is checked again when the work finishes and when the review is confirmed. A
    // difference above 0.001 Hz refuses the result.
    work->outputSampleRate = workspace.engine.isLoaded() ? workspace.engine.sampleRate() : defaultPreviewRate;
    // previewWork is set before the thread starts. If thread creation throws, the catch below
    // clears it again, so poll never waits on work that was never started.
    previewWork = work;
    try
    {
        // Detached: the worker holds its own share of the work and nothing else of the Browser,
        // so neither a stop nor the Browser's end ever waits for it. It is counted as live from
        // before the thread exists, so a shutdown waiting for the workers never misses it.
        auto live = std::make_shared<LiveWorker>();
        std::thread(
            [live = std::move(live), work]() mutable
            {
                prepareFilePreview(*work);
                work.reset(); // the decoded audio goes while the worker still counts
            })
            .detach();
    }
    catch (...)
    {
        previewWork.reset();
        throw;
    }
}

void BrowserPreviews::beginFactoryPreview(const std::string& presetId, bool attachToOutput)
{
    // In that case this returns silently. pollPending has already dropped the pending request, so
    // nothing plays.
    if (!workspace.editingAllowed())
        return;
    try
    {
        if (attachToOutput || workspace.headless)
            workspace.ensureAudioOutput();
        Song song = factoryPreviewSong(workspace.documentSession.song(), presetId);
        // The factory song's first-track gain is scaled by the Browser's level, for example 0.8 ×
        // 0.65 = 0.52.
        song.tracks[0].gain = static_cast<float>(song.tracks[0].gain * level());
        auto settings = workspace.engine.audioDeviceSettings();
        // The device settings are kept without any input device, endpoint or channels.
        settings.inputDeviceName.clear();
        settings.inputEndpointId.clear();
        settings.inputChannels.clear();
        previewOutputSettings = settings;

        // The preview gets its own engine. The main engine only mixes it in through
        // attachOutputPreview.
        auto engine = std::make_shared<ArrangementEngine>();
        engine->reloadSongKeepingDevice(
            song, false, workspace.engine.isLoaded() ? workspace.engine.sampleRate() : defaultPreviewRate);
        engine->play();
        if (attachToOutput)
            workspace.engine.attachOutputPreview(engine);
        previewEngine = std::move(engine);
        previewAttached = attachToOutput;
        previewKey = presetId;
        previewContext = workspace.documentSession.captureEditContext({}, false);
        showStatus("Previewing " + presetName(presetId));
        changed();
    }
    catch (...)
    {
        // Any failure leaves nothing half-started before the error goes on to the caller.
        stop(true);
        throw;
    }
}

void BrowserPreviews::confirmReview(int unit, const juce::String& timingText)
{
    // reviewWork is copied and then cleared straight away, so a second answer to the same review
    // finds nothing and returns.
    const std::shared_ptr<PreviewWork> review = reviewWork;
    if (review == nullptr)
        return;
    reviewWork.reset();
    // This refuses the review if editing is locked, the project moved on, or another preview has
    // replaced this one.
    if (!workspace.editingAllowed() || !workspace.documentSession.isCurrent(review->request.context) ||
        previewKey != review->request.key)
    {
        stop(false);
        statusLabel = "Project changed; select the loop again";
        changed();
        return;
    }
    const juce::String text = timingText.trim();
    const double value = parseTimingText(text);
    // This gives the loop's length in seconds, for example 88200 frames at 44100 Hz gives 2 s.
    const double seconds =
        static_cast<double>(review->asset->frameCount()) / static_cast<double>(review->asset->sampleRate);
    if (!isReviewedTimingValid(unit, value, reviewedBeats(unit, value, seconds)))
    {
        stop(false);
        statusLabel = "Review the loop timing";
        changed();
        throw std::runtime_error(reviewedTimingText);
    }
    // This is stricter than pollFinishedWork, because it also refuses when the main engine is not
    // loaded.
    if (!workspace.engine.isLoaded() ||
        std::abs(workspace.engine.sampleRate() - review->outputSampleRate) > 0.001)
    {
        stop(false);
        throw std::runtime_error("The output changed. Select the loop again.");
    }
    PendingPreview request = review->request;
    // Marking the request as reviewed keeps pollFinishedWork from sending the finished work back
    // to the review.
    request.reviewed = true;
    request.timingUnit = unit;
    request.timingValue = value;
    request.timingText = text;
    statusLabel = "Preparing reviewed Sync preview...";
    try
    {
        // The asset that has already been decoded is passed to the new work, together with the
        // confirmed timing.
        beginFilePreview(request, review->asset);
    }
    catch (...)
    {
        stop(false);
        statusLabel = "Loop could not be prepared";
        changed();
        throw;
    }
    changed();
}

void BrowserPreviews::cancelReview()
{
    if (reviewWork == nullptr)
        return;
    reviewWork.reset();
    stop(false);
    statusLabel = "Timing review cancelled";
    changed();
}

void BrowserPreviews::poll()
{
    // Previews that the main engine has retired are collected on every tick, even when nothing
    // else happens.
    workspace.engine.collectRetiredPreviews();
    // A hidden Browser shows neither what plays nor its Stop button, so nothing it started may
    // keep sounding or hold an engine.
    if (!browserShown(workspace) && isPreviewing())
    {
        stop(true);
        return;
    }
    // A file preview ends as soon as the Files collection is no longer shown.
    if (!showsFiles() && isFileKey(previewKey))
    {
        stop(true);
        return;
    }
    // Finished work is handled before pending requests, because pollPending waits while
    // previewWork is still set.
    pollFinishedWork();
    pollPending();
    pollActive();
}

void BrowserPreviews::pollFinishedWork()
{
    // The worker's results are read only after finished is seen with acquire ordering.
    if (previewWork == nullptr || !previewWork->finished.load(std::memory_order_acquire))
        return;
    const std::shared_ptr<PreviewWork> work = std::move(previewWork);
    previewWork.reset();
    const bool wanted = !work->cancelled.load() && workspace.editingAllowed() &&
                        workspace.documentSession.isCurrent(work->request.context) &&
                        previewKey == work->request.key;
    if (!wanted)
    {
        // Stale work ends the preview only if nothing newer is running under another key.
        // Otherwise the newer preview keeps playing.
        if (!pendingPreview.has_value() && previewEngine == nullptr && loopPreview == nullptr &&
            previewKey == work->request.key)
            stop(true);
        return;
    }
    if (!work->error.empty())
    {
        stop(true);
        throw std::runtime_error(work->error);
    }
    if (workspace.engine.isLoaded() &&
        std::abs(workspace.engine.sampleRate() - work->outputSampleRate) > 0.001)
    {
        stop(true);
        throw std::runtime_error("The output sample rate changed. Preview the file again.");
    }
    // A Sync result that has not been reviewed waits in reviewWork until the Browser's dialog
    // answers.
    if (work->asset != nullptr && !work->request.reviewed && work->request.timingUnit != originalTiming)
    {
        reviewWork = work;
        if (onReview)
            onReview();
        return;
    }
    const juce::String name = work->request.file.getFileName();
    if (work->loop != nullptr)
    {
        work->loop->setGain(static_cast<float>(level()));
        workspace.engine.setLoopPreview(work->loop);
        loopPreview = work->loop;
        lastSyncTiming = std::make_pair(work->request.timingUnit, work->request.timingText);
        statusLabel = "Reviewed Sync | " + juce::String(work->loop->beats(), 3) + " beats";
    }
    else if (work->song.has_value())
    {
        Song song = *work->song;
        // In this case the gain is set to the level outright instead of being scaled by it.
        song.tracks[0].gain = static_cast<float>(level());
        auto engine = std::make_shared<ArrangementEngine>();
        engine->reloadSongKeepingDevice(song, false, work->outputSampleRate);
        engine->play();
        workspace.engine.attachOutputPreview(engine);
        previewEngine = std::move(engine);
    }
    // This records whether the preview was requested through the device output, which pollActive
    // uses to decide whether device streaming is required.
    previewAttached = work->request.attachToOutput;
    previewContext = work->request.context;
    showStatus(work->loop != nullptr
                   ? "Sync loop: " + name +
                         " | First sample is the downbeat. Preview does not change the file."
                   : "Original: " + name);
    changed();
}

void BrowserPreviews::pollPending()
{
    if (!pendingPreview.has_value())
        return;
    if (!workspace.editingAllowed() || !workspace.documentSession.isCurrent(pendingPreview->context))
    {
        stop(true);
        return;
    }
    // The deadline passes when an earlier preview's resources are never released in time, for
    // example 10 s after a file request.
    if (workspace.millisecondClock() > pendingPreview->deadline)
    {
        stop(true);
        throw std::runtime_error(
            "The previous audition is still releasing its resources. Try Preview again.");
    }
    // The request keeps waiting while a worker is busy or the main engine still holds an earlier
    // output preview.
    if (previewWork != nullptr || !workspace.engine.retireOutputPreviews())
        return;
    const PendingPreview request = std::move(*pendingPreview);
    pendingPreview.reset();
    // Factory requests never set a file, so an empty File marks one.
    if (request.file != juce::File())
        beginFilePreview(request, nullptr);
    else
        beginFactoryPreview(request.key, request.attachToOutput);
}

void BrowserPreviews::pollActive()
{
    // An open review ends if the project changes while the dialog is open.
    if (reviewWork != nullptr && !workspace.documentSession.isCurrent(reviewWork->request.context))
    {
        stop(true);
        return;
    }
    if (previewEngine == nullptr && loopPreview == nullptr && previewWork == nullptr && reviewWork == nullptr)
        return;
    // Here only the session identity is compared, not the full edit context. An active preview
    // therefore survives edits that isCurrent would refuse.
    const bool mayContinue =
        workspace.editingAllowed() && workspace.documentSession.identity() == previewContext.identity &&
        workspace.engine.isLoaded() && (!previewAttached || workspace.engine.isDeviceStreaming());
    if (!mayContinue)
    {
        stop(true);
        return;
    }
    if (loopPreview != nullptr && loopPreview->tempoRatioOutOfRange())
    {
        stop(true);
        throw std::runtime_error(
            "Sync preview needs a tempo ratio between 1/16 and 16. Check the source BPM or loop length.");
    }
    // An engine preview ends on its own once its song stops playing.
    if (previewEngine != nullptr && !previewEngine->isPlaying())
        stop(true);
}

void BrowserPreviews::stop(bool announce)
{
    pendingPreview.reset();
    // The cancel flag stays set in the shared work, so a result that finishes after stop() is
    // treated as unwanted.
    if (previewWork != nullptr)
        (void)previewWork->cancelled.exchange(true);
    previewWork.reset();
    reviewWork.reset();
    if (dismissReview)
        dismissReview();
    // The output preview is detached only when an engine or loop is held.
    if (previewEngine != nullptr || loopPreview != nullptr)
        workspace.engine.detachOutputPreview();
    previewEngine.reset();
    loopPreview.reset();
    lastSyncTiming.reset();
    workspace.engine.collectRetiredPreviews();
    // The status line is overwritten only while it still shows this preview's own text, so newer
    // messages are left alone.
    if (announce && previewStatus.isNotEmpty() && workspace.statusLine.getText() == previewStatus)
        workspace.statusLine.setText("Sound preview stopped.", juce::dontSendNotification);
    previewStatus.clear();
    previewKey.clear();
    statusLabel = "Preview stopped. Review timing for Sync.";
    changed();
}

void BrowserPreviews::stopIfTimingChanged(int unit, const juce::String& timingText)
{
    std::optional<std::pair<int, juce::String>> active;
    // The timing in effect is taken from the pending request first, then running work, then the
    // open review, and last the Sync loop that is playing.
    if (pendingPreview.has_value() && pendingPreview->timingUnit != originalTiming)
        active = std::make_pair(pendingPreview->timingUnit, pendingPreview->timingText);
    else if (previewWork != nullptr && !previewWork->cancelled.load() &&
             previewWork->request.timingUnit != originalTiming)
        active = std::make_pair(previewWork->request.timingUnit, previewWork->request.timingText);
    else if (reviewWork != nullptr)
        active = std::make_pair(reviewWork->request.timingUnit, reviewWork->request.timingText);
    else
        active = lastSyncTiming;
    // The text is compared after trimming, so "120 " matches "120" and does not stop the preview.
    if (active.has_value() && (active->first != unit || active->second != timingText.trim()))
        stop(true);
}

bool BrowserPreviews::isPreviewing() const noexcept
{
    // This is true from the moment of the request, including while a file is being prepared or
    // reviewed.
    return pendingPreview.has_value() || previewWork != nullptr || reviewWork != nullptr ||
           previewEngine != nullptr || loopPreview != nullptr;
}

bool BrowserPreviews::isSyncPreviewActive() const noexcept
{
    // This is true for Sync in any state, whether pending, preparing, under review or playing.
    // Work that has been cancelled does not count.
    return (pendingPreview.has_value() && pendingPreview->timingUnit != originalTiming) ||
           loopPreview != nullptr || reviewWork != nullptr ||
           (previewWork != nullptr && !previewWork->cancelled.load() &&
            previewWork->request.timingUnit != originalTiming);
}

} // namespace quillvane::desktop
