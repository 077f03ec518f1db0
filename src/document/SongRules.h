#pragma once

#include <memory>

namespace quillvane
{

struct Song;

// Rules over a whole song that libraries built on top of the document own, but that document
// operations must apply: a mixer or freeze edit, for instance, refuses a result that could not
// be saved as a project, and only the project writer knows that. The document library cannot
// link those libraries, so the application installs one object that answers with the real
// rules before any edit runs; test suites install doubles. Nothing is accepted by default:
// asking for the rules before any are installed throws.
//
// A rule joins this interface when a document operation first needs it, under the name its
// owner gives it; the owner keeps the free function of that name, and the installed object
// forwards to it (qualified, quillvane::name, so the call does not find the member itself).
class SongRules
{
public:
    virtual ~SongRules() = default;

    // Refuses, with the user's text, a song that cannot be written as a project: the project
    // validation, and the 128 MiB limit of the written text.
    virtual void validateProjectSerialization(const Song& song) const = 0;
};

// The rules in force. Throws std::logic_error when none are installed.
[[nodiscard]] std::shared_ptr<const SongRules> songRules();

// Installs the rules for the whole process and returns the ones it replaces. The application
// calls it once at start-up; reading threads keep the object they fetched alive.
std::shared_ptr<const SongRules> installSongRules(std::shared_ptr<const SongRules> rules);

} // namespace quillvane
