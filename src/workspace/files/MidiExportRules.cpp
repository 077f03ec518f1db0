/*
 * Works out where a MIDI export lands and which existing files need the user's agreement before it
 * writes them. midiExportDestination fixes a single file's extension and reports whether that
 * changed the chosen name. midiFilesNeedingConsent uses that flag to check the MIDI file and its
 * JSON companion through existsOrIsLink. midiReplaceMessage then turns the names it returns into
 * the prompt text.
 */
#include "workspace/files/MidiExportRules.h"

#include "shell/PathText.h"

#include <sys/stat.h>

namespace quillvane::desktop
{

MidiExportDestination midiExportDestination(const juce::File& chosen, bool stems)
{
    if (stems)
        return { chosen, false };
    const juce::File file = chosen.withFileExtension("mid");
    // withFileExtension replaces the last extension. So "song.midi" becomes "song.mid" and the
    // flag is true, while a chosen "song.mid" compares equal and the flag stays false.
    return { file, file != chosen };
}

juce::File midiCompanionFile(const juce::File& midiFile)
{
    return midiFile.withFileExtension("json");
}

bool existsOrIsLink(const std::filesystem::path& path)
{
    // lstat, not stat: a link whose target is gone still occupies the name a rename would
    // replace.
    struct stat status
    {
    };
    return ::lstat(path.c_str(), &status) == 0;
}

juce::StringArray midiFilesNeedingConsent(const juce::File& midiFile, bool stems, bool extensionChanged)
{
    juce::StringArray names;
    if (stems)
        return names;
    const juce::File companion = midiCompanionFile(midiFile);
    const bool midiExists = existsOrIsLink(toFilesystemPath(midiFile.getFullPathName()));
    const bool companionExists = existsOrIsLink(toFilesystemPath(companion.getFullPathName()));
    // For example, the user chose "song", so extensionChanged is true and an existing "song.mid"
    // alone needs consent. With no companion and an unchanged name, the chooser's own warning was
    // enough.
    if (!companionExists && !(extensionChanged && midiExists))
        return names;
    if (midiExists)
        names.add(midiFile.getFileName());
    if (companionExists)
        names.add(companion.getFileName());
    return names;
}

juce::String midiReplaceMessage(const juce::File& midiFile, const juce::StringArray& existing)
{
    return "This export writes " + midiFile.getFileName() + " and " +
           midiCompanionFile(midiFile).getFileName() + ". The following files already exist:\n\n" +
           existing.joinIntoString("\n") + "\n\nReplace them? Cancel keeps the existing files unchanged.";
}

} // namespace quillvane::desktop
