#pragma once

// The workflow editors that work on musical timing: the groove template editor (extract a
// repeating feel from notes or confirmed audio beats, edit it privately, file it and transfer it)
// and the audio timing editor (beat markers). Both open on a song snapshot and change the project
// only through the host's commit.

#include "workspace/workflow/WorkflowPanel.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

namespace quillvane::desktop
{

// The groove editor, sized 780 x 620. MIDI mode (`audio` false): `sourceId` is a pattern of the
// track `trackId` and `selectedNoteIndices` the positions of the selected notes in it (empty: all
// of its unlocked notes). Audio mode: `sourceId` is a tempo-following audio clip with confirmed
// interior beat markers and the selection is empty. Refuses (std::invalid_argument) what it
// cannot open on; no editor exists then.
[[nodiscard]] std::unique_ptr<workflow_detail::Panel>
makeGrooveEditor(std::shared_ptr<const Song> source, std::string trackId, std::string sourceId,
                 std::set<std::uint64_t> selectedNoteIndices, bool audio, WorkflowEditorCallbacks callbacks);

// The beat marker editor for the audio clip `clipId` on the audio track `trackId`, sized 780 x
// 620. A clip that does not follow tempo yet opens on a draft that follows at the project tempo.
// Refuses (std::invalid_argument) a missing track or clip, a track that is not audio and a map
// the clip could not keep.
[[nodiscard]] std::unique_ptr<workflow_detail::Panel> makeTimingEditor(std::shared_ptr<const Song> source,
                                                                       std::string trackId,
                                                                       std::string clipId,
                                                                       WorkflowEditorCallbacks callbacks);

namespace workflow_detail
{

// The audition song of an audio clip: at most its first 30 seconds of source (a reversed clip's
// audible beginning), dry, with the clip's gain and fades. Refuses "The preview audio is
// missing." for a clip without source audio.
[[nodiscard]] Song buildClipPreviewSong(const Song& song, const std::string& trackId,
                                        const std::string& clipId);

// Where the groove editor's Import... and Export... ask for a file: empty (the default) shows the
// system's chooser; tests answer with a file or nothing. `save` is true for an export. The answer
// is delivered later on the message thread, as a dialog's would be.
using GrooveFileChoice = std::function<std::optional<std::filesystem::path>(bool save)>;
[[nodiscard]] GrooveFileChoice& grooveFileChoice();

} // namespace workflow_detail
} // namespace quillvane::desktop
