// Application icons of the world: a size in points, a scale, and a fill
// colour with an optional accent square in the middle, so that scaled or
// cropped drawings differ from plain fills.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/sim/desktop/sim_desktop_world.h"
#include "platform/sim/sim_image.h"

namespace kestrune::sim {
namespace {

constexpr double kMaxPixels = 1024;

double numberOr(const Json& object, const char* key, double fallback) {
  auto it = object.find(key);
  auto n = it == object.end() ? std::nullopt : jsonNumber(*it);
  return n.value_or(fallback);
}

// "#RRGGBB" or "#AARRGGBB".
std::optional<std::uint32_t> parseColor(const std::string& text) {
  if ((text.size() != 7 && text.size() != 9) || text[0] != '#') return std::nullopt;
  std::uint32_t v = 0;
  for (std::size_t i = 1; i < text.size(); ++i) {
    char c = text[i];
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) return std::nullopt;
    v = v * 16 + static_cast<std::uint32_t>(d);
  }
  if (text.size() == 7) v |= 0xFF000000u;
  return v;
}

std::uint32_t premultiply(std::uint32_t argb) {
  std::uint32_t a = argb >> 24;
  auto ch = [&](int shift) { return (((argb >> shift) & 0xFF) * a + 127) / 255; };
  return (a << 24) | (ch(16) << 16) | (ch(8) << 8) | ch(0);
}

int pixelsFor(double points, double scale) {
  return static_cast<int>(std::lround(std::clamp(points * scale, 0.0, kMaxPixels)));
}

}  // namespace

std::shared_ptr<const platform::Image> readIcon(const Json& value) {
  if (value.is_null()) return nullptr;
  if (!value.is_object()) throw WorldError("desktop: an icon must be an object");
  double width = numberOr(value, "width", 32);
  double height = numberOr(value, "height", 32);
  double scale = numberOr(value, "scale", 1);
  int pixelWidth = pixelsFor(width, scale);
  int pixelHeight = pixelsFor(height, scale);
  int stride = pixelWidth * 4;
  std::uint32_t fill = premultiply(
      parseColor(stringMember(value, "color").value_or("#FF808080")).value_or(0xFF808080));
  std::optional<std::uint32_t> accent;
  if (auto a = stringMember(value, "accent")) {
    if (auto c = parseColor(*a)) accent = premultiply(*c);
  }
  auto inAccent = [&](int x, int y) {
    return x >= pixelWidth / 4 && x < pixelWidth * 3 / 4 && y >= pixelHeight / 4 &&
           y < pixelHeight * 3 / 4;
  };
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(stride) * pixelHeight, 0);
  for (int y = 0; y < pixelHeight; ++y) {
    for (int x = 0; x < pixelWidth; ++x) {
      std::uint32_t px = accent && inAccent(x, y) ? *accent : fill;
      std::memcpy(&pixels[static_cast<std::size_t>(y) * stride + x * 4], &px, 4);
    }
  }
  return std::make_shared<SimImage>(width, height, pixelWidth, pixelHeight, stride,
                                    std::move(pixels));
}

}  // namespace kestrune::sim
