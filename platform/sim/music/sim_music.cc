#include "platform/sim/music/sim_music_parts.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>

#include "platform/sim/music/music_control.h"
#include "platform/sim/sim_backend.h"
#include "platform/sim/sim_world.h"

namespace kestrune::sim {

using platform::AuthorizationStatus;
using platform::Completion;
using platform::Outcome;
using platform::SubscriptionError;
using platform::TokenRequestError;

// --- world ---

namespace {

const Json& member(const Json& object, const char* key) {
  static const Json kEmpty = Json::object();
  if (!object.is_object()) return kEmpty;
  auto it = object.find(key);
  return it == object.end() ? kEmpty : *it;
}

double seconds(const Json& object, const char* key, double fallback) {
  auto it = object.find(key);
  if (it == object.end()) return fallback;
  auto value = jsonNumber(*it);
  if (!value || *value < 0) throw WorldError(std::string("music: \"") + key + "\" must be seconds");
  return *value;
}

bool flag(const Json& object, const char* key, bool fallback) {
  auto it = object.find(key);
  if (it == object.end()) return fallback;
  if (!it->is_boolean()) throw WorldError(std::string("music: \"") + key + "\" must be a boolean");
  return it->get<bool>();
}

AuthorizationStatus authorizationNamed(const std::string& name) {
  if (name == "notDetermined") return AuthorizationStatus::notDetermined;
  if (name == "denied") return AuthorizationStatus::denied;
  if (name == "restricted") return AuthorizationStatus::restricted;
  if (name == "authorized") return AuthorizationStatus::authorized;
  throw WorldError("music: unknown authorization status \"" + name + "\"");
}

std::optional<TokenRequestError::Case> tokenErrorNamed(const Json& object, const char* key) {
  auto name = stringMember(object, key);
  if (!name) return std::nullopt;
  using C = TokenRequestError::Case;
  static const std::map<std::string, C> kCases = {
      {"permissionDenied", C::permissionDenied},
      {"userTokenRevoked", C::userTokenRevoked},
      {"userNotSignedIn", C::userNotSignedIn},
      {"privacyAcknowledgementRequired", C::privacyAcknowledgementRequired},
      {"developerTokenRequestFailed", C::developerTokenRequestFailed},
      {"userTokenRequestFailed", C::userTokenRequestFailed},
      {"other", C::other}};
  auto it = kCases.find(*name);
  if (it == kCases.end()) throw WorldError("music: unknown token error \"" + *name + "\"");
  return it->second;
}

std::optional<SubscriptionError::Case> subscriptionErrorNamed(const Json& object) {
  auto name = stringMember(object, "error");
  if (!name) return std::nullopt;
  if (*name == "permissionDenied") return SubscriptionError::Case::permissionDenied;
  if (*name == "privacyAcknowledgementRequired")
    return SubscriptionError::Case::privacyAcknowledgementRequired;
  if (*name == "other") return SubscriptionError::Case::other;
  throw WorldError("music: unknown subscription error \"" + *name + "\"");
}

}  // namespace

SimMusic::SimMusic(const Json& music, ActionLog log)
    : SimMusic(music, std::make_shared<const ActionLog>(std::move(log))) {}

SimMusic::SimMusic(const Json& music, std::shared_ptr<const ActionLog> log,
                   platform::MainDispatcher* mainThread)
    : log_(std::move(log)) {
  if (!music.is_object()) throw WorldError("music: the section must be an object");
  loadAccount(music);
  loadCatalog(member(music, "catalog"));
  loadPlayer(member(music, "player"));
  const Json& service = member(music, "service");
  timeoutScale_ = seconds(service, "timeoutScale", 1);
  if (auto url = stringMember(service, "url")) {
    serviceUrl_ = *url;
  } else {
    MusicService::Options options{developerToken_, userToken_};
    options.keepRequests = false;
    ownService_ = std::make_unique<MusicService>(std::move(options));
    addContentRoutes(*ownService_, music);
    for (const auto& rule : member(service, "rules")) ownService_->addRule(rule);
    serviceUrl_ = ownService_->baseUrl();
  }
  if (const char* path = std::getenv("KESTRUNE_SIM_MUSIC_CONTROL"); path != nullptr && *path) {
    control_ = std::make_unique<MusicControl>(
        path, [this](const Json& change) { return applyControl(change); });
  }
  client_ = std::make_unique<WebClient>(mainThread);
  // A world may start with a song playing.
  followSongEnd();
}

void SimMusic::keepUnanswered(std::shared_ptr<void> completion) {
  std::lock_guard<std::mutex> guard(accountMutex_);
  unanswered_.push_back(std::move(completion));
}

SimMusic::~SimMusic() {
  control_.reset();
  client_.reset();
  thread_.stop();
}

void SimMusic::loadAccount(const Json& music) {
  const Json& authorization = member(music, "authorization");
  authorization_ = authorizationNamed(stringMember(authorization, "status").value_or("authorized"));
  authorizationAnswer_ = stringMember(authorization, "answer").value_or("granted");
  if (authorizationAnswer_ != "granted" && authorizationAnswer_ != "refused" &&
      authorizationAnswer_ != "never")
    throw WorldError("music: \"answer\" is granted, refused or never");
  authorizationDelay_ = seconds(authorization, "delay", 0);
  const Json& tokens = member(music, "tokens");
  developerToken_ = stringMember(tokens, "developer").value_or("sim-developer-token");
  userToken_ = stringMember(tokens, "user").value_or("sim-user-token");
  developerError_ = tokenErrorNamed(tokens, "developerError");
  userError_ = tokenErrorNamed(tokens, "userError");
  const Json& subscription = member(music, "subscription");
  subscription_.canPlayCatalogContent = flag(subscription, "canPlay", true);
  subscription_.hasCloudLibraryEnabled = flag(subscription, "cloudLibrary", true);
  subscriptionError_ = subscriptionErrorNamed(subscription);
  subscriptionDelay_ = seconds(subscription, "delay", 0);
}

// --- account ---

std::string SimMusic::webApiRoot() const { return "https://api.music.apple.com/v1/"; }

AuthorizationStatus SimMusic::authorizationStatus() {
  std::lock_guard<std::mutex> guard(accountMutex_);
  return authorization_;
}

void SimMusic::requestAuthorization(Completion<AuthorizationStatus> done) {
  std::unique_lock<std::mutex> lock(accountMutex_);
  AuthorizationStatus status = authorization_;
  std::string answer = authorizationAnswer_;
  double delay = authorizationDelay_;
  lock.unlock();
  bool asks = status == AuthorizationStatus::notDetermined;
  record({{"op", "music-auth-request"}, {"dialog", asks}, {"answer", asks ? answer : "none"}});
  if (!asks) {
    thread_.post([done, status] { done(Outcome<AuthorizationStatus>::success(status)); });
    return;
  }
  if (answer == "never") {  // the user never answers: the request stays pending
    keepUnanswered(std::make_shared<Completion<AuthorizationStatus>>(std::move(done)));
    return;
  }
  thread_.postAfter(delay, [this, done, answer] {
    AuthorizationStatus settled;
    {
      std::lock_guard<std::mutex> guard(accountMutex_);
      if (authorization_ == AuthorizationStatus::notDetermined)
        authorization_ =
            answer == "granted" ? AuthorizationStatus::authorized : AuthorizationStatus::denied;
      settled = authorization_;
    }
    done(Outcome<AuthorizationStatus>::success(settled));
  });
}

void SimMusic::developerToken(Completion<std::string> done) {
  std::unique_lock<std::mutex> lock(accountMutex_);
  auto error = developerError_;
  std::string token = developerToken_;
  lock.unlock();
  record({{"op", "developer-token"}, {"ok", !error}});
  thread_.post([done, error, token] {
    if (error)
      return done(
          Outcome<std::string>::failure(std::make_exception_ptr(TokenRequestError(*error))));
    done(Outcome<std::string>::success(token));
  });
}

void SimMusic::currentSubscription(Completion<platform::MusicSubscription> done) {
  done = withDeadline("subscription", std::move(done));
  std::unique_lock<std::mutex> lock(accountMutex_);
  auto error = subscriptionError_;
  auto subscription = subscription_;
  double delay = subscriptionDelay_;
  lock.unlock();
  record({{"op", "subscription"}, {"error", error ? Json(static_cast<int>(*error)) : Json()}});
  thread_.postAfter(delay, [done, error, subscription] {
    using O = Outcome<platform::MusicSubscription>;
    if (error) return done(O::failure(std::make_exception_ptr(SubscriptionError(*error))));
    done(O::success(subscription));
  });
}

// --- web ---

void SimMusic::dataRequest(platform::WebRequest request, Completion<platform::WebResponse> done) {
  using O = Outcome<platform::WebResponse>;
  Json entry = {{"op", "web-request"},
                {"method", request.method},
                {"url", request.url},
                {"timeout", request.timeoutSeconds},
                {"contentType", request.contentType ? Json(*request.contentType) : Json()},
                {"body", request.body ? Json(*request.body) : Json()}};
  std::unique_lock<std::mutex> lock(accountMutex_);
  auto tokenError = userError_ ? userError_ : developerError_;
  std::string developer = developerToken_, user = userToken_;
  lock.unlock();
  if (tokenError) {
    entry["error"] = "token";
    record(entry);
    thread_.post([done, tokenError] {
      done(O::failure(std::make_exception_ptr(TokenRequestError(*tokenError))));
    });
    return;
  }
  std::string root = webApiRoot();
  if (request.url.rfind(root, 0) != 0) {
    entry["error"] = "not the web API";
    record(entry);
    thread_.post([done] {
      done(O::failure(std::make_exception_ptr(platform::MusicPlatformError("unsupported URL"))));
    });
    return;
  }
  HttpRequest http;
  http.url = serviceUrl_ + "/v1/" + request.url.substr(root.size());
  http.method = request.method;
  http.body = request.body;
  http.timeoutSeconds = request.timeoutSeconds * timeoutScale_;
  http.headers = {"Authorization: Bearer " + developer, "Music-User-Token: " + user};
  if (request.contentType) http.headers.push_back("Content-Type: " + *request.contentType);
  entry["tokens"] = {{"developer", true}, {"user", true}};
  client_->send(std::move(http), [this, done, entry](HttpResult result) mutable {
    if (!result.ok) {
      entry["error"] = result.error;
      record(entry);
      return done(O::failure(std::make_exception_ptr(platform::MusicPlatformError(result.error))));
    }
    entry["status"] = result.status;
    record(entry);
    if (result.status >= 400)
      return done(O::failure(std::make_exception_ptr(platform::DataRequestError(result.status))));
    done(O::success(platform::WebResponse{result.status, std::move(result.body)}));
  });
}

// --- remote commands and now playing ---

void SimMusic::addRemoteCommandTarget(platform::RemoteCommand command,
                                      platform::RemoteCommandHandler handler) {
  std::lock_guard<std::mutex> guard(remoteMutex_);
  remote_[command].push_back(std::move(handler));
}

namespace {

const std::map<std::string, platform::RemoteCommand>& remoteCommandNames() {
  using R = platform::RemoteCommand;
  static const std::map<std::string, R> kNames = {
      {"play", R::play},
      {"pause", R::pause},
      {"togglePlayPause", R::togglePlayPause},
      {"nextTrack", R::nextTrack},
      {"previousTrack", R::previousTrack},
      {"changePlaybackPosition", R::changePlaybackPosition}};
  return kNames;
}

}  // namespace

std::optional<std::string> SimMusic::triggerRemote(const Json& change) {
  auto name = stringMember(change, "command").value_or("");
  auto found = remoteCommandNames().find(name);
  if (found == remoteCommandNames().end()) return "unknown remote command \"" + name + "\"";
  platform::RemoteCommandEvent event{found->second, std::nullopt};
  bool positionEvent = found->second == platform::RemoteCommand::changePlaybackPosition &&
                       stringMember(change, "eventType").value_or("changePlaybackPosition") ==
                           "changePlaybackPosition";
  if (positionEvent) {
    auto it = change.find("position");
    if (it == change.end()) return "a position event needs \"position\"";
    if (it->is_string()) {
      // "NaN", "Infinity", "-Infinity": what a misbehaving system could send.
      event.positionTime = std::strtod(it->get<std::string>().c_str(), nullptr);
    } else if (auto value = jsonNumber(*it)) {
      event.positionTime = *value;
    } else {
      return "\"position\" must be a number";
    }
  }
  std::vector<platform::RemoteCommandHandler> handlers;
  {
    std::lock_guard<std::mutex> guard(remoteMutex_);
    handlers = remote_[found->second];
  }
  Json statuses = Json::array();
  for (const auto& handler : handlers) statuses.push_back(static_cast<int>(handler(event)));
  record({{"op", "remote-status"}, {"command", name}, {"statuses", statuses}});
  return std::nullopt;
}

void SimMusic::setNowPlayingInfo(std::optional<platform::NowPlayingInfo> info) {
  Json value;
  if (info) {
    value = {{"title", info->title},
             {"artist", info->artist},
             {"elapsed", std::isfinite(info->elapsedPlaybackTime) ? Json(info->elapsedPlaybackTime)
                                                                  : Json("non-finite")},
             {"rate", info->playbackRate}};
    if (info->playbackDuration) value["duration"] = *info->playbackDuration;
  }
  record({{"op", "now-playing-info"}, {"info", value}});
}

void SimMusic::setNowPlayingState(platform::NowPlayingState state) {
  record({{"op", "now-playing-state"},
          {"state", state == platform::NowPlayingState::playing ? "playing" : "paused"}});
}

// --- control ---

std::optional<std::string> SimMusic::applyControl(const Json& change) {
  auto op = stringMember(change, "op").value_or("");
  try {
    if (op == "remote-command") return triggerRemote(change);
    if (op == "player") return changePlayer(change);
    if (op == "music-authorization") {
      auto status = authorizationNamed(stringMember(change, "status").value_or(""));
      std::lock_guard<std::mutex> guard(accountMutex_);
      authorization_ = status;
      if (auto answer = stringMember(change, "answer")) authorizationAnswer_ = *answer;
      return std::nullopt;
    }
    if (op == "music-subscription") {
      std::lock_guard<std::mutex> guard(accountMutex_);
      subscription_.canPlayCatalogContent =
          flag(change, "canPlay", subscription_.canPlayCatalogContent);
      subscription_.hasCloudLibraryEnabled =
          flag(change, "cloudLibrary", subscription_.hasCloudLibraryEnabled);
      if (change.contains("error")) subscriptionError_ = subscriptionErrorNamed(change);
      return std::nullopt;
    }
    if (op == "service-rule") {
      if (!ownService_) return "the service runs outside this process";
      ownService_->addRule(member(change, "rule"));
      return std::nullopt;
    }
  } catch (const std::exception& e) {
    return e.what();
  }
  return "unknown music control op \"" + op + "\"";
}

}  // namespace kestrune::sim

// --- the factory ---

namespace kestrune::platform {

// The "music" section of the backend's world, so a process reads its world
// once whatever areas it builds.
std::unique_ptr<Music> createMusic(Backend& backend) {
  const auto& context = sim::SimBackend::of(backend).context();
  return std::make_unique<sim::SimMusic>(
      context->world.section("music"),
      std::shared_ptr<const sim::ActionLog>(context, &context->log), context->mainThread);
}

}  // namespace kestrune::platform
