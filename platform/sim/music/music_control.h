// The music area's control channel: a Unix-domain stream socket at the path
// named by KESTRUNE_SIM_MUSIC_CONTROL. Each line is one JSON change, applied
// on the channel's own thread (so remote commands arrive, as on a Mac, on a
// thread that is not the main one); one line answers it: {"ok":true} or
// {"ok":false,"error":"..."}.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "kestrune/support/json.h"

namespace kestrune::sim {

class MusicControl {
 public:
  using Apply = std::function<std::optional<std::string>(const Json& change)>;
  // Listens at once; throws std::runtime_error on failure, a refused thread
  // included.
  MusicControl(std::string path, Apply apply);
  ~MusicControl();
  MusicControl(const MusicControl&) = delete;
  MusicControl& operator=(const MusicControl&) = delete;

 private:
  void serve();
  void converse(int fd);
  // The socket, its path and the stop pipe.
  void closeAll();

  std::string path_;
  Apply apply_;
  int listenFd_ = -1;
  int stopFds_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace kestrune::sim
