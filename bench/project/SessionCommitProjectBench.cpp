// One edit of the 1,000,000-event song through the document session with the real project
// check (validateProjectSerialization: the save validation and the project writer into a
// counting stream), as the application commits it.
#include "document/model/SongRules.h"
#include "document/session/DocumentSession.h"
#include "project/serialization/ProjectSerialization.h"
#include "support/AcceptingSongRules.h"
#include "support/LargeEventSong.h"
#include "support/NoRecordingServices.h"
#include "support/SessionEdits.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace quillvane
{
namespace
{

class ProjectCheckRules final : public bench::AcceptingSongRules
{
public:
    void validateProjectSerialization(const Song& song) const override
    {
        quillvane::validateProjectSerialization(song);
    }
};

void commitOneNoteEditWithTheProjectCheck(benchmark::State& state)
{
    installSongRules(std::make_shared<ProjectCheckRules>());
    DocumentSession session(std::make_shared<bench::NoRecordingServices>(),
                            bench::largeEventSong(4 * 1024 * 1024), std::nullopt, false);
    std::size_t step = 0;
    for (auto _ : state)
        bench::commitOneNoteEdit(session, step++);
    state.counters["undoSteps"] = static_cast<double>(session.undoStepCount());
}
BENCHMARK(commitOneNoteEditWithTheProjectCheck)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace quillvane
