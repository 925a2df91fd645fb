#include "frontmost/frontsentry.h"

#include "kestrune/support/json_line.h"

namespace kestrune::frontsentry {
namespace {

Json rectJson(const Rect& r) {
  return Json{{"x", r.x}, {"y", r.y}, {"width", r.width}, {"height", r.height}};
}

std::optional<Rect> rectFromJson(const Json& json) {
  if (!json.is_object()) return std::nullopt;
  Rect r;
  for (auto [key, field] :
       {std::pair{"x", &r.x}, {"y", &r.y}, {"width", &r.width}, {"height", &r.height}}) {
    auto it = json.find(key);
    auto n = it == json.end() ? std::nullopt : jsonNumber(*it);
    if (!n) return std::nullopt;
    *field = *n;
  }
  return r;
}

void putOptional(Json& json, const char* key, const std::optional<std::string>& value) {
  if (value) json[key] = *value;
}

std::optional<std::int32_t> int32Member(const Json& json, const char* key) {
  auto it = json.find(key);
  if (it == json.end()) return std::nullopt;
  auto n = exactInt64(*it);
  if (!n || *n < INT32_MIN || *n > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(*n);
}

}  // namespace

Json toJson(const AppInfo& info) {
  Json json = Json::object();
  json["appName"] = info.appName;
  putOptional(json, "bundleId", info.bundleId);
  putOptional(json, "title", info.title);
  putOptional(json, "iconBase64", info.iconBase64);
  putOptional(json, "url", info.url);
  json["processId"] = info.processId;
  json["windowId"] = info.windowId;
  json["position"] = rectJson(info.position);
  json["isFullScreen"] = info.isFullScreen;
  if (info.dockBounds) json["dockBounds"] = rectJson(*info.dockBounds);
  return json;
}

std::optional<AppInfo> appInfoFromJson(const Json& json) {
  if (!json.is_object()) return std::nullopt;
  AppInfo info;
  auto name = stringMember(json, "appName");
  auto pid = int32Member(json, "processId");
  auto windowId = int32Member(json, "windowId");
  auto position = json.contains("position") ? rectFromJson(json["position"]) : std::nullopt;
  auto fullScreen = json.find("isFullScreen");
  if (!name || !pid || !windowId || !position || fullScreen == json.end() ||
      !fullScreen->is_boolean()) {
    return std::nullopt;
  }
  info.appName = *name;
  info.bundleId = stringMember(json, "bundleId");
  info.title = stringMember(json, "title");
  info.iconBase64 = stringMember(json, "iconBase64");
  info.url = stringMember(json, "url");
  info.processId = *pid;
  info.windowId = *windowId;
  info.position = *position;
  info.isFullScreen = fullScreen->get<bool>();
  if (json.contains("dockBounds")) {
    info.dockBounds = rectFromJson(json["dockBounds"]);
    if (!info.dockBounds) return std::nullopt;
  }
  return info;
}

Frontsentry::Frontsentry(std::string mode, Readers readers, platform::MainDispatcher& mainThread,
                         int outputFd)
    : readers_(readers), mainThread_(mainThread), outputFd_(outputFd), mode_(std::move(mode)) {}

bool Frontsentry::startObserving() {
  emitAppInfo(std::nullopt);
  if (mode_ != "monitor") return false;
  observeWorkspace();
  repeatEvery(kUrlCheckInterval, &Frontsentry::checkUrlChange);
  repeatEvery(kDockCheckInterval, &Frontsentry::checkDockChange);
  return true;
}

void Frontsentry::repeatEvery(std::chrono::milliseconds interval, void (Frontsentry::*check)()) {
  // The checks hold the observer for as long as they run; the next one is
  // booked before this one runs, so a slow check does not shift the rest.
  mainThread_.postAfter(interval, [self = shared_from_this(), interval, check] {
    self->repeatEvery(interval, check);
    ((*self).*check)();
  });
}

void Frontsentry::observeWorkspace() {
  auto self = shared_from_this();
  readers_.workspace.addObserver(platform::WorkspaceNotification::didActivateApplication,
                                 [self](auto, const auto&) { self->appActivated(); });
  readers_.workspace.addObserver(platform::WorkspaceNotification::activeSpaceDidChange,
                                 [self](auto, const auto&) { self->spaceChanged(); });
}

void Frontsentry::emitAppInfo(std::optional<std::string> url) {
  auto application = readers_.workspace.frontmostApplication();
  if (!application) return;
  AppInfo info;
  info.appName = application->localizedName().value_or("");
  info.bundleId = application->bundleIdentifier();
  info.processId = application->processIdentifier();
  info.iconBase64 = appIconDataUrl(*application, readers_.canvases);
  info.url = url ? std::move(url) : readBrowserUrl(readers_.accessibility, *application);
  FocusedWindow window = readFocusedWindow(readers_.accessibility, info.processId);
  info.title = window.title;
  info.windowId = window.windowId;
  info.position = window.frame;
  info.isFullScreen = !isDockVisible(readers_.windowList);
  info.dockBounds = readDockBounds(readers_);
  lastDockSignature_ = dockSignature(readers_);
  // A record that cannot be encoded is dropped; its values still count as
  // the last state.
  writeJsonLine(toJson(info), outputFd_);
  lastAppName_ = info.appName;
  lastUrl_ = info.url;
}

void Frontsentry::appActivated() { emitAppInfo(std::nullopt); }

void Frontsentry::spaceChanged() { repeatAfterWorkspaceChange(); }

void Frontsentry::repeatAfterWorkspaceChange() {
  emitAppInfo(std::nullopt);
  // Applications settle on a new Space at their own pace.
  for (auto delay : {250ms, 600ms, 1200ms}) emitLater(delay);
}

void Frontsentry::emitLater(std::chrono::milliseconds delay) {
  mainThread_.postAfter(delay, [weak = weak_from_this()] {
    if (auto self = weak.lock()) self->emitAppInfo(std::nullopt);
  });
}

void Frontsentry::checkUrlChange() {
  auto application = readers_.workspace.frontmostApplication();
  if (!application) return;
  auto url = readBrowserUrl(readers_.accessibility, *application);
  if (url) {
    if (lastUrl_ != url) emitAppInfo(std::move(url));
    return;
  }
  // The last record stored "" for an application without a name, so that is
  // what the current one is compared as: a nameless browser that loses its
  // address is reported too.
  if (lastUrl_ && !lastUrl_->empty() && application->localizedName().value_or("") == lastAppName_) {
    emitAppInfo(std::string());
  }
}

void Frontsentry::checkDockChange() {
  std::string signature = dockSignature(readers_);
  if (lastDockSignature_ == signature) return;
  emitAppInfo(std::nullopt);
}

}  // namespace kestrune::frontsentry
