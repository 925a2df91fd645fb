// Libraries opened while the program runs: what a missing library or symbol
// reports, and that a bound function is the library's own.
#include "platform/sim/music/loaded_library.h"

#include <cstring>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "kestrune/platform/platform_error.h"
#include "platform/sim/music/curl_library.h"
#include "platform/sim/music/microhttpd_library.h"

namespace kestrune::sim {
namespace {

using ::testing::AllOf;
using ::testing::HasSubstr;

std::string failureOf(auto&& action) {
  try {
    action();
  } catch (const platform::PlatformError& error) {
    return error.what();
  }
  return "";
}

TEST(LoadedLibrary, AMissingLibraryIsAPlatformFailureThatNamesIt) {
  std::string message = failureOf([] { LoadedLibrary library("libkestrune-absent.so.9"); });
  EXPECT_THAT(message,
              AllOf(HasSubstr("cannot load libkestrune-absent.so.9: "), HasSubstr("No such file")));
}

TEST(LoadedLibrary, AMissingSymbolIsAPlatformFailureThatNamesBoth) {
  LoadedLibrary c("libc.so.6");
  EXPECT_THAT(failureOf([&] { c.symbol("kestrune_no_such_symbol"); }),
              HasSubstr("libc.so.6 has no kestrune_no_such_symbol: "));
}

TEST(LoadedLibrary, ABoundFunctionIsTheLibrarysOwn) {
  LoadedLibrary c("libc.so.6");
  decltype(&std::strlen) length = nullptr;
  c.bind(length, "strlen");
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(length("songloom"), 8u);
}

struct LengthTable {
  decltype(&std::strlen) length = nullptr;
};

int bindCalls = 0;

// Fails the first time, as a library without the symbol would.
void bindLengthSecondTime(const LoadedLibrary& library, LengthTable& table) {
  if (++bindCalls == 1) library.symbol("kestrune_no_such_symbol");
  library.bind(table.length, "strlen");
}

TEST(LoadedLibrary, ATableThatFailedIsMadeAgainAndThenKept) {
  EXPECT_THAT(failureOf([] { loadOnce("libc.so.6", &bindLengthSecondTime); }),
              HasSubstr("has no kestrune_no_such_symbol"));
  const LengthTable& table = loadOnce("libc.so.6", &bindLengthSecondTime);
  EXPECT_EQ(table.length("kestrune"), 8u);
  EXPECT_EQ(&loadOnce("libc.so.6", &bindLengthSecondTime), &table);
  EXPECT_EQ(bindCalls, 2);
}

// Both web libraries load by the names the build found, with every call the
// client and the service make.
TEST(LoadedLibrary, TheWebLibrariesLoadWithEveryCall) {
  const CurlLibrary& curl = curlLibrary();
  EXPECT_STREQ(curl.easyStrerror(CURLE_OK), "No error");
  EXPECT_EQ(&curlLibrary(), &curl);
  const MicrohttpdLibrary& mhd = microhttpdLibrary();
  EXPECT_NE(mhd.startDaemon, nullptr);
  EXPECT_NE(mhd.destroyResponse, nullptr);
}

}  // namespace
}  // namespace kestrune::sim
