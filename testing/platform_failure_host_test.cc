// Every program meets a broken stand-in the same way: one line on standard
// error and status 70, nothing on standard output.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "testing/program_runner.h"

namespace kestrune::testing {
namespace {

struct ProgramCall {
  const char* program;
  std::vector<std::string> args;
};

const ProgramCall kCalls[] = {
    {"playpulse", {"play"}},
    {"glintscope", {}},
    {"glintscope", {"--daemon"}},
    {"panescribe", {}},
    {"frontsentry", {}},
    {"frontsentry", {"monitor"}},
    {"chronolet", {"access"}},
    {"chronolet", {"list-calendars"}},
    {"songloom", {}},
};

RunResult runWithWorldFile(const ProgramCall& call, const std::string& path) {
  RunOptions options;
  options.args = call.args;
  options.env["KESTRUNE_SIM_WORLD"] = path;
  return runProgram(programPath(call.program), options);
}

class PlatformFailure : public ::testing::TestWithParam<ProgramCall> {};

TEST_P(PlatformFailure, AnUnreadableWorldFileIsOneLineAndStatus70) {
  const auto& call = GetParam();
  const std::string path = "/nonexistent/kestrune/world.json";
  auto result = runWithWorldFile(call, path);
  EXPECT_EQ(result.exitStatus, 70);
  EXPECT_EQ(result.err, "kestrune-sim: cannot read world file " + path + "\n");
  EXPECT_EQ(result.out, "");
}

TEST_P(PlatformFailure, AWorldThatIsNoObjectIsOneLineAndStatus70) {
  const auto& call = GetParam();
  char path[] = "/tmp/kestrune-world-XXXXXX";
  int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::write(fd, "[1]", 3), 3);
  ::close(fd);
  auto result = runWithWorldFile(call, path);
  ::unlink(path);
  EXPECT_EQ(result.exitStatus, 70);
  EXPECT_EQ(result.err.rfind("kestrune-sim: world file: ", 0), 0u) << result.err;
  EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
  EXPECT_EQ(result.out, "");
}

// songloom's stand-in opens libcurl and libmicrohttpd when the music area
// starts; on a machine without one of them songloom fails as above, naming
// the library.
TEST(SongloomPlatformFailure, WithoutAWebLibraryItIsOneLineAndStatus70) {
  for (const std::string library : {"libcurl.so", "libmicrohttpd.so"}) {
    SCOPED_TRACE(library);
    RunOptions options;
    options.stdinData = R"({"id":"1","command":"status"})"
                        "\n";
    const char* preloaded = std::getenv("LD_PRELOAD");
    options.env["LD_PRELOAD"] = programPath("libkestrune_refused_dlopen.so") +
                                (preloaded != nullptr ? std::string(":") + preloaded : "");
    const char* asan = std::getenv("ASAN_OPTIONS");
    options.env["ASAN_OPTIONS"] =
        (asan != nullptr ? std::string(asan) + ":" : "") + "verify_asan_link_order=0";
    options.env["KESTRUNE_REFUSED_DLOPEN"] = library;
    auto result = runProgram(programPath("songloom"), options);
    EXPECT_EQ(result.exitStatus, 70);
    EXPECT_EQ(result.err.rfind("kestrune-sim: cannot load " + library, 0), 0u) << result.err;
    EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << result.err;
    EXPECT_EQ(result.out, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Programs, PlatformFailure, ::testing::ValuesIn(kCalls),
                         [](const auto& info) {
                           return programCallName(info.param.program, info.param.args);
                         });

}  // namespace
}  // namespace kestrune::testing
