/*
 * Gives each test a fresh engine and two 480-frame buffers. A test loads a song into it at 48 kHz,
 * then renders that song into left and right one block at a time.
 */
#pragma once

#include "engine/ArrangementEngineTestAccess.h"

#include "document/model/Song.h"

#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace quillvane::tests
{

// A render-only engine at 48 kHz that the test plays in blocks of `blockFrames`.
class RenderOnlyEngine : public ::testing::Test
{
protected:
    static constexpr int blockFrames = 480;

    void load(const Song& song) { engine->loadSong(song, false, 48000.0); }

    void renderBlock() { engine->processTestAudioBlock(left.data(), right.data(), blockFrames); }

    // Declared before the engine, so the JUCE runtime is set up before the engine is built and is
    // torn down only after the engine is destroyed, because members are destroyed in reverse
    // order.
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<ArrangementEngine> engine = std::make_unique<ArrangementEngine>();
    ArrangementEngine::Impl* impl = &ArrangementEngineTestAccess::impl(*engine);
    std::vector<float> left = std::vector<float>(blockFrames);
    std::vector<float> right = std::vector<float>(blockFrames);
};

} // namespace quillvane::tests
