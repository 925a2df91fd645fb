// Request paths and "next" addresses: what may leave the library, and what
// an identifier can do to a path.
#include <gtest/gtest.h>

#include "native/songloom/Sources/songloom/web_path.h"

namespace kestrune::songloom {
namespace {

TEST(WebPath, EveryIdentifierIsOneEncodedSegment) {
  struct Case {
    std::string id;
    std::string path;
  };
  const std::vector<Case> cases = {
      {"p.1234", "me/library/playlists/p.1234"},
      {"a?b=c", "me/library/playlists/a%3Fb%3Dc"},
      {"a#", "me/library/playlists/a%23"},
      {"x/../y", "me/library/playlists/x%2F..%2Fy"},
      {"100%", "me/library/playlists/100%25"},
      {"caf\xc3\xa9 ~_-", "me/library/playlists/caf%C3%A9%20~_-"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    if (c.id == "x/../y") {
      EXPECT_THROW(WebPath::of({"me", "library", "playlists"}).add(c.id), UnusablePathSegment);
      continue;
    }
    EXPECT_EQ(WebPath::of({"me", "library", "playlists"}).add(c.id).text(), c.path);
  }
}

TEST(WebPath, DotSegmentsAndEmptyIdentifiersAreRefused) {
  for (std::string id : {"", ".", "..", "../../catalog/x", "a/..", "./b", "a/./b"}) {
    SCOPED_TRACE(id);
    EXPECT_FALSE(isSafeSegment(id));
    EXPECT_THROW(WebPath::of({"me", "library", "songs"}).add(id), UnusablePathSegment);
  }
  for (std::string id : {"...", ".a", "a.", "i.Xy", "a/b"}) EXPECT_TRUE(isSafeSegment(id)) << id;
}

TEST(LibraryNext, TakesDecodedPathAndQueryBelowTheRoot) {
  auto address = parseLibraryNext(
      "/v1/me/library/playlists/p.1/tracks?offset=100&include%5Blibrary-songs%5D=catalog");
  ASSERT_TRUE(address.has_value());
  EXPECT_EQ(address->path.text(), "me/library/playlists/p.1/tracks");
  EXPECT_EQ(address->query, (WebQuery{{"offset", "100"}, {"include[library-songs]", "catalog"}}));
}

TEST(LibraryNext, RepeatedNamesKeepTheLastValueAndBareNamesAreEmpty) {
  auto address = parseLibraryNext("/v1/me/library/songs?offset=1&offset=2&flag&a=b%2Bc+d");
  ASSERT_TRUE(address.has_value());
  EXPECT_EQ(address->query, (WebQuery{{"offset", "2"}, {"flag", ""}, {"a", "b+c+d"}}));
}

TEST(LibraryNext, AnythingOutsideTheLibraryOrMalformedGivesNothing) {
  for (std::string next : {
           "https://api.music.apple.com/v1/me/library/songs?offset=1",
           "/v1/catalog/us/songs?ids=1",
           "v1/me/library/songs",
           "/v1/me/libraryx/songs",
           "/V1/me/library/songs",
           "/v1/me/library/..%2F..%2Fcatalog%2Fus%2Fsongs",
           "/v1/me/library/%2E%2E/%2e%2E/catalog",
           "/v1/me/library/../../catalog",
           "/v1/me/library/songs/./x",
           "/v1/me/library/songs//x",
           "/v1/me/library/",
           "/v1/me/library/songs?offset=%zz",
           "/v1/me/library/so ngs",
           "/v1/me/library/songs%",
           "/v1/me/library/a\"b",
       }) {
    SCOPED_TRACE(next);
    EXPECT_FALSE(parseLibraryNext(next).has_value());
  }
}

TEST(LibraryNext, AnEncodedQuestionMarkStaysInsideItsSegment) {
  auto address = parseLibraryNext("/v1/me/library/playlists/a%3Fb%3Dc/tracks");
  ASSERT_TRUE(address.has_value());
  EXPECT_EQ(address->path.segments()[3], "a?b=c");
  EXPECT_EQ(address->path.text(), "me/library/playlists/a%3Fb%3Dc/tracks");
  EXPECT_TRUE(address->query.empty());
}

}  // namespace
}  // namespace kestrune::songloom
