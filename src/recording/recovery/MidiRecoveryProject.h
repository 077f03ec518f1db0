#pragma once

#include "document/model/AutomationLane.h"
#include "document/model/MidiEvents.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace quillvane
{

struct Song;
struct Track;
struct WindowsProjectWriteReceipt;

// A lone MIDI take that cannot be kept in the open project can still be saved as a project of
// its own: the song as it was when the take began, cut down to the armed track's sound path, with
// the take on it. The open project is neither saved nor replaced, and nothing here ever writes
// over an existing file or into the open project.

// The recovery song: titled after the armed track (or "MIDI") + " recorded take"; patterns,
// lanes, freezes, history, chords, sections, markers, harmony lock and loop gone; only the
// tracks, buses and returns the armed track sounds through, emptied and unlocked; the take on a
// new copy of the armed track named + " take", or, for a drum part, on the pad itself beside its
// kit owner. std::invalid_argument "The shared pad is unavailable for recovery. The take is
// retained." and the placement's refusals.
[[nodiscard]] Song buildMidiRecoverySong(const Song& takeStart, const Track& armed,
                                         const std::vector<Note>& notes,
                                         const std::vector<ControllerEvent>& controllers,
                                         const std::vector<AutomationPoint>& pitchBends,
                                         std::int64_t startTick);

// The chosen name with the extension "plvp" unless it already has ".plvp" or ".plv".
[[nodiscard]] std::filesystem::path recoveryProjectPath(const std::filesystem::path& chosen);

// Refuses a destination that exists ("The recovery filename already exists. Choose a new
// filename to preserve both projects.") or lies inside the open project, also when reached
// through another path to it ("Choose a new recovery filename outside the original project."):
// std::runtime_error; failed queries are filesystem_error "symlink_status" or
// "weakly_canonical".
void requireNewRecoveryFilename(const std::filesystem::path& destination,
                                const std::optional<std::filesystem::path>& openProject);

// Writes the recovery package (job thread): `checkCancelled` first, the name check, then the
// write, with both checks once more right before the package becomes visible.
[[nodiscard]] WindowsProjectWriteReceipt
writeMidiRecoveryProject(const Song& song, const std::filesystem::path& destination,
                         const std::optional<std::filesystem::path>& openProject,
                         const std::function<void()>& checkCancelled);

} // namespace quillvane
