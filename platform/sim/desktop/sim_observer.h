// An accessibility observer of one process of the simulated desktop: its
// registrations, and the delivery of notifications to its callback.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kestrune/platform/accessibility.h"

namespace kestrune::sim {

class DesktopSim;

class SimObserver : public platform::AXObserver {
 public:
  SimObserver(std::weak_ptr<DesktopSim> sim, std::int32_t pid,
              platform::AXObserverCallback callback)
      : sim_(std::move(sim)), pid_(pid), callback_(std::move(callback)) {}
  ~SimObserver() override;

  std::int32_t pid() const override { return pid_; }
  platform::AXError addNotification(const platform::AXElement& element,
                                    const std::string& notification, void* context) override;
  platform::AXError removeNotification(const platform::AXElement& element,
                                       const std::string& notification) override;
  void addToRunLoop() override { attached_ = true; }
  void removeFromRunLoop() override { attached_ = false; }

  // The contexts of the registrations that a notification about `element`
  // reaches (a registration on the application element reaches all).
  std::vector<void*> contextsFor(std::uint64_t element, const std::string& name);
  // On the main run loop.
  void deliver(const platform::AXElement& element, const std::string& name, void* context);

 private:
  struct Registration {
    std::uint64_t element;
    std::string name;
    void* context;
  };
  platform::AXError registerOnce(std::uint64_t element, const std::string& name, void* context);

  std::weak_ptr<DesktopSim> sim_;
  const std::int32_t pid_;
  platform::AXObserverCallback callback_;
  std::mutex mutex_;
  std::vector<Registration> registrations_;
  std::atomic<bool> attached_{false};
};

}  // namespace kestrune::sim
