// The accessibility interface as the input maps and the focus command use
// it. Every element reference it hands out (an application element, a value
// read, an item of a list read) carries the short messaging time-out, so no
// request of a walk waits longer than that. After the first request that gave
// up, it asks nothing more and fails every request at once with the same
// code: a walk over an application that stopped answering ends at its first
// time-out instead of paying one per element. Only a request that really
// waited out the time-out counts: an application that answers -25204 at
// once is answering, so that one read fails and the walk goes on.
#pragma once

#include <chrono>

#include "focus/forwarding_accessibility.h"

namespace kestrune::glintscope {

// Used by one thread at a time: one per window job or focus command.
class TimedAccessibility final : public ForwardingAccessibility {
 public:
  explicit TimedAccessibility(platform::Accessibility& inner);

  // A request ended with -25204 after waiting at least the time-out.
  bool timedOut() const { return timedOut_; }

  platform::AXElement applicationElement(std::int32_t pid) override;
  platform::AXCopyResult copyAttributeValue(const platform::AXElement& e,
                                            const std::string& a) override;
  platform::AXMultipleCopyResult copyMultipleAttributeValues(const platform::AXElement& e,
                                                             const std::vector<std::string>& a,
                                                             std::uint32_t o) override;
  platform::AXMultipleCopyResult copyAttributeNames(const platform::AXElement& e) override;
  platform::AXSettableResult isAttributeSettable(const platform::AXElement& e,
                                                 const std::string& a) override;
  platform::AXError setAttributeValue(const platform::AXElement& e, const std::string& a,
                                      const platform::AXAttributeValue& v) override;
  platform::AXError performAction(const platform::AXElement& e, const std::string& a) override;
  platform::AXCopyResult copyParameterizedAttributeValue(
      const platform::AXElement& e, const std::string& a,
      const platform::AXAttributeValue& p) override;

 private:
  using Clock = std::chrono::steady_clock;

  platform::AXError note(platform::AXError error, Clock::time_point sent);
  // Gives every element inside the value the short time-out.
  void shorten(const platform::AXAttributeValue& value);

  bool timedOut_ = false;
};

}  // namespace kestrune::glintscope
