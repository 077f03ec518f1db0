#pragma once

#include "engine/ArrangementEngineTestAccess.h"

namespace quillvane::tests
{

// An open plug-in window whose pending change cannot be captured until it is dropped, as when
// audio stopped: saving fails while `unsaved` holds, discarding clears it.
struct StuckPluginChange final : ArrangementEngine::Impl::EditorWindow
{
    bool unsaved = true;

    bool hasUnsavedChanges() const override { return unsaved; }
    bool saveLiveChanges() override { return !unsaved; }
    void discardLiveChanges() override { unsaved = false; }
    bool contentExists() const override { return true; }
};

} // namespace quillvane::tests
