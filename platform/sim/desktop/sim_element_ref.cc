#include "platform/sim/desktop/sim_element_ref.h"

#include <atomic>
#include <cmath>
#include <memory>

namespace kestrune::sim {
namespace {

struct SimReference : platform::AXElement::Reference {
  using Reference::Reference;
  std::atomic<float> timeout{0};  // seconds; 0: the platform default
};

SimReference* simReference(const platform::AXElement& element) {
  return static_cast<SimReference*>(element.reference());
}

}  // namespace

platform::AXElement makeSimElement(std::int32_t pid, std::uint64_t id) {
  return platform::AXElement(std::make_shared<SimReference>(pid, id));
}

std::optional<double> referenceTimeout(const platform::AXElement& element) {
  if (element.isNull()) return std::nullopt;
  float seconds = simReference(element)->timeout.load(std::memory_order_relaxed);
  if (seconds > 0) return seconds;
  return std::nullopt;
}

platform::AXError setReferenceTimeout(const platform::AXElement& element, float seconds) {
  if (element.isNull() || !(seconds >= 0) || !std::isfinite(seconds)) {
    return platform::AXError::illegalArgument;
  }
  simReference(element)->timeout.store(seconds, std::memory_order_relaxed);
  return platform::AXError::success;
}

}  // namespace kestrune::sim
