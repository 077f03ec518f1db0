// The Browser's life: its controls and their handlers, the favourites it reads at the start and
// the toggle that writes them, what it does after each Workspace refresh, and its timer, which
// picks up a finished folder listing and drives the previews.

#include "workspace/panels/browser/Browser.h"
#include "workspace/dock/DockPanel.h"

#include "workspace/panels/browser/BrowserFavorites.h"
#include "workspace/panels/browser/PresetRowTexts.h"

#include "audio/preview/BrowserLoopPreview.h"
#include "document/model/Song.h"
#include "engine/ArrangementEngine.h"
#include "instruments/FactoryPresets.h"
#include "shell/Palette.h"
#include "shell/controls/ThemedControls.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace quillvane::desktop
{
namespace
{

// Sets the text without a change notification, then the font size and weight, then a themed text
// colour.
void styleLabel(juce::Label& label, const juce::String& text, float height, bool bold, PaletteRole role)
{
    label.setText(text, juce::dontSendNotification);
    label.setFont(juce::Font(height, bold ? juce::Font::bold : juce::Font::plain));
    setThemedColour(label, juce::Label::textColourId, role);
}

} // namespace

Workspace::Browser::Browser(Workspace& owner)
    : workspace(owner)
    , previews(owner)
    , folder(juce::File::getSpecialLocation(juce::File::userDocumentsDirectory))
{
    setName("Browser");
    browseButton.setTooltip("Browse factory sounds, project patterns and files");
    browseButton.setToggleState(true, juce::dontSendNotification);
    soundButton.setTooltip("Open the selected instrument or sampler controls");
    soundsTab.setToggleState(true, juce::dontSendNotification);
    scanButton.setTooltip("Scan installed VST3 instruments and effects");
    loadVst3Button.setTooltip("Choose a VST3 instrument for the selected MIDI track");
    addSampleKitButton.setTooltip(
        "Add a new sample drum kit and pattern. Drop one audio file onto any of its "
        "Steps rows; existing tracks stay unchanged.");

    searchBox.setName("Search factory sounds");
    searchBox.setTooltip("Search factory sounds");
    setPlaceholderText(searchBox, "Search factory sounds");
    setThemedColour(searchBox, juce::TextEditor::backgroundColourId, palette::controlSurface);
    setThemedColour(searchBox, juce::TextEditor::textColourId, palette::text);

    list.setName("Factory sounds");
    list.setModel(this);
    list.setRowHeight(31);
    setThemedColour(list, juce::ListBox::backgroundColourId, palette::windowBackground);

    // Id 1 is the catalogue-wide entry. A ComboBox reserves id 0 for no selection, so the category
    // at index i takes id i + 2: the first category is 2, the second 3.
    categoryChooser.addItem("All factory sounds", 1);
    juce::StringArray categories;
    // Categories keep the order in which they first appear in the catalogue, one entry each.
    for (const FactoryPreset& preset : factoryPresetCatalog())
        categories.addIfNotAlreadyThere(juce::String::fromUTF8(preset.category.c_str()));
    for (int i = 0; i < categories.size(); ++i)
        categoryChooser.addItem(categories[i], i + 2);
    categoryChooser.setSelectedId(1, juce::dontSendNotification);

    timingButton.setName("Review loop preview timing");
    timingButton.setTooltip(
        "Analyze the selected audio loop, then review detected, ambiguous or unknown timing "
        "before auditioning. No project or file changes.");
    timingAssessment.setName("Loop preview timing assessment");
    styleLabel(timingAssessment, "Sync asks you to review timing first.", 11.0f, false,
               palette::secondaryText);
    timingAssessment.setJustificationType(juce::Justification::topLeft);
    timingAssessment.setMinimumHorizontalScale(1.0f);
    originalButton.setTooltip("Audition the selected audio file at its original pitch and speed. "
                              "Double-click a file to import it.");
    syncButton.setTooltip(
        "Audition to the project tempo without changing pitch. Review its BPM or beat length; "
        "the first sample is the downbeat.");
    timingUnitChooser.setName("Loop preview length unit");
    timingUnitChooser.addItem("Source BPM", 1);
    timingUnitChooser.addItem("Quarter-note beats", 2);
    timingUnitChooser.addItem("4/4 bars", 3);
    timingUnitChooser.setSelectedId(1, juce::dontSendNotification);
    timingValueBox.setName("Reviewed loop source BPM or length");
    timingValueBox.setTooltip("Enter the source BPM, quarter-note beat count or 4/4 bar count. This is "
                              "preview-only; it never changes the file.");
    setPlaceholderText(timingValueBox, "Enter value");

    previewLevel.setRange(0.0, 1.0, 0.01);
    previewLevel.setValue(0.65, juce::dontSendNotification);
    previewLevel.setTooltip("Audition level; the song mix is unchanged");

    styleLabel(buildHeading, "BUILD A BEAT", 11.0f, true, palette::focus);
    styleLabel(header, {}, 10.0f, false, palette::secondaryText);
    styleLabel(destination, {}, 10.0f, false, palette::secondaryText);
    styleLabel(previewLevelCaption, "PREVIEW LEVEL", 10.0f, false, palette::secondaryText);
    styleLabel(emptyMessage, {}, 12.0f, false, palette::secondaryText);
    emptyMessage.setJustificationType(juce::Justification::topLeft);
    emptyMessage.setMinimumHorizontalScale(1.0f);
    // Stays disabled until syncPreviewControls sees a preview key.
    stopButton.setEnabled(false);

    // Every control lives on `content`, not on the Browser, so the viewport can scroll them
    // together.
    for (juce::Component* control : std::initializer_list<juce::Component*> { &searchBox,
                                                                              &browseButton,
                                                                              &soundButton,
                                                                              &soundsTab,
                                                                              &patternsTab,
                                                                              &filesTab,
                                                                              &parentFolderButton,
                                                                              &categoryChooser,
                                                                              &stopButton,
                                                                              &originalButton,
                                                                              &syncButton,
                                                                              &timingButton,
                                                                              &timingUnitChooser,
                                                                              &timingValueBox,
                                                                              &timingAssessment,
                                                                              &favoritesOnly,
                                                                              &previewLevel,
                                                                              &buildHeading,
                                                                              &header,
                                                                              &destination,
                                                                              &previewLevelCaption,
                                                                              &list,
                                                                              &emptyMessage,
                                                                              &clearSearchButton,
                                                                              &addDrumsButton,
                                                                              &addSampleKitButton,
                                                                              &addBassButton,
                                                                              &addKeysButton,
                                                                              &addSynthButton,
                                                                              &scanButton,
                                                                              &loadVst3Button,
                                                                              &importButton })
        content.addAndMakeVisible(*control);
    // False: the viewport must not delete `content`, which is a member of this Browser.
    scroller.setViewedComponent(&content, false);
    // Vertical scrolling only; the layout fits the content to the panel's width.
    scroller.setScrollBarsShown(true, false);
    addAndMakeVisible(scroller);

    // Handlers are connected before the first rebuild, and the 10 ms timer starts last, so the
    // first poll finds a filled list.
    connectHandlers();
    rebuildList();
    startTimer(10);
}

Workspace::Browser::~Browser()
{
    // The timer stops first so that no poll runs while the Browser is being taken apart.
    stopTimer();
    // The callbacks point back into this Browser; they are cleared before stopping the preview so
    // the stop cannot reach controls that are being destroyed.
    previews.onChanged = nullptr;
    previews.onReview = nullptr;
    previews.dismissReview = nullptr;
    // The review window is placed around the Browser: it goes with it (deleting a modal
    // component cancels its modal state, and its answer finds no Browser).
    timingDialog.deleteAndZero();
    try
    {
        previews.stop(false);
    }
    catch (...)
    {
        // The engine may already be gone with the Workspace; nothing is left to stop then.
    }
    listing.forget();
    // Detached before the rows are cleared, so the list stops asking this model for rows while
    // members are torn down.
    list.setModel(nullptr);
    soundRows.clear();
}

void Workspace::Browser::connectHandlers()
{
    // Each keystroke rebuilds the rows and returns the list to its top row.
    searchBox.onTextChange = [this]
    {
        rebuildList();
        list.scrollToEnsureRowIsOnscreen(0);
        list.getVerticalScrollBar().setCurrentRangeStart(0.0);
    };
    // Clearing also puts keyboard focus back in the search box for the next query.
    clearSearchButton.onClick = [this]
    {
        searchBox.clear();
        rebuildList();
        list.getVerticalScrollBar().setCurrentRangeStart(0.0);
        searchBox.grabKeyboardFocus();
    };
    categoryChooser.onChange = [this] { rebuildList(); };
    favoritesOnly.onClick = [this] { rebuildList(); };
    // The Browse button and the Sounds tab both lead to the same collection.
    browseButton.onClick = [this] { showCollection(soundsCollection); };
    soundsTab.onClick = [this] { showCollection(soundsCollection); };
    patternsTab.onClick = [this] { showCollection(patternsCollection); };
    filesTab.onClick = [this] { showCollection(filesCollection); };
    parentFolderButton.onClick = [this] { goToParentFolder(); };
    soundButton.onClick = [this] { workspace.setEditorPanel(2); };
    stopButton.onClick = [this] { stopPreview(true); };
    originalButton.onClick = [this] { previewFile(false); };
    syncButton.onClick = [this] { previewFile(true); };
    // Timing takes the same path as Sync; the timing review is reached through the synced request.
    timingButton.onClick = [this] { previewFile(true); };
    timingValueBox.onTextChange = [this] { timingEntryChanged(); };
    timingUnitChooser.onChange = [this] { timingEntryChanged(); };
    previewLevel.onValueChange = [this] { previewLevelChanged(); };
    addDrumsButton.onClick = [this] { add("drumsynth", "Drums"); };
    addBassButton.onClick = [this] { add("808", "Bass / 808"); };
    addKeysButton.onClick = [this] { add("fmkeys", "Keys"); };
    addSynthButton.onClick = [this] { add("polysynth", "Synth"); };
    addSampleKitButton.onClick = [this] { addSampleDrumKit(); };
    // A refused scan start is turned into an exception carrying the catalogue's status message, so
    // workspace.attempt handles the failure.
    scanButton.onClick = [this]
    {
        workspace.attempt(
            [this]
            {
                if (!workspace.pluginCatalog.startScan(PluginScanMode::scanChanges))
                    throw std::runtime_error(workspace.pluginCatalog.status().message);
            });
    };
    loadVst3Button.onClick = [this]
    {
        // Any preview ends before the instrument chooser opens.
        stopPreview(true);
        workspace.showInstruments(&loadVst3Button);
    };
    importButton.onClick = [this] { importFile(); };

    // The level is read from the slider each time it is asked for, so a later slider move is
    // picked up.
    previews.level = [this] { return previewLevel.getValue(); };
    // A Files preview also ends when the Files collection is left: nothing there shows what plays
    // or stops it, and an open timing review would wait for rows the user left. (Every preview
    // ends when the Browser is hidden: BrowserPreviews::poll.)
    previews.showsFiles = [this]
    {
        // Panel 0 is the Browser's dock panel. The ternary tests the whole `&&`: a floating panel
        // asks whether it is shown, and a missing or docked one falls back to browserVisible.
        const DockPanel* panel = workspace.dockPanels[0].get();
        const bool shown =
            panel != nullptr && panel->isFloating() ? panel->isShownToUser() : workspace.browserVisible;
        return collection == filesCollection && shown;
    };
    // These three hooks are the ones the destructor clears.
    previews.onChanged = [this] { syncPreviewControls(); };
    previews.onReview = [this] { showTimingReview(); };
    previews.dismissReview = [this]
    {
        // Kept until it is deleted after its (now ignored) answer, so that the Browser's end
        // can still take it down.
        if (auto* dialog = timingDialog.getComponent())
            dialog->exitModalState(0);
    };
}

void Workspace::Browser::importFile()
{
    // A running preview is stopped before the file chooser opens.
    stopPreview(true);
    workspace.chooseFile("Import audio or MIDI",
                         "*.wav;*.wave;*.aif;*.aiff;*.flac;*.ogg;*.mp3;*.m4a;*.wma;*.mid;*.midi",
                         juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                         [this](const juce::File& file)
                         {
                             // Only a .mid or .midi extension goes to MIDI import; every other
                             // chosen file goes to audio import.
                             if (file.hasFileExtension("mid;midi"))
                                 workspace.importMidiFileAtPlayhead(file.getFullPathName());
                             else
                                 workspace.importAudioFileAtPlayhead(file.getFullPathName());
                         });
}

void Workspace::Browser::syncPreviewControls()
{
    // Enabled exactly while some preview key is set.
    stopButton.setEnabled(!previews.previewKey.empty());
    timingAssessment.setText(previews.statusLabel, juce::dontSendNotification);
    // Sound rows show their own preview state, so only that collection needs new row components;
    // the others are just repainted.
    if (collection == soundsCollection)
        list.updateContent();
    list.repaint();
}

void Workspace::Browser::previewLevelChanged()
{
    const double raw = previewLevel.getValue();
    // A non-finite slider value becomes silence, and anything else is held to 0..1 for the loop
    // preview's gain.
    const double level = std::isfinite(raw) ? std::clamp(raw, 0.0, 1.0) : 0.0;
    if (previews.loopPreview != nullptr)
        previews.loopPreview->setGain(static_cast<float>(level));
    // Without a preview engine only the loop preview's gain follows the slider.
    if (previews.previewEngine == nullptr)
        return;
    workspace.attempt(
        [this, raw]
        {
            // A "file:" key plays on the file preview track at the slider level; a factory sound
            // plays at 0.55 of it, so 0.65 becomes 0.3575.
            const bool file = previews.previewKey.rfind("file:", 0) == 0;
            previews.previewEngine->setTrackMix(file ? "browser-audio-preview" : "beat-factory-preview",
                                                static_cast<float>(file ? raw : raw * 0.55), 0.0f, false,
                                                false);
        });
}

void Workspace::Browser::previewPreset(const std::string& presetId, bool audible)
{
    if (!workspace.editingAllowed())
        return;
    workspace.attempt([&] { previews.requestFactorySound(presetId, audible); });
}

void Workspace::Browser::previewFile(bool sync)
{
    // File previews act only while the Files collection is shown.
    if (!workspace.editingAllowed() || collection != filesCollection)
        return;
    workspace.attempt(
        [&]
        {
            std::optional<juce::File> file;
            // With no selection or a stale row index the request goes out with an empty file.
            if (const int row = list.getSelectedRow(); row >= 0 && row < static_cast<int>(localFiles.size()))
                file = localFiles[static_cast<std::size_t>(row)].file;
            // Sync passes the chooser's unit id (1 BPM, 2 beats, 3 bars) with the typed value;
            // Original passes originalTiming instead.
            previews.requestFile(file, sync ? timingUnitChooser.getSelectedId() : originalTiming,
                                 timingValueBox.getText());
        });
}

void Workspace::Browser::timingEntryChanged()
{
    previews.stopIfTimingChanged(timingUnitChooser.getSelectedId(), timingValueBox.getText());
}

void Workspace::Browser::sync()
{
    // Counts refreshes for syncCount().
    ++syncs;
    // A preview stops when editing is no longer allowed or the open document is no longer the one
    // the preview was started for.
    if ((previews.previewEngine != nullptr || previews.loopPreview != nullptr) &&
        (!workspace.editingAllowed() ||
         workspace.documentSession.identity() != previews.previewContext.identity))
        stopPreview(true);
    // Patterns are rebuilt because the song's patterns may have changed; sound rows keep their
    // list and only need their preview and favourite state redrawn.
    if (collection == patternsCollection)
        rebuildList();
    else if (collection == soundsCollection)
        list.updateContent();
    const Track* track = workspace.selectedTrack();
    destination.setText(
        "DESTINATION: " + (track != nullptr ? juce::String::fromUTF8(track->name.c_str()) : "Select a track"),
        juce::dontSendNotification);
    repaint();
}

void Workspace::Browser::timerCallback()
{
    workspace.attempt(
        [this]
        {
            // The folder listing is taken before the previews are polled; both run inside
            // workspace.attempt, so a throw from either reaches the Workspace instead of escaping
            // the timer.
            pollFolderListing();
            previews.poll();
        });
}

void Workspace::Browser::useFavoritesFile(const juce::File& file)
{
    // The file is kept even when reading fails, so later toggles still write there.
    favouritesFile = file;
    // Cleared first, so a failed read leaves no favourites and the error shows only in the
    // toggle's tooltip.
    favourites.clear();
    favoritesOnly.setTooltip({});
    try
    {
        favourites = loadBrowserFavorites(file);
    }
    catch (const std::exception& error)
    {
        favourites.clear();
        favoritesOnly.setTooltip("Favorites could not be loaded: " + juce::String::fromUTF8(error.what()));
    }
    rebuildList();
}

void Workspace::Browser::toggleFavorite(const std::string& presetId)
{
    workspace.attempt(
        [&]
        {
            // The change is made on a copy, and it is written before it is assigned: a write that
            // throws leaves the stars as they were.
            std::set<std::string> changed = toggledFavourites(favourites, presetId);
            // With no file set, favourites change only in memory.
            if (favouritesFile != juce::File())
                writeBrowserFavorites(favouritesFile, changed);
            favourites = std::move(changed);
            rebuildList();
        });
}

} // namespace quillvane::desktop
