// The window server's list over the simulated desktop.
#include "platform/sim/desktop/sim_desktop.h"
#include "platform/sim/sim_backend.h"

namespace kestrune::sim {

namespace {

class SimWindowList : public platform::WindowList {
 public:
  explicit SimWindowList(std::shared_ptr<DesktopSim> sim) : sim_(std::move(sim)) {}
  std::optional<std::vector<platform::WindowInfo>> copyWindowList(
      std::uint32_t options, std::uint32_t relativeTo) override {
    return sim_->windowList(options, relativeTo);
  }

 private:
  std::shared_ptr<DesktopSim> sim_;
};

}  // namespace

std::unique_ptr<platform::WindowList> DesktopSim::makeWindowList() {
  return std::make_unique<SimWindowList>(shared_from_this());
}

}  // namespace kestrune::sim

namespace kestrune::platform {

std::unique_ptr<WindowList> createWindowList(Backend& backend) {
  return sim::SimBackend::of(backend).desktop()->makeWindowList();
}

}  // namespace kestrune::platform
