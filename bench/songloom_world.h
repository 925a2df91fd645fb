// A sample-like music world for songloom's long-running benchmarks: access
// granted, a small catalog and library, and a playing queue; plus the
// helpers both benchmarks use to start and talk to the program.
#pragma once

#include <cstdlib>
#include <string>

#include "kestrune/support/json.h"
#include "testing/program_runner.h"

namespace kestrune::bench {

inline Json songloomWorld() {
  return Json::parse(R"({"music":{
    "authorization":{"status":"authorized"},
    "catalog":{
      "songs":[
        {"id":"100","title":"Blue Song","artist":"Band","album":"Blue","duration":200},
        {"id":"101","title":"Blue Two","artist":"Band","album":"Blue","duration":180},
        {"id":"102","title":"Blue Three","artist":"Band","album":"Blue","duration":190},
        {"id":"200","title":"Alpha","artist":"A","duration":150}],
      "albums":[{"id":"a1","title":"Blue","artist":"Band","tracks":["100","101"]}]},
    "library":{
      "songs":[{"id":"i.1","name":"Blue Song","artist":"Band","album":"Blue","catalogId":"100"},
               {"id":"i.2","name":"Red","artist":"Band","catalogRelationship":"101"},
               {"id":"i.3","name":"Green","artist":"Band","catalogMatch":"102"}],
      "playlists":[{"id":"p.1","name":"Mix","tracks":["i.1","i.2","i.3"]}]},
    "service":{"pageSize":2},
    "player":{
      "queue":[
        {"id":"e1","title":"Blue Song","subtitle":"Band",
         "song":{"id":"100","title":"Blue Song","artist":"Band","duration":200}},
        {"id":"e2","title":"Blue Two","subtitle":"Band",
         "song":{"id":"101","title":"Blue Two","artist":"Band","duration":180}},
        {"id":"e3","title":"Blue Three","subtitle":"Band",
         "song":{"id":"102","title":"Blue Three","artist":"Band","duration":190}}],
      "status":"playing","repeat":"all"}}})");
}

// The songloom to run: the first argument, else SONGLOOM_BIN, else this
// build's own, so the same run can be pointed at a sanitizer build.
inline std::string songloomBinary(int argc, char** argv) {
  if (argc > 1) return argv[1];
  if (const char* path = std::getenv("SONGLOOM_BIN"); path && *path) return path;
  return testing::programPath("songloom");
}

inline std::string request(const std::string& id, const std::string& command,
                           Json args = Json::object()) {
  return Json{{"id", id}, {"command", command}, {"args", std::move(args)}}.dump();
}

}  // namespace kestrune::bench
