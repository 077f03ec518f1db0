#pragma once

// The instance of the built-in instrument or stock effect a slot of format "Quillvane" names,
// made by the instruments library from the slot's identifier and description text (refusals are
// std::invalid_argument with the user's text). The engine includes it from here, beside the
// other plug-in hosting services.
#include "instruments/BuiltinProcessorCreation.h"
