#pragma once

namespace quillvane
{
struct Song;
} // namespace quillvane

namespace quillvane::desktop
{

// Whether `current` is `kept` apart from what saving open plug-in windows may write: the state
// texts of instruments and effects (tracks, master, buses and returns, position by position where
// the counts agree) and the track and master revisions.
[[nodiscard]] bool sameSongIgnoringPluginStates(const Song& kept, const Song& current);

} // namespace quillvane::desktop
