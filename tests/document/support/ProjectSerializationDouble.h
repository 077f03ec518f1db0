#pragma once

#include "document/model/SongRules.h"

#include <cstddef>
#include <string>

namespace quillvane::tests
{

// The suite installs song rules whose project check accepts every song unless a test asks it
// to refuse, and counts its calls, so edits can be checked for running the project check and
// for passing its refusal through unchanged.
class ProjectSerializationDouble
{
public:
    // While an instance lives, every check throws std::invalid_argument with this text.
    explicit ProjectSerializationDouble(std::string refusal = {});
    ~ProjectSerializationDouble();
    ProjectSerializationDouble(const ProjectSerializationDouble&) = delete;
    ProjectSerializationDouble& operator=(const ProjectSerializationDouble&) = delete;

    [[nodiscard]] std::size_t calls() const noexcept;
};

} // namespace quillvane::tests
