// The control channel: a Unix-domain stream socket at the path named by
// KESTRUNE_SIM_CONTROL through which a test changes the desktop while a
// program runs. Each line is one JSON change; it is applied on the main run
// loop, its notifications are posted there, and after them one line goes
// back: {"ok":true} or {"ok":false,"error":"..."}.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace kestrune::platform {
class MainDispatcher;
}

namespace kestrune::sim {

class DesktopSim;

class ControlChannel {
 public:
  // Binds and listens at once, so a client may connect as soon as the
  // platform is built. A path that cannot be bound leaves the channel closed.
  ControlChannel(DesktopSim& sim, platform::MainDispatcher& mainThread, std::string path);
  ~ControlChannel();
  ControlChannel(const ControlChannel&) = delete;
  ControlChannel& operator=(const ControlChannel&) = delete;

 private:
  struct Connection;
  void serve();
  void handleLine(const std::shared_ptr<Connection>& connection, const std::string& line);

  DesktopSim& sim_;
  platform::MainDispatcher& mainThread_;
  std::string path_;
  int listenFd_ = -1;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::thread thread_;
  // Shared with handlers on the main run loop, which may outlive the channel.
  std::shared_ptr<std::mutex> aliveMutex_;
  std::shared_ptr<bool> alive_;
};

}  // namespace kestrune::sim
