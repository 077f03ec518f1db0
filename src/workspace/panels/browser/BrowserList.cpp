// The Browser's collections and list: what rebuildList shows for the factory sounds, the song's
// patterns and the listed folder, the list model and its clicks, and the factory sound rows.

#include "workspace/panels/browser/Browser.h"

#include "workspace/panels/SidePanelLayout.h"
#include "workspace/panels/browser/PresetRowTexts.h"

#include "document/edits/ClipEdits.h"
#include "document/model/Song.h"
#include "engine/ArrangementEngine.h"
#include "instruments/FactoryPresets.h"
#include "shell/Palette.h"
#include "shell/PaletteColours.h"
#include "shell/controls/ThemedControls.h"

#include <algorithm>

namespace quillvane::desktop
{
namespace
{

// True when the preview target names a local file: "file:" followed by its full path, as
// selectedRowsChanged compares it.
bool isFileTarget(const std::string& target)
{
    return target.rfind("file:", 0) == 0;
}

} // namespace

// ---- Collections

void Workspace::Browser::showCollection(int index)
{
    // A factory sound preview may keep playing when showing sounds again; switching to any other
    // collection stops it.
    if (index != soundsCollection)
        stopPreview(true);
    // Read before collection changes, so a listing is requested only on entering Files, not each
    // time Files is shown again.
    const bool wasFiles = collection == filesCollection;
    // Out-of-range indexes are clamped into the range from soundsCollection to filesCollection.
    collection = std::clamp(index, soundsCollection, filesCollection);
    if (collection == filesCollection && !wasFiles)
        listing.request(folder);
    else if (collection != filesCollection)
        listing.forget();
    rebuildList();
}

void Workspace::Browser::openFolder(const juce::File& newFolder)
{
    folder = newFolder;
    // Row indexes of the old folder have no meaning in the new one.
    list.deselectAllRows();
    // Outside Files the folder is only remembered; showCollection requests its listing on entering
    // Files.
    if (collection == filesCollection)
        listing.request(folder);
    rebuildList();
}

void Workspace::Browser::goToParentFolder()
{
    stopPreview(true);
    openFolder(folder.getParentDirectory());
}

// Returns whether a listing arrived. The list is rebuilt only when that listing is for the current
// folder and Files is showing, so a late result for a folder already left changes nothing.
bool Workspace::Browser::pollFolderListing()
{
    if (!listing.poll())
        return false;
    if (collection == filesCollection && listing.folder() == folder)
        rebuildList();
    return true;
}

// Refills the pattern and sound rows from the search text every time, whatever collection is
// showing; file rows are refilled only in Files. It then sets visibility, texts and layout for the
// current collection.
void Workspace::Browser::rebuildList()
{
    soundRows.clear();
    patternRows.clear();
    const juce::String search = browserSearchKey(searchBox.getText());

    for (const MidiPattern& pattern : workspace.documentSession.song().patterns)
        if (matchesBrowserSearch(browserSearchKey(toJuceString(pattern.name)), search))
            patternRows.push_back(pattern.id);

    const int categoryId = categoryChooser.getSelectedId();
    const juce::String category = categoryChooser.getText();
    for (const FactoryPreset& preset : factoryPresetCatalog())
    {
        const bool textMatches =
            matchesBrowserSearch(browserSearchKey(toJuceString(preset.name + " " + preset.category)), search);
        // Chooser ids 0 (nothing selected) and 1 match every category; any other id matches by the
        // category's text.
        const bool categoryMatches = categoryId <= 1 || category == toJuceString(preset.category);
        const bool favouriteMatches = !favoritesOnly.getToggleState() || favourites.count(preset.id) != 0;
        if (textMatches && categoryMatches && favouriteMatches)
            soundRows.push_back(preset);
    }

    const bool files = collection == filesCollection;
    if (files)
    {
        // Only a listing for the current folder counts; until it arrives the file list is empty.
        localFiles = listing.hasEntries() && listing.folder() == folder
                         ? filterFolderEntries(listing.entries(), search)
                         : std::vector<FolderEntry>();
        // The entries may have moved or vanished, so a file preview whose row is no longer the
        // selected one stops.
        selectedRowsChanged(list.getSelectedRow(0));
    }

    soundsTab.setToggleState(collection == soundsCollection, juce::dontSendNotification);
    patternsTab.setToggleState(collection == patternsCollection, juce::dontSendNotification);
    filesTab.setToggleState(files, juce::dontSendNotification);

    const bool sounds = collection == soundsCollection;
    categoryChooser.setVisible(sounds);
    favoritesOnly.setVisible(sounds);
    parentFolderButton.setVisible(files);
    stopButton.setVisible(sounds || files);
    previewLevel.setVisible(sounds || files);
    previewLevelCaption.setVisible(sounds || files);
    for (juce::Component* control :
         std::initializer_list<juce::Component*> { &originalButton, &syncButton, &timingButton,
                                                   &timingUnitChooser, &timingValueBox, &timingAssessment })
        control->setVisible(files);

    const juce::String searchName =
        sounds ? "Search factory sounds" : (files ? "Search local files" : "Search project patterns");
    setPlaceholderText(searchBox, searchName);
    searchBox.setName(searchName);
    searchBox.setTooltip(searchName);
    list.setName(sounds ? "Factory sounds" : (files ? "Local files" : "Project patterns"));

    const int count = getNumRows();
    juce::String headerText;
    if (sounds)
        headerText = "FACTORY SOUNDS | " + juce::String(count) + " PRESETS";
    else if (files)
        headerText = "FILES | " + juce::String(count) + " | " + folder.getFileName();
    else
        headerText = "PROJECT PATTERNS | " + juce::String(count);
    header.setText(headerText, juce::dontSendNotification);
    header.setTooltip(files ? folder.getFullPathName() : headerText);

    juce::String message;
    // The first matching case wins: with any search text, every collection shows the no-results
    // message.
    if (searchBox.getText().isNotEmpty())
        message = "No matching results. Clear search to see this collection.";
    else if (collection == patternsCollection)
        message = "No project patterns. Add a MIDI pattern in the arrangement.";
    else if (files)
        message = "No supported audio, MIDI or project files in this folder. Choose Parent folder or import "
                  "a file.";
    else if (favoritesOnly.getToggleState())
        message = "No favorites in this category. Turn off Favorites only or choose another category.";
    else
        message = "No sounds in this category. Choose All factory sounds.";
    emptyMessage.setText(message, juce::dontSendNotification);
    emptyMessage.setTooltip(message);
    // Until the folder's listing arrives there is nothing to explain yet.
    const bool listingPending = files && !(listing.hasEntries() && listing.folder() == folder);
    emptyMessage.setVisible(count == 0 && !listingPending);
    // Shown only when an empty list is caused by the search text.
    clearSearchButton.setVisible(count == 0 && searchBox.getText().isNotEmpty());

    // Enabled only while something is being previewed.
    stopButton.setEnabled(!previewTarget().empty());
    list.updateContent();
    // Layout depends on the collection (content height, list top) and on the clear-search button's
    // visibility, so it is redone on each rebuild.
    resized();
    repaint();
}

// ---- List model

int Workspace::Browser::getNumRows()
{
    // Files is the default branch, so any collection other than sounds and patterns counts local
    // files.
    switch (collection)
    {
        case soundsCollection:
            return static_cast<int>(soundRows.size());
        case patternsCollection:
            return static_cast<int>(patternRows.size());
        default:
            return static_cast<int>(localFiles.size());
    }
}

juce::String Workspace::Browser::getNameForRow(int row)
{
    if (row < 0 || row >= getNumRows())
        return {};
    if (collection == soundsCollection)
        return toJuceString(soundRows[static_cast<std::size_t>(row)].name);
    if (collection == filesCollection)
        return localFiles[static_cast<std::size_t>(row)].name;
    const Song& song = workspace.documentSession.song();
    const std::string& id = patternRows[static_cast<std::size_t>(row)];
    const MidiPattern* pattern = song.findPattern(id);
    if (pattern == nullptr)
        return {};
    // Counts the clips on every track that play this pattern, giving e.g. "Verse | 1 use" or
    // "Verse | 3 uses"; an id whose pattern is gone yields an empty name.
    int uses = 0;
    for (const Track& track : song.tracks)
        uses += static_cast<int>(std::count_if(track.midiClips.begin(), track.midiClips.end(),
                                               [&id](const MidiClip& clip) { return clip.patternId == id; }));
    return toJuceString(pattern->name) + " | " + juce::String(uses) + (uses == 1 ? " use" : " uses");
}

juce::String Workspace::Browser::getTooltipForRow(int row)
{
    if (row < 0 || row >= getNumRows())
        return {};
    if (collection == filesCollection)
        return localFiles[static_cast<std::size_t>(row)].file.getFullPathName();
    const juce::String name = getNameForRow(row);
    if (collection == patternsCollection)
        if (const MidiPattern* pattern =
                workspace.documentSession.song().findPattern(patternRows[static_cast<std::size_t>(row)]))
            return name + " | " + juce::String(pattern->length) + " ticks | " +
                   juce::String(static_cast<int>(pattern->notes.size())) +
                   " notes. Load places a linked copy on the selected MIDI track.";
    return name;
}

void Workspace::Browser::paintListBoxItem(int row, juce::Graphics& g, int width, int height, bool selected)
{
    if (row < 0 || row >= getNumRows())
        return;
    g.setColour(opaquePaletteColour(selected ? palette::selection : palette::raisedSurface));
    g.fillRoundedRectangle(
        juce::Rectangle<float>(0.0f, 2.0f, static_cast<float>(width), static_cast<float>(height - 5)), 5.0f);
    // Sound rows draw their content through the PresetRow component; only the background is
    // painted here.
    if (collection == soundsCollection)
        return;
    drawPanelText(g, getNameForRow(row), { 12, 3, width - 64, height - 6 }, 12.0f);
    // Folders read "Open" and everything else "Load", drawn in the rightmost 48 px that
    // listBoxItemClicked treats as the action zone.
    const bool openable = collection == filesCollection && localFiles[static_cast<std::size_t>(row)].folder;
    drawPanelText(g, openable ? "Open" : "Load", { width - 48, 3, 42, height - 6 }, 10.0f);
}

// The list owns what this returns: an existing component that is not needed or not a PresetRow is
// deleted, and a PresetRow is reused with the row's preset.
juce::Component* Workspace::Browser::refreshComponentForRow(int row, bool, juce::Component* existing)
{
    if (collection != soundsCollection || row < 0 || row >= getNumRows())
    {
        delete existing;
        return nullptr;
    }
    auto* presetRow = dynamic_cast<PresetRow*>(existing);
    if (presetRow == nullptr)
    {
        delete existing;
        presetRow = new PresetRow(*this);
    }
    presetRow->setPreset(soundRows[static_cast<std::size_t>(row)]);
    return presetRow;
}

// ---- Clicks

void Workspace::Browser::listBoxItemClicked(int row, const juce::MouseEvent& event)
{
    // The second and later clicks of a multi-click are left to listBoxItemDoubleClicked.
    if (row < 0 || row >= getNumRows() || event.getNumberOfClicks() >= 2)
        return;
    if (collection == soundsCollection)
    {
        const std::string id = soundRows[static_cast<std::size_t>(row)].id;
        if (event.mods.isRightButtonDown() || event.mods.isPopupMenu())
            showSoundMenu(id);
        else
            soundRowClicked(row, event.x, list.getVisibleRowWidth());
        return;
    }
    // Pattern and file rows act only on a non-right click within the rightmost 54 px, where the
    // Open or Load label is drawn.
    if (!event.mods.isRightButtonDown() && event.x > list.getWidth() - 54)
        activateRow(row);
}

void Workspace::Browser::soundRowClicked(int row, int x, int width)
{
    const std::string id = soundRows[static_cast<std::size_t>(row)].id;
    // soundRowBand maps the x position within the visible row width to one of the three bands.
    switch (soundRowBand(x, width))
    {
        case SoundRowBand::favourite:
            toggleFavorite(id);
            break;
        case SoundRowBand::audition:
            toggleAudition(id);
            break;
        case SoundRowBand::load:
            loadFromRow(id);
            break;
    }
}

void Workspace::Browser::toggleAudition(const std::string& presetId)
{
    // Clicking the sound already being previewed stops it; clicking any other sound starts its
    // preview.
    if (previewTarget() == presetId)
        stopPreview(true);
    else
        previewPreset(presetId, true);
}

void Workspace::Browser::loadFromRow(const std::string& presetId)
{
    // Any preview stops before the preset loads.
    stopPreview(true);
    workspace.loadPreset(presetId);
}

void Workspace::Browser::listBoxItemDoubleClicked(int row, const juce::MouseEvent&)
{
    activateRow(row);
}

void Workspace::Browser::activateRow(int row)
{
    if (collection == soundsCollection || row < 0 || row >= getNumRows())
        return;
    stopPreview(true);
    if (collection == patternsCollection)
    {
        const std::string patternId = patternRows[static_cast<std::size_t>(row)];
        // The track index and playhead time are captured before the edit; the lambda checks the
        // index again against the song it receives.
        const int trackIndex = workspace.selectedTrackIndex;
        const double seconds = workspace.engine.positionSeconds();
        std::string clipId;
        workspace.edit(
            [&](Song& song)
            {
                // Only an existing, selected track of kind 0 receives the clip; otherwise the song
                // is left as it is and clipId stays empty.
                if (trackIndex < 0 || trackIndex >= static_cast<int>(song.tracks.size()) ||
                    workspace.selectedTrack() == nullptr ||
                    song.tracks[static_cast<std::size_t>(trackIndex)].trackKind != 0)
                    return;
                // Placed at the playhead's tick, with a negative tick raised to 0.
                clipId = placePattern(song, trackIndex, patternId,
                                      std::max<std::int64_t>(0, song.tickAtSeconds(seconds)), -1, false)
                             .clipId;
            });
        // Selects the new clip only if one was placed and the selected track did not change during
        // the edit.
        if (!clipId.empty() && workspace.selectedTrackIndex == trackIndex)
            workspace.selectTimelineClip(trackIndex, clipId, false);
        return;
    }
    // Copied rather than referenced: openFolder rebuilds localFiles, which would leave a reference
    // to the old element dangling.
    const FolderEntry entry = localFiles[static_cast<std::size_t>(row)];
    const juce::File& file = entry.file;
    // A folder with the plvp extension opens as a project instead of being browsed. plvp and plv
    // files also open as projects, mid and midi files import as MIDI, and any other file imports
    // as audio at the playhead.
    if (entry.folder && !file.hasFileExtension("plvp"))
        openFolder(file);
    else if (file.hasFileExtension("plvp;plv"))
        workspace.openProject(file);
    else if (file.hasFileExtension("mid;midi"))
        workspace.importMidiFileAtPlayhead(file.getFullPathName());
    else
        workspace.importAudioFileAtPlayhead(file.getFullPathName());
}

// Keeps a file preview only while the selected row is the previewed file; selecting another row or
// none stops it. Sound previews are left alone.
void Workspace::Browser::selectedRowsChanged(int lastRowSelected)
{
    if (collection != filesCollection || !isFileTarget(previewTarget()))
        return;
    const bool same =
        lastRowSelected >= 0 && lastRowSelected < static_cast<int>(localFiles.size()) &&
        "file:" +
                localFiles[static_cast<std::size_t>(lastRowSelected)].file.getFullPathName().toStdString() ==
            previewTarget();
    if (!same)
        stopPreview(true);
}

// ---- Sound rows

Workspace::Browser::PresetRow::PresetRow(Browser& owner)
    : browser(owner)
    , previewButton(std::make_unique<PreviewButton>())
{
    addAndMakeVisible(*previewButton);
    addAndMakeVisible(loadButton);
    addAndMakeVisible(favoriteButton);
    // Each callback ignores clicks until setPreset has given the row an id.
    previewButton->onClick = [this]
    {
        if (!id.empty())
            browser.toggleAudition(id);
    };
    previewButton->onRightClick = [this]
    {
        if (!id.empty())
            browser.showSoundMenu(id);
    };
    loadButton.onClick = [this]
    {
        if (!id.empty())
            browser.loadFromRow(id);
    };
    favoriteButton.onClick = [this]
    {
        if (!id.empty())
            browser.toggleFavorite(id);
    };
}

Workspace::Browser::PresetRow::~PresetRow() = default;

// Called on every refresh, so the texts follow the current preview target, favourites and whether
// editing is allowed.
void Workspace::Browser::PresetRow::setPreset(const FactoryPreset& preset)
{
    id = preset.id;
    const PresetRowTexts texts = presetRowTexts(preset, browser.previewTarget(), browser.favourites,
                                                browser.workspace.editingAllowed());
    previewButton->setButtonText(texts.previewText);
    previewButton->setName(texts.previewName);
    previewButton->setTooltip(texts.previewTooltip);
    loadButton.setName(texts.loadName);
    loadButton.setTooltip(texts.loadTooltip);
    favoriteButton.setName(texts.favouriteName);
    favoriteButton.setToggleState(texts.favourite, juce::dontSendNotification);
    favoriteButton.setButtonText(texts.favouriteText);
    favoriteButton.setTooltip(texts.favouriteTooltip);
    // Preview and load follow buttonsEnabled; the favourite button stays enabled.
    previewButton->setEnabled(texts.buttonsEnabled);
    loadButton.setEnabled(texts.buttonsEnabled);
}

// Lays out from the right: a favourite button up to 26 px wide with a 2 px margin, a load button
// up to 41 px wide 3 px to its left, and the preview button filling the rest from x 2. For width
// 300 the favourite is at 272, the load button at 228 and the preview is 223 wide. Widths clamp to
// 0 in a very narrow row.
void Workspace::Browser::PresetRow::resized()
{
    const int w = getWidth();
    const int h = std::max(0, getHeight() - 6);
    const int favouriteWidth = std::min(26, std::max(0, w - 4));
    const int favouriteX = w - 2 - favouriteWidth;
    favoriteButton.setBounds(favouriteX, 3, favouriteWidth, h);
    const int loadWidth = std::min(41, std::max(0, favouriteX - 3 - 2));
    const int loadX = favouriteX - 3 - loadWidth;
    loadButton.setBounds(loadX, 3, loadWidth, h);
    previewButton->setBounds(2, 3, std::max(0, loadX - 3 - 2), h);
}

void Workspace::Browser::PresetRow::PreviewButton::mouseDown(const juce::MouseEvent& event)
{
    // Right clicks and repeated clicks are swallowed. The right click opens the sound menu, and
    // neither kind of click reaches TextButton, so neither presses the button nor toggles the
    // audition.
    swallowed = event.mods.isRightButtonDown() || event.getNumberOfClicks() > 1;
    if (event.mods.isRightButtonDown())
    {
        if (onRightClick)
            onRightClick();
        return;
    }
    if (!swallowed)
        juce::TextButton::mouseDown(event);
}

void Workspace::Browser::PresetRow::PreviewButton::mouseUp(const juce::MouseEvent& event)
{
    if (swallowed)
    {
        swallowed = false;
        // Returns the button to its normal look without calling TextButton::mouseUp, so no onClick
        // follows a swallowed press.
        setState(juce::Button::buttonNormal);
        return;
    }
    juce::TextButton::mouseUp(event);
}

} // namespace quillvane::desktop
