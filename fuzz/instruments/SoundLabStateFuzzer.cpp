/*
 * A libFuzzer entry point that passes each input, unchanged, to exerciseSoundLabState as a string
 * view.
 */
#include "instruments/SoundLabFuzzInput.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Seed corpus: tests/fixtures/fuzz/soundlab-state.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    (void)quillvane::test::exerciseSoundLabState({ reinterpret_cast<const char*>(data), size });
    return 0;
}
