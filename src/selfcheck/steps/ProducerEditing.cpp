// The Steps producer check, second half: the keyboard, context menus, rows, layouts, saving and
// rendering of the beat the first half programmed. Until it is built the producer check cannot
// pass: it ends here, after the first half held.

#include "selfcheck/steps/ProducerWorkflow.h"

#include <stdexcept>

namespace quillvane::desktop::producer_check
{

void runProducerEditing(Producer&)
{
    throw std::runtime_error("The Steps producer editing self-check is not built yet.");
}

} // namespace quillvane::desktop::producer_check
