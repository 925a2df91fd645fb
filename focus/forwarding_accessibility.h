// An accessibility interface that passes every request to another one: the
// base of layers that watch or alter a few requests.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "kestrune/platform/accessibility.h"

namespace kestrune::glintscope {

class ForwardingAccessibility : public platform::Accessibility {
 public:
  explicit ForwardingAccessibility(platform::Accessibility& inner) : inner_(inner) {}

  bool isProcessTrusted() override { return inner_.isProcessTrusted(); }
  platform::AXElement applicationElement(std::int32_t pid) override {
    return inner_.applicationElement(pid);
  }
  platform::AXError setMessagingTimeout(const platform::AXElement& e, float s) override {
    return inner_.setMessagingTimeout(e, s);
  }
  platform::AXCopyResult copyAttributeValue(const platform::AXElement& e,
                                            const std::string& a) override {
    return inner_.copyAttributeValue(e, a);
  }
  platform::AXMultipleCopyResult copyMultipleAttributeValues(const platform::AXElement& e,
                                                             const std::vector<std::string>& a,
                                                             std::uint32_t o) override {
    return inner_.copyMultipleAttributeValues(e, a, o);
  }
  platform::AXMultipleCopyResult copyAttributeNames(const platform::AXElement& e) override {
    return inner_.copyAttributeNames(e);
  }
  platform::AXSettableResult isAttributeSettable(const platform::AXElement& e,
                                                 const std::string& a) override {
    return inner_.isAttributeSettable(e, a);
  }
  platform::AXError setAttributeValue(const platform::AXElement& e, const std::string& a,
                                      const platform::AXAttributeValue& v) override {
    return inner_.setAttributeValue(e, a, v);
  }
  platform::AXError performAction(const platform::AXElement& e, const std::string& a) override {
    return inner_.performAction(e, a);
  }
  platform::AXCopyResult copyParameterizedAttributeValue(
      const platform::AXElement& e, const std::string& a,
      const platform::AXAttributeValue& p) override {
    return inner_.copyParameterizedAttributeValue(e, a, p);
  }
  platform::AXObserverCreateResult createObserver(std::int32_t pid,
                                                  platform::AXObserverCallback cb) override {
    return inner_.createObserver(pid, std::move(cb));
  }

 private:
  platform::Accessibility& inner_;
};

}  // namespace kestrune::glintscope
