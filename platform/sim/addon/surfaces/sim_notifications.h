// Simulated notification centres. Observers are delivered synchronously on
// the JavaScript thread (the main operation queue, posted from the main
// thread). Each observer is live ("notificationObserver") until removed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestrune/platform/notifications.h"
#include "kestrune/support/json.h"
#include "platform/sim/addon/sim_addon_context.h"

namespace kestrune::sim {

class SimNotificationCenter : public platform::NotificationCenter {
 public:
  SimNotificationCenter(SimAddonContext& context, std::string name)
      : context_(context), name_(std::move(name)) {}

  platform::ObserverToken addObserver(std::string_view name,
                                      std::function<void()> handler) override;
  void removeObserver(const platform::ObserverToken& token) override;

  // Delivers `name` to this centre's observers of it; returns how many ran.
  int post(std::string_view name);
  std::int64_t observerCount() const { return static_cast<std::int64_t>(observers_.size()); }
  Json describe() const;

 private:
  struct Observer;
  SimAddonContext& context_;
  std::string name_;
  std::vector<std::shared_ptr<Observer>> observers_;
};

class SimNotificationCenters : public platform::NotificationCenters {
 public:
  explicit SimNotificationCenters(SimAddonContext& context)
      : default_(context, "default"), workspace_(context, "workspace") {}

  platform::NotificationCenter& defaultCenter() override { return default_; }
  platform::NotificationCenter& workspaceCenter() override { return workspace_; }

  // The workspace's notifications (NSWorkspace...) go to its own centre,
  // every other one to the default centre, as the system posts them.
  int post(std::string_view name);
  Json describe() const;

 private:
  SimNotificationCenter default_;
  SimNotificationCenter workspace_;
};

}  // namespace kestrune::sim
