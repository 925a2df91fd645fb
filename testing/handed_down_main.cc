// Starts a program the way a parent that hands down unusual settings does:
//
//   kestrune_handed_down [--ignore SIGNAL] [--thread-cap N] PROGRAM ARGS...
//
// --ignore: the signal (a number) set to be ignored, which exec keeps.
// --thread-cap: a per-user cap of N threads (RLIMIT_NPROC, which counts the
// threads of every process of the real user). Root is not held to it, so
// the program gets a real user id that nothing else runs as and loses the
// two capabilities that lift the cap; it stays root otherwise, so it reads
// and writes the test's files as before. Needs root.
//
// A setting that cannot be made is one line on standard error and status
// 125; a program that cannot be started, status 127.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

bool capThreads(rlim_t cap) {
  if (::geteuid() != 0) {
    std::fprintf(stderr, "kestrune_handed_down: a thread cap needs root\n");
    return false;
  }
  for (int capability : {CAP_SYS_RESOURCE, CAP_SYS_ADMIN}) {
    if (::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0) {
      std::fprintf(stderr, "kestrune_handed_down: cannot drop a capability: %s\n",
                   std::strerror(errno));
      return false;
    }
  }
  rlimit limit{cap, cap};
  // Far above the ids of real users, and one per process that runs this.
  auto uid = static_cast<uid_t>(1000000 + ::getpid());
  if (::setrlimit(RLIMIT_NPROC, &limit) != 0 || ::setresuid(uid, 0, 0) != 0) {
    std::fprintf(stderr, "kestrune_handed_down: cannot cap threads: %s\n", std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  for (; first + 1 < argc; first += 2) {
    std::string option = argv[first];
    if (option == "--ignore") {
      std::signal(std::atoi(argv[first + 1]), SIG_IGN);
    } else if (option == "--thread-cap") {
      if (!capThreads(static_cast<rlim_t>(std::atol(argv[first + 1])))) return 125;
    } else {
      break;
    }
  }
  if (first >= argc) {
    std::fprintf(stderr, "kestrune_handed_down: no program\n");
    return 125;
  }
  ::execv(argv[first], argv + first);
  std::fprintf(stderr, "kestrune_handed_down: cannot start %s: %s\n", argv[first],
               std::strerror(errno));
  return 127;
}
