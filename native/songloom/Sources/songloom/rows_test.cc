// Rows of web resources and the artwork they lend each other.
#include <gtest/gtest.h>

#include "native/songloom/Sources/songloom/rows.h"

namespace kestrune::songloom {
namespace {

TEST(WebRowFields, FollowsTheResourceAttributes) {
  Json resource = Json::parse(R"({"id":"l.1","type":"library-songs","attributes":{
      "name":"Song","artistName":"Artist","albumName":"Album","durationInMillis":1500,
      "url":"https://music.apple.com/x","artwork":{"url":"https://a/{w}x{h}.{f}?{w}"}}})");
  Json row = webRowFields(resource);
  EXPECT_EQ(row["kind"], "song");
  EXPECT_EQ(row["source"], "library");
  EXPECT_EQ(row["title"], "Song");
  EXPECT_EQ(row["artist"], "Artist");
  EXPECT_EQ(row["album"], "Album");
  EXPECT_DOUBLE_EQ(row["duration_seconds"].get<double>(), 1.5);
  EXPECT_EQ(row["url"], "https://music.apple.com/x");
  EXPECT_EQ(row["artwork_url"], "https://a/600x600.jpg?600");
}

TEST(WebRowFields, DefaultsAndKinds) {
  struct Case {
    const char* resource;
    const char* kind;
    const char* title;
    const char* artist;
  };
  const std::vector<Case> cases = {
      {R"({})", "song", "Untitled", ""},
      {R"({"type":"library-playlists","attributes":{"curatorName":"Me"}})", "playlist", "Untitled",
       "Me"},
      {R"({"type":"library-albums","attributes":"x"})", "album", "Untitled", ""},
      {R"({"type":"albums-of-playlists"})", "playlist", "Untitled", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.resource);
    Json row = webRowFields(Json::parse(c.resource));
    EXPECT_EQ(row["kind"], c.kind);
    EXPECT_EQ(row["title"], c.title);
    EXPECT_EQ(row["artist"], c.artist);
    EXPECT_EQ(row["album"], "");
    EXPECT_FALSE(row.contains("duration_seconds"));
    EXPECT_FALSE(row.contains("url"));
    EXPECT_FALSE(row.contains("artwork_url"));
  }
}

TEST(WebRowFields, CopiesAttributeValuesWhateverTheirTypeExceptDuration) {
  Json row = webRowFields(Json::parse(
      R"({"attributes":{"name":5,"durationInMillis":"1500","url":null,"artwork":{"url":3}}})"));
  EXPECT_EQ(row["title"], 5);
  EXPECT_FALSE(row.contains("duration_seconds"));
  EXPECT_TRUE(row.contains("url"));
  EXPECT_TRUE(row["url"].is_null());
  EXPECT_FALSE(row.contains("artwork_url"));
}

TEST(DisplayKey, JoinsWithUnitSeparatorAndIgnoresNonStrings) {
  EXPECT_EQ(displayKey("a", "b", "c"),
            "a\x1f"
            "b\x1f"
            "c");
  EXPECT_EQ(displayKey(Json{{"title", "a"}, {"artist", 3}}), "a\x1f\x1f");
}

TEST(WebKey, IsTypeColonId) {
  EXPECT_EQ(webKey(Json{{"id", "p.1"}, {"type", "library-playlists"}}), "library-playlists:p.1");
  EXPECT_EQ(webKey(Json::object()), ":");
}

TEST(Artwork, PrefixTestAndBorrowing) {
  EXPECT_TRUE(hasUsableArtwork(Json{{"artwork_url", "https://x"}}));
  EXPECT_FALSE(hasUsableArtwork(Json{{"artwork_url", "HTTPS://x"}}));
  EXPECT_FALSE(hasUsableArtwork(Json{{"artwork_url", "http://x"}}));
  EXPECT_FALSE(hasUsableArtwork(Json::object()));
  Json row{{"title", "t"}, {"url", "own"}, {"artwork_url", "file:///x"}};
  borrowArtwork(row, Json{{"artwork_url", "https://art"}});
  EXPECT_EQ(row["artwork_url"], "https://art");
  EXPECT_FALSE(row.contains("url"));
}

}  // namespace
}  // namespace kestrune::songloom
