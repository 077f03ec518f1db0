#pragma once

#include <cstdint>
#include <string>

namespace quillvane
{

// Tempo, key, scale and generation settings of a song (also the settings argument of the
// project templates).
struct ProjectSettings
{
    std::uint64_t seed = 20260911; // mixed into the variation seed of notes that carry none
    double tempo =
        120.0; // BPM; the whole song in fixed mode, the lead-in before the first tempo point otherwise
    std::int32_t key = 9;      // tonic pitch class 0 (C) to 11 (B)
    bool minor = true;         // kept in step with the scale when a scale is chosen
    bool settingsFlag = false; // stored, copied, compared and saved; not interpreted by the model
    float energy = 0.7f;
    float density = 0.65f;
    float variation = 0.45f;
    float swing = 0.05f;
    float tightness = 0.85f;
    float melodicComplexity = 0.5f;
    float harmonicComplexity = 0.5f;
    float repetition = 0.5f;
    std::string style = "Modern synth-pop";
    std::string prompt;
    std::int32_t scaleId = -1; // one of the ten built-in scales, or -1 = major or natural minor after `minor`

    ProjectSettings();
    ProjectSettings(const ProjectSettings&);
    ProjectSettings(ProjectSettings&&) noexcept;
    ProjectSettings& operator=(const ProjectSettings&);
    ProjectSettings& operator=(ProjectSettings&&) noexcept;
    ~ProjectSettings();
    bool operator==(const ProjectSettings&) const;
};

} // namespace quillvane
