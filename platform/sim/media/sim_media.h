// Stand-ins for the media-remote service and the HID event tap, driven by the
// world sections "mediaRemote" and "hidEvents" (docs/world.md).
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include "kestrune/platform/hid_events.h"
#include "kestrune/platform/media_remote.h"
#include "platform/sim/sim_context.h"

namespace kestrune::sim {

class SimMediaRemoteLoader : public platform::MediaRemoteLoader {
 public:
  explicit SimMediaRemoteLoader(std::shared_ptr<SimContext> context);

  Handle open(const std::string& path, int mode) override;
  SendCommand lookupSendCommand(Handle library, const std::string& symbol) override;
  void close(Handle library) override;

 private:
  std::shared_ptr<SimContext> context_;
  bool frameworkPresent_;
  bool symbolPresent_;
};

class SimHidEvents : public platform::HidEvents {
 public:
  explicit SimHidEvents(std::shared_ptr<SimContext> context);

  std::optional<Event> makeSystemDefinedEvent(
      const platform::SystemDefinedEventFields& fields) override;
  std::optional<CgEvent> cgEvent(const Event& event) override;
  void post(int tap, const CgEvent& event) override;

 private:
  struct FailureRule {
    bool always = false;
    std::set<int> calls;
    bool fails(int call) const { return always || calls.count(call) > 0; }
  };
  static FailureRule readRule(const Json& value);

  std::shared_ptr<SimContext> context_;
  FailureRule failMake_;
  FailureRule failCg_;
  std::mutex lock_;
  int makeCalls_ = 0;
  int cgCalls_ = 0;
  std::uint64_t nextId_ = 1;
  std::map<std::uint64_t, platform::SystemDefinedEventFields> events_;
};

}  // namespace kestrune::sim
