/*
 * A libFuzzer entry point that passes each input unchanged to fuzzRecordingDocuments as a string
 * view.
 */
#include "recording/RecordingDocumentFuzzInput.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    quillvane::testing::fuzzRecordingDocuments({ reinterpret_cast<const char*>(data), size });
    return 0;
}
