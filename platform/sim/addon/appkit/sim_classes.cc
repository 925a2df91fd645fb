// The simulated kit's classes: method, selector and key tables through the
// superclass chain, and associated objects.
#include "platform/sim/addon/appkit/sim_associated.h"
#include "platform/sim/addon/appkit/sim_objects.h"

namespace kestrune::sim {

using platform::Value;

SimClass::SimClass(SimAppKit& kit, std::string name, std::shared_ptr<SimClass> superclass,
                   SimClassKind kind)
    : kit_(kit), name_(std::move(name)), superclass_(std::move(superclass)), kind_(kind) {}

std::string SimClass::name() const {
  kit_.enter("RuntimeClass.name");
  return name_;
}

std::shared_ptr<platform::RuntimeClass> SimClass::superclass() const {
  kit_.enter("RuntimeClass.superclass");
  return superclass_;
}

std::optional<platform::Method> SimClass::instanceMethod(std::string_view selector) const {
  kit_.enter("RuntimeClass.instanceMethod");
  return methodInternal(selector);
}

std::optional<platform::Method> SimClass::methodInternal(std::string_view selector) const {
  for (const SimClass* c = this; c; c = c->superclass_.get()) {
    if (auto it = c->methods_.find(selector); it != c->methods_.end()) return it->second;
  }
  return std::nullopt;
}

bool SimClass::addMethod(std::string_view selector, platform::ImplementationRef implementation,
                         std::string typeEncoding) {
  kit_.enter("RuntimeClass.addMethod");
  if (!implementation || methods_.count(selector)) return false;
  kit_.record({{"op", "class.addMethod"},
               {"class", name_},
               {"selector", selector},
               {"implementation", implementation->name()}});
  methods_[std::string(selector)] = {std::move(implementation), std::move(typeEncoding)};
  return true;
}

platform::ImplementationRef SimClass::replaceMethod(std::string_view selector,
                                                    platform::ImplementationRef implementation,
                                                    std::string typeEncoding) {
  kit_.enter("RuntimeClass.replaceMethod");
  if (!implementation) return nullptr;
  kit_.record({{"op", "class.replaceMethod"},
               {"class", name_},
               {"selector", selector},
               {"implementation", implementation->name()}});
  auto it = methods_.find(selector);
  if (it == methods_.end()) {
    methods_[std::string(selector)] = {std::move(implementation), std::move(typeEncoding)};
    return nullptr;
  }
  auto previous = std::move(it->second.implementation);
  // class_replaceMethod keeps the existing type encoding.
  it->second.implementation = std::move(implementation);
  return previous;
}

void SimClass::setAssociatedObject(const void* key, Value value) {
  kit_.enter("RuntimeClass.setAssociatedObject");
  kit_.record(
      {{"op", "class.setAssociatedObject"}, {"class", name_}, {"value", valueToJson(value)}});
  setAssociatedIn(associated_, key, std::move(value));
}

Value SimClass::associatedObject(const void* key) const {
  kit_.enter("RuntimeClass.associatedObject");
  return associatedIn(associated_, key);
}

bool SimClass::isKindOf(std::string_view name) const {
  for (const SimClass* c = this; c; c = c->superclass_.get()) {
    if (c->name_ == name) return true;
  }
  return false;
}

bool SimClass::callGetter(platform::Object& self, std::string_view selector, bool fallback) const {
  auto method = methodInternal(selector);
  return method ? method->implementation->call(self, selector) : fallback;
}

void SimClass::setOwnMethod(const std::string& selector, platform::Method method) {
  methods_[selector] = std::move(method);
}

void SimClass::removeOwnMethod(const std::string& selector) { methods_.erase(selector); }

void SimClass::setSelector(const std::string& selector, bool hasSignature) {
  selectors_[selector] = hasSignature ? Answer::withSignature : Answer::withoutSignature;
}

void SimClass::refuseSelector(const std::string& selector) {
  selectors_[selector] = Answer::refused;
}

void SimClass::removeSelector(const std::string& selector) { selectors_.erase(selector); }

std::optional<bool> SimClass::selectorSignature(std::string_view selector) const {
  for (const SimClass* c = this; c; c = c->superclass_.get()) {
    if (auto it = c->selectors_.find(selector); it != c->selectors_.end()) {
      if (it->second == Answer::refused) return std::nullopt;
      return it->second == Answer::withSignature;
    }
    if (c->methods_.count(selector)) return true;
  }
  return std::nullopt;
}

void SimClass::setKeyState(const std::string& key, SimKeyState state) { keys_[key] = state; }

SimKeyState SimClass::keyState(std::string_view key) const {
  for (const SimClass* c = this; c; c = c->superclass_.get()) {
    if (auto it = c->keys_.find(key); it != c->keys_.end()) return it->second;
  }
  return SimKeyState::absent;
}

Json SimClass::describe() const {
  Json methods = Json::object();
  for (const auto& [selector, method] : methods_) {
    methods[selector] = {{"implementation", method.implementation->serial()},
                         {"name", method.implementation->name()},
                         {"typeEncoding", method.typeEncoding}};
  }
  Json selectors = Json::object();
  for (const auto& [selector, answer] : selectors_) {
    selectors[selector] = answer == Answer::refused         ? Json(false)
                          : answer == Answer::withSignature ? Json(true)
                                                            : Json("noSignature");
  }
  return {{"name", name_},
          {"superclass", superclass_ ? Json(superclass_->name_) : Json(nullptr)},
          {"methods", std::move(methods)},
          {"selectors", std::move(selectors)},
          {"associated", associatedToJson(associated_)}};
}

Json valueToJson(const Value& value) {
  struct Visitor {
    Json operator()(std::monostate) const { return nullptr; }
    Json operator()(bool b) const { return b; }
    Json operator()(std::int64_t i) const { return i; }
    Json operator()(double d) const { return d; }
    Json operator()(const std::shared_ptr<platform::Object>& o) const {
      if (!o) return nullptr;
      auto* node = dynamic_cast<const SimNode*>(o.get());
      if (!node) return {{"object", "foreign"}};
      return {{"object", node->objectId()}, {"class", node->simClass()->className()}};
    }
    Json operator()(const platform::ImplementationRef& imp) const {
      if (!imp) return nullptr;
      return {{"implementation", imp->serial()}, {"name", imp->name()}};
    }
  };
  return std::visit(Visitor{}, value);
}

}  // namespace kestrune::sim
