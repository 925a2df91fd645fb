#include "daemon_output.h"

#include <utility>

#include "kestrune/support/json_line.h"

namespace kestrune::glintscope {

void OutputQueue::post(std::string line) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    pending_.push_back(std::move(line));
    if (draining_) return;
    draining_ = true;
  }
  for (;;) {
    std::string next;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      if (pending_.empty()) {
        draining_ = false;
        return;
      }
      next = std::move(pending_.front());
      pending_.pop_front();
    }
    kestrune::writeLine(next, fd_);
  }
}

}  // namespace kestrune::glintscope
