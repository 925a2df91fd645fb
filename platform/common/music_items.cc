// Helpers of the music interface's plain types, the same for every backend.
#include <string>

#include "kestrune/platform/music.h"

namespace kestrune::platform {

std::string_view authorizationRawValue(AuthorizationStatus status) {
  switch (status) {
    case AuthorizationStatus::notDetermined:
      return "notDetermined";
    case AuthorizationStatus::denied:
      return "denied";
    case AuthorizationStatus::restricted:
      return "restricted";
    case AuthorizationStatus::authorized:
      return "authorized";
  }
  return "unknown";
}

std::string_view playbackStatusName(PlaybackStatus status) {
  switch (status) {
    case PlaybackStatus::stopped:
      return "stopped";
    case PlaybackStatus::playing:
      return "playing";
    case PlaybackStatus::paused:
      return "paused";
    case PlaybackStatus::interrupted:
      return "interrupted";
    case PlaybackStatus::seekingForward:
      return "seekingForward";
    case PlaybackStatus::seekingBackward:
      return "seekingBackward";
  }
  return "unknown";
}

std::optional<std::string> Artwork::url(int width, int height) const {
  if (urlTemplate.empty()) return std::nullopt;
  std::string text = urlTemplate;
  auto replace = [&](const std::string& key, const std::string& value) {
    for (std::size_t at; (at = text.find(key)) != std::string::npos;)
      text.replace(at, key.size(), value);
  };
  replace("{w}", std::to_string(width));
  replace("{h}", std::to_string(height));
  replace("{f}", "jpg");
  return text;
}

namespace {
template <class F>
decltype(auto) onContent(const Track& track, F f) {
  return std::visit(f, track.content);
}
}  // namespace

const std::string& Track::id() const {
  return onContent(*this, [](const auto& c) -> const std::string& { return c.id; });
}
const std::string& Track::title() const {
  return onContent(*this, [](const auto& c) -> const std::string& { return c.title; });
}
const std::string& Track::artistName() const {
  return onContent(*this, [](const auto& c) -> const std::string& { return c.artistName; });
}
std::optional<std::string> Track::albumTitle() const {
  return song() ? song()->albumTitle : std::nullopt;
}
std::optional<double> Track::duration() const {
  return onContent(*this, [](const auto& c) { return c.duration; });
}
std::optional<std::string> Track::url() const {
  return onContent(*this, [](const auto& c) { return c.url; });
}
std::optional<Artwork> Track::artwork() const {
  return onContent(*this, [](const auto& c) { return c.artwork; });
}

}  // namespace kestrune::platform
