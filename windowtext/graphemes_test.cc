// Character counting, cutting and trimming on the texts that trip up byte-
// or code-point-based code: emoji sequences, combining marks, flags, CRLF,
// invalid UTF-8.
#include <gtest/gtest.h>
#include <utf8proc.h>

#include <string>
#include <vector>

#include "windowtext/graphemes.h"
#include "windowtext/panescribe.h"

namespace kestrune::panescribe {
namespace {

const std::string kFamily =
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7";  // 8 UTF-16 units
const std::string kThumbsToned = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";             // 4 units
const std::string kFlag = "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7";                    // 4 units
const std::string kAccents = "e\xCC\x81\xCC\xA3";                                // 3 units
const std::string kHangul = "\xE1\x84\x80\xE1\x85\xA1\xE1\x86\xA8";  // jamo L V T, 3 units

TEST(Graphemes, CountsUserPerceivedCharacters) {
  struct Case {
    std::string text;
    std::int64_t count;
  };
  const std::vector<Case> cases = {
      {"", 0},
      {"abc", 3},
      {kFamily, 1},
      {kThumbsToned + kThumbsToned, 2},
      {kFlag + kFlag + "\xF0\x9F\x87\xAB", 3},  // a lone regional indicator stands alone
      {kAccents + "x", 2},
      {kHangul, 1},
      {"\r\n", 1},
      {"\n\r", 2},
      {"a\n" + kAccents, 3},
      {"\xFF\xFE"
       "a",
       3},              // each bad byte is one character
      {"\xE2\x82", 2},  // a cut-off sequence
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(countGraphemes(c.text), c.count);
  }
}

TEST(Graphemes, IndicConjunctsFollowTheLibrarysUnicodeVersion) {
  // KA, VIRAMA, SSA, VOWEL SIGN I: one character since Unicode 15.1, whose
  // rule joins consonants across a virama. Debian's utf8proc 2.8 implements
  // Unicode 15.0 and splits it after the virama. This documents that limit
  // (docs/panescribe.md); a newer library makes the count 1.
  EXPECT_STREQ(utf8proc_unicode_version(), "15.0.0");
  EXPECT_EQ(countGraphemes("\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7\xE0\xA4\xBF"), 2);
}

TEST(Graphemes, CutsOnlyBetweenCharacters) {
  std::string text = kFamily + "a" + kAccents + kFlag;
  EXPECT_EQ(firstGraphemes(text, 0), "");
  EXPECT_EQ(firstGraphemes(text, 1), kFamily);
  EXPECT_EQ(firstGraphemes(text, 3), kFamily + "a" + kAccents);
  EXPECT_EQ(firstGraphemes(text, 99), text);
  EXPECT_EQ(lastGraphemes(text, 4, 1), kFlag);
  EXPECT_EQ(lastGraphemes(text, 4, 2), kAccents + kFlag);
  EXPECT_EQ(lastGraphemes(text, 4, 0), "");
  EXPECT_EQ(lastGraphemes(text, 4, 9), text);
}

TEST(Graphemes, ConvertsPlatformOffsetsToCharacters) {
  std::string text = kFamily + "a" + kAccents + "b";  // units: 8, 1, 3, 1
  struct Case {
    std::int64_t utf16;
    std::int64_t characters;
  };
  for (const Case& c : std::vector<Case>{{0, 0},
                                         {1, 0},
                                         {7, 0},
                                         {8, 1},
                                         {9, 2},
                                         {10, 2},
                                         {12, 3},
                                         {13, 4},
                                         {14, 5},
                                         {20, 11},
                                         {-1, -1}}) {
    SCOPED_TRACE(c.utf16);
    EXPECT_EQ(graphemeOffsetForUtf16(text, c.utf16), c.characters);
  }
  EXPECT_EQ(graphemeOffsetForUtf16("", 3), 3);
}

TEST(Graphemes, TrimsUnicodeWhiteSpaceAndLineSeparatorsOnly) {
  struct Case {
    std::string text;
    std::string trimmed;
  };
  const std::vector<Case> cases = {
      {"  a b  ", "a b"},
      {"\t\r\n\v\fa\r\n", "a"},
      {"\xC2\xA0\xE3\x80\x80"
       "a\xE2\x80\x83",
       "a"},  // no-break, ideographic, em space
      {"\xC2\x85\xE2\x80\xA8"
       "a\xE2\x80\xA9",
       "a"},  // next line, line and paragraph separators
      {"\xE2\x80\x8B"
       "a\xE2\x80\x8B",
       "\xE2\x80\x8B"
       "a\xE2\x80\x8B"},  // zero-width space is not white space
      {"\xEF\xBB\xBF"
       "a",
       "\xEF\xBB\xBF"
       "a"},  // nor is a byte-order mark
      {" \xFF ", "\xFF"},
      {"   ", ""},
      {"", ""},
      {kAccents + " ", kAccents},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(trimWhitespace(c.text), c.trimmed);
  }
}

TEST(Graphemes, TruncationAndOutlineLabelsCountCharacters) {
  std::string text = kFamily + kFamily + kFamily;
  EXPECT_EQ(truncateFront(text, 3), text);
  EXPECT_EQ(truncateFront(text, 2), std::string(kTruncationMarker) + kFamily + kFamily);
  EXPECT_EQ(truncateFront(text, -4), std::string(kTruncationMarker));
  EXPECT_EQ(truncateFront("", -4), "");
  EXPECT_EQ(countGraphemes(kTruncationMarker), 36);

  std::string exact;
  for (int i = 0; i < 200; ++i) exact += kFlag;
  EXPECT_EQ(outlineLabel(exact), exact);
  std::string kept;
  for (int i = 0; i < 197; ++i) kept += kFlag;
  EXPECT_EQ(outlineLabel(exact + "a"), kept + "...");
}

}  // namespace
}  // namespace kestrune::panescribe
