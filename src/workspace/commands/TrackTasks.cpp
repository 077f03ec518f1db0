// The small track and project commands of the main menus. The track tasks are edit functions for
// Workspace::edit: each changes its private copy of the song and names the selection it wants,
// which edit() applies only once the copy was committed, so a refused edit leaves the selection
// where it was.

#include "workspace/core/Workspace.h"

#include "audio/clips/AudioTrackEdits.h"
#include "document/edits/PartEdits.h"
#include "document/edits/WhitespaceTrim.h"
#include "document/generators/ProjectTemplates.h"
#include "instruments/BuiltinSoundStates.h"
#include "instruments/StarterSamplers.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace quillvane::desktop
{
namespace
{

constexpr int useStarterDrumRack = 4006;
constexpr int useStarter808 = 4007;

} // namespace

void Workspace::addMidiTrackTask(Song& song)
{
    const std::string name = "Instrument " + std::to_string(song.tracks.size() + 1);
    addPart(song, 5, name);
    song.tracks.back().instrument = makeBuiltinInstrumentState("polysynth", "");
    pendingTrackSelection = TrackTaskSelection { static_cast<int>(song.tracks.size()) - 1, false };
}

void Workspace::addAudioTrackTask(Song& song)
{
    const int index = addAudioTrack(song, "Audio");
    pendingTrackSelection = TrackTaskSelection { index, false };
}

void Workspace::deleteTrackTask(Song& song)
{
    const int index = selectedTrackIndex;
    removePart(song, index);
    pendingTrackSelection =
        TrackTaskSelection { std::min(index, static_cast<int>(song.tracks.size()) - 1), true };
}

void Workspace::renameTrackTask(Song& song, const std::string& trackId, const std::string& name)
{
    for (Track& track : song.tracks)
        if (track.id == trackId)
            track.name = name;
}

void Workspace::useStarterSamplerTask(Song& song, int commandId)
{
    if (commandId != useStarterDrumRack && commandId != useStarter808)
        return;
    if (selectedTrackIndex < 0 || selectedTrackIndex >= static_cast<int>(song.tracks.size()))
        return;
    Track& track = song.tracks[static_cast<std::size_t>(selectedTrackIndex)];
    track.instrument.reset();
    track.sampler = commandId == useStarterDrumRack ? starterDrumKit() : starter808Sampler();
}

void Workspace::showRenameTrackPrompt()
{
    const Track* track = selectedTrack();
    if (track == nullptr)
        return;
    const std::string trackId = track->id;
    const juce::String currentName = juce::String::fromUTF8(track->name.c_str());
    const auto identity = documentSession.identity();
    // The prompt is read in its own callback, before it is deleted; a headless answer without
    // a window keeps the name.
    auto shown = std::make_shared<juce::Component::SafePointer<juce::AlertWindow>>();
    askUser(
        [this, shown, currentName]
        {
            auto prompt = std::make_unique<juce::AlertWindow>("Rename track", "Choose a track name.",
                                                              juce::MessageBoxIconType::NoIcon, this);
            prompt->addTextEditor("name", currentName);
            prompt->addButton("Rename", 1, juce::KeyPress(juce::KeyPress::returnKey));
            prompt->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
            *shown = prompt.get();
            return prompt;
        },
        [this, shown, currentName, trackId, identity](int result)
        {
            const juce::String entered =
                *shown != nullptr ? (*shown)->getTextEditorContents("name") : currentName;
            renameTrackDialogFinished(result, entered, trackId, identity);
        });
}

void Workspace::renameTrackDialogFinished(int result, const juce::String& enteredName,
                                          const std::string& trackId, std::uint64_t identity)
{
    if (result != 1 || documentSession.identity() != identity)
        return;
    const std::string name = trimWhitespace(enteredName.toStdString());
    if (name.empty())
        return;
    edit([&](Song& song) { renameTrackTask(song, trackId, name); });
}

void Workspace::openTemplateTask(const std::string& templateId, bool demo)
{
    attempt(
        [&]
        {
            // Built before anything is touched: a refusal leaves the open project open and loaded.
            Song song = templateSongSource ? templateSongSource(templateId, demo)
                                           : songFromTemplate(templateId, demo, "");
            liveEngine.disable();
            engine.unload();
            documentSession.open(std::move(song), std::nullopt, false, nullptr, nullptr);
            knownFileVersion.reset();
            selectedTrackIndex = templateId == "trap" && documentSession.song().tracks.size() > 1 ? 1 : 0;
            selectedClipId.clear();
            selectedClipIds.clear();
            timelineClipSelection.clear();
            resetView();
            refresh();
        });
}

void Workspace::pluginFolderChosen(const juce::File& folder)
{
    attempt(
        [&]
        {
            std::vector<std::string> folders = pluginCatalog.folders();
            folders.push_back(folder.getFullPathName().toStdString());
            pluginCatalog.setFolders(std::move(folders));
            // A scan that could not start says why; a silent refusal would look like a scan that
            // found nothing.
            if (!pluginCatalog.startScan(PluginScanMode::scanChanges))
            {
                const std::string message = pluginCatalog.status().message;
                if (!message.empty())
                    throw std::runtime_error(message);
            }
        });
}

} // namespace quillvane::desktop
