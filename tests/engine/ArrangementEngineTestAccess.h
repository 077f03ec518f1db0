#pragma once

#include "engine/ArrangementEngine.h"
#include "engine/ArrangementEngineImpl.h"

namespace quillvane
{

// The engine's tests reach its shared state through this friend.
struct ArrangementEngineTestAccess
{
    static ArrangementEngine::Impl& impl(ArrangementEngine& engine) { return *engine.impl; }
};

} // namespace quillvane
