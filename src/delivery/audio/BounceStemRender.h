#pragma once

#include "document/model/AudioAsset.h"
#include "engine/AudioRenderSink.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillvane
{

struct MidiBouncePlan;

// One rendered stem and what it claims to be. The samples live in exactly one place: `audio`
// (an in-memory render) or `asset` (a disk-backed render of a long stem).
struct MidiBounceResult
{
    std::string name;
    std::vector<std::string> trackIds;
    std::int64_t startTick = 0;
    RenderedAudio audio;
    std::vector<std::string> nodeIds;
    std::shared_ptr<const AudioAsset> asset;
};

// Stems up to this many frames render into memory (8 bytes a frame of the memory-render budget);
// longer ones into disk-backed media.
inline constexpr std::uint64_t maximumInMemoryStemFrames = 1'048'576;

// Renders stem `stemIndex` of a valid plan through the offline engine. Throws whatever the stem
// song, the render, `control.cancel` or the checks throw; a failed render leaves nothing behind.
[[nodiscard]] MidiBounceResult renderMidiBounceStemWithControl(const MidiBouncePlan& plan,
                                                               std::uint64_t stemIndex,
                                                               const AudioRenderControl& control);

// Throws std::runtime_error unless the audio has a whole rate from 8 to 192 kHz, two equal,
// nonempty, bounded channels and only finite samples.
void checkBounceAudio(const RenderedAudio& audio);

// Whether `result` names stem `stemIndex` of the plan: its name, sources and start tick.
[[nodiscard]] bool isRenderedStemOf(const MidiBouncePlan& plan, std::uint64_t stemIndex,
                                    const MidiBounceResult& result);

// Throws std::invalid_argument unless `result` is stem `stemIndex` of the plan with the plan's
// range, rate and length. Applies equally to stems a replacement renderer supplies.
void verifyRenderedStem(const MidiBouncePlan& plan, std::uint64_t stemIndex, const MidiBounceResult& result);

} // namespace quillvane
