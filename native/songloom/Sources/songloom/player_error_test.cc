#include "native/songloom/Sources/songloom/player_error.h"

#include <gtest/gtest.h>

#include "kestrune/platform/music.h"

namespace kestrune::songloom {
namespace {

using platform::SubscriptionError;
using platform::TokenRequestError;
using T = TokenRequestError::Case;
using S = SubscriptionError::Case;

const std::string kAllow =
    "Allow Kestrune Music under macOS Privacy & Security \xE2\x86\x92 Media & Apple Music, then "
    "reconnect.";
const std::string kSignIn =
    "Open the Music app on your Mac, sign in and finish any Apple Music setup, then connect again.";
const std::string kOther =
    "Apple Music could not complete the request. Check your connection and Apple Music "
    "subscription. If connecting fails, Kestrune MusicKit setup may need attention.";

struct Row {
  const char* name;
  std::exception_ptr error;
  const char* code;
  std::string message;
};

TEST(ReplyForError, EveryRow) {
  const Row rows[] = {
      {"player error", std::make_exception_ptr(PlayerError{"stale_item", "Search again."}),
       "stale_item", "Search again."},
      {"token permissionDenied", std::make_exception_ptr(TokenRequestError(T::permissionDenied)),
       "permission_required", kAllow},
      {"token userTokenRevoked", std::make_exception_ptr(TokenRequestError(T::userTokenRevoked)),
       "permission_required", kAllow},
      {"token userNotSignedIn", std::make_exception_ptr(TokenRequestError(T::userNotSignedIn)),
       "sign_in_required", kSignIn},
      {"token privacyAcknowledgementRequired",
       std::make_exception_ptr(TokenRequestError(T::privacyAcknowledgementRequired)),
       "sign_in_required", kSignIn},
      {"token developerTokenRequestFailed",
       std::make_exception_ptr(TokenRequestError(T::developerTokenRequestFailed)), "setup_required",
       "Apple couldn't verify Kestrune's Apple Music connection. Try again shortly. If this "
       "continues, "
       "contact Kestrune support."},
      {"token userTokenRequestFailed",
       std::make_exception_ptr(TokenRequestError(T::userTokenRequestFailed)), "account_unavailable",
       "Apple Music couldn't verify your account. Open the Music app on your Mac, check your "
       "sign-in and "
       "subscription, then reconnect."},
      {"token other", std::make_exception_ptr(TokenRequestError(T::other)), "music_unavailable",
       "Apple Music could not verify access. Check your internet connection and reconnect in "
       "Apps."},
      {"subscription permissionDenied",
       std::make_exception_ptr(SubscriptionError(S::permissionDenied)), "permission_required",
       kAllow},
      {"subscription privacyAcknowledgementRequired",
       std::make_exception_ptr(SubscriptionError(S::privacyAcknowledgementRequired)),
       "sign_in_required",
       "Open the Music app on your Mac and finish its welcome and account setup, then reconnect in "
       "Apps."},
      {"subscription other", std::make_exception_ptr(SubscriptionError(S::other)),
       "music_unavailable",
       "Apple Music couldn't check your subscription. Open the Music app on your Mac, check your "
       "account "
       "and internet connection, then reconnect."},
      {"data request 401", std::make_exception_ptr(platform::DataRequestError(401)),
       "permission_required",
       "Apple Music could not complete this request (HTTP 401). Check access, subscription and "
       "whether the "
       "selected playlist is editable."},
      {"data request 404", std::make_exception_ptr(platform::DataRequestError(404)),
       "music_unavailable",
       "Apple Music could not complete this request (HTTP 404). Check access, subscription and "
       "whether the "
       "selected playlist is editable."},
      {"platform error with its own text",
       std::make_exception_ptr(platform::MusicPlatformError("curl: token sim-user-token")),
       "music_unavailable", kOther},
      {"JSON error of a response", std::make_exception_ptr(std::runtime_error("parse error")),
       "music_unavailable", kOther},
      {"not even an exception", std::make_exception_ptr(42), "music_unavailable", kOther},
  };
  for (const auto& row : rows) {
    Json reply = {{"id", "r"}};
    replyForError(row.error, reply);
    EXPECT_EQ(reply["id"], "r") << row.name;
    EXPECT_EQ(reply["success"], false) << row.name;
    EXPECT_EQ(reply["code"], row.code) << row.name;
    EXPECT_EQ(reply["error"], row.message) << row.name;
  }
}

}  // namespace
}  // namespace kestrune::songloom
