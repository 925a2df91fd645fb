#include "focus/timed_accessibility.h"

#include "focus/glintscope_constants.h"

namespace kestrune::glintscope {

using platform::AXAttributeValue;
using platform::AXCopyResult;
using platform::AXElement;
using platform::AXError;
using platform::AXMultipleCopyResult;

TimedAccessibility::TimedAccessibility(platform::Accessibility& inner)
    : ForwardingAccessibility(inner) {}

AXError TimedAccessibility::note(AXError error) {
  if (error == AXError::cannotComplete) timedOut_ = true;
  return error;
}

void TimedAccessibility::shorten(const AXAttributeValue& value) {
  if (const AXElement* element = value.asElement()) {
    // The time-out belongs to the reference, which every copy shares.
    if (*element) ForwardingAccessibility::setMessagingTimeout(*element, axMessagingTimeout);
  } else if (const auto* items = value.asArray()) {
    for (const AXAttributeValue& item : *items) shorten(item);
  }
}

AXElement TimedAccessibility::applicationElement(std::int32_t pid) {
  AXElement element = ForwardingAccessibility::applicationElement(pid);
  if (element) ForwardingAccessibility::setMessagingTimeout(element, axMessagingTimeout);
  return element;
}

AXCopyResult TimedAccessibility::copyAttributeValue(const AXElement& e, const std::string& a) {
  if (timedOut_) return {AXError::cannotComplete, {}};
  AXCopyResult read = ForwardingAccessibility::copyAttributeValue(e, a);
  note(read.error);
  shorten(read.value);
  return read;
}

AXMultipleCopyResult TimedAccessibility::copyMultipleAttributeValues(
    const AXElement& e, const std::vector<std::string>& a, std::uint32_t o) {
  if (timedOut_) return {AXError::cannotComplete, {}};
  AXMultipleCopyResult read = ForwardingAccessibility::copyMultipleAttributeValues(e, a, o);
  note(read.error);
  for (const AXAttributeValue& value : read.values) shorten(value);
  return read;
}

AXMultipleCopyResult TimedAccessibility::copyAttributeNames(const AXElement& e) {
  if (timedOut_) return {AXError::cannotComplete, {}};
  AXMultipleCopyResult read = ForwardingAccessibility::copyAttributeNames(e);
  note(read.error);
  return read;
}

platform::AXSettableResult TimedAccessibility::isAttributeSettable(const AXElement& e,
                                                                   const std::string& a) {
  if (timedOut_) return {AXError::cannotComplete, false};
  platform::AXSettableResult read = ForwardingAccessibility::isAttributeSettable(e, a);
  note(read.error);
  return read;
}

AXError TimedAccessibility::setAttributeValue(const AXElement& e, const std::string& a,
                                              const AXAttributeValue& v) {
  if (timedOut_) return AXError::cannotComplete;
  return note(ForwardingAccessibility::setAttributeValue(e, a, v));
}

AXError TimedAccessibility::performAction(const AXElement& e, const std::string& a) {
  if (timedOut_) return AXError::cannotComplete;
  return note(ForwardingAccessibility::performAction(e, a));
}

AXCopyResult TimedAccessibility::copyParameterizedAttributeValue(const AXElement& e,
                                                                 const std::string& a,
                                                                 const AXAttributeValue& p) {
  if (timedOut_) return {AXError::cannotComplete, {}};
  AXCopyResult read = ForwardingAccessibility::copyParameterizedAttributeValue(e, a, p);
  note(read.error);
  shorten(read.value);
  return read;
}

}  // namespace kestrune::glintscope
