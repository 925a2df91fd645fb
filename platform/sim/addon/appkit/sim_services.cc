#include "platform/sim/addon/appkit/sim_services.h"

#include <cstring>

#include "kestrune/platform/platform_exception.h"

namespace kestrune::sim {

// --- haptics ---

class SimHapticPerformer : public platform::HapticPerformer {
 public:
  explicit SimHapticPerformer(SimHaptics& owner) : owner_(owner) {}
  void performFeedbackPattern(platform::HapticPattern pattern,
                              platform::HapticPerformanceTime time) override {
    owner_.kit_.enter("HapticPerformer.perform");
    ++owner_.performed_;
    owner_.kit_.record(
        {{"op", "haptic.perform"}, {"pattern", int(pattern)}, {"performanceTime", int(time)}});
  }

 private:
  SimHaptics& owner_;
};

std::shared_ptr<platform::HapticPerformer> SimHaptics::defaultPerformer() {
  kit_.enter("Haptics.defaultPerformer");
  if (!present_) return nullptr;
  if (!performer_) performer_ = std::make_shared<SimHapticPerformer>(*this);
  return performer_;
}

void SimHaptics::configure(const Json& section) {
  if (auto it = section.find("performer"); it != section.end() && it->is_boolean())
    present_ = it->get<bool>();
}

// --- process activities ---

namespace {

class SimActivityToken : public platform::ActivityToken {};

}  // namespace

std::shared_ptr<platform::ActivityToken> SimProcessActivities::begin(std::uint64_t options,
                                                                     const std::string& reason) {
  kit_.enter("ProcessActivities.begin");
  ++beginCalls_;
  if (failBegin_ && failBegin_->matches(beginCalls_)) {
    kit_.record(
        {{"op", "activity.begin"}, {"options", options}, {"reason", reason}, {"token", nullptr}});
    return nullptr;
  }
  auto token = std::make_shared<SimActivityToken>();
  std::uint64_t id = nextId_++;
  running_.push_back({token, token.get(), id, options, reason});
  kit_.live("activity", token.get(), true);
  kit_.record({{"op", "activity.begin"}, {"options", options}, {"reason", reason}, {"token", id}});
  return token;
}

void SimProcessActivities::end(const std::shared_ptr<platform::ActivityToken>& token) {
  kit_.enter("ProcessActivities.end");
  for (auto it = running_.begin(); it != running_.end(); ++it) {
    if (it->token.lock() == token) {
      kit_.record({{"op", "activity.end"}, {"token", it->id}, {"reason", it->reason}});
      kit_.live("activity", it->address, false);
      running_.erase(it);
      return;
    }
  }
  kit_.record({{"op", "activity.end"}, {"token", nullptr}});
}

void SimProcessActivities::configure(const Json& section) {
  if (auto it = section.find("failBegin"); it != section.end()) {
    failBegin_ = CallRule::fromJson(*it);
    beginCalls_ = 0;  // counted from this rule on
  }
}

Json SimProcessActivities::describe() const {
  Json out = Json::array();
  for (const auto& r : running_)
    out.push_back({{"id", r.id}, {"options", r.options}, {"reason", r.reason}});
  return out;
}

// --- Apple events ---

namespace {

struct SimAppleEvent : platform::AppleEvent {
  bool hasParam = false;
  platform::FourCharCode type = platform::typeUTF8Text;
  std::string bytes;
};

bool isTextType(platform::FourCharCode type) {
  return type == platform::typeUTF8Text || type == platform::fourCharCode("TEXT") ||
         type == platform::fourCharCode("utxt");
}

bool validUtf8(const std::string& s) { return encodeJson(Json(s)).has_value(); }

std::string fourCharText(platform::FourCharCode code) {
  std::string out(4, ' ');
  for (int i = 0; i < 4; ++i) out[i] = char((code >> (24 - 8 * i)) & 0xFF);
  return out;
}

}  // namespace

platform::OSStatus SimAppleEvents::installEventHandler(platform::FourCharCode eventClass,
                                                       platform::FourCharCode eventId,
                                                       platform::AEEventHandlerProc handler,
                                                       std::intptr_t refcon, bool isSystemHandler) {
  kit_.enter("AppleEvents.installEventHandler");
  ++installs_;
  kit_.record({{"op", "appleEvent.installEventHandler"},
               {"eventClass", fourCharText(eventClass)},
               {"eventId", fourCharText(eventId)},
               {"system", isSystemHandler},
               {"status", installStatus_}});
  if (installStatus_ != 0) return installStatus_;
  auto& slot = slots_[{eventClass, eventId}];
  slot.raw = Raw{handler, refcon};
  slot.managerCurrent = false;
  return 0;
}

platform::OSStatus SimAppleEvents::removeEventHandler(platform::FourCharCode eventClass,
                                                      platform::FourCharCode eventId,
                                                      platform::AEEventHandlerProc handler,
                                                      bool isSystemHandler) {
  kit_.enter("AppleEvents.removeEventHandler");
  kit_.record({{"op", "appleEvent.removeEventHandler"},
               {"eventClass", fourCharText(eventClass)},
               {"eventId", fourCharText(eventId)}});
  auto it = slots_.find({eventClass, eventId});
  if (it == slots_.end() || !it->second.raw || it->second.raw->proc != handler)
    return -1717;  // errAEHandlerNotFound
  it->second.raw.reset();
  return 0;
}

platform::OSStatus SimAppleEvents::getParamDesc(const platform::AppleEvent& event,
                                                platform::FourCharCode keyword,
                                                platform::FourCharCode desiredType,
                                                platform::AEDesc& result) {
  kit_.enter("AppleEvents.getParamDesc");
  auto& e = static_cast<const SimAppleEvent&>(event);
  if (keyword != platform::keyDirectObject || !e.hasParam) return platform::errAEDescNotFound;
  if (desiredType != platform::typeUTF8Text || !isTextType(e.type))
    return platform::errAECoercionFail;
  std::uint64_t handle = nextDescriptor_++;
  descriptors_[handle] = e.bytes;
  kit_.live("appleEventDescriptor", reinterpret_cast<const void*>(handle), true);
  result = {desiredType, handle};
  return 0;
}

std::size_t SimAppleEvents::getDescDataSize(const platform::AEDesc& desc) {
  kit_.enter("AppleEvents.getDescDataSize");
  auto it = descriptors_.find(desc.dataHandle);
  return it == descriptors_.end() ? 0 : it->second.size();
}

platform::OSStatus SimAppleEvents::getDescData(const platform::AEDesc& desc, void* buffer,
                                               std::size_t size) {
  kit_.enter("AppleEvents.getDescData");
  auto it = descriptors_.find(desc.dataHandle);
  if (it == descriptors_.end()) return -1704;  // errAENotAEDesc
  std::memcpy(buffer, it->second.data(), std::min(size, it->second.size()));
  return 0;
}

platform::OSStatus SimAppleEvents::disposeDesc(platform::AEDesc& desc) {
  kit_.enter("AppleEvents.disposeDesc");
  if (descriptors_.erase(desc.dataHandle)) {
    kit_.live("appleEventDescriptor", reinterpret_cast<const void*>(desc.dataHandle), false);
  }
  desc = {};
  return 0;
}

void SimAppleEvents::setEventHandler(std::shared_ptr<platform::AppleEventHandlerObject> handler,
                                     platform::FourCharCode eventClass,
                                     platform::FourCharCode eventId) {
  kit_.enter("AppleEventManager.setEventHandler");
  kit_.record({{"op", "appleEvent.setEventHandler"},
               {"eventClass", fourCharText(eventClass)},
               {"eventId", fourCharText(eventId)}});
  auto& slot = slots_[{eventClass, eventId}];
  slot.manager = std::move(handler);
  slot.managerCurrent = slot.manager != nullptr;
}

std::optional<std::string> SimAppleEvents::paramStringValue(const platform::AppleEvent& event,
                                                            platform::FourCharCode keyword) {
  kit_.enter("AppleEventDescriptor.stringValue");
  auto& e = static_cast<const SimAppleEvent&>(event);
  if (keyword != platform::keyDirectObject || !e.hasParam || !isTextType(e.type))
    return std::nullopt;
  // An NSString cannot be made from bytes that are not UTF-8.
  if (!validUtf8(e.bytes)) return std::nullopt;
  return e.bytes;
}

void SimAppleEvents::configure(const Json& section) {
  if (auto n = exactInt64(section.value("installStatus", Json())))
    installStatus_ = platform::OSStatus(*n);
}

Json SimAppleEvents::deliverGetURL(const Json& spec, const std::string& route) {
  SimAppleEvent event;
  if (!spec.value("noParam", false)) {
    event.hasParam = true;
    if (auto url = stringMember(spec, "url")) {
      event.bytes = *url;
    } else if (auto it = spec.find("bytes"); it != spec.end() && it->is_array()) {
      for (const auto& b : *it) event.bytes.push_back(char(b.get<int>() & 0xFF));
    }
    if (auto type = stringMember(spec, "type"); type && type->size() == 4) {
      event.type = (platform::FourCharCode(std::uint8_t((*type)[0])) << 24) |
                   (platform::FourCharCode(std::uint8_t((*type)[1])) << 16) |
                   (platform::FourCharCode(std::uint8_t((*type)[2])) << 8) |
                   std::uint8_t((*type)[3]);
    }
  }
  auto it = slots_.find({platform::kInternetEventClass, platform::kAEGetURL});
  if (it == slots_.end()) return {{"delivered", false}, {"route", nullptr}, {"status", nullptr}};
  Slot& slot = it->second;
  bool viaManager = route == "manager" || (route != "raw" && slot.managerCurrent);
  if (viaManager) {
    auto handler = slot.manager;
    if (!handler) return {{"delivered", false}, {"route", "manager"}, {"status", nullptr}};
    handler->handleAppleEvent(event, nullptr);
    return {{"delivered", true}, {"route", "manager"}, {"status", nullptr}};
  }
  if (!slot.raw) return {{"delivered", false}, {"route", "raw"}, {"status", nullptr}};
  Raw raw = *slot.raw;
  SimAppleEvent reply;
  platform::OSStatus status = raw.proc(event, &reply, raw.refcon);
  return {{"delivered", true}, {"route", "raw"}, {"status", status}};
}

Json SimAppleEvents::describe() const {
  Json handlers = Json::array();
  for (const auto& [key, slot] : slots_) {
    handlers.push_back(
        {{"eventClass", fourCharText(key.first)},
         {"eventId", fourCharText(key.second)},
         {"raw", slot.raw.has_value()},
         {"manager", slot.manager != nullptr},
         {"current", slot.managerCurrent ? "manager" : (slot.raw ? "raw" : "none")}});
  }
  return {{"handlers", std::move(handlers)},
          {"installCalls", installs_},
          {"undisposedDescriptors", descriptors_.size()}};
}

}  // namespace kestrune::sim
