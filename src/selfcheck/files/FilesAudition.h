#pragma once

// The Files audition check's one scenario, shared by its files: the driver and the first phases
// (FilesAudition.cpp: ownership of the output by Original and Sync auditions), the timing review
// and editor ownership (FilesAuditionReview.cpp), the renders on a synthetic output
// (FilesAuditionRenders.cpp), and the fixture with the routines every phase uses
// (FilesAuditionFixture.cpp). Phases call routines, never one another. Message thread only.

#include "selfcheck/support/ScopedDirectory.h"

#include "document/model/Song.h"
#include "document/session/EditContext.h"
#include "engine/control/EngineControlTypes.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quillvane
{
class ArrangementEngine;
struct AudioAsset;
} // namespace quillvane

namespace quillvane_test
{
struct FakeAudioDeviceState;
}

namespace quillvane::desktop
{

class Workspace;

struct FilesAudition
{
    FilesAudition();
    ~FilesAudition();
    FilesAudition(const FilesAudition&) = delete;
    FilesAudition& operator=(const FilesAudition&) = delete;

    // The rate of the fixture's audio and of every engine the scenario loads, and how long a wait
    // for the Browser's workers may take before the check fails.
    static constexpr double rate = 8'000.0;
    static constexpr std::uint32_t waitLimit = 15'000;

    // ---- Phases, in order
    void coldFactoryAudition();  // 1
    void originalOwnership();    // 2
    void syncRequestEdits();     // 3
    void syncPreparation();      // 4
    void reviewAppearance();     // 5
    void syncFollowsTransport(); // 6
    void staleWorker();          // 7
    void editorOwnership();      // 8
    void renderGate();           // 9
    void coldOriginal();         // 10
    void reviewRules();          // 11
    void reviewContext();        // 12
    void detectedTempo();        // 13
    void searchReplacement();    // 14
    void ambiguousReview();      // 15
    void emptyResults();         // 16
    void syntheticOutput();      // 17
    void staleRenders();         // 18
    void replacedRender();       // 19

    // ---- Routines
    // The Browser's timer step, as its own timer takes it.
    void tickBrowser();
    [[nodiscard]] float outputPeak(int blocks);
    void waitForFilesWorker();
    // Pumps 5 ms slices with a Browser tick after each until `done`; `timeoutText` after 15 s.
    void waitUntil(const std::function<bool()>& done, const char* timeoutText);
    void confirmTimingReview(int unit, const juce::String& text);
    void reviewFixtureTiming();
    void selectFile(const juce::File& file);
    void pressOriginal();
    void pressSync();
    void pressBrowserStop();
    void pressTransportStop();
    [[nodiscard]] bool reviewOpen() const;
    [[nodiscard]] bool syncLoopExists() const;
    [[nodiscard]] bool sourceUnchanged() const;
    void collectRetired();
    // The warning box a refused entry opens is read and closed as a user closes it.
    static void closeWarnings();
    void writeTimingReviewImage(juce::Component& component, const std::string& name) const;
    void driveSyntheticOutput();
    std::shared_ptr<ArrangementEngine> startEditorOwnerPreview();

    // ---- Fixture and probes
    std::unique_ptr<Workspace> owner;
    Workspace& workspace;
    std::unique_ptr<juce::DocumentWindow> window;
    Song fixtureSong;
    Song editorDraft;
    std::optional<quillvane_test::ScopedDirectory> folder;
    juce::File folderFile;
    juce::File source;
    juce::File detected;
    juce::MemoryBlock snapshot;
    std::vector<float> left = std::vector<float>(256);
    std::vector<float> right = std::vector<float>(256);
    std::size_t baselineUndo = 0;
    EditContext baselineContext;
    EngineDiagnostics baselineDiagnostics;
    Song referenceSong;
    std::size_t referenceUndo = 0;
    std::shared_ptr<const AudioAsset> decodedSource;
    std::shared_ptr<quillvane_test::FakeAudioDeviceState> device;
    std::vector<std::shared_ptr<ArrangementEngine>> ownerPreviews;
};

} // namespace quillvane::desktop
