#include "focus/timed_accessibility.h"

#include "focus/glintscope_constants.h"

namespace kestrune::glintscope {

using platform::AXAttributeValue;
using platform::AXCopyResult;
using platform::AXElement;
using platform::AXError;
using platform::AXMultipleCopyResult;

namespace {
constexpr double kWaitedOut = 0.9;  // of the time-out
}  // namespace

TimedAccessibility::TimedAccessibility(platform::Accessibility& inner)
    : ForwardingAccessibility(inner) {}

AXError TimedAccessibility::note(AXError error, Clock::time_point sent) {
  // The platform gives the same code for a request that gave up and for one
  // the application refused at once; only the time spent tells them apart.
  // References the walk did not shorten wait longer still, never less; the
  // margin allows for a platform clock that ends the wait a little early.
  if (error == AXError::cannotComplete &&
      Clock::now() - sent >= std::chrono::duration<double>(kWaitedOut * kAxMessagingTimeout)) {
    timedOut_ = true;
  }
  return error;
}

void TimedAccessibility::shorten(const AXAttributeValue& value) {
  if (const AXElement* element = value.asElement()) {
    // The time-out belongs to the reference, which every copy shares.
    if (*element) ForwardingAccessibility::setMessagingTimeout(*element, kAxMessagingTimeout);
  } else if (const auto* items = value.asArray()) {
    for (const AXAttributeValue& item : *items) shorten(item);
  }
}

AXElement TimedAccessibility::applicationElement(std::int32_t pid) {
  AXElement element = ForwardingAccessibility::applicationElement(pid);
  if (element) ForwardingAccessibility::setMessagingTimeout(element, kAxMessagingTimeout);
  return element;
}

AXCopyResult TimedAccessibility::copyAttributeValue(const AXElement& e, const std::string& a) {
  if (timedOut_) return {AXError::cannotComplete, {}};
  auto sent = Clock::now();
  AXCopyResult read = ForwardingAccessibility::copyAttributeValue(e, a);
  note(read.error, sent);
  shorten(read.value);
  return read;
}

AXMultipleCopyResult TimedAccessibility::copyMultipleAttributeValues(
    const AXElement& e, const std::vector<std::string>& a, std::uint32_t o) {
  if (timedOut_) return {AXError::cannotComplete, {}};
  auto sent = Clock::now();
  AXMultipleCopyResult read = ForwardingAccessibility::copyMultipleAttributeValues(e, a, o);
  note(read.error, sent);
  for (const AXAttributeValue& value : read.values) shorten(value);
  return read;
}

AXMultipleCopyResult TimedAccessibility::copyAttributeNames(const AXElement& e) {
  if (timedOut_) return {AXError::cannotComplete, {}};
  auto sent = Clock::now();
  AXMultipleCopyResult read = ForwardingAccessibility::copyAttributeNames(e);
  note(read.error, sent);
  return read;
}

platform::AXSettableResult TimedAccessibility::isAttributeSettable(const AXElement& e,
                                                                   const std::string& a) {
  if (timedOut_) return {AXError::cannotComplete, false};
  auto sent = Clock::now();
  platform::AXSettableResult read = ForwardingAccessibility::isAttributeSettable(e, a);
  note(read.error, sent);
  return read;
}

AXError TimedAccessibility::setAttributeValue(const AXElement& e, const std::string& a,
                                              const AXAttributeValue& v) {
  if (timedOut_) return AXError::cannotComplete;
  auto sent = Clock::now();
  return note(ForwardingAccessibility::setAttributeValue(e, a, v), sent);
}

AXError TimedAccessibility::performAction(const AXElement& e, const std::string& a) {
  if (timedOut_) return AXError::cannotComplete;
  auto sent = Clock::now();
  return note(ForwardingAccessibility::performAction(e, a), sent);
}

AXCopyResult TimedAccessibility::copyParameterizedAttributeValue(const AXElement& e,
                                                                 const std::string& a,
                                                                 const AXAttributeValue& p) {
  if (timedOut_) return {AXError::cannotComplete, {}};
  auto sent = Clock::now();
  AXCopyResult read = ForwardingAccessibility::copyParameterizedAttributeValue(e, a, p);
  note(read.error, sent);
  shorten(read.value);
  return read;
}

}  // namespace kestrune::glintscope
