// Starts a program the way a parent that hands down unusual settings does:
//
//   kestrune_handed_down [--ignore SIGNAL] [--thread-cap N] [--stdout-of-another-user]
//                        PROGRAM ARGS...
//
// --ignore: the signal (a number) set to be ignored, which exec keeps.
// --thread-cap: a per-user cap of N threads (RLIMIT_NPROC, which counts the
// threads of every process of the real user). Root is not held to it, so
// the program gets a real user id that nothing else runs as and loses the
// two capabilities that lift the cap; it stays root otherwise, so it reads
// and writes the test's files as before. Needs root.
// --stdout-of-another-user: standard output (a terminal, say) as a program
// run for one user on another user's terminal finds it (sudo -u): the file
// belongs to a user id nothing else runs as, mode 0600, and the program
// loses the capabilities that let root open other users' files anyway. It
// writes through the descriptor it was handed but cannot open the file
// again. Needs root.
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
#include <sys/stat.h>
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

// Far above the ids of real users and of those capThreads gives.
bool giveStdoutToAnotherUser() {
  auto owner = static_cast<uid_t>(2000000 + ::getpid());
  if (::fchown(STDOUT_FILENO, owner, static_cast<gid_t>(-1)) != 0 ||
      ::fchmod(STDOUT_FILENO, S_IRUSR | S_IWUSR) != 0) {
    std::fprintf(stderr, "kestrune_handed_down: cannot give standard output away: %s\n",
                 std::strerror(errno));
    return false;
  }
  for (int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
    if (::prctl(PR_CAPBSET_DROP, capability, 0, 0, 0) != 0) {
      std::fprintf(stderr, "kestrune_handed_down: cannot drop a capability: %s\n",
                   std::strerror(errno));
      return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  for (; first < argc; ++first) {
    std::string option = argv[first];
    bool hasValue = first + 1 < argc;
    if (option == "--ignore" && hasValue) {
      std::signal(std::atoi(argv[++first]), SIG_IGN);
    } else if (option == "--thread-cap" && hasValue) {
      if (!capThreads(static_cast<rlim_t>(std::atol(argv[++first])))) return 125;
    } else if (option == "--stdout-of-another-user") {
      if (!giveStdoutToAnotherUser()) return 125;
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
