// The audio delivery options checks: the export and bounce dialog's choices, set as a user sets
// them, reach the render request, the checked plan and, for a bounce into the project, the song a
// synthetic render produces. Also the small-display fit, the optional capture of the dialog and,
// last, the MIDI export's replace review.

#include "selfcheck/harness/ReviewImages.h"
#include "selfcheck/harness/RunFolder.h"
#include "selfcheck/harness/SelfChecks.h"
#include "selfcheck/support/Expect.h"

#include "workspace/files/AudioDeliveryCompletion.h"
#include "workspace/files/AudioDeliveryOptions.h"

#include "audio/clips/AudioAssetMakers.h"
#include "delivery/AudioFileHeader.h"
#include "delivery/audio/BounceStemRender.h"
#include "delivery/audio/DeliveryService.h"
#include "delivery/bounce/BouncePlanner.h"
#include "document/mixer/RoutingEdits.h"
#include "document/mixer/TrackFreeze.h"
#include "document/model/Song.h"
#include "document/patterns/PatternEdits.h"
#include "document/patterns/PatternExpansion.h"
#include "instruments/BuiltinSoundStates.h"
#include "shell/DesktopTheme.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillvane::desktop
{
namespace
{

using quillvane_test::expect;
using Options = AudioDeliveryOptions;

// Track ids of the fixture's two tracks; firstId is also the focused track handed to every dialog,
// so it is the one an explicit-track choice starts from.
const std::string firstId = "export-first";
const std::string secondId = "export-second";

// Holds one immutable song shared by every check, plus the bus and the clip and pattern identities
// of the first track, copied out while the song was still mutable.
struct Fixture
{
    std::shared_ptr<const Song> song;
    std::string busId;
    MidiBounceSelection selection;
    MidiBounceNoteSelection patternSource;
};

// Builds a four-bar song at a constant 120 BPM with two identical tracks, each one note long. It
// converts both tracks to patterns and routes the first track into a new bus. The loop range 960
// to 3840 is what the loop-range choices are later expected to capture.
Fixture makeFixture()
{
    Song song;
    song.arrangementBars = 4;
    song.settings.tempo = 120.0;
    TempoPoint tempo;
    tempo.tick = 0;
    tempo.bpm = 120.0;
    song.tempos = { tempo };
    song.loopRange = TimelineLoopRange { 960, 3'840 };
    Note note;
    note.start = 0;
    note.length = 960;
    note.pitch = 60;
    note.velocity = 100;
    note.probability = 1.0f;
    note.ratchets = 1;
    Track first;
    first.id = firstId;
    first.name = "First";
    first.notes = std::vector<Note> { note };
    // The second track copies the first track whole, including its note, so the two differ only in
    // id and name and any difference in output counts comes from the dialog, not the content.
    Track second = first;
    second.id = secondId;
    second.name = "Second";
    song.tracks = { first, second };
    convertAllTracksToPatterns(song);
    Fixture fixture;
    fixture.busId = addRoutingNode(song, 0, "Export bus");
    setOutputTarget(song, firstId, fixture.busId);
    const MidiClip& clip = song.tracks.at(0).midiClips.at(0);
    fixture.selection.midiClips.push_back({ firstId, clip.id });
    fixture.patternSource.trackId = firstId;
    fixture.patternSource.patternId = clip.patternId;
    fixture.patternSource.clipId = clip.id;
    fixture.patternSource.wholePattern = true;
    fixture.song = std::make_shared<const Song>(std::move(song));
    return fixture;
}

// Constructor arguments for a dialog, defaulted so a check names only what differs. The defaults
// give the fixture song, the clip selection, source mode 0, no preset, no pattern source and an
// export rather than a bounce.
struct Dialog
{
    std::shared_ptr<const Song> song {};
    bool withSelection = true;
    bool stems = false;
    int sourceMode = 0;
    AudioExportPreset preset = AudioExportPreset::none;
    std::optional<MidiBounceNoteSelection> patternSource {};
    bool bounce = false;
};

// A null song falls back to the fixture song, and withSelection false passes an empty selection.
// The arguments follow the Options constructor's order, so any new Dialog field must be inserted
// at its matching position.
std::unique_ptr<Options> openDeliveryOptions(const Fixture& fixture, const Dialog& d)
{
    return std::make_unique<Options>(d.song != nullptr ? d.song : fixture.song, firstId,
                                     d.withSelection ? fixture.selection : MidiBounceSelection {}, false,
                                     d.stems, d.sourceMode, d.preset, d.patternSource, d.bounce);
}

// As a user's choice reaches the dialog: selected without notification, then its handler.
void choose(juce::ComboBox& box, int id)
{
    // The id is set silently and the handler is then called directly, so it runs once even when
    // the id was already selected. Every box passed here must have onChange set, or calling the
    // empty std::function throws std::bad_function_call.
    box.setSelectedId(id, juce::dontSendNotification);
    box.onChange();
}

void selectAll(Options& dialog)
{
    dialog.selectAllButton.onClick();
}

// Counts the stems the planner would produce for the dialog's current request, planned against the
// song passed in rather than one held by the dialog.
std::size_t deliveryOutputCount(const Song& song, const Options& dialog)
{
    return planMidiBounce(song, dialog.buildRequest())->stems.size();
}

// Turns a brace list into a vector so it can be compared with == against the request's id vectors.
std::vector<std::string> ids(std::initializer_list<std::string> list)
{
    return list;
}

// ---- Export choices

void checkExportChoices(const Fixture& fixture)
{
    const Song& song = *fixture.song;
    auto a = openDeliveryOptions(fixture, {});
    MidiBounceRequest request = a->buildRequest();
    // With no choices made, the dialog exports the whole mix: both tracks, Mute and Solo honoured,
    // one combined file.
    expect(request.trackIds.size() == 2 && request.honorMuteSolo && !request.separateStems,
           "Song export did not capture the complete current mix policy.");

    // Per the failure text, sample-rate id 3 is the 96 kHz choice, and switching the format to MP3
    // (id 4, fileFormat 2) must bring the rate back to 48000 and default the bitrate to 320.
    choose(a->sampleRateChoice, 3);
    choose(a->formatChoice, 4);
    request = a->buildRequest();
    expect(request.fileFormat == 2 && request.mp3BitrateKbps == 320 && request.sampleRate == 48'000.0,
           "MP3 options failed their default bitrate or 96 kHz transition.");
    // Bitrate ids 1 to 4 map in order onto this table through bitrates[id - 1]; for example, id 3
    // must yield 192.
    const int bitrates[] = { 320, 256, 192, 128 };
    for (int id = 1; id <= 4; ++id)
    {
        choose(a->bitrateChoice, id);
        expect(a->buildRequest().mp3BitrateKbps == bitrates[id - 1],
               "MP3 bitrate chooser did not reach the render request.");
    }

    // withFileExtension replaces the .wav suffix, so a destination that changes format never keeps
    // its old extension.
    const juce::File destination =
        juce::File(temporaryFolderBase().string()).getChildFile("export-check.wav");
    expect(destination.withFileExtension("mp3").getFileName() == "export-check.mp3" &&
               destination.withFileExtension("aiff").getFileName() == "export-check.aiff",
           "Export destinations lost their mandatory format extension.");

    // Source mode 2 captures only the focused track and exports it whatever its Mute or Solo
    // state.
    choose(a->sourcesChoice, 2);
    request = a->buildRequest();
    expect(request.trackIds == ids({ firstId }) && !request.honorMuteSolo,
           "Explicit track export did not select the captured track independently of Mute/Solo.");
    selectAll(*a);
    choose(a->outputChoice, 2);
    expect(deliveryOutputCount(song, *a) == 2, "Multiple selected sources did not produce separate stems.");
    choose(a->outputChoice, 1);
    expect(deliveryOutputCount(song, *a) == 1, "Combined selected sources did not produce one mix.");
    // The loop range choice copies the fixture's loop bounds, 960 and 3840, into the request as
    // explicit start and end ticks.
    choose(a->rangeChoice, 2);
    request = a->buildRequest();
    expect(request.startTick == std::optional<std::int64_t>(960) &&
               request.endTick == std::optional<std::int64_t>(3'840),
           "Export loop bounds were not captured.");
    // Routing sources select nodes instead of tracks; after select-all the request holds only the
    // bus and stops before Master processing.
    choose(a->sourcesChoice, 3);
    selectAll(*a);
    request = a->buildRequest();
    expect(request.routingNodeIds == ids({ fixture.busId }) && request.trackIds.empty() &&
               !request.includeMasterProcessing,
           "Routing capture included track sources or downstream Master processing.");
    // The toggles are set without notification because buildRequest reads their state directly; no
    // handler is needed.
    a->wetToggle.setToggleState(false, juce::dontSendNotification);
    a->sidechainToggle.setToggleState(false, juce::dontSendNotification);
    request = a->buildRequest();
    expect(!request.includeSourceEffects && !request.keepSidechainDetectors,
           "Advanced processing controls were dropped.");

    // Source mode, stems and preset are constructor arguments, so each of these cases opens a
    // fresh dialog instead of changing the first one.
    request = openDeliveryOptions(fixture, { .sourceMode = 1 })->buildRequest();
    expect(request.selection.midiClips == fixture.selection.midiClips && !request.honorMuteSolo,
           "Selected clips were replaced by complete-track contents.");
    request = openDeliveryOptions(fixture, { .stems = true })->buildRequest();
    expect(request.separateStems && request.honorMuteSolo, "Song stems did not retain Mute/Solo policy.");
    request = openDeliveryOptions(fixture, { .preset = AudioExportPreset::quickMp3SongMix })->buildRequest();
    expect(request.fileFormat == 2 && request.mp3BitrateKbps == 320 && request.trackIds.size() == 2 &&
               request.honorMuteSolo && !request.separateStems,
           "Quick MP3 song changed the complete-mix source policy or 320 kbps preset.");
    auto e =
        openDeliveryOptions(fixture, { .stems = true, .preset = AudioExportPreset::quickMp3AllTrackStems });
    request = e->buildRequest();
    expect(request.fileFormat == 2 && request.mp3BitrateKbps == 320 && request.separateStems &&
               deliveryOutputCount(song, *e) == 2,
           "Quick MP3 all-track stems lost a source or the preset.");
    auto f = openDeliveryOptions(
        fixture, { .stems = true, .sourceMode = 2, .preset = AudioExportPreset::quickMp3SelectedTrackStems });
    request = f->buildRequest();
    expect(request.fileFormat == 2 && request.mp3BitrateKbps == 320 && request.trackIds == ids({ firstId }) &&
               !request.honorMuteSolo && request.separateStems,
           "Quick selected-track stems lost the focused track or independent source policy.");
    selectAll(*f);
    expect(deliveryOutputCount(song, *f) == 2,
           "Quick selected-track stems cannot deliver several chosen tracks.");
}

// ---- The pattern loop

void checkPatternLoop(const Fixture& fixture)
{
    // Moves the clip to tick 7680, skips 960 ticks of a 3840-tick pattern and loops it. The
    // pattern plan must then span 0 to 3840 in pattern time, with arrangement start 7680 − 960 =
    // 6720 as its reference clock.
    Song variant = *fixture.song;
    MidiClip& clip = variant.tracks.at(0).midiClips.at(0);
    clip.start = 7'680;
    clip.length = 3'840;
    clip.sourceOffset = 960;
    clip.loop = true;
    for (auto& pattern : variant.patterns)
        if (pattern.id == fixture.patternSource.patternId)
            pattern.length = 3'840;
    // Materialization must keep both the pattern id and the clip id resolvable, since the pattern
    // source refers to them.
    expandPatternPlacements(variant);
    expect(variant.findPattern(fixture.patternSource.patternId) != nullptr &&
               variant.findMidiClip(ClipRef { firstId, fixture.patternSource.clipId }) != nullptr,
           "Pattern delivery fixture lost the captured identities during materialization.");
    const auto song = std::make_shared<const Song>(std::move(variant));

    // No clip selection, only the pattern source, so the request's note selection comes entirely
    // from the preset and patternSource.
    auto g = openDeliveryOptions(fixture, { .song = song,
                                            .withSelection = false,
                                            .preset = AudioExportPreset::quickMp3PatternLoop,
                                            .patternSource = fixture.patternSource });
    MidiBounceRequest request = g->buildRequest();
    const auto plan = planMidiBounce(*song, request);
    expect(
        request.fileFormat == 2 && request.mp3BitrateKbps == 320 && request.selection.notes.has_value() &&
            request.selection.notes->wholePattern && request.trackIds.empty() && !request.honorMuteSolo &&
            !request.separateStems && request.tailSeconds == 0.0 && plan->startTick == 0 &&
            plan->endTick == 3'840 && plan->arrangementStartTick == std::optional<std::int64_t>(6'720),
        "Quick MP3 pattern loop exported the arrangement, cropped the source or lost its reference clock.");

    // Choosing source 1 leaves pattern mode: the request returns to both tracks over 0 to the
    // arrangement end, and the range and output controls become usable again.
    choose(g->sourcesChoice, 1);
    request = g->buildRequest();
    expect(request.selection.midiClips.empty() && !request.selection.notes.has_value() &&
               request.trackIds.size() == 2 && request.honorMuteSolo && request.startTick.value_or(-1) == 0 &&
               request.endTick.value_or(-1) == arrangementEndTick(*song) && g->rangeChoice.isEnabled() &&
               g->outputChoice.isEnabled(),
           "Leaving pattern export retained the source-local range or disabled normal delivery controls.");

    // A pattern-loop preset with no pattern source must throw while the dialog is constructed; any
    // std::exception counts as the refusal.
    bool refused = false;
    try
    {
        (void)openDeliveryOptions(
            fixture, { .withSelection = false, .preset = AudioExportPreset::quickMp3PatternLoop });
    }
    catch (const std::exception&)
    {
        refused = true;
    }
    expect(refused, "Quick MP3 pattern export accepted a missing source.");
}

// ---- Project bounce choices

void checkBounceChoices(const Fixture& fixture)
{
    // A bounce starts with destination 1 and after-bounce 1, which the failure text defines as
    // keeping the originals and adding muted audio.
    auto i = openDeliveryOptions(fixture, { .sourceMode = 2, .bounce = true });
    expect(i->bounceToProject && i->destinationChoice.getSelectedId() == 1 &&
               i->afterBounceChoice.getSelectedId() == 1,
           "Bounce must keep originals and add muted audio by default.");
    // Project bounces plan 32-bit float WAV (format 0) without Master processing, and mute nothing
    // by default.
    auto plan = i->buildPlan();
    expect(plan->fileFormat == 0 && plan->encoding == WavEncoding::float32 &&
               !plan->includeMasterProcessing && plan->sourceTracksToMute.empty(),
           "Project bounce lost lossless audio, live Master, or retained originals.");
    selectAll(*i);
    expect(i->buildPlan()->stems.size() == 1, "Combined project bounce did not combine chosen tracks.");
    choose(i->outputChoice, 2);
    expect(i->buildPlan()->stems.size() == 2, "Project bounce cannot create separate tracks.");
    // After-bounce 2 plays the new audio but still mutes no source. Only choice 3, with both
    // tracks selected, lists two tracks to mute.
    choose(i->afterBounceChoice, 2);
    expect(i->buildPlan()->sourceTracksToMute.empty(),
           "Playing the new bounce unexpectedly muted originals.");
    choose(i->outputChoice, 1);
    choose(i->afterBounceChoice, 3);
    expect(i->buildPlan()->sourceTracksToMute.size() == 2, "Explicit complete-track source mutes were lost.");
    // Switching to the loop range resets destination and after-bounce to 1, because muting whole
    // source tracks for a partial bounce is not offered.
    choose(i->rangeChoice, 2);
    expect(i->afterBounceChoice.getSelectedId() == 1 && i->destinationChoice.getSelectedId() == 1 &&
               i->buildPlan()->sourceTracksToMute.empty(),
           "Loop bounce offered whole-track source muting.");
    choose(i->sourcesChoice, 4);
    (void)i->buildPlan();
    // In clip mode the plan carries exactly the fixture's selected clips and mutes nothing, since
    // other clips on the same track still sound.
    plan = i->buildPlan();
    expect(plan->selection.midiClips == fixture.selection.midiClips && plan->sourceTracksToMute.empty(),
           "Clip bounce ignored its selected clips or muted unselected clips on their track.");
    // Destination 2 is an external file. Format ids 1, 3 and 4 must produce file formats 0, 1 and
    // 2, and the destination must not jump back to the project.
    choose(i->destinationChoice, 2);
    const std::uint32_t formats[] = { 0, 1, 2 };
    const int formatIds[] = { 1, 3, 4 };
    for (int n = 0; n < 3; ++n)
    {
        choose(i->formatChoice, formatIds[n]);
        expect(i->destinationChoice.getSelectedId() != 1 && i->buildPlan()->fileFormat == formats[n],
               "Bounce options did not reach the requested external format.");
    }
    // Going back to the project forces lossless format 0 and disables the Master toggle, even
    // after MP3 was chosen.
    choose(i->destinationChoice, 1);
    expect(i->buildPlan()->fileFormat == 0 && !i->masterToggle.isEnabled(),
           "Returning from MP3 export to project bounce retained lossy format or Master processing.");
}

// ---- Prepared project bounces

MidiBounceResult renderConstant(const MidiBouncePlan& plan, std::uint64_t output)
{
    // Renders one stem as constant levels, 0.05 on the left and −0.025 on the right, for
    // plan.totalFrames frames. It copies the stem's name, tracks and nodes so the bounce can be
    // applied to the song. at() throws if output exceeds the stem count.
    const MidiBounceStem& stem = plan.stems.at(output);
    MidiBounceResult result;
    result.name = stem.name;
    result.trackIds = stem.trackIds;
    result.nodeIds = stem.nodeIds;
    result.startTick = plan.startTick;
    result.audio.sampleRate = plan.sampleRate;
    result.audio.left.assign(plan.totalFrames, 0.05f);
    result.audio.right.assign(plan.totalFrames, -0.025f);
    return result;
}

// Runs the service on a project-bounce request and requires a completed result with no file
// destination and a bounced song; the failure text names the case that broke.
std::shared_ptr<PreparedDelivery> prepare(const DeliveryService& service,
                                          std::shared_ptr<const MidiBouncePlan> plan,
                                          std::shared_ptr<const Song> song, const char* failure)
{
    DeliveryRequest request;
    request.kind = DeliveryKind::projectBounce;
    request.plan = std::move(plan);
    request.sourceSong = std::move(song);
    request.deliveryId = "delivery-options-check";
    const DeliveryResult result = service.prepare(std::move(request), {}, {});
    expect(result.status == DeliveryStatus::completed && result.prepared != nullptr &&
               result.prepared->destination().empty() && result.prepared->bouncedSong() != nullptr,
           failure);
    return result.prepared;
}

// Linear search by id; returns nullptr when no track matches, which the caller checks before using
// the result.
const Track* trackWithId(const Song& song, const std::string& id)
{
    for (const auto& track : song.tracks)
        if (track.id == id)
            return &track;
    return nullptr;
}

// Freezes the first track with stereo audio at 8000 Hz covering the whole arrangement. The frame
// count is the floored seconds × 8000, so 8 seconds would give 64000 frames and 128000 interleaved
// samples. The checks below expect the freeze to add the sounding audio as the third track.
Song frozenVariant(const Song& fixture)
{
    Song song = fixture;
    const Song source = song;
    const auto frames =
        static_cast<std::size_t>(std::floor(secondsAtTick(song, arrangementEndTick(song)) * 8'000.0));
    std::vector<float> samples(frames * 2, 0.02f);
    const auto asset = makeAudioAssetFromPcm("Frozen fixture", 8'000, 2, std::move(samples));
    applyTrackFreeze(song, source, firstId, asset);
    return song;
}

// k is the dialog opened on a song where both tracks feed a bus with an effect, built by
// runAudioDeliveryOptionsChecks.
void checkPreparedBounces(const Fixture& fixture, Options& k)
{
    const Song& song = *fixture.song;
    const DeliveryService service(renderConstant);

    auto j = openDeliveryOptions(fixture, { .sourceMode = 2, .bounce = true });
    auto prepared =
        prepare(service, j->buildPlan(), fixture.song, "Default project bounce failed preparation.");
    // The bounce is appended as the last track. With true it is muted and the originals are
    // unchanged; with false it plays.
    Song applied = applyProjectBounce(*prepared, true);
    expect(applied.tracks.size() > 2 && applied.tracks.at(0) == song.tracks.at(0) &&
               applied.tracks.at(1) == song.tracks.at(1) && applied.tracks.back().mute &&
               !applied.tracks.back().solo,
           "Retained-original bounce changed the source mix or doubled playback by default.");
    applied = applyProjectBounce(*prepared, false);
    expect(applied.tracks.at(0) == song.tracks.at(0) && !applied.tracks.back().mute,
           "Explicit new-audio playback was ignored or muted its original.");

    // With source replacement chosen, only the result's copy of the first track is muted; the
    // fixture song's track must stay unmuted.
    choose(j->afterBounceChoice, 3);
    prepared = prepare(service, j->buildPlan(), fixture.song,
                       "Authorized isolated source replacement failed preparation.");
    applied = applyProjectBounce(*prepared, false);
    const Track* first = trackWithId(applied, firstId);
    expect(first != nullptr && first->mute && !applied.tracks.back().mute && !song.tracks.at(0).mute,
           "Explicit source mute was not confined to the successful candidate.");

    // Keeping the originals passes the shared-effects guard, muting sources must throw, and
    // choosing 1 again must plan normally.
    expect(k.buildPlan()->sourceTracksToMute.empty(), "Shared effects blocked a keep-originals bounce.");
    choose(k.afterBounceChoice, 3);
    bool refused = false;
    try
    {
        (void)k.buildPlan();
    }
    catch (const std::exception&)
    {
        refused = true;
    }
    expect(refused, "Optional source muting bypassed the shared-processing guard.");
    choose(k.afterBounceChoice, 1);
    expect(k.buildPlan()->stems.size() == 1, "Keeping originals did not recover from a replacement warning.");

    // When a track is frozen, replacing it must mute the frozen audio track, not the MIDI track
    // that no longer sounds.
    const auto frozen = std::make_shared<const Song>(frozenVariant(song));
    const std::string frozenAudioId = frozen->tracks.at(2).id;
    auto l = openDeliveryOptions(fixture,
                                 { .song = frozen, .withSelection = false, .sourceMode = 2, .bounce = true });
    choose(l->afterBounceChoice, 3);
    const auto plan = l->buildPlan();
    expect(plan->sourceTracksToMute == ids({ frozenAudioId }),
           "Replacing a frozen source muted its dormant MIDI instead of the sounding audio.");
    prepared = prepare(service, plan, std::make_shared<const Song>(*frozen),
                       "Frozen-source bounce failed to prepare.");
    applied = applyProjectBounce(*prepared, false);
    expect(applied.tracks.size() > 3 && applied.tracks.at(2).id == frozenAudioId &&
               applied.tracks.at(2).mute && !applied.tracks.back().mute && !frozen->tracks.at(2).mute,
           "Optional frozen-source replacement doubled the existing frozen audio or changed the original.");
}

// ---- The capture and the small display

// The dialog's own window paints the background the panel's labels sit on; the picture gets the
// same backdrop, so it reads as the dialog does on screen.
class CaptureBackdrop final : public juce::Component
{
public:
    void paint(juce::Graphics& g) override
    {
        g.fillAll(getLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId));
    }
};

// Runs only when the environment variable names a file; unset or empty skips the capture. The
// error_code overload makes a missing folder fail the expectation instead of throwing. theme is
// declared before backdrop so it outlives it.
void captureDialog(Options& k)
{
    const char* named = std::getenv("QUILLVANE_BOUNCE_OPTIONS_CAPTURE");
    if (named == nullptr || *named == '\0')
        return;
    const std::filesystem::path file(named);
    std::error_code error;
    const auto folder = file.has_parent_path() ? file.parent_path() : std::filesystem::current_path();
    expect(std::filesystem::is_directory(folder, error), "Could not open bounce options capture file.");
    DesktopTheme theme;
    CaptureBackdrop backdrop;
    backdrop.setLookAndFeel(&theme);
    backdrop.setSize(k.getWidth(), k.getHeight());
    backdrop.addAndMakeVisible(k);
    k.setTopLeftPosition(0, 0);
    // Detaches k before the local backdrop is destroyed and clears the look-and-feel before theme
    // goes; this runs on success and before rethrowing.
    const auto restore = [&]
    {
        backdrop.removeChildComponent(&k);
        backdrop.setLookAndFeel(nullptr);
    };
    try
    {
        writeReviewImage(backdrop, file, "Could not capture bounce options layout.");
    }
    catch (...)
    {
        restore();
        throw;
    }
    restore();
}

// Fitted to a 1024 × 640 area, the viewport must stay within 560 × 350 and show k. Scrolling to
// k's height must then reveal its bottom edge.
void checkSmallDisplay(Options& k)
{
    juce::Viewport viewport;
    k.fitToDisplay(viewport, { 0, 0, 1'024, 640 });
    expect(viewport.getWidth() <= 560 && viewport.getHeight() <= 350 && viewport.getViewedComponent() == &k,
           "Bounce options do not fit a small laptop display with scrollable controls.");
    viewport.setViewPosition(0, k.getHeight());
    const bool reached = viewport.getViewArea().getBottom() >= k.getHeight();
    // The result is read first; the viewport then detaches k without deleting it, since k is owned
    // by the caller's unique_ptr.
    viewport.setViewedComponent(nullptr, false);
    expect(reached, "The lower bounce playback options cannot be reached by scrolling.");
}

} // namespace

// Runs the export, pattern, bounce and prepared-bounce checks in order, then the optional capture,
// the small-display fit and the MIDI replace review.
void runAudioDeliveryOptionsChecks()
{
    const Fixture fixture = makeFixture();
    checkExportChoices(fixture);
    checkPatternLoop(fixture);
    checkBounceChoices(fixture);

    // Routes the second track into the bus as well and puts a saturation effect first in the bus,
    // so both selected tracks share processing for the guard in checkPreparedBounces.
    Song shared = *fixture.song;
    setOutputTarget(shared, secondId, fixture.busId);
    for (auto& node : shared.routingNodes)
        if (node.id == fixture.busId)
            node.effects.insert(node.effects.begin(), makeStockEffectState("saturation"));
    auto k = openDeliveryOptions(
        fixture,
        { .song = std::make_shared<const Song>(std::move(shared)), .sourceMode = 2, .bounce = true });
    checkPreparedBounces(fixture, *k);
    // Captures after checkPreparedBounces has reset after-bounce to 1, so the picture shows the
    // default choice.
    captureDialog(*k);
    checkSmallDisplay(*k);

    runMidiOverwriteReviewChecks();
}

} // namespace quillvane::desktop
