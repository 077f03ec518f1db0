#pragma once

// The Browser's previews: a local file at its own speed (Original) or as a loop in time with the
// song (Sync, after the user reviewed its timing), and factory sounds. Only one preview sounds at
// a time and never beside a draft audition; a new one waits until the main engine has let go of
// the previous one. Files are decoded and analysed on a worker thread of their own
// (FilePreviewWork.h), which the message thread never waits for: poll(), run from the Browser's
// 10 Hz timer, picks up what the worker finished. Nothing here changes the project or the file.
//
// The Browser owns one and tells it what its controls say (the preview level, whether the Files
// collection is shown) through the hooks; the previews tell the Browser when its rows, Stop
// button or status label should follow through `onChanged`.

#include "workspace/panels/browser/FilePreviewWork.h"

#include "document/session/EditContext.h"
#include "engine/device/AudioDeviceSettings.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quillvane
{
class ArrangementEngine;
class BrowserLoopPreview;
struct AudioAsset;
} // namespace quillvane

namespace quillvane::desktop
{

class Workspace;

class BrowserPreviews
{
public:
    explicit BrowserPreviews(Workspace& workspace);
    ~BrowserPreviews();
    BrowserPreviews(const BrowserPreviews&) = delete;
    BrowserPreviews& operator=(const BrowserPreviews&) = delete;

    // ---- What the Browser's controls say, and what the Browser follows.

    std::function<double()> level = [] { return 0.65; };
    std::function<bool()> showsFiles = [] { return true; };
    std::function<void()> onChanged;
    // An unreviewed Sync preparation is ready: the Browser opens its timing review for
    // `reviewWork` and answers through confirmReview or cancelReview.
    std::function<void()> onReview;
    // Closes the open timing review (as cancelled) when the preview stops.
    std::function<void()> dismissReview;

    // ---- Requests

    // The request step of a file preview: `file` is the selected local entry (none without a
    // selection); `unit` 0 plays it at its own speed, 1-3 as a loop timed by `timingText`.
    // Throws the refusal texts.
    void requestFile(const std::optional<juce::File>& file, int unit, const juce::String& timingText);
    // The request of a factory sound's preview (`attach`: through the device output).
    void requestFactorySound(const std::string& presetId, bool attach);

    // ---- Preparing and playing

    void beginFilePreview(const PendingPreview& request, std::shared_ptr<const AudioAsset> decoded);
    void beginFactoryPreview(const std::string& presetId, bool attachToOutput);
    // The confirmation of the timing review; throws the review's refusal texts.
    void confirmReview(int unit, const juce::String& timingText);
    void cancelReview();

    // One tick of the Browser's timer (through Workspace::attempt): may throw the preview's errors.
    void poll();
    // Ends every preview; `announce` says so in the status line when it still shows the preview.
    void stop(bool announce);
    // A change of the Browser's timing chooser or text.
    void stopIfTimingChanged(int unit, const juce::String& timingText);

    [[nodiscard]] bool isPreviewing() const noexcept;
    [[nodiscard]] bool isSyncPreviewActive() const noexcept;

    // ---- State (message thread only)

    std::optional<PendingPreview> pendingPreview;
    std::shared_ptr<PreviewWork> previewWork;
    std::shared_ptr<PreviewWork> reviewWork;
    std::shared_ptr<ArrangementEngine> previewEngine;
    std::shared_ptr<BrowserLoopPreview> loopPreview;
    std::optional<std::pair<int, juce::String>> lastSyncTiming;
    std::string previewKey;
    EditContext previewContext;
    juce::String previewStatus;
    bool previewAttached = false;
    AudioDeviceSettings previewOutputSettings;
    juce::String statusLabel; // the Browser's preview status label

private:
    void changed();
    void showStatus(const juce::String& text);
    void pollFinishedWork();
    void pollPending();
    void pollActive();

    Workspace& workspace;
};

} // namespace quillvane::desktop
