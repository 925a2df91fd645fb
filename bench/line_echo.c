/* The floor for a line round trip over pipes: reads standard input and writes
   every complete line straight back, nothing else. */
#include <string.h>
#include <unistd.h>

int main(void) {
  static char buffer[1 << 16];
  size_t used = 0;
  for (;;) {
    ssize_t n = read(0, buffer + used, sizeof buffer - used);
    if (n <= 0) return 0;
    used += (size_t)n;
    char* end = memrchr(buffer, '\n', used);
    if (end == NULL) {
      if (used == sizeof buffer) used = 0;
      continue;
    }
    size_t whole = (size_t)(end - buffer) + 1;
    size_t done = 0;
    while (done < whole) {
      ssize_t w = write(1, buffer + done, whole - done);
      if (w <= 0) return 0;
      done += (size_t)w;
    }
    memmove(buffer, buffer + whole, used - whole);
    used -= whole;
  }
}
