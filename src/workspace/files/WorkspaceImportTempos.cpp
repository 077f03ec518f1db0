// The source tempos the Workspace remembers for audio clips: entered by an import's commit and
// by the Audio editor's analysis, read by the Audio editor. Message thread only.

#include "workspace/core/Workspace.h"

#include "audio/tempo/BeatAnalysis.h"

#include <cmath>
#include <memory>

namespace quillvane::desktop
{
namespace
{

// When the map reaches this size it is cleared in full, as noted below, not trimmed.
constexpr std::size_t maxRememberedTempos = 512;

// A clip that follows tempo keeps its original source, so its tempo is remembered for the
// unstretched audio.
const std::shared_ptr<const AudioAsset>& sourceAssetOf(const AudioClip& clip)
{
    return clip.tempoFollow.has_value() ? clip.tempoFollow->originalSource : clip.asset;
}

} // namespace

void Workspace::rememberImportTempo(const AudioClip& clip, const AudioTimingAnalysis& analysis)
{
    const auto& source = sourceAssetOf(clip);
    // An analysis of a different source, or a cancelled one, is ignored, so a stale result never
    // replaces the entry.
    if (source == nullptr || analysis.sourceId != source->id ||
        analysis.status == AudioTimingStatus::cancelled)
        return;
    AudioImportTempo entry;
    // Only a finite estimate from 4 to 1000 BPM is stored as a tempo. Anything else is stored as
    // an unknown entry with the default bpm.
    if (analysis.usable() && std::isfinite(analysis.bpm) && analysis.bpm >= 4.0 && analysis.bpm <= 1'000.0)
    {
        entry.bpm = analysis.bpm;
        entry.confidence = analysis.confidence;
        entry.uncertain = analysis.status == AudioTimingStatus::uncertain;
        entry.provenance = 2;
        entry.text = (juce::String(analysis.bpm, 2) + " BPM (estimated" +
                      (entry.uncertain ? ", uncertain). Review before following tempo."
                                       : "). Review before following tempo."))
                         .toStdString();
    }
    else
    {
        entry.text = "Source tempo unknown: no reliable pulse found. Enter BPM to follow tempo.";
    }
    // Emptied rather than trimmed: the map stays small without an order of eviction to keep.
    if (importTempos.size() >= maxRememberedTempos)
        importTempos.clear();
    // Storing under the same key replaces the older entry for that clip.
    importTempos[importTempoKey(clip)] = std::make_shared<const AudioImportTempo>(std::move(entry));
}

double Workspace::clipSourceTempo(const AudioClip& clip) const
{
    if (clip.tempoFollow.has_value())
    {
        const auto& follow = *clip.tempoFollow;
        // These guards keep the division from a zero sample rate or frame count. Example: 3840
        // ticks over 88200 frames at 44100 Hz gives 3840 × 60 × 44100 / (88200 × 960) = 120 BPM.
        if (follow.originalSource != nullptr && follow.originalSource->sampleRate != 0 &&
            follow.sourceFrameCount != 0)
            return static_cast<double>(follow.sourceLengthTicks) * 60.0 *
                   static_cast<double>(follow.originalSource->sampleRate) /
                   (static_cast<double>(follow.sourceFrameCount) * 960.0);
    }
    const auto found = importTempos.find(importTempoKey(clip));
    // 0.0 means the tempo is unknown.
    return found != importTempos.end() ? found->second->bpm : 0.0;
}

juce::String Workspace::clipSourceTempoText(const AudioClip& clip) const
{
    // A tempo-following clip always gets this text. Its value comes from clipSourceTempo, which
    // falls back to the map when the saved timing is incomplete.
    if (clip.tempoFollow.has_value())
        return juce::String(clipSourceTempo(clip), 2) + " BPM (saved source timing).";
    const auto found = importTempos.find(importTempoKey(clip));
    if (found != importTempos.end())
        return juce::String::fromUTF8(found->second->text.c_str());
    return "Source tempo unknown. Analyze the clip or enter its BPM; original speed is retained.";
}

} // namespace quillvane::desktop
