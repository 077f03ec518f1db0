#pragma once

#include "engine/realtime/EngineCapacities.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

namespace quillvane
{

class ArrangementEngine;
class BrowserLoopPreview;

// The output preview mailbox of an engine: three slots handing preview engines or browser loops
// to its audio thread. States: 0 free, 1 being written, 2 published, 3 in use by the audio thread. The audio
// thread only moves states; the shared pointers are released on the message thread alone.
struct OutputPreviewSlots
{
    struct Slot
    {
        std::atomic<std::uint32_t> state { 0 };
        std::atomic<std::uint64_t> sequence { 0 };
        std::shared_ptr<ArrangementEngine> engine;
        std::shared_ptr<BrowserLoopPreview> loop;
    };

    std::array<Slot, 3> slots;
    std::uint64_t publications = 0;             // msg
    ArrangementEngine* currentEngine = nullptr; // msg: what was published last
    BrowserLoopPreview* currentLoop = nullptr;  // msg: likewise
    std::uint64_t appliedSequence = 0;          // audio
    std::int32_t currentSlot = -1;              // audio
    std::array<float, maxSubBlockFrames> scratchLeft {};
    std::array<float, maxSubBlockFrames> scratchRight {};
};

} // namespace quillvane
