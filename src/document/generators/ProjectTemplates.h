#pragma once

#include "document/model/Song.h"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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

// The template with exactly this id (case-sensitive). std::invalid_argument "Choose an available
// Quillvane project template." when there is none.
[[nodiscard]] const ProjectTemplate& findProjectTemplate(std::string_view id);

// The song a new project starts from: the template's tracks, returns and empty four-bar patterns,
// or with `demo` those patterns filled with generated material. The same template, demo choice
// and title always give the same music; only the ids that the preset builders and the pattern
// edit draw from the clock differ between builds. An empty title names the song after the
// template. The result has passed the installed project check; any refusal (std::invalid_argument
// for an unknown id, or the refusal of a step) leaves nothing behind. Message thread.
[[nodiscard]] Song songFromTemplate(std::string_view id, bool demo, const std::string& title);

// Gives the track the sound of a factory preset: an 808 preset replaces its sampler, any other
// its instrument; nothing else of the track changes.
void applyFactoryPresetToTrack(Track& track, const std::string& presetId);

// The four-bar drum part of template style 1 to 5 (trap ... techno), sorted by start, then pitch.
// std::invalid_argument for another style.
[[nodiscard]] std::vector<Note> templateDrumNotes(std::int32_t style);

} // namespace quillvane
