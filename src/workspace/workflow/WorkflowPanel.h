#pragma once

// What the background-processing workflow editors share: the five calls through which an editor
// reaches its host, and the pure helpers every editor uses to find its source and read its
// fields. The editors never touch the Workspace, the document session or the engines; they work
// on an immutable snapshot of the song and hand a finished draft back through `commit`, so the
// project changes only when a commit succeeds.

#include "audio/cleanup/AudioCleanupCallbacks.h"
#include "document/model/Song.h"
#include "shell/DesktopTheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace quillvane
{
struct AudioAsset;
struct AudioClip;
} // namespace quillvane

namespace quillvane::desktop
{

// Supplied by the host; any member may be empty (see each line for what that means).
struct WorkflowEditorCallbacks
{
    // True while the project and selection the editor was opened on are still current (empty:
    // current).
    std::function<bool()> isSourceCurrent;
    // Publishes the draft as one Undo step with that label; false when it did not (empty: a
    // failed commit).
    std::function<bool(Song draft, const std::string& undoLabel)> commit;
    // Starts auditioning the preview and returns its generation, 0 when it did not start (empty:
    // no audio output).
    std::function<std::uint64_t(Song preview)> audition;
    // Stops the host's audition of that generation (empty: nothing is stopped).
    std::function<void(std::uint64_t generation)> stopAudition;
    // Asks the host to close the editor's window later, never during the call (empty: the
    // editor stays open).
    std::function<void()> close;
};

namespace workflow_detail
{

// Index of the first track whose id is `trackId`; refuses "The source track no longer exists.".
[[nodiscard]] int findSourceTrackIndex(const Song& song, const std::string& trackId);

// The first audio clip `clipId` on the audio track `trackId`; refuses with what went missing.
[[nodiscard]] const AudioClip& findSourceAudioClip(const Song& song, const std::string& trackId,
                                                   const std::string& clipId);

// One finite number from the whole trimmed text, with a point as the decimal separator whatever
// the user's locale; an optional leading "+" is allowed.
[[nodiscard]] double parseDecimal(const juce::String& text);

// Seconds into a source of `totalFrames` frames at `sampleRate`, rounded to the nearest frame. A
// value at most half a frame past the end is taken as the end, so a length typed with a few
// decimals still reaches the last frame.
[[nodiscard]] std::int64_t parseSourceFrames(const juce::String& text, double sampleRate,
                                             std::uint64_t totalFrames, bool nonEmpty);

// A song that plays only the dry source range, at unit gain, at a fixed 120 BPM: what a preview
// of an untouched source sounds like, with nothing of the project's mix in the way.
[[nodiscard]] Song buildPreviewSong(std::shared_ptr<const AudioAsset> source, std::uint64_t startFrame,
                                    std::uint64_t frameCount, bool reversed);

// Closes every open in-place editor of a juce::Label under `root` (depth-first), keeping the
// typed text, so a job started from the fields sees what the musician typed; a changed label's
// text-change handler runs at once.
void commitLabelEdits(juce::Component& root);

// The background of row `row` of an editor's table: the selection colour, else alternating
// window and panel colours.
void paintRowBackground(juce::Graphics& g, int row, int width, int height, bool selected);

// A value with a fixed number of decimals and a point, whatever the user's locale.
[[nodiscard]] juce::String fixedText(double value, int decimals);

// The editors' controls, named for assistive technology and found by their component ids.
void setUpCaption(juce::Component& parent, juce::Label& label, const juce::String& text);
void setUpButton(juce::Component& parent, juce::Button& button, const juce::String& text,
                 const juce::String& id);
void setUpField(juce::Component& parent, juce::TextEditor& editor, const juce::String& name,
                const juce::String& id, const juce::String& text);
// A table header that follows the palette like the rest of the panel, light or dark.
void themeTableHeader(juce::TableHeaderComponent& header);

// Starts a job's detached thread; throws (std::system_error) when no thread can be made. Tests
// replace it to make the start fail. Message thread only.
using WorkerStart = std::function<void(std::function<void()> body)>;
[[nodiscard]] WorkerStart& workerStart();

// The base of the editors that process audio in the background. One job at a time runs on its own
// detached thread; the thread shares only `WorkState` with the panel and posts its completion to
// the message thread, where it is dropped when the panel is gone, the job was cancelled or the
// source went stale. Every handler that reads the draft or starts work goes through `guarded`,
// so a refusal shows its text on the status line and changes nothing.
class Panel : public juce::Component, public juce::Timer, public juce::FocusChangeListener
{
public:
    // What the panel, its worker and the completion message share about one job.
    struct WorkState
    {
        std::atomic<bool> cancelled { false };
        bool panelAlive = true; // guarded by `mutex`: no completion is posted once it is false
        std::atomic<double> progress { 0.0 };
        std::mutex mutex;
    };

    using Job = std::function<void(const AudioCleanupCallbacks&)>;
    using CancellableJob = std::function<void(const AudioCleanupCallbacks&, const std::atomic<bool>*)>;

    // Refuses a null source with "The project snapshot is unavailable.".
    Panel(std::shared_ptr<const Song> source, WorkflowEditorCallbacks callbacks, const juce::String& title,
          const juce::String& subtitle);
    ~Panel() override;

    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;

    // Places the editor's controls in `content` for that width and sets `contentHeight`.
    virtual void layoutContent(int width) = 0;
    // Enables the editor's own controls from the busy and stale state and its draft.
    virtual void updateControls() {}

    void timerCallback() override;
    void globalFocusChanged(juce::Component* focused) override;

    [[nodiscard]] bool isBusy() const noexcept { return work != nullptr; }
    [[nodiscard]] bool isStale() const noexcept { return stale; }

protected:
    void run(const juce::String& statusText, Job job, std::function<void()> done);
    void runWithCancellation(const juce::String& statusText, CancellableJob job, std::function<void()> done);
    void commitDraft(Song draft, const std::string& undoLabel);
    void startPreview(Song preview);
    void stopOwnAudition();
    void refreshBusyState();
    void requireCurrentSource() const;
    void showStatus(const juce::String& text);

    // Runs `action` unless busy or stale, after checking the source; a std::exception's text goes
    // to the status line.
    template <typename Action>
    void guarded(Action&& action)
    {
        if (isBusy() || stale)
            return;
        try
        {
            requireCurrentSource();
            action();
        }
        catch (const std::exception& error)
        {
            showStatus(juce::String::fromUTF8(error.what()));
            updateControls();
        }
    }

    std::shared_ptr<WorkState> work;
    std::uint64_t previewGeneration = 0;
    DesktopTheme theme;
    juce::Viewport viewport;
    juce::Label title;
    juce::Label subtitle;
    juce::TextButton closeButton;
    double progress = 0.0;
    juce::ProgressBar progressBar { progress };
    bool stale = false;
    std::uint64_t paletteGeneration = 0;
    std::shared_ptr<const Song> source;
    WorkflowEditorCallbacks callbacks;
    juce::Component content;
    juce::Label status;
    int contentHeight = 440;

private:
    class Completion;
    static void finishJob(juce::Component::SafePointer<Panel> panel, const std::shared_ptr<WorkState>& state,
                          const std::function<void()>& done, const std::string& error);
    void closeClicked();
};

} // namespace workflow_detail
} // namespace quillvane::desktop
