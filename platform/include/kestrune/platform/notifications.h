// Notification centres (the default one and the workspace's), with block
// observers delivered on the main operation queue.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace kestrune::platform {

inline constexpr std::string_view kActiveSpaceDidChangeNotification =
    "NSWorkspaceActiveSpaceDidChangeNotification";
inline constexpr std::string_view kApplicationDidResignActiveNotification =
    "NSApplicationDidResignActiveNotification";
inline constexpr std::string_view kApplicationDidBecomeActiveNotification =
    "NSApplicationDidBecomeActiveNotification";

// The token of addObserverForName:object:queue:usingBlock:.
class NotificationObserver {
 public:
  virtual ~NotificationObserver() = default;
};
using ObserverToken = std::shared_ptr<NotificationObserver>;

class NotificationCenter {
 public:
  virtual ~NotificationCenter() = default;
  virtual ObserverToken addObserver(std::string_view name, std::function<void()> handler) = 0;
  virtual void removeObserver(const ObserverToken& token) = 0;
};

class NotificationCenters {
 public:
  virtual ~NotificationCenters() = default;
  virtual NotificationCenter& defaultCenter() = 0;
  virtual NotificationCenter& workspaceCenter() = 0;  // NSWorkspace's own centre
};

}  // namespace kestrune::platform
