#pragma once

#include <span>
#include <string>

namespace quillvane
{

// One factory project template. The menu commands and the template song builder address a
// template by its position in projectTemplates, so the order of the rows is part of the
// interface; the builder takes tempo, key and scale into the new song's settings.
struct ProjectTemplate
{
    std::string id;
    std::string name;
    std::string description;
    double tempo = 120.0;   // BPM
    int key = 0;            // pitch class, 0 = C
    int scale = 0;          // scale id: 0 major, 1 natural minor
    bool loopMaker = false; // built with the Loop Maker generator instead of template tracks
};

// The seven templates: blank, trap, boom-bap, lo-fi, house, techno, loop-maker. Built before
// main runs; read-only.
[[nodiscard]] std::span<const ProjectTemplate> projectTemplates() noexcept;

} // namespace quillvane
