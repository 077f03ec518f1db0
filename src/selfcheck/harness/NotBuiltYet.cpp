// The checks that are not built yet: each fails its mode with its name, so no mode can pass
// without them. The change that builds a check deletes its line here.

#include "selfcheck/desktop/DesktopScenario.h"
#include "selfcheck/harness/SelfChecks.h"
#include "selfcheck/plugins/PluginWorkflowChecks.h"

#include <stdexcept>
#include <string>

namespace quillvane::desktop
{
namespace
{

[[noreturn]] void notBuiltYet(const std::string& name)
{
    throw std::runtime_error("The " + name + " self-check is not built yet.");
}

} // namespace

// One line a check, kept so by hand.
// clang-format off
void runAddEffectWorkflowChecks(const PluginState&, const PluginState&) { notBuiltYet("Add effect workflow"); }
// clang-format on

} // namespace quillvane::desktop
