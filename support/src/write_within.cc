#include "kestrune/support/write_within.h"

#include <cerrno>
#include <csignal>
#include <ctime>

#include <pthread.h>
#include <unistd.h>

namespace kestrune {
namespace {

void interruptOnly(int /*signal*/) {}

// A real-time signal nothing else in the process has a use for, whose
// handler does nothing and does not restart the call it interrupts; 0 when
// every one is taken. From the top, which libraries that take one for
// themselves leave to the last.
int takeTimerSignal() {
  for (int signal = SIGRTMAX; signal >= SIGRTMIN; --signal) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0) continue;
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = interruptOnly;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;
    if (::sigaction(signal, &action, nullptr) == 0) return signal;
  }
  return 0;
}

int timerSignal() {
  static const int kSignal = takeTimerSignal();
  return kSignal;
}

timespec asTimespec(std::chrono::milliseconds span) {
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
  auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(span - seconds);
  return {static_cast<time_t>(seconds.count()), static_cast<long>(nanoseconds.count())};
}

}  // namespace

ssize_t writeWithin(int fd, const void* bytes, std::size_t size, std::chrono::milliseconds bound) {
  int signal = timerSignal();
  // The signal goes to this thread alone, so no other thread's call is cut
  // short by it.
  sigevent event{};
  event.sigev_notify = SIGEV_THREAD_ID;
  event.sigev_signo = signal;
  event._sigev_un._tid = ::gettid();
  timer_t timer{};
  if (signal == 0 || ::timer_create(CLOCK_MONOTONIC, &event, &timer) != 0) {
    return ::write(fd, bytes, size);
  }
  sigset_t only;
  sigset_t before;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &only, &before);
  // Again and again, not once: a signal that comes before the write has
  // begun to wait (the thread was held up) would otherwise leave it waiting.
  timespec span = asTimespec(bound);
  itimerspec arm{span, span};
  ::timer_settime(timer, 0, &arm, nullptr);
  ssize_t written = ::write(fd, bytes, size);
  int error = errno;
  ::timer_delete(timer);
  if (sigismember(&before, signal) == 1) ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = error;
  return written;
}

}  // namespace kestrune
