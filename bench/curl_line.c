/* The floor for a web request made by a child over pipes: for each line on
   standard input, one GET of the address in argv[1] with the two token
   headers on one kept connection, then one short line out. Everything runs
   on one thread, so this is what any such service costs on top of bare
   libcurl on a given machine. */
#include <curl/curl.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static size_t received;

static size_t count(char* data, size_t size, size_t n, void* user) {
  (void)data;
  (void)user;
  received += size * n;
  return size * n;
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  CURL* curl = curl_easy_init();
  struct curl_slist* headers = curl_slist_append(NULL, "Authorization: Bearer d");
  headers = curl_slist_append(headers, "Music-User-Token: u");
  curl_easy_setopt(curl, CURLOPT_URL, argv[1]);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, count);
  static char line[1 << 16];
  while (fgets(line, sizeof line, stdin)) {
    received = 0;
    CURLcode code = curl_easy_perform(curl);
    char out[128];
    int n = snprintf(out, sizeof out, "{\"ok\":%s,\"bytes\":%zu}\n",
                     code == CURLE_OK ? "true" : "false", received);
    if (write(1, out, (size_t)n) != n) return 1;
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return 0;
}
