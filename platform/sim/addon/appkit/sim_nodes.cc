// What every simulated object has: identity, selectors answered from its
// class, invocation, key-value coding and associated objects.
#include <cctype>

#include "platform/sim/addon/appkit/sim_associated.h"
#include "platform/sim/addon/appkit/sim_objects.h"

namespace kestrune::sim {

using platform::Value;

SimNode::SimNode(std::shared_ptr<SimAppKit> kit, std::shared_ptr<SimClass> cls,
                 std::string liveKind)
    : kit_(std::move(kit)),
      class_(std::move(cls)),
      liveKind_(std::move(liveKind)),
      id_(kit_->nextObjectId()) {
  kit_->live(liveKind_, this, true);
}

SimNode::~SimNode() { kit_->live(liveKind_, this, false); }

bool SimNode::answersSelector(std::string_view selector) const {
  return class_->selectorSignature(selector).has_value();
}

namespace {

// "_cornerRadius" -> "_setCornerRadius:", "contentView" -> "setContentView:".
std::string setterFor(std::string_view getter) {
  std::size_t underscores = 0;
  while (underscores < getter.size() && getter[underscores] == '_') ++underscores;
  std::string out(getter.substr(0, underscores));
  out += "set";
  if (underscores < getter.size()) {
    out += char(std::toupper(static_cast<unsigned char>(getter[underscores])));
    out += getter.substr(underscores + 1);
  }
  out += ':';
  return out;
}

}  // namespace

Value SimNode::invokeSelector(platform::Object& self, std::string_view selector,
                              std::span<const Value> arguments) {
  kit_->enter("Object.invoke:" + std::string(selector));
  if (!answersSelector(selector)) {
    throw platform::PlatformException(
        "NSInvalidArgumentException",
        "unrecognized selector sent to instance: " + std::string(selector));
  }
  Json args = Json::array();
  for (const auto& a : arguments) args.push_back(valueToJson(a));
  kit_->record({{"op", "object.invoke"},
                {"object", id_},
                {"class", class_->className()},
                {"selector", selector},
                {"arguments", std::move(args)}});
  if (auto result = invokeBuiltIn(selector, arguments)) return *result;
  if (!selector.empty() && selector.back() == ':') {
    values_[std::string(selector)] = arguments.empty() ? Value{} : arguments.front();
    return std::monostate{};
  }
  if (auto it = values_.find(setterFor(selector)); it != values_.end()) return it->second;
  return std::monostate{};
}

void SimNode::enterKeyValueSet(std::string_view key) const {
  kit_->enter("Object.setValueForKey:" + std::string(key));
  switch (class_->keyState(key)) {
    case SimKeyState::absent:
      throw platform::PlatformException(
          "NSUnknownKeyException", "[<" + class_->className() +
                                       "> setValue:forUndefinedKey:]: this class is not key value "
                                       "coding-compliant for the key " +
                                       std::string(key) + ".");
    case SimKeyState::raise:
      throw platform::PlatformException("NSInvalidArgumentException",
                                        "value refused for the key " + std::string(key));
    case SimKeyState::ok:
      break;
  }
}

void SimNode::setKeyValue(std::string_view key, const Value& value) {
  enterKeyValueSet(key);
  kit_->record({{"op", "object.setValueForKey"},
                {"object", id_},
                {"key", key},
                {"value", valueToJson(value)}});
  values_[std::string(key)] = value;
}

void SimNode::setAssociated(const void* key, Value value) {
  kit_->enter("Object.setAssociatedObject");
  kit_->record(
      {{"op", "object.setAssociatedObject"}, {"object", id_}, {"value", valueToJson(value)}});
  setAssociatedIn(associated_, key, std::move(value));
}

Value SimNode::associated(const void* key) const {
  kit_->enter("Object.associatedObject");
  return associatedIn(associated_, key);
}

void SimNode::describeCommon(Json& out) const {
  out["id"] = id_;
  out["class"] = class_->className();
  if (!associated_.empty()) out["associated"] = associatedToJson(associated_);
  if (!values_.empty()) {
    Json values = Json::object();
    for (const auto& [k, v] : values_) values[k] = valueToJson(v);
    out["values"] = std::move(values);
  }
}

Json SimNode::describe() const {
  Json out = Json::object();
  describeCommon(out);
  return out;
}

}  // namespace kestrune::sim
