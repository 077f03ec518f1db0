// The Fades editor's two costs a musician can feel: Apply on a large selection (every clip of a
// 256-clip track in a 64-track song gets a new fade-out and fade-in curve; should stay within
// 20 ms), and one keystroke in a millisecond field (the field is parsed and checked, the preview
// rebuilt and the envelope repainted into an image; should stay within 2 ms).
#include "support/NumberedTrackSong.h"

#include "workspace/workflow/FadeEditorPanel.h"
#include "workspace/workflow/FadeEdits.h"

#include "document/model/AudioAsset.h"
#include "document/model/Song.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace quillvane
{
namespace
{

constexpr int clipCount = 256;

// 64 audio tracks over 600 bars; track "t0" holds 256 clips of one shared half-second source,
// one every two bars.
Song largeFadeSong()
{
    Song song = bench::numberedTrackSong(64, 1, 600);
    auto asset = std::make_shared<AudioAsset>();
    asset->id = "audio-bench";
    asset->name = "Bench take";
    asset->sampleRate = 48'000;
    asset->channels = 1;
    asset->floatSamples.assign(24'000, 0.25f);
    std::vector<AudioClip> clips;
    for (int index = 0; index < clipCount; ++index)
    {
        AudioClip clip;
        clip.id = "clip-" + std::to_string(index);
        clip.name = clip.id;
        clip.start = static_cast<std::int64_t>(index) * 7'680;
        clip.asset = asset;
        clip.frameCount = 24'000;
        clip.fadeInSeconds = index % 2 == 0 ? 0.01 : 0.02;
        clips.push_back(clip);
    }
    song.tracks[0].audioClips = clips;
    return song;
}

std::vector<std::string> allClipIds(const Song& song)
{
    std::vector<std::string> ids;
    for (const AudioClip& clip : song.tracks[0].audioClips)
        ids.push_back(clip.id);
    return ids;
}

void applyFadesToLargeSelection(benchmark::State& state)
{
    const Song song = largeFadeSong();
    const desktop::FadeDraft draft = desktop::collectFadeTargets(song, "t0", allClipIds(song));
    const desktop::FadeEdits edits { {}, 0.125, 2, {} };
    for (auto _ : state)
    {
        Song edited = desktop::applyFadeEdits(song, draft, edits);
        benchmark::DoNotOptimize(edited.tracks[0].audioClips[clipCount - 1].fadeOutSeconds);
    }
    state.counters["clips"] = clipCount;
}
BENCHMARK(applyFadesToLargeSelection)->Unit(benchmark::kMillisecond);

void keystrokeInAFadeField(benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const Song song = largeFadeSong();
    auto panel = desktop::createFadeEditorPanel(desktop::collectFadeTargets(song, "t0", allClipIds(song)),
                                                [](const desktop::FadeEdits&) {});
    auto* field = dynamic_cast<juce::TextEditor*>(panel->findChildWithID("fadeOutMilliseconds"));
    juce::Component* envelope = panel->findChildWithID("fadesEnvelope");
    if (field == nullptr || envelope == nullptr)
    {
        state.SkipWithError("the panel lacks its fade-out field or envelope");
        return;
    }
    juce::Image image(juce::Image::RGB, envelope->getWidth(), envelope->getHeight(), true);
    const juce::String texts[] = { "12.5", "125" };
    int next = 0;
    for (auto _ : state)
    {
        field->setText(texts[next], true); // as a keystroke: the change handler refreshes the preview
        next = 1 - next;
        juce::Graphics g(image);
        envelope->paintEntireComponent(g, true);
    }
    benchmark::DoNotOptimize(image.getPixelAt(10, 10));
}
BENCHMARK(keystrokeInAFadeField)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace quillvane
