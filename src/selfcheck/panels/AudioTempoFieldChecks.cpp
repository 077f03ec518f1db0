// The Audio panel's tempo and number fields: a remembered estimate shown with where it came
// from, a typed BPM kept across a refresh but not across a new source range, and half-typed
// numbers kept through every reflow without leaking into another clip or the document.

#include "selfcheck/harness/SelfChecks.h"
#include "selfcheck/panels/PanelCheckSupport.h"
#include "selfcheck/support/Expect.h"

#include "workspace/core/Workspace.h"
#include "workspace/panels/audio/AudioEditor.h"

#include "audio/clips/AudioAssetMakers.h"
#include "audio/clips/AudioTrackEdits.h"
#include "audio/tempo/BeatAnalysis.h"
#include "audio/tempo/TempoFollowEdits.h"
#include "document/generators/DefaultSong.h"
#include "document/model/ProjectSettings.h"
#include "document/model/Song.h"
#include "document/model/Track.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quillvane::desktop
{
namespace
{

using quillvane_test::expect;

// 8000 frames at 8000 Hz make each source clip one second long. The rate reappears as "8000 Hz" in
// the source-line check below.
constexpr unsigned fixtureRate = 8000;
constexpr std::uint64_t fixtureFrames = 8000;

std::shared_ptr<const AudioAsset> constantSource(const std::string& name, std::int16_t value)
{
    // Every sample holds the same value, a flat mono signal.
    std::vector<std::int16_t> samples(fixtureFrames, value);
    return makeAudioAssetFromPcm16(name, fixtureRate, 1, std::move(samples));
}

struct AudioFixture
{
    Song song;
    int trackIndex = 0;
    std::string firstClipId;
    std::string secondClipId;
    AudioTimingAnalysis analysis;
};

AudioFixture makeFixture()
{
    AudioFixture fixture;
    fixture.song = makeDefaultSong("Audio tempo field checks", ProjectSettings {});
    const auto known = constantSource("Known source", 100);
    const auto unknown = constantSource("Unknown source", 200);
    fixture.trackIndex = addAudioTrack(fixture.song, "Imported clips");
    fixture.firstClipId = addAudioClip(fixture.song, fixture.trackIndex, known, 0, 0, fixtureFrames);
    fixture.secondClipId = addAudioClip(fixture.song, fixture.trackIndex, unknown, 3840, 0, fixtureFrames);
    // The analysis is set by hand, not computed. It names the known source by id and frame count,
    // so only the first clip has a tempo to remember.
    fixture.analysis.status = AudioTimingStatus::detected;
    fixture.analysis.bpm = 128.0;
    fixture.analysis.confidence = 0.8;
    fixture.analysis.sourceId = known->id;
    fixture.analysis.frameCount = fixtureFrames;
    return fixture;
}

double valueOf(const juce::TextEditor& field)
{
    return field.getText().getDoubleValue();
}

} // namespace

void runAudioTempoFieldChecks()
{
    const auto workspace = std::make_unique<Workspace>(true);
    // Stopping the workspace timer leaves the explicit sync and refresh calls as the steps that
    // update the editor.
    workspace->stopTimer();
    auto& editor = *workspace->audioEditor;
    const AudioFixture fixture = makeFixture();

    const auto openFixture = [&]
    {
        // The same fixture song is opened again later, to start a fresh session after the trim
        // edit.
        workspace->documentSession.open(fixture.song, std::nullopt, false, nullptr, nullptr);
        workspace->selectedTrackIndex = fixture.trackIndex;
        workspace->selectedClipId = fixture.firstClipId;
        workspace->refresh();
    };
    const auto showClip = [&](const std::string& clipId)
    {
        workspace->selectedClipId = clipId;
        editor.sync();
    };

    openFixture();
    const Track& track =
        workspace->documentSession.song().tracks.at(static_cast<std::size_t>(fixture.trackIndex));
    // The 128 BPM estimate is remembered for the first clip's source; the later checks see whether
    // the editor follows that source.
    workspace->rememberImportTempo(track.audioClips[0], fixture.analysis);
    editor.sync();
    expect(valueOf(editor.sourceBpmField) == 128.0 && editor.tempoStatus.getText().contains("estimated"),
           "The Audio editor did not show cached estimated tempo and its provenance.");

    // Passing false sends no change message, so "117" stays an uncommitted draft that a plain sync
    // must keep.
    editor.sourceBpmField.setText("117", false);
    editor.sync();
    expect(editor.sourceBpmField.getText() == "117",
           "An unrelated Audio editor refresh replaced manually entered BPM.");

    // The second clip's source has no remembered estimate, so its field must be empty and its
    // status unknown.
    showClip(fixture.secondClipId);
    expect(editor.sourceBpmField.getText().isEmpty() && editor.tempoStatus.getText().contains("unknown"),
           "An unknown audio source inherited another clip's BPM.");
    showClip(fixture.firstClipId);
    expect(valueOf(editor.sourceBpmField) == 128.0, "Returning to an audio source lost its cached tempo.");

    editor.sourceBpmField.setText("111", false);
    // A draft of 111 is pending while a committed edit trims the first clip's source frames with 0
    // and 4000. The changed range must drop the draft.
    commitProjectEdit(*workspace, [&](Song& song)
                      { trimAudioClipSourceFrames(song, fixture.trackIndex, fixture.firstClipId, 0, 4000); });
    editor.sync();
    expect(editor.sourceBpmField.getText().isEmpty(),
           "A changed source range retained an unrelated tempo draft.");

    // Reopening the untrimmed fixture song replaces the edited one, and the remembered 128 must
    // come back.
    openFixture();
    editor.sync();
    expect(valueOf(editor.sourceBpmField) == 128.0,
           "A new session did not reload tempo for its current audio source.");
    const juce::String source = editor.sourceLine.getText();
    expect(source.contains("Known source") && source.contains("Mono") && source.contains("8000 Hz"),
           "Audio inspector lost original source format metadata.");

    // The song and the edit context are captured so the checks below can show that reflowing
    // commits nothing.
    const Song before = workspace->documentSession.song();
    const EditContext context = workspace->documentSession.captureEditContext({}, false);
    // Each text is a half-typed number, such as "2." or "-", that parsing and reformatting would
    // change, so any rewrite by the editor shows as a different string.
    const std::array<std::pair<juce::TextEditor*, juce::String>, 4> typed { {
        { &editor.startBarField, "2." },
        { &editor.sourceOffsetField, "0." },
        { &editor.fadeInField, "-" },
        { &editor.amountField, "1." },
    } };
    for (const auto& [field, text] : typed)
        field->setText(text, false);
    // The widths go from narrow to wide and back, and each one forces a fresh layout.
    for (const int width : { 240, 380, 900, 280 })
    {
        editor.setSize(width, 320);
        editor.sync();
        for (const auto& [field, text] : typed)
            expect(field->getText() == text,
                   "Audio inspector reflow or refresh replaced unfinished numeric input.");
        // The length and fade-out fields are checked for placement too, although nothing was typed
        // into them.
        for (const juce::TextEditor* field :
             { &editor.startBarField, &editor.sourceOffsetField, &editor.lengthField, &editor.fadeInField,
               &editor.fadeOutField })
            expect(editor.content.getLocalBounds().contains(field->getBounds()),
                   "An Audio inspector field escaped its scrollable panel.");
    }
    // Comparing the song and the edit context shows that neither the resizes nor the syncs
    // committed any draft.
    expect(workspace->documentSession.song() == before && workspace->documentSession.isCurrent(context),
           "Audio inspector reflow changed the project.");

    // Switching to another clip must not carry the first clip's drafts across.
    showClip(fixture.secondClipId);
    expect(editor.startBarField.getText() != "2." && editor.fadeInField.getText() != "-",
           "A different audio clip inherited unfinished edits.");
}

} // namespace quillvane::desktop
