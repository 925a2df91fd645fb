// What a program did to the simulated Mac, one JSON line per action, appended
// to the file named by KESTRUNE_SIM_LOG. Each line goes out in one write(2) on
// an O_APPEND descriptor, so lines from concurrent processes never interleave.
#pragma once

#include <string>

#include "kestrune/support/json.h"

namespace kestrune::sim {

class ActionLog {
 public:
  static ActionLog fromEnvironment();
  explicit ActionLog(std::string path);  // empty path: record nothing
  ~ActionLog();
  ActionLog(ActionLog&& other) noexcept;
  ActionLog& operator=(ActionLog&&) = delete;

  // Adds "t" (wall-clock seconds) unless the action has one. Thread-safe.
  void record(Json action) const;
  bool enabled() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

}  // namespace kestrune::sim
