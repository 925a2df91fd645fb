// Percent-encoding: what is kept, and the two readings of a malformed escape.
#include "kestrune/support/percent_encoding.h"

#include <gtest/gtest.h>

namespace kestrune {
namespace {

TEST(PercentEncode, KeepsOnlyTheUnreservedAndWhatTheCallerKeeps) {
  EXPECT_EQ(percentEncode("Az09-._~"), "Az09-._~");
  EXPECT_EQ(percentEncode("a b&c=d+e/f?g#h%[i],j"), "a%20b%26c%3Dd%2Be%2Ff%3Fg%23h%25%5Bi%5D%2Cj");
  EXPECT_EQ(percentEncode("1,2 3", ","), "1,2%203");
  EXPECT_EQ(percentEncode(std::string("caf\xc3\xa9\x00\x7f", 7)), "caf%C3%A9%00%7F");
}

TEST(PercentDecode, StrictRefusesWhatLenientKeepsAsWritten) {
  struct Case {
    std::string encoded;
    std::optional<std::string> strict;
    std::string lenient;
  };
  const std::vector<Case> cases = {
      {"a%20b%2fc%2F", "a b/c/", "a b/c/"},
      {"caf%C3%A9+x", "caf\xc3\xa9+x", "caf\xc3\xa9+x"},
      {"", "", ""},
      {"100%", std::nullopt, "100%"},
      {"%4", std::nullopt, "%4"},
      {"%G1x", std::nullopt, "%G1x"},
      {"%%41", std::nullopt, "%A"},
      {"%41%", std::nullopt, "A%"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoded);
    EXPECT_EQ(percentDecode(c.encoded), c.strict);
    EXPECT_EQ(percentDecodeLenient(c.encoded), c.lenient);
  }
}

TEST(PercentDecode, UndoesTheEncodingOfEveryByte) {
  std::string all;
  for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
  EXPECT_EQ(percentDecode(percentEncode(all)), all);
  EXPECT_EQ(percentDecodeLenient(percentEncode(all)), all);
}

}  // namespace
}  // namespace kestrune
