// The Undo History's two costs: rebuilding the rows of a full history (256 labelled steps; should
// stay within 2 ms) and the five-times-a-second poll when nothing changed (only the buttons are
// brought up to date; should stay within 20 µs).
#include "workspace/workflow/UndoHistoryPanel.h"

#include "document/model/Song.h"
#include "document/model/SongRules.h"
#include "document/session/DocumentSession.h"
#include "support/AcceptingSongRules.h"
#include "support/NoRecordingServices.h"
#include "support/ScopedSongRules.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace quillvane
{
namespace
{

// A session whose undo history is full: 256 renames, each with a label of its own.
std::unique_ptr<DocumentSession> fullHistory()
{
    auto session = std::make_unique<DocumentSession>(std::make_shared<bench::NoRecordingServices>(), Song {},
                                                     std::nullopt, false);
    for (int step = 0; step < 256; ++step)
    {
        Song edited = session->song();
        edited.title = "Take " + std::to_string(step);
        session->commitEdit(std::move(edited), session->captureEditContext({}, false),
                            "Rename the project to take " + std::to_string(step));
    }
    return session;
}

desktop::UndoHistoryPanel::Actions actionsOn(const DocumentSession& session)
{
    desktop::UndoHistoryPanel::Actions actions;
    actions.session = [&session] { return &session; };
    actions.canStep = [](bool) { return true; };
    return actions;
}

void rebuildAFullHistory(benchmark::State& state)
{
    const tests::ScopedSongRules rules(std::make_shared<bench::AcceptingSongRules>());
    juce::ScopedJuceInitialiser_GUI gui;
    const auto session = fullHistory();
    desktop::UndoHistoryPanel panel(actionsOn(*session));
    for (auto _ : state)
    {
        panel.shownRevision = ~std::uint64_t { 0 };
        panel.refreshHistory();
    }
    state.counters["rows"] = panel.getNumRows();
}
BENCHMARK(rebuildAFullHistory)->Unit(benchmark::kMillisecond);

void pollAnUnchangedHistory(benchmark::State& state)
{
    const tests::ScopedSongRules rules(std::make_shared<bench::AcceptingSongRules>());
    juce::ScopedJuceInitialiser_GUI gui;
    const auto session = fullHistory();
    desktop::UndoHistoryPanel panel(actionsOn(*session));
    for (auto _ : state)
        panel.refreshHistory();
}
BENCHMARK(pollAnUnchangedHistory)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace quillvane
