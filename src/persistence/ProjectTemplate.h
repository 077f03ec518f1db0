#pragma once

#include "document/model/Song.h"

#include <filesystem>
#include <functional>
#include <string>

namespace quillvane::persistence_detail
{

// Publishes a project template: the writer's package is assembled with its "Template.json" in a
// private staging folder beside the destination and moved into place without replacing
// anything; the staging folder is removed whatever happens. Refusals: "A template with this name
// already exists.", "Template writer did not create a portable project package.", "Cannot
// finish writing the template descriptor.", and std::system_error "Create private template
// staging", "Write template descriptor", "Publish template without replacement".
void publishTemplate(const Song& song, const std::filesystem::path& destination,
                     const std::string& descriptor,
                     const std::function<void(const Song&, const std::filesystem::path&)>& writer);

} // namespace quillvane::persistence_detail
