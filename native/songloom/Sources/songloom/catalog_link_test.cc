// Website links, identifier patterns and id chunks of catalog matching.
#include <gtest/gtest.h>

#include "native/songloom/Sources/songloom/catalog_link.h"
#include "native/songloom/Sources/songloom/catalog_match.h"

namespace kestrune::songloom {
namespace {

TEST(CatalogLink, TakesTheNumberOfTheIItemOrOfASongPath) {
  struct Case {
    const char* url;
    std::optional<std::string> number;
  };
  const std::vector<Case> cases = {
      {"https://music.apple.com/us/album/x/123?i=456", "456"},
      {"https://music.apple.com/us/album/x/123?a=1&i=456&i=789", "456"},
      {"https://music.apple.com/us/song/name/789", "789"},
      {"https://music.apple.com/us/song/name/789/", "789"},
      {"https://music.apple.com:443/us/song/name/789#top", "789"},
      {"https://music.apple.com/us/song/name/789?i=abc", std::nullopt},  // no fallback
      {"https://music.apple.com/us/song/name/789?i=", std::nullopt},
      {"https://music.apple.com/us/song/name/789?i", "789"},
      {"https://music.apple.com/us/album/x/123", std::nullopt},
      {"https://music.apple.com.evil.example/us/song/x/1", std::nullopt},
      {"https://MUSIC.apple.com/us/song/x/1", std::nullopt},
      {"https://evil.example/?i=1", std::nullopt},
      {"https://user@music.apple.com/us/song/x/12", "12"},
      {"music.apple.com/us/song/x/12", std::nullopt},
      {"https://music.apple.com/us/song/x/1 2", std::nullopt},
      {"https://music.apple.com/us/song/x/%31%32", "12"},
      {"https://music.apple.com/us/song/x/12%zz", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(catalogSongNumberFromLink(c.url), c.number);
  }
}

TEST(CatalogLink, IdentifierPatterns) {
  for (std::string id : {"1", "i.abc", "a_b-c.D9"}) EXPECT_TRUE(isCatalogIdentifier(id)) << id;
  for (std::string id : {"", "1,2", "a b", "a/b", "a?b", "\xc3\xa9"}) {
    EXPECT_FALSE(isCatalogIdentifier(id)) << id;
  }
  EXPECT_TRUE(isCatalogSongNumber("0123"));
  EXPECT_FALSE(isCatalogSongNumber("12a"));
  EXPECT_FALSE(isCatalogSongNumber(""));
}

TEST(CatalogIdChunks, HundredsWithDuplicatesRemovedInsideEachChunk) {
  std::vector<std::string> ids;
  for (int i = 0; i < 250; ++i) ids.push_back(std::to_string(i));
  ids[1] = ids[0];      // a duplicate inside the first chunk
  ids[150] = ids[120];  // inside the second
  ids[220] = ids[5];    // across chunks: kept
  auto chunks = catalogIdChunks(ids);
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].size(), 99u);
  EXPECT_EQ(chunks[1].size(), 99u);
  EXPECT_EQ(chunks[2].size(), 50u);
  EXPECT_EQ(chunks[2][20], "5");
  EXPECT_TRUE(catalogIdChunks({}).empty());
}

}  // namespace
}  // namespace kestrune::songloom
