#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace quillvane::tests
{

// Saves the image as build/ui-shots/<name>.png (UI test programs only: they define the folder).
inline void saveUiShot(const juce::Image& image, const std::string& name)
{
    const auto folder = std::filesystem::path(QUILLVANE_UI_SHOTS_DIR);
    std::filesystem::create_directories(folder);
    const juce::File file(juce::String((folder / (name + ".png")).string()));
    file.deleteFile();
    juce::FileOutputStream stream(file);
    ASSERT_TRUE(stream.openedOk());
    ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(image, stream));
}

} // namespace quillvane::tests
