/*
 * Hosts one track slot's plug-in editor in a window and saves changes back to the track once edits
 * settle. LivePluginEditorWindow owns a LivePluginEditorContent. The content listens to the
 * plug-in and to an optional linked processor, flags which one changed, and on a timer runs the
 * save actions after a quiet period. Inside it, HostedEditorSurface shows the plug-in's own
 * editor, or generic controls, in a scrolling viewport under a title header. Closing saves first;
 * a deferred or failed save only hides the window. Discarding stops tracking, then reports to the
 * discard action which side had changes.
 */
#include "engine/editors/LivePluginEditorWindow.h"

#include "engine/graph/LimiterInputGain.h"

#include "instruments/DisplayNames.h"
#include "instruments/editors/StudioEditor.h"
#include "shell/Appearance.h"
#include "shell/PaletteColours.h"

#include <algorithm>
#include <exception>

namespace quillvane::arrangement_detail
{
namespace
{

// Status shown while saving works normally; restored after each successful save.
const char* const liveStatusText = "LIVE \xC2\xB7 Changes sound immediately and are saved to this track.";
const char* const saveDeferredText =
    "Changes are live. Quillvane will save them when recording or processing finishes.";
const char* const unknownSaveErrorText = "The plug-in reported an unknown error while saving. Its last saved "
                                         "settings are kept. Choose File > Save for recovery choices.";
const char* const separator = " \xC2\xB7 ";
// Height of the title and identity header. paint, resized and preferredContentSize all reserve it.
constexpr int headerHeight = 64;

juce::String utf8(const std::string& text)
{
    // Passing the byte length makes the whole std::string be read as UTF-8.
    return juce::String::fromUTF8(text.c_str(), static_cast<int>(text.size()));
}

// A plug-in of an old version whose own editor is known not to open reliably as a live editor:
// its parameters are shown as generic controls instead.
bool wantsCompatibilityControls(const juce::PluginDescription& description)
{
    // Matches a name substring plus one exact version string.
    return description.name.contains("Quillvane Heron Synth") && description.version == "17.0.0";
}

juce::String identityLine(const juce::PluginDescription& description, bool genericControls,
                          bool compatibilityControls)
{
    // An effect with no format or manufacturer name gives only "EFFECT" and "Plug-in interface".
    // Compatibility controls take precedence over generic controls in the last part.
    juce::StringArray parts;
    parts.add(description.isInstrument ? "INSTRUMENT" : "EFFECT");
    if (description.pluginFormatName.isNotEmpty())
        parts.add(description.pluginFormatName);
    if (description.manufacturerName.isNotEmpty())
        parts.add(description.manufacturerName);
    parts.add(compatibilityControls ? "Compatibility controls"
                                    : (genericControls ? "Parameter controls" : "Plug-in interface"));
    return parts.joinIntoString(juce::String::fromUTF8(separator));
}

} // namespace

std::uint32_t frameworkMillisecondCounter() noexcept
{
    // A 32-bit millisecond counter that wraps around.
    return juce::Time::getMillisecondCounter();
}

// ---- HostedEditorSurface

HostedEditorSurface::HostedEditorSurface(std::unique_ptr<juce::Component> hosted,
                                         const juce::PluginDescription& description,
                                         const std::string& displayName, bool generic, bool compatibility)
    : editor(std::move(hosted))
    , genericControls(generic)
{
    // An empty display name falls back to the plug-in's own name.
    const juce::String name = displayName.empty() ? description.name : utf8(displayName);
    title.setText(name, juce::dontSendNotification);
    title.setFont(juce::Font(17.0f, juce::Font::bold));
    title.setMinimumHorizontalScale(1.0f);
    title.setTooltip(name);
    title.setName("Plug-in name");

    const juce::String identity = identityLine(description, generic, compatibility);
    info.setText(identity, juce::dontSendNotification);
    info.setFont(juce::Font(11.0f));
    info.setMinimumHorizontalScale(1.0f);
    info.setTooltip(identity);
    info.setName("Plug-in identity and editor type");

    viewport.setScrollBarsShown(true, true, true, true);
    // false keeps ownership with `editor`. The listener added next reports the editor's own size
    // changes.
    viewport.setViewedComponent(editor.get(), false);
    viewport.setName("Plug-in controls");
    editor->addComponentListener(this);

    // The studio look-and-feel is applied only to generic controls, so a plug-in's own interface
    // keeps its styling.
    if (genericControls)
    {
        StudioLookAndFeel::applyPalette(lookAndFeel);
        editor->setLookAndFeel(&lookAndFeel);
    }
    addAndMakeVisible(title);
    addAndMakeVisible(info);
    addAndMakeVisible(viewport);
    applyColours();
}

HostedEditorSurface::~HostedEditorSurface()
{
    // The editor is detached from the listener, viewport and look-and-feel, then deleted before
    // the lookAndFeel member is destroyed.
    editor->removeComponentListener(this);
    viewport.setViewedComponent(nullptr, false);
    if (genericControls)
        editor->setLookAndFeel(nullptr);
    editor.reset();
}

// With a 1920x1040 user area, the caps are 1856x940. An editor of 300x150 with a 28-pixel status
// bar gives a width of max(300, 480) = 480 and a height of max(180 + 64 + 28, 280) = 280. Without
// a primary display, the caps are 1400x900.
std::pair<int, int> HostedEditorSurface::preferredContentSize(int statusBarHeight) const
{
    int maximumWidth = 1400;
    int maximumHeight = 900;
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
    {
        maximumWidth = std::max(display->userArea.getWidth() - 64, 360);
        maximumHeight = std::max(display->userArea.getHeight() - 100, 280);
    }
    const int width = std::min(maximumWidth, std::max(editor->getWidth(), 480));
    const int height = std::min(
        maximumHeight, std::max(std::max(editor->getHeight(), 180) + headerHeight + statusBarHeight, 280));
    return { width, height };
}

void HostedEditorSurface::applyColours()
{
    title.setColour(juce::Label::textColourId, opaquePaletteColour(palette::text));
    info.setColour(juce::Label::textColourId, opaquePaletteColour(palette::secondaryText));
    viewport.getVerticalScrollBar().setColour(juce::ScrollBar::thumbColourId,
                                              opaquePaletteColour(palette::muted));
    viewport.getHorizontalScrollBar().setColour(juce::ScrollBar::thumbColourId,
                                                opaquePaletteColour(palette::muted));
    // Generic controls are re-coloured and told that their look-and-feel changed, so they repaint
    // in the new palette.
    if (genericControls)
    {
        StudioLookAndFeel::applyPalette(lookAndFeel);
        editor->sendLookAndFeelChange();
    }
}

void HostedEditorSurface::paint(juce::Graphics& g)
{
    g.fillAll(opaquePaletteColour(palette::windowBackground));
    g.setColour(opaquePaletteColour(palette::panel));
    g.fillRect(0, 0, getWidth(), std::min(getHeight(), headerHeight));
    g.setColour(opaquePaletteColour(palette::outline));
    g.drawHorizontalLine(headerHeight - 1, 0.0f, static_cast<float>(getWidth()));
}

void HostedEditorSurface::resized()
{
    const int header = std::min(getHeight(), headerHeight);
    const int width = std::max(getWidth() - 28, 0);
    // With the full 64-pixel header, the title is 25 pixels tall at y 8 and the identity line
    // takes the remaining 23 pixels.
    const int titleHeight = std::min(std::max(header - 16, 0), 25);
    title.setBounds(14, 8, width, titleHeight);
    info.setBounds(14, 8 + titleHeight, width, std::max(header - 16, 0) - titleHeight);
    viewport.setBounds(getLocalBounds().withTrimmedTop(header));

    auto* pluginEditor = dynamic_cast<juce::AudioProcessorEditor*>(editor.get());
    // Only resizable editors are fitted to the viewport; fixed-size ones scroll. layingOut keeps
    // this resize from being reported as the editor asking for a new size, which would resize the
    // window again. Saving and restoring the view position stops the scroll from jumping.
    if (pluginEditor != nullptr && pluginEditor->isResizable())
    {
        layingOut = true;
        const juce::Point<int> position = viewport.getViewPosition();
        pluginEditor->setBoundsConstrained(
            { std::max(viewport.getWidth(), 1), std::max(viewport.getHeight(), 1) });
        viewport.setViewPosition(position);
        layingOut = false;
    }
}

void HostedEditorSurface::componentMovedOrResized(juce::Component& component, bool, bool wasResized)
{
    // Only size changes the editor makes on its own reach onEditorResized.
    if (&component == editor.get() && wasResized && !layingOut && onEditorResized)
        onEditorResized();
}

// ---- LivePluginEditorContent

LivePluginEditorContent::LivePluginEditorContent(
    juce::AudioPluginInstance& processor, const PluginState& state, std::function<void()> saveMainAction,
    juce::AudioPluginInstance* linked, std::function<void()> onAddInputGain,
    std::function<void()> saveLinkedAction, std::function<bool()> canSaveNow,
    LiveEditorClock millisecondClock)
    : canSave(std::move(canSaveNow))
    , instance(processor)
    , saveMain(std::move(saveMainAction))
    , saveLinked(std::move(saveLinkedAction))
    , linkedProcessor(linked)
    , clock(millisecondClock)
{
    // When the desktop does not own the appearance, this window follows the system's dark mode
    // itself.
    if (!desktopOwnsAppearance())
        initialiseAppearance(appearanceDark, juce::Desktop::getInstance().isDarkModeActive(), false);

    // Listeners are attached before the editor is created. Because a constructor that throws never
    // runs its destructor, the catch removes them.
    instance.addListener(this);
    if (linkedProcessor != nullptr)
        linkedProcessor->addListener(this);
    listening = true;
    try
    {
        const juce::PluginDescription description = instance.getPluginDescription();
        const bool compatibility = wantsCompatibilityControls(description);
        std::unique_ptr<juce::Component> editor;
        // Compatibility mode never asks the plug-in for its editor. Generic controls are used
        // then, or when the plug-in returns no editor.
        if (!compatibility)
            editor.reset(instance.createEditorIfNeeded());
        const bool generic = editor == nullptr;
        if (generic)
            editor = std::make_unique<juce::GenericAudioProcessorEditor>(instance);
        // Only a stock limiter shown in a StudioEditor receives the linked processor and the
        // add-input-gain action.
        if (auto* studio = dynamic_cast<StudioEditor*>(editor.get());
            studio != nullptr && isStockLimiter(state))
            studio->setLinkedInputGain(linkedProcessor, std::move(onAddInputGain));

        hostedSurface = std::make_unique<HostedEditorSurface>(
            std::move(editor), description, pluginDisplayName(state), generic, compatibility);
    }
    catch (...)
    {
        stopListening();
        throw;
    }
    addAndMakeVisible(*hostedSurface);

    statusLabel.setText(juce::String::fromUTF8(liveStatusText), juce::dontSendNotification);
    statusLabel.setFont(juce::Font(12.0f));
    statusLabel.setName("Live editor save status");
    statusLabel.setTooltip(statusLabel.getText());
    addAndMakeVisible(statusLabel);

    // setSize on the content resizes the window too, because the window owns it with
    // resize-to-fit.
    hostedSurface->onEditorResized = [this]
    {
        const auto [width, height] = hostedSurface->preferredContentSize(statusBarHeight);
        setSize(width, height);
    };
    const auto [width, height] = hostedSurface->preferredContentSize(statusBarHeight);
    setSize(width, height);
    refreshAppearance();
    // One timer drives both the appearance refresh and the debounced saves.
    startTimer(timerPeriodMs);
}

LivePluginEditorContent::~LivePluginEditorContent()
{
    // The timer and listeners stop before the surface is destroyed, so no callback reaches content
    // that is being torn down.
    stopTimer();
    stopListening();
    hostedSurface.reset();
}

void LivePluginEditorContent::stopListening()
{
    if (!listening)
        return;
    listening = false;
    instance.removeListener(this);
    if (linkedProcessor != nullptr)
        linkedProcessor->removeListener(this);
}

std::pair<bool, bool> LivePluginEditorContent::stopTracking()
{
    stopTimer();
    stopListening();
    // Returns and clears the (main, linked) flags without saving anything.
    return { mainChanged.exchange(false), linkedChanged.exchange(false) };
}

bool LivePluginEditorContent::hasUnsavedChanges() const noexcept
{
    return mainChanged.load() || linkedChanged.load();
}

void LivePluginEditorContent::setStatus(const juce::String& text)
{
    statusLabel.setText(text, juce::dontSendNotification);
    statusLabel.setTooltip(text);
}

bool LivePluginEditorContent::saveLiveChanges()
{
    // A commit may delete the window and with it this content.
    const juce::Component::SafePointer<LivePluginEditorContent> self(this);
    if (hasUnsavedChanges() && canSave)
    {
        // A copy is called because the check may delete this content. The result is true if the
        // content vanished during the check, and false if saving must wait.
        const auto allowed = canSave;
        if (!allowed())
        {
            if (self != nullptr)
                setStatus(juce::String::fromUTF8(saveDeferredText));
            return false;
        }
        if (self == nullptr)
            return true;
    }
    // Flags are cleared before saving, and suppressNotifications keeps notifications raised during
    // the save from flagging a new edit.
    const bool main = mainChanged.exchange(false);
    const bool linked = linkedChanged.exchange(false);
    if (!main && !linked)
        return true;

    suppressNotifications.store(true);
    // These record which saves finished, so only an unfinished side is flagged again. For example,
    // if main saves and linked throws, only linkedChanged is set again.
    bool mainDone = !main;
    bool linkedDone = !linked;
    juce::String failure;
    try
    {
        if (main)
        {
            // Copies: the commit may delete the content that holds the actions.
            const auto save = saveMain;
            if (save)
                save();
            mainDone = true;
        }
        // The linked save is skipped if the main save deleted this content; it still counts as
        // done.
        if (linked && self != nullptr)
        {
            const auto save = saveLinked;
            if (save)
                save();
        }
        linkedDone = true;
        if (self != nullptr)
        {
            saveFailed.store(false);
            setStatus(juce::String::fromUTF8(liveStatusText));
            suppressNotifications.store(false);
        }
        return true;
    }
    catch (const std::exception& error)
    {
        failure = juce::String::fromUTF8(error.what());
    }
    catch (...)
    {
        failure = juce::String::fromUTF8(unknownSaveErrorText);
    }
    if (self != nullptr)
    {
        // saveFailed stops the timer from retrying until a new gesture begins.
        saveFailed.store(true);
        setStatus(failure);
        if (!mainDone)
            mainChanged.store(true);
        if (!linkedDone)
            linkedChanged.store(true);
        suppressNotifications.store(false);
    }
    return false;
}

void LivePluginEditorContent::timerCallback()
{
    refreshAppearance();
    // No saving mid-gesture, after a failure, or with nothing changed.
    if (gestureDepth.load() != 0 || saveFailed.load() || !hasUnsavedChanges())
        return;
    const std::uint32_t now = clock();
    // The unsigned differences survive counter wrap-around. For example, with the last change at
    // 4294967000 and now at 200, the elapsed time is 496 ms.
    if (now - lastChangeMs.load() < quietMs || now - lastSaveAttemptMs < minimumSaveIntervalMs)
        return;
    // Recorded before saving, so a deferred save is tried again no sooner than
    // minimumSaveIntervalMs later.
    lastSaveAttemptMs = now;
    saveLiveChanges();
}

void LivePluginEditorContent::refreshAppearance()
{
    if (!desktopOwnsAppearance())
    {
        const double now = juce::Time::getMillisecondCounterHiRes();
        // The system dark mode is sampled at most once a second. Re-colouring happens only when
        // the appearance generation changes.
        if (now - lastSystemSampleMs >= 1000.0)
        {
            lastSystemSampleMs = now;
            setSystemAppearance(juce::Desktop::getInstance().isDarkModeActive(), false);
        }
    }
    const auto generation = static_cast<std::int64_t>(appearanceGeneration());
    if (generation == lastAppearanceGeneration)
        return;
    lastAppearanceGeneration = generation;
    hostedSurface->applyColours();
    statusLabel.setColour(juce::Label::textColourId, opaquePaletteColour(palette::secondaryText));
    // The window background follows the palette whenever this content sits inside a
    // ResizableWindow.
    if (auto* window = findParentComponentOfClass<juce::ResizableWindow>())
        window->setBackgroundColour(opaquePaletteColour(palette::windowBackground));
    repaint();
}

void LivePluginEditorContent::paint(juce::Graphics& g)
{
    g.fillAll(opaquePaletteColour(palette::windowBackground));
    g.setColour(opaquePaletteColour(palette::outline));
    g.drawHorizontalLine(getHeight() - statusBarHeight, 0.0f, static_cast<float>(getWidth()));
}

void LivePluginEditorContent::resized()
{
    // The status bar shrinks to the content height when the window is shorter than the bar.
    const int bar = std::min(getHeight(), statusBarHeight);
    statusLabel.setBounds(12, getHeight() - bar + 4, std::max(getWidth() - 24, 0), std::max(bar - 8, 0));
    hostedSurface->setBounds(getLocalBounds().withTrimmedBottom(bar));
}

void LivePluginEditorContent::noteChange(const juce::AudioProcessor* processor) noexcept
{
    if (suppressNotifications.load())
        return;
    // Any processor other than the linked one, null included, counts as the main plug-in.
    if (processor != nullptr && processor == linkedProcessor)
        linkedChanged.store(true);
    else
        mainChanged.store(true);
    // Each change restarts the quiet period.
    lastChangeMs.store(clock());
}

void LivePluginEditorContent::audioProcessorParameterChanged(juce::AudioProcessor* processor, int, float)
{
    noteChange(processor);
}

void LivePluginEditorContent::audioProcessorChanged(juce::AudioProcessor* processor, const ChangeDetails&)
{
    noteChange(processor);
}

void LivePluginEditorContent::audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int)
{
    // Starting a gesture clears a save failure, so a new edit allows saving to be tried again.
    saveFailed.store(false);
    gestureDepth.fetch_add(1);
}

void LivePluginEditorContent::audioProcessorParameterChangeGestureEnd(juce::AudioProcessor* processor, int)
{
    std::int32_t depth = gestureDepth.load();
    // The compare-exchange loop decrements atomically and never goes below zero, so an unmatched
    // gesture end is ignored.
    while (depth > 0 && !gestureDepth.compare_exchange_weak(depth, depth - 1))
    {
    }
    // A gesture end counts as a change and restarts the quiet period.
    noteChange(processor);
}

// ---- LivePluginEditorWindow

LivePluginEditorWindow::LivePluginEditorWindow(std::string nodeId, std::string slotId,
                                               juce::AudioPluginInstance& instance, const PluginState& state,
                                               juce::AudioPluginInstance* linkedProcessor,
                                               LiveEditorActions actions, LiveEditorClock clock)
    : juce::DocumentWindow(utf8(pluginDisplayName(state)) + juce::String::fromUTF8(separator) + "Live track",
                           opaquePaletteColour(palette::windowBackground), juce::DocumentWindow::closeButton,
                           true)
    , node(std::move(nodeId))
    , slot(std::move(slotId))
    , closeAction(std::move(actions.closeAction))
    , discardAction(std::move(actions.discardAction))
{
    setOpaque(true);
    getProperties().set("quillvane.pluginEditorName", utf8(pluginDisplayName(state)));
    getProperties().set("quillvane.pluginEditorMode", "Live editor - changes saved to track");
    setUsingNativeTitleBar(true);
    setResizable(true, false);
    setResizeLimits(420, 290, 4096, 4096);
    // true makes the window resize to the content's preferred size.
    setContentOwned(new LivePluginEditorContent(instance, state, std::move(actions.saveMain), linkedProcessor,
                                                std::move(actions.onAddInputGain),
                                                std::move(actions.saveLinked), std::move(actions.canSave),
                                                clock),
                    true);
    // Placing a window needs a primary display; without one it stays where it is.
    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr)
        centreWithSize(getWidth(), getHeight());
    setVisible(true);
    toFront(true);
}

LivePluginEditorWindow::~LivePluginEditorWindow()
{
    // Content is destroyed before the close action runs. No save is attempted here.
    clearContentComponent();
    runCloseAction();
}

LivePluginEditorContent* LivePluginEditorWindow::content() const
{
    return dynamic_cast<LivePluginEditorContent*>(getContentComponent());
}

void LivePluginEditorWindow::closeButtonPressed()
{
    // Saving may delete this window, so the pointer is checked afterwards.
    const juce::Component::SafePointer<LivePluginEditorWindow> self(this);
    bool saved = true;
    if (auto* current = content())
        saved = current->saveLiveChanges();
    if (self == nullptr)
        return;
    setVisible(false);
    if (!saved)
        return; // hidden with its pending changes; the next opening of the slot shows it again
    // Content is destroyed before the close action, as in the destructor.
    clearContentComponent();
    runCloseAction();
}

bool LivePluginEditorWindow::saveLiveChanges()
{
    auto* current = content();
    return current == nullptr || current->saveLiveChanges();
}

bool LivePluginEditorWindow::hasUnsavedChanges() const
{
    const auto* current = content();
    return current != nullptr && current->hasUnsavedChanges();
}

void LivePluginEditorWindow::discardLiveChanges()
{
    std::pair<bool, bool> changed { false, false };
    if (auto* current = content())
        changed = current->stopTracking();
    setVisible(false);
    clearContentComponent();
    runCloseAction();
    // The close action runs before the discard action. The discard action is moved out and
    // cleared, so it runs at most once.
    if (changed.first || changed.second)
    {
        auto action = std::move(discardAction);
        discardAction = nullptr;
        if (action)
            action(changed.first, changed.second);
    }
}

void LivePluginEditorWindow::runCloseAction()
{
    // Moved out and cleared before the call, so the close action runs only once even if several
    // paths end the window.
    auto action = std::move(closeAction);
    closeAction = nullptr;
    if (action)
        action();
}

} // namespace quillvane::arrangement_detail
