#pragma once

#include "document/model/ArrangementRecords.h"
#include "document/model/AutomationLane.h"
#include "document/model/ClipRef.h"
#include "document/model/FrozenTrackLink.h"
#include "document/model/MeterPoint.h"
#include "document/model/MidiPattern.h"
#include "document/model/PluginState.h"
#include "document/model/ProjectSettings.h"
#include "document/model/RoutingNode.h"
#include "document/model/TempoPoint.h"
#include "document/model/Track.h"
#include "document/time/MeterMap.h"
#include "document/time/TempoTimeline.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillvane
{

// The whole musical document, a plain value. Every edit copies the whole song, changes the copy
// and commits it; readers share committed songs as std::shared_ptr<const Song>. Change
// detection is member-wise equality in field order (floats with IEEE equality, so a song that
// holds a NaN never equals even itself, except where two lists share one buffer; validators keep
// NaNs out of committed songs). Copies share immutable audio through shared pointers to const,
// and the big event and clip lists of tracks and patterns through SharedVector, so a copy is
// cheap and an edit pays only for the lists it changes.
//
// Every rule that makes a song valid lives in a validator, not in the type.
struct Song
{
    std::string title = "Neon afterglow";
    std::string engine = "1.4.0";
    ProjectSettings settings;
    std::vector<Section> sections;
    std::vector<Track> tracks;
    std::vector<Chord> chords;
    std::vector<TempoPoint> tempos; // used only in tempo-map mode
    TempoMode tempoMode = TempoMode::tempoMap;
    std::vector<MeterPoint> meters;   // empty = 4/4 throughout
    std::int64_t explicitEndTick = 0; // arrangement length when positive
    std::vector<GenerationRecord> generationHistory;
    bool harmonyLocked = false;
    std::vector<Marker> markers;
    std::optional<TimelineLoopRange> loopRange;
    std::int32_t arrangementBars = 0; // arrangement length when explicitEndTick is not positive
    std::vector<MidiPattern> patterns;
    std::vector<RoutingNode> routingNodes;
    std::vector<AutomationLane> automationLanes;
    std::vector<FrozenTrackLink> frozenTracks;
    float masterGain = 1.0f;
    float masterPan = 0.0f;
    bool masterMute = false;
    std::vector<PluginState> masterEffects;
    std::uint64_t masterRevision = 0;
    std::string engineRoutingText;                     // engine-only
    std::map<std::string, std::string> kitMixChannels; // engine-only: kit owner id -> kit-mix channel id

    Song();
    Song(const Song&);
    Song(Song&&) noexcept;
    Song& operator=(const Song&);
    Song& operator=(Song&&) noexcept;
    ~Song();
    bool operator==(const Song&) const;

    // Lookups by id; null when there is none. The first pattern with the id wins.
    [[nodiscard]] const MidiClip* findMidiClip(const ClipRef& ref) const;
    [[nodiscard]] MidiClip* findMidiClip(const ClipRef& ref);
    [[nodiscard]] const MidiPattern* findPattern(const std::string& patternId) const;
    [[nodiscard]] MidiPattern* findPattern(const std::string& patternId);

    // Timing queries. The meter map and tempo timeline come from a per-thread cache that is
    // rebuilt only when the inputs they were built from change; the maps handed out stay valid
    // for as long as the caller holds them. Building refuses invalid meters or tempo points
    // with std::invalid_argument; the queries themselves never throw otherwise.
    [[nodiscard]] std::shared_ptr<const MeterMap> meterMap() const;
    [[nodiscard]] std::shared_ptr<const TempoTimeline> tempoTimeline() const;

    [[nodiscard]] std::int32_t arrangementBarCount() const;
    [[nodiscard]] std::int32_t barAtTick(std::int64_t tick) const;
    [[nodiscard]] std::int64_t tickAtBar(std::int32_t bar) const;
    [[nodiscard]] double bpmAtTick(std::int64_t tick) const;
    // Rounded to the nearest tick and clamped to 0 ... the arrangement end.
    [[nodiscard]] std::int64_t tickAtSeconds(double seconds) const;
    // Between whole ticks: the tick is clamped to 0 ... the arrangement end and the seconds are
    // interpolated between the whole ticks around it; the inverse clamps the seconds likewise.
    [[nodiscard]] double secondsAtFractionalTick(double tick) const;
    [[nodiscard]] double fractionalTickAtSeconds(double seconds) const;
    [[nodiscard]] std::int64_t chordTick(const Chord& chord) const;
    [[nodiscard]] std::int64_t sectionStartTick(const Section& section) const;
    [[nodiscard]] std::int64_t sectionEndTick(const Section& section) const;

    // Tempo and meter edits. Tick positions are primary: when meters change, sections and
    // chords keep their tick anchors and get new bar numbers; when the tempo changes nothing
    // moves in ticks. A ramp that an edit cuts keeps its shape through an explicit ramp domain.
    // Each edit validates its result by building the map before storing it; a refusal throws
    // std::invalid_argument and leaves the tempo points and meters as they were. None of them
    // changes the tempo mode.
    void anchorSectionsAndChords();
    void rebarSectionsAndChords();
    void setMeterPoint(MeterPoint point, bool snapToBar);
    // `points` are relative to `start`.
    void replaceMeterRange(const std::vector<MeterPoint>& points, std::int64_t start, std::int64_t length);
    void setTempoPoint(std::int64_t tick, double bpm, TempoCurve curve);
    void scaleTempo(double factor);
    void setTempoOverRange(std::int64_t start, std::int64_t end, double bpm);
    // One held tempo over [start, end): setTempoOverRange, the name the tempo commands use.
    void setConstantTempo(std::int64_t start, std::int64_t end, double bpm);
    // `points` are relative to `start`.
    void replaceTempoRange(const std::vector<TempoPoint>& points, std::int64_t start, std::int64_t length);

    // Lengthens the arrangement to end at `tick` (nothing when it ends there or later): sections
    // and chords are anchored to their ticks, the explicit end becomes `tick` and the bar count
    // covers it. Refuses, leaving the song unchanged, an end past 120,000 quarter notes or a song
    // that would last more than two hours (std::invalid_argument with the user's text).
    void extendArrangementTo(std::int64_t tick);

    // Plain searches by exact id; the first match wins, none gives nullptr.
    [[nodiscard]] Track* findTrack(std::string_view id) noexcept;
    [[nodiscard]] const Track* findTrack(std::string_view id) const noexcept;
    [[nodiscard]] RoutingNode* findRoutingNode(std::string_view id) noexcept;
    [[nodiscard]] const RoutingNode* findRoutingNode(std::string_view id) const noexcept;

    // Automation rules (AutomationRules.cpp). Refusals are std::invalid_argument with the
    // user's text.
    [[nodiscard]] AutomationLane& findAutomationLane(std::string_view laneId);
    [[nodiscard]] const AutomationLane& findAutomationLane(std::string_view laneId) const;
    [[nodiscard]] bool automationTargetExists(const AutomationLane& lane) const;
    void validateAutomation() const;
    // Refuses an edit that would give `lane` the points `newPoints` when that changes a locked
    // track's automation or the curve inside a locked section.
    void checkAutomationLocks(const AutomationLane& lane,
                              const std::vector<AutomationPoint>& newPoints) const;

    // Routing of one source (RoutingEdits.cpp): the sends of the track, else of the bus or
    // return, with that id; the revision step of a track whose routing an edit changes.
    [[nodiscard]] std::vector<Send>& sendsOf(std::string_view sourceId);
    [[nodiscard]] const std::vector<Send>& sendsOf(std::string_view sourceId) const;
    void bumpRoutingRevision(std::string_view trackId);

    // Frozen pairs (TrackFreeze.cpp, FrozenTrackValidation.cpp).
    void requireFreezable(std::string_view trackId) const;
    void validateFrozenTracks() const;
    [[nodiscard]] Track& freezeSourceTrack(std::string_view trackId);
    [[nodiscard]] const Track& freezeSourceTrack(std::string_view trackId) const;
    [[nodiscard]] Track& frozenPairTrack(std::string_view trackId);
    [[nodiscard]] const Track& frozenPairTrack(std::string_view trackId) const;

    // The track at the index, any kind; std::runtime_error "Select an existing part before
    // editing." otherwise (PartEdits.cpp).
    [[nodiscard]] Track& part(std::int32_t index);
    [[nodiscard]] const Track& part(std::int32_t index) const;

    // The MIDI instrument track at the index; std::runtime_error otherwise (MidiRegions.cpp).
    [[nodiscard]] const Track& requireMidiRegionTrack(std::int32_t trackIndex) const;

    // Step rows (StepRows.cpp); refusals are std::runtime_error with the user's text.
    // The track asked for (not its row owner), once the pitch, the track and its kit owner pass.
    [[nodiscard]] const Track& requireStepRowTrack(std::string_view trackId, std::int32_t pitch) const;
    [[nodiscard]] bool isStepRowAudible(const Track& track, std::int32_t pitch) const;
    void validateStepRows() const;

    // Track duplication (TrackDuplication.cpp); refusals are std::invalid_argument with the
    // user's text. The index of the one track with the id.
    [[nodiscard]] std::size_t uniqueTrackIndex(std::string_view trackId) const;
    // Why the track may not be duplicated, also for enabling the command.
    void requireDuplicableTrack(std::string_view trackId) const;

    // Timeline markers and the custom loop range (TimelineMarkers.cpp); refusals are
    // std::runtime_error with the user's text.
    void validateTimelineMarkers() const;
};

// Declares that no mutable reference into the song's shared lists is in use any more, so that
// copies of it share every list (SharedVector::seal). A song about to become an immutable
// snapshot is sealed once.
void sealSharedLists(Song& song) noexcept;

// explicitEndTick when positive, else the bar count x 3840: lengths given in bars count 4/4 bars
// whatever the meters say. Only an explicit end tick follows the meter map.
[[nodiscard]] std::int64_t arrangementEndTick(const Song& song);

// A fresh timeline of the song's tempo points, project tempo, tempo mode and arrangement end;
// what an engine holds as its own std::shared_ptr<const TempoTimeline>.
[[nodiscard]] TempoTimeline songTempoTimeline(const Song& song);

[[nodiscard]] double secondsAtTick(const Song& song, std::int64_t tick);

} // namespace quillvane
