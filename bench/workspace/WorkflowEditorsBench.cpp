// What a musician waits for in the cleanup and pitch editors, on stereo 48 kHz takes held in
// memory (a tone with 60 Hz hum, a click every second and a little noise; for pitch, a melody of
// one note per half second):
// - a comparison excerpt of 5 seconds with hum, clicks and noise all on (should stay within 0.5 s);
// - Apply cleanup on a 3-minute clip through the editor, from the click to the host's commit
//   (within 10 s, at least 18x realtime), with the longest turn of the message loop meanwhile
//   ("longest_turn_ms", each turn waits up to 10 ms for messages; should stay under 100 ms);
// - the melody analysis of 3 minutes with the editor's settings (within 3 s);
// - one paint of the pitch contour with 18,000 analysis windows at the editor's 726 px plot width
//   (within 4 ms);
// - the groove editor's Apply on a pattern of 10,000 notes, from the click to the host's commit
//   (within 200 ms);
// - the timing editor's Build from BPM at 400 BPM on a one-hour source (24,001 markers), from the
//   click to the table showing them (a two-hour grid should show within 200 ms; only the rows in
//   view get cells).
// Run under a display (xvfb-run) like the window tests.
#include "support/RealSongRules.h"
#include "support/StereoTakes.h"
#include "support/ui/UiTesting.h"
#include "workspace/ui/WorkflowTestHost.h"

#include "workspace/workflow/CleanupPitchEditors.h"
#include "workspace/workflow/GrooveTimingEditors.h"
#include "workspace/workflow/WorkflowPanel.h"

#include "audio/AudioTestSongs.h"
#include "audio/cleanup/AudioCleanupRender.h"
#include "audio/cleanup/AudioNoiseProfile.h"
#include "audio/pitch/AudioPitchAnalysis.h"
#include "document/model/AudioAsset.h"
#include "document/model/Song.h"
#include "document/patterns/PatternExpansion.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

namespace quillvane::desktop
{
namespace
{

constexpr std::uint32_t rate = 48'000;

std::shared_ptr<AudioAsset> stereoTake(double seconds)
{
    return bench::humTake(static_cast<std::uint64_t>(seconds * rate), "bench-take", "Bench take");
}

std::shared_ptr<AudioAsset> stereoMelody(double seconds)
{
    return bench::melodyTake(static_cast<std::uint64_t>(seconds * rate), "bench-melody");
}

AudioCleanupOptions allStages()
{
    AudioCleanupOptions options;
    options.humEnabled = true;
    options.clicksEnabled = true;
    options.noiseEnabled = true;
    return options;
}

juce::Component& componentWithId(juce::Component& root, const juce::String& id)
{
    if (auto* found = tests::ui::findComponentWithId(root, id))
        return *found;
    throw std::runtime_error("no component " + id.toStdString());
}

// Runs the message loop in turns of up to 10 ms until `done` holds; answers the longest turn.
template <typename Done>
double pumpUntil(Done done)
{
    double longest = 0.0;
    while (!done())
    {
        const auto start = std::chrono::steady_clock::now();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
        const std::chrono::duration<double, std::milli> turn = std::chrono::steady_clock::now() - start;
        longest = std::max(longest, turn.count());
    }
    return longest;
}

void CleanupComparisonFiveSeconds(benchmark::State& state)
{
    const auto asset = stereoTake(60.0);
    const AudioCleanupSource whole { asset, 0, asset->frameCount() };
    const auto profile = learnAudioNoiseProfile({ asset, 0, rate }, {});
    for (auto _ : state)
        benchmark::DoNotOptimize(previewAudioCleanup(whole, allStages(), 10 * rate, 5 * rate, &profile, {}));
}
BENCHMARK(CleanupComparisonFiveSeconds)->Unit(benchmark::kMillisecond)->UseRealTime();

void CleanupApplyThreeMinutes(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    bench::installRealSongRules();
    const auto source = tests::workflowSourceClip(stereoTake(180.0));
    double longestTurn = 0.0;
    for (auto _ : state)
    {
        state.PauseTiming();
        bool committed = false;
        WorkflowEditorCallbacks callbacks;
        callbacks.commit = [&committed](Song, const std::string&)
        {
            committed = true;
            return true;
        };
        auto panel = makeCleanupEditor(source.song, source.trackId, source.clipId, callbacks);
        // The noise profile is learned first, as the musician must before reducing noise.
        dynamic_cast<juce::ToggleButton&>(componentWithId(*panel, "cleanup.noise-only"))
            .setToggleState(true, juce::sendNotificationSync);
        dynamic_cast<juce::Button&>(componentWithId(*panel, "cleanup.learn")).onClick();
        pumpUntil([&] { return !panel->isBusy(); });
        for (const char* id : { "cleanup.hum", "cleanup.clicks", "cleanup.noise" })
            dynamic_cast<juce::ToggleButton&>(componentWithId(*panel, id))
                .setToggleState(true, juce::dontSendNotification);
        state.ResumeTiming();

        dynamic_cast<juce::Button&>(componentWithId(*panel, "cleanup.apply")).onClick();
        longestTurn = std::max(longestTurn, pumpUntil([&] { return committed || !panel->isBusy(); }));
        if (!committed)
            state.SkipWithError("the cleanup was not committed");
    }
    state.counters["realtime"] =
        benchmark::Counter(180.0 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["longest_turn_ms"] = longestTurn;
}
BENCHMARK(CleanupApplyThreeMinutes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void PitchAnalysisThreeMinutes(benchmark::State& state)
{
    const auto asset = stereoMelody(180.0);
    AudioPitchAnalysisOptions options; // as the editor asks by default
    options.minPitchHz = 50.0;
    options.maxPitchHz = 1'500.0;
    options.minNoteMs = 60.0;
    options.silenceDbfs = -60.0;
    for (auto _ : state)
        benchmark::DoNotOptimize(analyzeAudioPitch({ asset, 0, asset->frameCount() }, options, {}));
}
BENCHMARK(PitchAnalysisThreeMinutes)->Unit(benchmark::kMillisecond)->UseRealTime();

// 18,000 windows of 10 ms over 3 minutes: a note every half second with a vibrato, a silent
// window between notes.
AudioPitchAnalysis contourAnalysis(const AudioCleanupSource& range)
{
    AudioPitchAnalysis analysis;
    analysis.source = range;
    analysis.hopFrames = rate / 100;
    for (std::uint64_t i = 0; i < 18'000; ++i)
    {
        const auto note = 48 + static_cast<int>((i / 50) % 24);
        AudioPitchFrame frame;
        frame.frame = i * analysis.hopFrames;
        frame.pitch = note + 0.3 * std::sin(static_cast<double>(i) * 0.7);
        frame.confidence = 0.9;
        frame.voicing = i % 50 == 49 ? AudioPitchVoicing::silent : AudioPitchVoicing::voiced;
        analysis.frames.push_back(frame);
        if (i % 50 == 0)
        {
            AudioPitchNote detected;
            detected.startFrame = frame.frame;
            detected.frameCount = 49 * analysis.hopFrames;
            detected.detectedPitch = note;
            detected.confidence = 0.9;
            detected.targetNote = note;
            detected.enabled = true;
            analysis.notes.push_back(detected);
        }
    }
    return analysis;
}

void PitchContourPaint(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    bench::installRealSongRules();
    const auto source = tests::workflowSourceClip(stereoMelody(180.0));
    auto& analyzer = workflow_detail::pitchAnalyzer();
    const auto saved = analyzer;
    analyzer = [](const AudioCleanupSource& range, const AudioPitchAnalysisOptions&,
                  const AudioCleanupCallbacks&) { return contourAnalysis(range); };
    auto panel = makePitchEditor(source.song, source.trackId, source.clipId, {});
    dynamic_cast<juce::Button&>(componentWithId(*panel, "pitch.analyze")).onClick();
    pumpUntil([&] { return !panel->isBusy(); });
    analyzer = saved;

    auto& plot = componentWithId(*panel, "pitch.contour");
    if (plot.getWidth() != 726)
        state.SkipWithError("the plot is not 726 px wide");
    juce::Image image(juce::Image::RGB, plot.getWidth(), plot.getHeight(), true);
    for (auto _ : state)
    {
        juce::Graphics g(image);
        plot.paintEntireComponent(g, true);
    }
    benchmark::DoNotOptimize(image.getPixelAt(10, 10));
}
BENCHMARK(PitchContourPaint)->Unit(benchmark::kMillisecond)->UseRealTime();

// A keys track playing, once, a 160-bar pattern of 10,000 sixteenths whose off-beats are late.
std::shared_ptr<const Song> tenThousandNoteSong()
{
    Song song;
    song.settings.tempo = 120.0;
    song.tempoMode = TempoMode::fixed;
    song.tempos = { TempoPoint {} };
    song.arrangementBars = 160;
    Track track;
    track.id = "keys";
    song.tracks.push_back(track);
    MidiPattern pattern;
    pattern.id = "long";
    pattern.length = 160 * 3'840;
    std::vector<Note> notes;
    for (int i = 0; i < 10'000; ++i)
    {
        Note note;
        note.id = "n" + std::to_string(i);
        note.start = i * 60 + (i % 2) * 12;
        note.length = 30;
        note.pitch = 48 + i % 24;
        notes.push_back(note);
    }
    pattern.notes = std::move(notes);
    song.patterns.push_back(pattern);
    MidiClip clip;
    clip.id = "long-1";
    clip.patternId = "long";
    clip.length = pattern.length;
    song.tracks[0].midiClips.push_back(clip);
    expandPatternPlacements(song);
    return std::make_shared<const Song>(std::move(song));
}

void GrooveApplyTenThousandNotes(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    bench::installRealSongRules();
    const auto song = tenThousandNoteSong();
    for (auto _ : state)
    {
        state.PauseTiming();
        bool committed = false;
        WorkflowEditorCallbacks callbacks;
        callbacks.commit = [&committed](Song, const std::string&)
        {
            committed = true;
            return true;
        };
        auto panel = makeGrooveEditor(song, "keys", "long", {}, false, callbacks);
        dynamic_cast<juce::ComboBox&>(componentWithId(*panel, "groove.grid")).setSelectedId(60);
        dynamic_cast<juce::Button&>(componentWithId(*panel, "groove.straight")).onClick();
        state.ResumeTiming();

        dynamic_cast<juce::Button&>(componentWithId(*panel, "groove.apply")).onClick();
        pumpUntil([&] { return committed || !panel->isBusy(); });
        if (!committed)
            state.SkipWithError("the groove was not committed");
    }
}
BENCHMARK(GrooveApplyTenThousandNotes)->Unit(benchmark::kMillisecond)->UseRealTime();

void TimingBuildOneHourAt400Bpm(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    bench::installRealSongRules();
    // The marker count follows the length in seconds and the tempo, not the sample rate. Resident
    // audio is limited to 128 MiB, so the longest source held in memory is an hour at the lowest
    // rate: 24,001 markers, half the grid of two hours (which would need a disk-backed source).
    auto source = tests::workflowSourceClip(tests::floatAsset("one-hour", 3'600ull * 8'000, 1, 8'000));
    // Room for the hour at 400 BPM: a source tempo may not stretch a clip past the song's end.
    auto longer = std::make_shared<Song>(*source.song);
    longer->explicitEndTick = 24'000'000;
    source.song = std::move(longer);
    int rows = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        auto panel = makeTimingEditor(source.song, source.trackId, source.clipId, {});
        panel->setSize(780, 620);
        dynamic_cast<juce::TextEditor&>(componentWithId(*panel, "timing.bpm")).setText("400", false);
        state.ResumeTiming();

        dynamic_cast<juce::Button&>(componentWithId(*panel, "timing.linear")).onClick();
        pumpUntil([&] { return !panel->isBusy(); });
        auto& table = dynamic_cast<juce::TableListBox&>(componentWithId(*panel, "timing.markers"));
        table.updateContent();
        rows = table.getModel()->getNumRows();
        if (rows < 3)
            state.SkipWithError(
                dynamic_cast<juce::Label&>(componentWithId(*panel, "workflow.status")).getText().toRawUTF8());
    }
    state.counters["markers"] = rows;
}
BENCHMARK(TimingBuildOneHourAt400Bpm)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace quillvane::desktop
