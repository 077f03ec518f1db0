#pragma once

#include "document/model/MeterPoint.h"
#include "document/model/MidiEvents.h"
#include "document/model/SharedVector.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quillvane
{

struct MidiClip;
struct PatternBar;
struct PatternBarCopy;

// A reusable MIDI pattern: the editable source that clips place on tracks. Its notes and
// controller events are shared between copies until one of them changes (SharedVector).
struct MidiPattern
{
    std::string id;
    std::string name;
    std::int64_t length = 15'360;
    std::uint64_t revision = 0; // raised by each content edit; prepared edits compare it
    SharedVector<Note> notes;
    SharedVector<ControllerEvent> controllers;
    std::vector<MeterPoint> meters;

    MidiPattern();
    MidiPattern(const MidiPattern&);
    MidiPattern(MidiPattern&&) noexcept;
    MidiPattern& operator=(const MidiPattern&);
    MidiPattern& operator=(MidiPattern&&) noexcept;
    ~MidiPattern();
    bool operator==(const MidiPattern&) const;

    // The arrangement tick at which this pattern's tick 0 falls for a clip that places it; a
    // looping clip repeats the pattern from there every `length` ticks. Throws
    // std::runtime_error when the clip does not place this pattern or its window is out of range.
    [[nodiscard]] std::int64_t placementOrigin(const MidiClip& clip) const;

    // Step-sequencer rules (PatternSteps.cpp, PatternBarEdits.cpp). Refusals throw
    // std::invalid_argument with the text shown to the user.
    void validateSteps() const;
    // Stable: notes by start, controllers by tick.
    void sortEvents();
    // Index of the last note that plays the step, or -1.
    [[nodiscard]] std::int64_t findStepNote(std::int64_t stepTick, std::int32_t pitch,
                                            std::int64_t grid) const;
    void clearBar(const PatternBar& bar);
    void pasteBar(std::int64_t destinationTick, const PatternBarCopy& copy, bool holdEndControllers);
};

// A placement of a pattern on a track (also the element of a kit owner's kept-aside sources).
struct MidiClip
{
    std::string id;
    std::string patternId;
    std::int64_t start = 0;
    std::int64_t length = 15'360;
    std::int64_t sourceOffset = 0; // pattern tick that plays at `start`
    bool loop = false;
    std::int32_t transpose = 0;
    bool muted = false;
    bool locked = false;
    // Provenance of a placement split from another one; both empty or both set.
    std::string originTrackId;
    std::string originClipId;
    std::string name;

    MidiClip();
    MidiClip(const MidiClip&);
    MidiClip(MidiClip&&) noexcept;
    MidiClip& operator=(const MidiClip&);
    MidiClip& operator=(MidiClip&&) noexcept;
    ~MidiClip();
    bool operator==(const MidiClip&) const;
};

} // namespace quillvane
