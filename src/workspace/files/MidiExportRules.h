#pragma once

#include <juce_core/juce_core.h>

#include <filesystem>

namespace quillvane::desktop
{

// Which files a MIDI export writes and which of them it would replace, kept apart from the
// Workspace so each rule can be checked on its own.

// A single-file export always ends in ".mid" (a chosen "song" or "song.midi" becomes
// "song.mid"); a stems export goes into the chosen folder as it is.
struct MidiExportDestination
{
    juce::File file;
    bool extensionChanged = false; // the chooser's overwrite warning did not see `file`
};

[[nodiscard]] MidiExportDestination midiExportDestination(const juce::File& chosen, bool stems);

// The companion manifest beside a single MIDI file: the same name with ".json".
[[nodiscard]] juce::File midiCompanionFile(const juce::File& midiFile);

// Whether anything is at the path, a dangling symbolic link included.
[[nodiscard]] bool existsOrIsLink(const std::filesystem::path& path);

// The names of the files a single-file export would replace without the user having agreed to
// it, the MIDI file's first; empty when no prompt is needed. The chooser already asked about the
// chosen file itself, so that one counts only when the extension was changed; the companion
// always counts. Stems never ask: they go into a new folder.
[[nodiscard]] juce::StringArray midiFilesNeedingConsent(const juce::File& midiFile, bool stems,
                                                        bool extensionChanged);

// The replace prompt's message for these existing names.
[[nodiscard]] juce::String midiReplaceMessage(const juce::File& midiFile, const juce::StringArray& existing);

} // namespace quillvane::desktop
