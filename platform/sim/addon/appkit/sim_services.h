// Simulated haptics, process activities and Apple events (see sim_appkit.h).
//
// World keys ("appkit" section):
//   "haptics": {"performer": bool}              the default performer exists (true)
//   "activities": {"failBegin": bool | [n...]}   beginActivity gives no token
//   "appleEvents": {"installStatus": n}          status of every raw install (0)
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kestrune/platform/apple_events.h"
#include "kestrune/platform/haptics.h"
#include "kestrune/platform/process_activities.h"
#include "kestrune/support/json.h"
#include "platform/sim/addon/appkit/sim_appkit.h"

namespace kestrune::sim {

class SimHaptics : public platform::Haptics {
 public:
  explicit SimHaptics(SimAppKit& kit) : kit_(kit) {}
  std::shared_ptr<platform::HapticPerformer> defaultPerformer() override;
  void configure(const Json& section);
  std::int64_t performedCount() const { return performed_; }

 private:
  friend class SimHapticPerformer;
  SimAppKit& kit_;
  bool present_ = true;
  std::int64_t performed_ = 0;
  std::shared_ptr<platform::HapticPerformer> performer_;
};

class SimProcessActivities : public platform::ProcessActivities {
 public:
  explicit SimProcessActivities(SimAppKit& kit) : kit_(kit) {}
  std::shared_ptr<platform::ActivityToken> begin(std::uint64_t options,
                                                 const std::string& reason) override;
  void end(const std::shared_ptr<platform::ActivityToken>& token) override;
  void configure(const Json& section);
  // The running activities, oldest first: [{"id", "options", "reason"}].
  Json describe() const;

 private:
  struct Running {
    std::weak_ptr<platform::ActivityToken> token;
    const void* address;
    std::uint64_t id;
    std::uint64_t options;
    std::string reason;
  };
  SimAppKit& kit_;
  std::optional<CallRule> failBegin_;
  std::int64_t beginCalls_ = 0;
  std::uint64_t nextId_ = 1;
  std::vector<Running> running_;
};

class SimAppleEvents : public platform::AppleEvents {
 public:
  explicit SimAppleEvents(SimAppKit& kit) : kit_(kit) {}

  platform::OSStatus installEventHandler(platform::FourCharCode eventClass,
                                         platform::FourCharCode eventId,
                                         platform::AEEventHandlerProc handler, std::intptr_t refcon,
                                         bool isSystemHandler) override;
  platform::OSStatus removeEventHandler(platform::FourCharCode eventClass,
                                        platform::FourCharCode eventId,
                                        platform::AEEventHandlerProc handler,
                                        bool isSystemHandler) override;
  platform::OSStatus getParamDesc(const platform::AppleEvent& event, platform::FourCharCode keyword,
                                  platform::FourCharCode desiredType,
                                  platform::AEDesc& result) override;
  std::size_t getDescDataSize(const platform::AEDesc& desc) override;
  platform::OSStatus getDescData(const platform::AEDesc& desc, void* buffer,
                                 std::size_t size) override;
  platform::OSStatus disposeDesc(platform::AEDesc& desc) override;
  void setEventHandler(std::shared_ptr<platform::AppleEventHandlerObject> handler,
                       platform::FourCharCode eventClass, platform::FourCharCode eventId) override;
  std::optional<std::string> paramStringValue(const platform::AppleEvent& event,
                                              platform::FourCharCode keyword) override;

  void configure(const Json& section);

  // A get-URL event as the system sends it. `spec`: {"url": text} or
  // {"bytes": [n, ...]}, "type" (four characters, default "utf8"), or
  // {"noParam": true}; `route`: "current" (whichever handler the event goes
  // to), "raw" or "manager". Returns {"delivered", "route", "status"}.
  Json deliverGetURL(const Json& spec, const std::string& route);
  Json describe() const;

 private:
  using Key = std::pair<platform::FourCharCode, platform::FourCharCode>;
  struct Raw {
    platform::AEEventHandlerProc proc = nullptr;
    std::intptr_t refcon = 0;
  };
  struct Slot {
    std::optional<Raw> raw;
    std::shared_ptr<platform::AppleEventHandlerObject> manager;
    bool managerCurrent = false;  // the manager's registration came last
  };

  SimAppKit& kit_;
  platform::OSStatus installStatus_ = 0;
  std::map<Key, Slot> slots_;
  std::map<std::uint64_t, std::string> descriptors_;
  std::uint64_t nextDescriptor_ = 1;
  std::int64_t installs_ = 0;
};

}  // namespace kestrune::sim
