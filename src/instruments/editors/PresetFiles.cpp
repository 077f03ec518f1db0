/*
 * Connects juce::File and juce::MemoryBlock to the whole-file helpers, converting the path to
 * std::filesystem and capping both writes and reads at presetFileByteLimit.
 */
#include "instruments/editors/PresetFiles.h"

#include "project/packages/WholeFileIo.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quillvane
{
namespace
{

std::filesystem::path pathOf(const juce::File& file)
{
    return std::filesystem::path(file.getFullPathName().toStdString());
}

} // namespace

void writePresetFile(const juce::File& file, const juce::MemoryBlock& bytes)
{
    writeFileAtomically(pathOf(file),
                        std::string_view(static_cast<const char*>(bytes.getData()), bytes.getSize()),
                        presetFileByteLimit);
}

juce::MemoryBlock readPresetFile(const juce::File& file)
{
    std::string content;
    try
    {
        content = readWholeFile(pathOf(file), presetFileByteLimit);
    }
    catch (const std::exception&)
    {
        // Every failure of readWholeFile, whatever its cause, leaves as this one message, so
        // callers cannot tell the causes apart.
        throw std::runtime_error("Cannot read preset.");
    }
    return juce::MemoryBlock(content.data(), content.size());
}

} // namespace quillvane
