#pragma once

#include "delivery/midi/MidiImport.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::test
{

// The text of the std::runtime_error the import of `file` throws, or "accepted".
inline std::string importFailure(const std::string& file)
{
    try
    {
        (void)importMidiBytes(file);
    }
    catch (const std::runtime_error& error)
    {
        return error.what();
    }
    return "accepted";
}

inline bool hasMessage(const ImportedMidi& imported, const std::string& message)
{
    return std::find(imported.messages.begin(), imported.messages.end(), message) != imported.messages.end();
}

} // namespace quillvane::test
