/* The floor for songloom's first milliseconds: a C program whose first
   statement installs its SIGTERM handler (ending with status 0), then waits
   for end of input. */
#include <signal.h>
#include <unistd.h>

static void endAtOnce(int signal) {
  (void)signal;
  _exit(0);
}

int main(void) {
  struct sigaction action = {0};
  action.sa_handler = endAtOnce;
  sigaction(SIGTERM, &action, 0);
  char byte;
  while (read(0, &byte, 1) > 0) {
  }
  return 0;
}
