#include "platform/sim/action_log.h"

#include <chrono>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

namespace kestrune::sim {

ActionLog ActionLog::fromEnvironment() {
  const char* path = std::getenv("KESTRUNE_SIM_LOG");
  return ActionLog(path ? path : "");
}

ActionLog::ActionLog(std::string path) {
  if (!path.empty()) fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

ActionLog::~ActionLog() {
  if (fd_ >= 0) ::close(fd_);
}

ActionLog::ActionLog(ActionLog&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

void ActionLog::record(Json action) const {
  if (fd_ < 0) return;
  if (!action.contains("t")) {
    auto now = std::chrono::system_clock::now().time_since_epoch();
    action["t"] = std::chrono::duration<double>(now).count();
  }
  auto encoded = encodeJson(action);
  if (!encoded) return;
  encoded->push_back('\n');
  // One write per line keeps lines whole among concurrent writers.
  ssize_t ignored = ::write(fd_, encoded->data(), encoded->size());
  (void)ignored;
}

}  // namespace kestrune::sim
