// The main screen of the simulated desktop.
#include "platform/sim/desktop/sim_desktop.h"
#include "platform/sim/sim_backend.h"

namespace kestrune::sim {

namespace {

class SimScreen : public platform::Screen {
 public:
  explicit SimScreen(std::shared_ptr<DesktopSim> sim) : sim_(std::move(sim)) {}
  std::optional<platform::ScreenRect> mainScreenFrame() override { return sim_->mainScreen(); }

 private:
  std::shared_ptr<DesktopSim> sim_;
};

}  // namespace

std::unique_ptr<platform::Screen> DesktopSim::makeScreen() {
  return std::make_unique<SimScreen>(shared_from_this());
}

}  // namespace kestrune::sim

namespace kestrune::platform {

std::unique_ptr<Screen> createScreen(Backend& backend) {
  return sim::SimBackend::of(backend).desktop()->makeScreen();
}

}  // namespace kestrune::platform
