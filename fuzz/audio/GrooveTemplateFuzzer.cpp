/*
 * A libFuzzer entry point that passes each input, unchanged, to exerciseGrooveTemplate as a string
 * view.
 */
#include "audio/groove/GrooveFuzzInput.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Seed corpus: tests/fixtures/fuzz/groove.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    (void)quillvane::test::exerciseGrooveTemplate({ reinterpret_cast<const char*>(data), size });
    return 0;
}
