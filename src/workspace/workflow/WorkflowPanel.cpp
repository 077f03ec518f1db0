/*
 * Provides the shared base of the workflow editors and the helpers they use: lookups that throw
 * readable messages, decimal and seconds parsing, a dry preview song, a detached worker launcher
 * and small UI setup helpers. Panel holds a song snapshot and the host callbacks, and its timer
 * marks it stale once the host reports that the source changed. Long work goes through
 * runWithCancellation onto a worker thread, whose Completion message calls finishJob back on the
 * message thread. finishJob runs the done step only for the current, uncancelled job with a
 * current source. Changes reach the project only through commitDraft, and previews only through
 * startPreview and stopOwnAudition.
 */
#include "workspace/workflow/WorkflowPanel.h"

#include "audio/clips/AudioTrackEdits.h"
#include "document/model/AudioAsset.h"
#include "document/model/AudioClip.h"
#include "document/model/Song.h"
#include "document/model/TempoPoint.h"
#include "project/serialization/ProjectSerialization.h"
#include "shell/Appearance.h"
#include "shell/Palette.h"
#include "shell/PaletteColours.h"
#include "shell/ThemeColours.h"
#include "shell/ThemeProperties.h"
#include "workspace/core/LiveWorkers.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

namespace quillvane::desktop::workflow_detail
{

// Returns the track's position, throwing rather than returning a sentinel when no track has the
// id.
int findSourceTrackIndex(const Song& song, const std::string& trackId)
{
    const auto found = std::find_if(song.tracks.begin(), song.tracks.end(),
                                    [&trackId](const Track& track) { return track.id == trackId; });
    if (found == song.tracks.end())
        throw std::invalid_argument("The source track no longer exists.");
    return static_cast<int>(found - song.tracks.begin());
}

const AudioClip& findSourceAudioClip(const Song& song, const std::string& trackId, const std::string& clipId)
{
    const auto& track = song.tracks[static_cast<std::size_t>(findSourceTrackIndex(song, trackId))];
    // Any track kind other than 1 is refused with the audio-track message.
    if (track.trackKind != 1)
        throw std::invalid_argument("Choose an audio track.");
    const auto found = std::find_if(track.audioClips.begin(), track.audioClips.end(),
                                    [&clipId](const AudioClip& clip) { return clip.id == clipId; });
    if (found == track.audioClips.end())
        throw std::invalid_argument("The source audio clip no longer exists.");
    return *found;
}

double parseDecimal(const juce::String& text)
{
    // Surrounding whitespace is ignored; everything else must parse.
    const std::string trimmed = text.trim().toStdString();
    const char* first = trimmed.data();
    const char* const last = first + trimmed.size();
    // std::from_chars takes no "+"; skip one so "+1.5" reads as a decimal would, but not "+-1".
    if (first != last && *first == '+' && last - first > 1 && first[1] != '-')
        ++first;
    double value = 0.0;
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::general);
    // Refuses empty text, partial parses such as "1.5s", out-of-range values, and "inf" or "nan",
    // which from_chars accepts but isfinite rejects.
    if (first == last || error != std::errc {} || end != last || !std::isfinite(value))
        throw std::invalid_argument("Enter a finite number using a decimal point.");
    return value;
}

std::int64_t parseSourceFrames(const juce::String& text, double sampleRate, std::uint64_t totalFrames,
                               bool nonEmpty)
{
    const double seconds = parseDecimal(text);
    // Example: 1.5 s at 48,000 Hz is 72,000 frames. Up to half a frame past the end is still
    // accepted and then clamped to totalFrames.
    const double exact = seconds * sampleRate;
    if (seconds < 0.0 || !std::isfinite(exact) || exact > static_cast<double>(totalFrames) + 0.5)
        throw std::invalid_argument("Choose seconds inside the source recording.");
    const auto frames = std::min(static_cast<std::uint64_t>(std::round(exact)), totalFrames);
    // nonEmpty refuses a time that rounds to zero frames, such as 0.00001 s at 44,100 Hz.
    if (nonEmpty && frames == 0)
        throw std::invalid_argument("Choose a nonempty source range.");
    return static_cast<std::int64_t>(frames);
}

Song buildPreviewSong(std::shared_ptr<const AudioAsset> source, std::uint64_t startFrame,
                      std::uint64_t frameCount, bool reversed)
{
    // A source with no sample rate has no time to place; it is refused with the range rather
    // than dividing by zero below.
    if (source == nullptr || source->sampleRate == 0 || frameCount == 0 ||
        startFrame >= source->frameCount() || source->frameCount() - startFrame < frameCount)
        throw std::invalid_argument("The preview range is outside its source.");

    Song song;
    song.title = "Audio editor preview";
    song.settings.tempo = 120.0;
    TempoPoint point;
    point.tick = 0;
    point.bpm = 120.0;
    point.curve = TempoCurve::step;
    point.hasRamp = false;
    song.tempos = { point };
    song.tempoMode = TempoMode::fixed;

    // Two quarter notes of 960 ticks per second at 120 BPM, rounded up to whole ticks; split so
    // the product cannot overflow however long the source is.
    const std::uint64_t rate = source->sampleRate;
    // Example: 72,000 frames at 48,000 Hz gives 1 x 1920 + (24,000 x 1920 + 47,999) / 48,000 =
    // 1920 + 960 = 2880 ticks.
    const std::uint64_t ticks = frameCount / rate * 1920 + (frameCount % rate * 1920 + rate - 1) / rate;
    // At least one tick, so even a one-frame range gives a song of nonzero length.
    const auto endTick = static_cast<std::int64_t>(std::max<std::uint64_t>(1, ticks));
    song.explicitEndTick = endTick;
    // Rounds up to whole bars of 3,840 ticks: 2880 ticks give 1 bar and 3841 give 2.
    song.arrangementBars = static_cast<std::int32_t>((endTick + 3839) / 3840);

    const int trackIndex = addAudioTrack(song, "Dry source preview");
    auto& track = song.tracks[static_cast<std::size_t>(trackIndex)];
    track.gain = 1.0f;
    const auto clipId = addAudioClip(song, trackIndex, std::move(source), 0, startFrame, frameCount);
    auto& clips = song.tracks[static_cast<std::size_t>(trackIndex)].audioClips;
    // Only the clip just added, matched by the id addAudioClip returned, gets the reversed flag.
    for (std::size_t i = 0; i < clips.size(); ++i)
        if (clips[i].id == clipId)
            clips[i].reversed = reversed;
    return song;
}

WorkerStart& workerStart()
{
    // The default launcher; the returned reference is writable, so it can be replaced.
    static WorkerStart start = [](std::function<void()> body)
    {
        // Counted from before the thread exists to the end of its body, so a shutdown waiting for
        // zero never misses a starting job.
        auto live = std::make_shared<LiveWorker>();
        // The thread is detached and nothing joins it, so the LiveWorker held in its captures is
        // the only record that it is running.
        std::thread(
            [live = std::move(live), body = std::move(body)]() mutable
            {
                body();
                body = nullptr; // release the job's captures while still counted
            })
            .detach();
    };
    return start;
}

// Recursively closes any open label editor and keeps its typed text, so values still being typed
// are in place before they are read.
void commitLabelEdits(juce::Component& root)
{
    if (auto* label = dynamic_cast<juce::Label*>(&root); label != nullptr && label->isBeingEdited())
        label->hideEditor(false);
    for (auto* child : root.getChildren())
        commitLabelEdits(*child);
}

void paintRowBackground(juce::Graphics& g, int row, int width, int height, bool selected)
{
    // Alternates the window background and panel colours by row parity; a selected row uses the
    // selection colour.
    const PaletteRole role =
        selected ? palette::selection : (row % 2 == 0 ? palette::windowBackground : palette::panel);
    g.setColour(opaquePaletteColour(role));
    g.fillRect(0, 0, width, height);
}

// to_chars ignores the locale, so the separator is always a point; for example, 2.5 with 2
// decimals gives "2.50".
juce::String fixedText(double value, int decimals)
{
    char buffer[64];
    const auto result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return juce::String(buffer, static_cast<size_t>(result.ptr - buffer));
}

void setUpCaption(juce::Component& parent, juce::Label& label, const juce::String& text)
{
    label.setText(text, juce::dontSendNotification);
    label.setName(text);
    label.setJustificationType(juce::Justification::centredLeft);
    parent.addAndMakeVisible(label);
}

void setUpButton(juce::Component& parent, juce::Button& button, const juce::String& text,
                 const juce::String& id)
{
    button.setButtonText(text);
    button.setName(text);
    button.setComponentID(id);
    parent.addAndMakeVisible(button);
}

void setUpField(juce::Component& parent, juce::TextEditor& editor, const juce::String& name,
                const juce::String& id, const juce::String& text)
{
    editor.setName(name);
    editor.setTitle(name);
    editor.setComponentID(id);
    editor.setText(text, false);
    // Selecting all on focus lets a typed value replace the field at once.
    editor.setSelectAllWhenFocused(true);
    parent.addAndMakeVisible(editor);
}

// Stores a palette role for each header colour id as a theme property, then lets
// applyThemeProperties colour the header from them.
void themeTableHeader(juce::TableHeaderComponent& header)
{
    const auto ask = [&header](int colourId, PaletteRole role)
    { header.getProperties().set(theme::colourPrefix + juce::String(colourId), role); };
    ask(juce::TableHeaderComponent::backgroundColourId, palette::raisedSurface);
    ask(juce::TableHeaderComponent::textColourId, palette::text);
    ask(juce::TableHeaderComponent::outlineColourId, palette::subtleLine);
    ask(juce::TableHeaderComponent::highlightColourId, palette::hoveredSurface);
    applyThemeProperties(header);
}

namespace
{

constexpr const char* sourceChanged =
    "The source or selection changed. Close this editor and open the current source again.";
constexpr const char* cancelledText = "Cancelled. Your original project is unchanged.";
constexpr const char* cancellingText = "Cancelling processing; the original remains unchanged.";

void setUpLabel(juce::Label& label, const juce::String& text)
{
    label.setText(text, juce::dontSendNotification);
    label.setName(text);
    label.setJustificationType(juce::Justification::centredLeft);
    // A minimum horizontal scale of 1 keeps the label from squeezing its text to fit.
    label.setMinimumHorizontalScale(1.0f);
}

} // namespace

// The job's completion, posted by the worker and delivered on the message thread.
class Panel::Completion : public juce::CallbackMessage
{
public:
    Completion(juce::Component::SafePointer<Panel> panelToFinish, std::shared_ptr<WorkState> jobState,
               std::function<void()> whenDone, std::string errorText)
        : panel(std::move(panelToFinish))
        , state(std::move(jobState))
        , done(std::move(whenDone))
        , error(std::move(errorText))
    {
    }

    // Only forwards the call; finishJob decides whether the panel and job are still current.
    void messageCallback() override { Panel::finishJob(panel, state, done, error); }

private:
    // The SafePointer becomes null if the panel is deleted before the message arrives.
    juce::Component::SafePointer<Panel> panel;
    std::shared_ptr<WorkState> state;
    std::function<void()> done;
    std::string error;
};

Panel::Panel(std::shared_ptr<const Song> sourceSong, WorkflowEditorCallbacks hostCallbacks,
             const juce::String& titleText, const juce::String& subtitleText)
    : paletteGeneration(appearanceGeneration())
    , source(std::move(sourceSong))
    , callbacks(std::move(hostCallbacks))
{
    DesktopTheme::applyPanelPalette(theme);
    // A null snapshot is refused, so every other method may dereference source.
    if (source == nullptr)
        throw std::invalid_argument("The project snapshot is unavailable.");

    setName(titleText);
    setWantsKeyboardFocus(true);

    setUpLabel(title, titleText);
    title.setFont(juce::Font(20.0f, juce::Font::bold));
    setUpLabel(subtitle, subtitleText);
    setUpLabel(status, "Edits are private until Apply. One Undo restores an applied edit.");
    status.setComponentID("workflow.status");
    addAndMakeVisible(title);
    addAndMakeVisible(subtitle);
    addAndMakeVisible(status);

    // The viewport does not own content; it is detached again in the destructor.
    viewport.setViewedComponent(&content, false);
    viewport.setScrollBarsShown(true, false);
    addAndMakeVisible(viewport);
    // Added hidden; refreshBusyState shows it while a job runs.
    addChildComponent(progressBar);

    closeButton.setButtonText("Close");
    closeButton.setName("Close");
    closeButton.setComponentID("workflow.close");
    closeButton.onClick = [this] { closeClicked(); };
    addAndMakeVisible(closeButton);
    // Set last: children added afterwards would keep the default scroll-bar width and fonts.
    setLookAndFeel(&theme);

    juce::Desktop::getInstance().addFocusChangeListener(this);
    // Every 100 ms the timer follows appearance changes, copies job progress and polls whether the
    // source is still current.
    startTimer(100);
}

Panel::~Panel()
{
    juce::Desktop::getInstance().removeFocusChangeListener(this);
    stopTimer();
    // Setting the flag asks a running job to stop. Clearing panelAlive under the mutex the worker
    // also takes means no completion is posted for this panel after this point.
    if (work != nullptr)
    {
        work->cancelled = true;
        const std::lock_guard lock(work->mutex);
        work->panelAlive = false;
    }
    // Stops a preview this panel started while the stop callback is still available.
    stopOwnAudition();
    viewport.setViewedComponent(nullptr, false);
    setLookAndFeel(nullptr);
}

void Panel::paint(juce::Graphics& g)
{
    g.fillAll(opaquePaletteColour(palette::panel));
}

bool Panel::keyPressed(const juce::KeyPress& key)
{
    if (key != juce::KeyPress::escapeKey)
        return false;
    closeClicked();
    return true;
}

void Panel::resized()
{
    auto area = getLocalBounds().reduced(14);
    // Clamps the sizes for a panel smaller than the 28 px of margins.
    area.setSize(std::max(0, area.getWidth()), std::max(0, area.getHeight()));
    title.setBounds(area.removeFromTop(std::min(30, area.getHeight())));
    subtitle.setBounds(area.removeFromTop(std::min(46, area.getHeight())));
    auto footer = area.removeFromBottom(std::min(72, area.getHeight()));
    // The status takes the footer above the 28 px Close row, less a 3 px top margin.
    status.setBounds(footer.withTrimmedTop(std::min(3, footer.getHeight()))
                         .withHeight(std::max(0, footer.getHeight() - 34)));
    closeButton.setBounds(footer.removeFromBottom(std::min(28, footer.getHeight()))
                              .removeFromRight(std::min(150, footer.getWidth())));
    progressBar.setBounds(area.removeFromBottom(std::min(5, area.getHeight())));
    area.removeFromBottom(std::min(6, area.getHeight()));
    viewport.setBounds(area);

    // The content keeps a width of at least 540 px; derived panels lay out at that width and
    // report contentHeight.
    const int width = std::max(540, viewport.getWidth() - viewport.getScrollBarThickness());
    layoutContent(width);
    content.setSize(width, contentHeight);
}

void Panel::timerCallback()
{
    const auto generation = appearanceGeneration();
    if (generation != paletteGeneration)
    {
        paletteGeneration = generation;
        DesktopTheme::applyPanelPalette(theme);
        applyThemeColours(*this);
        applyThemeProperties(*this);
        repaint();
    }
    if (work != nullptr)
        progress = work->progress.load();
    // Once stale, the panel stays stale and the source is not polled again.
    if (stale)
        return;

    bool current = true;
    try
    {
        current = !callbacks.isSourceCurrent || callbacks.isSourceCurrent();
    }
    catch (...)
    {
        // A throwing isSourceCurrent counts as a changed source.
        current = false;
    }
    if (current)
        return;
    stale = true;
    // Asks a running job to stop; its completion then reports cancelled.
    if (work != nullptr)
        work->cancelled = true;
    stopOwnAudition();
    showStatus("The project or source selection changed. Close and reopen this editor.");
    refreshBusyState();
}

void Panel::globalFocusChanged(juce::Component* focused)
{
    // Scrolls only for components inside the scrolled content.
    if (focused == nullptr || !content.isParentOf(focused))
        return;
    const auto bounds = content.getLocalArea(focused, focused->getLocalBounds());
    const int bandTop = bounds.getY() - 4;
    const int bandHeight = bounds.getHeight() + 8;
    const int viewTop = viewport.getViewPositionY();
    const int viewHeight = viewport.getViewHeight();
    // Example: with the view at 0-300, a field at 320 with height 20 gives the band 316-344, so
    // the view moves to 44 to show its bottom. A band above the view or taller than it is aligned
    // to its top.
    int y = viewTop;
    if (bandTop < viewTop || bandHeight > viewHeight)
        y = bandTop;
    else if (bandTop + bandHeight > viewTop + viewHeight)
        y = bandTop + bandHeight - viewHeight;
    viewport.setViewPosition(viewport.getViewPositionX(), std::max(0, y));
}

void Panel::run(const juce::String& statusText, Job job, std::function<void()> done)
{
    // Adapts a plain job by ignoring the flag pointer; the job can still poll cancel through its
    // callbacks.
    runWithCancellation(
        statusText,
        [job = std::move(job)](const AudioCleanupCallbacks& jobCallbacks, const std::atomic<bool>*)
        { job(jobCallbacks); },
        std::move(done));
}

void Panel::runWithCancellation(const juce::String& statusText, CancellableJob job,
                                std::function<void()> done)
{
    // Throws if the source changed; a second request while a job runs is ignored.
    requireCurrentSource();
    if (work != nullptr)
        return;
    stopOwnAudition();
    auto state = std::make_shared<WorkState>();
    work = state;
    showStatus(statusText);
    refreshBusyState();

    juce::Component::SafePointer<Panel> self(this);
    try
    {
        workerStart()(
            [state, self, job = std::move(job), done = std::move(done)]() mutable
            {
                AudioCleanupCallbacks jobCallbacks;
                // The callbacks capture the shared state, not the panel, so the job never touches
                // the panel.
                jobCallbacks.cancel = [state] { return state->cancelled.load(); };
                jobCallbacks.progress = [state](double value)
                { state->progress = std::isfinite(value) ? std::clamp(value, 0.0, 1.0) : 0.0; };
                std::string error;
                try
                {
                    job(jobCallbacks, &state->cancelled);
                }
                catch (const std::exception& failure)
                {
                    error = failure.what();
                    // An exception with an empty what() still yields a message.
                    if (error.empty())
                        error = "Audio processing failed; the original project is unchanged.";
                }
                catch (...)
                {
                    error = "Audio processing failed; the original project is unchanged.";
                }
                // Taken under the destructor's mutex: once the destructor has cleared panelAlive
                // nothing is posted, and a message posted earlier is caught by the SafePointer and
                // the work check in finishJob.
                const std::lock_guard lock(state->mutex);
                if (state->panelAlive)
                    (new Completion(self, state, std::move(done), std::move(error)))->post();
            });
    }
    catch (...)
    {
        // No thread, no completion: the panel must not stay busy with nothing running.
        work.reset();
        refreshBusyState();
        throw;
    }
}

void Panel::finishJob(juce::Component::SafePointer<Panel> panel, const std::shared_ptr<WorkState>& state,
                      const std::function<void()>& done, const std::string& error)
{
    // Drops a completion whose panel is gone or whose job is no longer the current one.
    if (panel == nullptr || panel->work != state)
        return;
    // The job is cleared before done runs, so done may start another job.
    panel->work.reset();
    // A cancelled job, or one that ends after the panel went stale, never runs done, even if it
    // finished.
    if (state->cancelled || panel->stale)
    {
        panel->showStatus(cancelledText);
        panel->refreshBusyState();
        return;
    }
    try
    {
        // Rechecks the source, since it may have changed between the end of the job and delivery.
        panel->requireCurrentSource();
        if (!error.empty())
            throw std::runtime_error(error);
        if (done)
            done();
    }
    catch (const std::exception& failure)
    {
        // The SafePointer is checked again in case done's callbacks deleted the panel.
        if (panel != nullptr)
            panel->showStatus(juce::String::fromUTF8(failure.what()));
    }
    if (panel != nullptr)
        panel->refreshBusyState();
}

void Panel::commitDraft(Song draft, const std::string& undoLabel)
{
    requireCurrentSource();
    stopOwnAudition();
    // An unchanged draft adds no undo step and leaves the editor open.
    if (draft == *source)
    {
        showStatus("This draft makes no change; no Undo entry was added.");
        return;
    }
    // A draft that cannot be serialized throws here, before commit is called.
    validateProjectSerialization(draft);
    // A host that refuses or lacks commit leads to the throw below; on success the editor closes.
    if (callbacks.commit && callbacks.commit(std::move(draft), undoLabel))
    {
        if (callbacks.close)
            callbacks.close();
        return;
    }
    throw std::invalid_argument("The edit could not be published. Your original project was retained.");
}

void Panel::startPreview(Song preview)
{
    requireCurrentSource();
    stopOwnAudition();
    if (!callbacks.audition)
        throw std::invalid_argument("An audio output is not available for preview.");
    // A generation of 0 means the preview did not start. A nonzero one is kept so stopOwnAudition
    // stops only this panel's preview.
    previewGeneration = callbacks.audition(std::move(preview));
    if (previewGeneration == 0)
        throw std::invalid_argument("The preview could not start. Reconnect the output and try again.");
}

void Panel::stopOwnAudition()
{
    if (previewGeneration == 0)
        return;
    // Cleared before calling out, so a re-entrant call does not stop the same generation twice.
    const auto generation = std::exchange(previewGeneration, std::uint64_t { 0 });
    if (callbacks.stopAudition)
        callbacks.stopAudition(generation);
}

void Panel::refreshBusyState()
{
    const bool busy = work != nullptr;
    // The content is disabled while busy or stale; Close stays usable and reads Cancel processing
    // during a job.
    content.setEnabled(!busy && !stale);
    const juce::String caption = busy ? "Cancel processing" : "Close";
    closeButton.setButtonText(caption);
    closeButton.setName(caption);
    progressBar.setVisible(busy);
    // updateControls runs last, after the busy state and captions are set.
    updateControls();
}

void Panel::requireCurrentSource() const
{
    // Unlike in timerCallback, an exception from isSourceCurrent propagates from here.
    if (stale || (callbacks.isSourceCurrent && !callbacks.isSourceCurrent()))
        throw std::invalid_argument(sourceChanged);
}

void Panel::showStatus(const juce::String& text)
{
    status.setText(text, juce::dontSendNotification);
}

void Panel::closeClicked()
{
    // While a job runs, Close only requests cancellation; the panel stays open until the
    // completion arrives.
    if (work != nullptr)
    {
        work->cancelled = true;
        showStatus(cancellingText);
        return;
    }
    stopOwnAudition();
    if (callbacks.close)
        callbacks.close();
}

} // namespace quillvane::desktop::workflow_detail
