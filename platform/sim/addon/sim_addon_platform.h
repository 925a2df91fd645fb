// The stand-in's AddonPlatform: an attachment of the process's simulated Mac
// to the host's event loop. Area factories reach the context through it.
#pragma once

#include "kestrune/platform/addon_platform.h"
#include "platform/sim/addon/sim_addon_context.h"

namespace kestrune::sim {

class SimAddonPlatform : public platform::AddonPlatform {
 public:
  explicit SimAddonPlatform(SimAddonContext& context) : context_(context) {}
  ~SimAddonPlatform() override;

  platform::MainDispatcher& mainDispatcher() override { return context_.mainQueue(); }
  void hostEnding() override { context_.mainQueue().stop(); }
  SimAddonContext& context() { return context_; }

 private:
  SimAddonContext& context_;
};

// The context behind an attachment made by attachAddonPlatform.
SimAddonContext& simContextOf(platform::AddonPlatform& platform);

}  // namespace kestrune::sim
