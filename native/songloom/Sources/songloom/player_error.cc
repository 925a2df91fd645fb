#include "native/songloom/Sources/songloom/player_error.h"

#include "kestrune/platform/music.h"

namespace kestrune::songloom {

namespace {

using platform::SubscriptionError;
using platform::TokenRequestError;

constexpr const char* kAllowInSettings =
    "Allow Kestrune Music under macOS Privacy & Security \xE2\x86\x92 Media & Apple Music, then "
    "reconnect.";
constexpr const char* kOtherFailure =
    "Apple Music could not complete the request. Check your connection and Apple Music "
    "subscription. If connecting fails, Kestrune MusicKit setup may need attention.";

PlayerError forToken(TokenRequestError::Case kind) {
  using C = TokenRequestError::Case;
  switch (kind) {
    case C::permissionDenied:
    case C::userTokenRevoked:
      return {"permission_required", kAllowInSettings};
    case C::userNotSignedIn:
    case C::privacyAcknowledgementRequired:
      return {"sign_in_required",
              "Open the Music app on your Mac, sign in and finish any Apple Music setup, then "
              "connect again."};
    case C::developerTokenRequestFailed:
      return {"setup_required",
              "Apple couldn't verify Kestrune's Apple Music connection. Try again shortly. If "
              "this continues, contact Kestrune support."};
    case C::userTokenRequestFailed:
      return {"account_unavailable",
              "Apple Music couldn't verify your account. Open the Music app on your Mac, check "
              "your sign-in and subscription, then reconnect."};
    case C::other:
      break;
  }
  return {"music_unavailable",
          "Apple Music could not verify access. Check your internet connection and reconnect in "
          "Apps."};
}

PlayerError forSubscription(SubscriptionError::Case kind) {
  using C = SubscriptionError::Case;
  if (kind == C::permissionDenied) return {"permission_required", kAllowInSettings};
  if (kind == C::privacyAcknowledgementRequired)
    return {"sign_in_required",
            "Open the Music app on your Mac and finish its welcome and account setup, then "
            "reconnect in Apps."};
  return {"music_unavailable",
          "Apple Music couldn't check your subscription. Open the Music app on your Mac, check "
          "your account and internet connection, then reconnect."};
}

PlayerError forStatus(int status) {
  return {status == 401 ? "permission_required" : "music_unavailable",
          "Apple Music could not complete this request (HTTP " + std::to_string(status) +
              "). Check access, subscription and whether the selected playlist is editable."};
}

PlayerError classify(std::exception_ptr error) {
  try {
    if (error) std::rethrow_exception(error);
  } catch (const PlayerError& e) {
    return e;
  } catch (const TokenRequestError& e) {
    return forToken(e.kind);
  } catch (const SubscriptionError& e) {
    return forSubscription(e.kind);
  } catch (const platform::DataRequestError& e) {
    return forStatus(e.status);
  } catch (...) {
  }
  return {"music_unavailable", kOtherFailure};
}

}  // namespace

PlayerError invalidRequest() { return {"invalid_request", "Invalid player request."}; }

void replyForError(std::exception_ptr error, Json& reply) noexcept {
  try {
    PlayerError mapped = classify(std::move(error));
    reply["success"] = false;
    reply["code"] = std::move(mapped.code);
    reply["error"] = std::move(mapped.message);
  } catch (...) {
    // Only allocation can fail here; leave a reply that still says failure.
    reply["success"] = false;
  }
}

}  // namespace kestrune::songloom
