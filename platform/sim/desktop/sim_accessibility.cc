// The accessibility interface over the simulated desktop.
#include "platform/sim/desktop/sim_desktop.h"
#include "platform/sim/sim_backend.h"

namespace kestrune::sim {

namespace {

class SimAccessibility : public platform::Accessibility {
 public:
  explicit SimAccessibility(std::shared_ptr<DesktopSim> sim) : sim_(std::move(sim)) {}

  bool isProcessTrusted() override { return sim_->trusted(); }
  AXElement applicationElement(std::int32_t pid) override { return sim_->makeElement(pid, 0); }
  AXError setMessagingTimeout(const AXElement& element, float seconds) override {
    return sim_->setMessagingTimeout(element, seconds);
  }
  platform::AXCopyResult copyAttributeValue(const AXElement& element,
                                            const std::string& attribute) override {
    return sim_->copyAttribute(element, attribute);
  }
  platform::AXMultipleCopyResult copyMultipleAttributeValues(
      const AXElement& element, const std::vector<std::string>& attributes,
      std::uint32_t options) override {
    return sim_->copyAttributes(element, attributes, options);
  }
  platform::AXMultipleCopyResult copyAttributeNames(const AXElement& element) override {
    return sim_->copyAttributeNames(element);
  }
  platform::AXSettableResult isAttributeSettable(const AXElement& element,
                                                 const std::string& attribute) override {
    return sim_->isSettable(element, attribute);
  }
  AXError setAttributeValue(const AXElement& element, const std::string& attribute,
                            const AXAttributeValue& value) override {
    return sim_->setAttribute(element, attribute, value);
  }
  AXError performAction(const AXElement& element, const std::string& action) override {
    return sim_->performAction(element, action);
  }
  platform::AXCopyResult copyParameterizedAttributeValue(
      const AXElement& element, const std::string& attribute,
      const AXAttributeValue& parameter) override {
    return sim_->copyParameterized(element, attribute, parameter);
  }
  platform::AXObserverCreateResult createObserver(std::int32_t pid,
                                                  platform::AXObserverCallback callback) override {
    return sim_->createObserver(pid, std::move(callback));
  }

 private:
  std::shared_ptr<DesktopSim> sim_;
};

}  // namespace

std::unique_ptr<platform::Accessibility> DesktopSim::makeAccessibility() {
  return std::make_unique<SimAccessibility>(shared_from_this());
}

}  // namespace kestrune::sim

namespace kestrune::platform {

std::unique_ptr<Accessibility> createAccessibility(Backend& backend) {
  return sim::SimBackend::of(backend).desktop()->makeAccessibility();
}

}  // namespace kestrune::platform
