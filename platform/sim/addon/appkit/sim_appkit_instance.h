// The process's simulated application kit, made from the addon context on
// first use and kept (like the context) for the process lifetime. It follows
// the context's configuration: each change of the "appkit" or "system"
// section is applied on top of what is there (classes the addons changed
// keep their changes unless the new section names their methods).
#pragma once

#include "platform/sim/addon/appkit/sim_appkit.h"
#include "platform/sim/addon/sim_addon_context.h"

namespace kestrune::sim {

// Throws WorldError for a malformed "appkit" section.
SimAppKit& simAppKit(SimAddonContext& context);

}  // namespace kestrune::sim
