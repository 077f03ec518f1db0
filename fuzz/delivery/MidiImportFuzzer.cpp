/*
 * A libFuzzer entry point that passes each input, unchanged, to exerciseMidiImport as a string
 * view.
 */
#include "midi/MidiImportFuzzInput.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Seed corpus: tests/fixtures/fuzz/midi-import.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    (void)quillvane::test::exerciseMidiImport({ reinterpret_cast<const char*>(data), size });
    return 0;
}
