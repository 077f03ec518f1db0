#pragma once

#include <string>

namespace quillvane
{

// One factory preset of a built-in sound. The id is the kind, "-" and the preset's number
// within its kind counted from 1 ("polysynth-2", "808-3", "aisynth-8"); the 808 entries name
// sampler sounds rather than processor presets. The catalogue itself belongs to the instruments
// library; the value type sits here so that document operations (the project templates) can
// read an entry through the installed song rules.
struct FactoryPreset
{
    std::string id;
    std::string name;
    std::string category;
    std::string kind;
    bool instrument = false;

    bool operator==(const FactoryPreset&) const = default;
};

} // namespace quillvane
