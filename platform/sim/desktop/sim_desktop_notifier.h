// Delivery of the simulated desktop's notifications: the accessibility
// observers and workspace observers, and the posting of each notice to them
// through the main-thread dispatcher, in the order the changes made them.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/sim/desktop/sim_desktop_types.h"

namespace kestrune::platform {
class MainDispatcher;
}

namespace kestrune::sim {

class SimObserver;

class DesktopNotifier : public std::enable_shared_from_this<DesktopNotifier> {
 public:
  // The running-application object a workspace notice carries.
  using AppRefs = std::function<platform::RunningApplicationRef(const SimAppInfo& app)>;

  // Without a main thread (`loop` null) nothing is delivered.
  DesktopNotifier(platform::MainDispatcher* loop, AppRefs appRefs)
      : loop_(loop), appRefs_(std::move(appRefs)) {}

  void addObserver(const std::shared_ptr<SimObserver>& observer);
  void forgetObserver(const SimObserver* observer);
  platform::Workspace::ObserverToken addWorkspaceObserver(platform::WorkspaceNotification name,
                                                          platform::WorkspaceObserver observer);
  void removeWorkspaceObserver(platform::Workspace::ObserverToken token);

  // Call with no lock of the state held: observers may read it at once.
  void post(const DesktopNotices& notices);

 private:
  void postAccessibility(const DesktopNotice& notice);
  void postWorkspace(const DesktopNotice& notice);
  // The observers of each token still registered, on the main thread.
  void deliverWorkspace(const std::vector<platform::Workspace::ObserverToken>& tokens,
                        platform::WorkspaceNotification name,
                        const platform::RunningApplicationRef& app);

  platform::MainDispatcher* const loop_;
  const AppRefs appRefs_;
  std::mutex mutex_;
  std::vector<std::weak_ptr<SimObserver>> observers_;
  std::map<platform::Workspace::ObserverToken,
           std::pair<platform::WorkspaceNotification, platform::WorkspaceObserver>>
      workspaceObservers_;
  platform::Workspace::ObserverToken nextToken_ = 1;
};

}  // namespace kestrune::sim
