// The icon in each record, decoded back from its data URL: a 32 by 32 PNG
// that the icon fills, centred, with its overflow cut off.
#include <gtest/gtest.h>

#include <cairo.h>

#include <cstring>

#include "testing/desktop_world.h"
#include "testing/program_runner.h"

namespace kestrune {
namespace {

using testing::DesktopWorld;
using testing::programPath;
using testing::RunOptions;

constexpr const char* kPrefix = "data:image/png;base64,";
constexpr std::uint32_t kRed = 0xFFFF0000;
constexpr std::uint32_t kBlue = 0xFF0000FF;

std::string base64Decode(const std::string& text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    if (c == '=') break;
    int v = value(c);
    if (v < 0) ADD_FAILURE() << "not in the standard alphabet: " << c;
    buffer = (buffer << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out += static_cast<char>((buffer >> bits) & 0xFF);
    }
  }
  return out;
}

struct Decoded {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;  // premultiplied ARGB
  std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

Decoded decodePng(const std::string& png) {
  struct Reader {
    const std::string& data;
    std::size_t at = 0;
  } reader{png};
  auto read = [](void* closure, unsigned char* out, unsigned int length) {
    auto* r = static_cast<Reader*>(closure);
    if (r->at + length > r->data.size()) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, r->data.data() + r->at, length);
    r->at += length;
    return CAIRO_STATUS_SUCCESS;
  };
  cairo_surface_t* surface = cairo_image_surface_create_from_png_stream(read, &reader);
  Decoded decoded;
  if (cairo_surface_status(surface) == CAIRO_STATUS_SUCCESS) {
    decoded.width = cairo_image_surface_get_width(surface);
    decoded.height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    for (int y = 0; y < decoded.height; ++y) {
      for (int x = 0; x < decoded.width; ++x) {
        std::uint32_t px;
        std::memcpy(&px, data + static_cast<std::size_t>(y) * stride + x * 4, 4);
        decoded.pixels.push_back(px);
      }
    }
  }
  cairo_surface_destroy(surface);
  return decoded;
}

// The record of an application whose icon is red with a blue centre (the
// middle half in each direction).
Json recordWithIcon(Json icon) {
  DesktopWorld world;
  world.app(412, "Notes", "com.apple.Notes", {{"icon", std::move(icon)}});
  world.activate(412);
  RunOptions options;
  options.world = world.build();
  auto result = testing::runProgram(programPath("frontsentry"), options);
  EXPECT_EQ(result.exitStatus, 0);
  auto lines = result.outLines();
  EXPECT_EQ(lines.size(), 1u);
  if (lines.empty()) return Json();
  return parseJsonObject(lines[0]).value.value_or(Json());
}

Decoded iconOf(double width, double height) {
  Json record = recordWithIcon(
      {{"width", width}, {"height", height}, {"color", "#FF0000"}, {"accent", "#0000FF"}});
  const std::string url = record.value("iconBase64", "");
  EXPECT_EQ(url.rfind(kPrefix, 0), 0u) << url.substr(0, 40);
  Decoded decoded = decodePng(base64Decode(url.substr(std::strlen(kPrefix))));
  EXPECT_EQ(decoded.width, 32);
  EXPECT_EQ(decoded.height, 32);
  return decoded;
}

TEST(Icon, AWideIconFillsTheHeightAndLosesItsSides) {
  Decoded icon = iconOf(128, 64);
  if (icon.pixels.empty()) return;
  // The middle half of the icon spans the canvas: blue from edge to edge in
  // the middle rows, red above and below.
  for (int x : {1, 16, 30}) {
    EXPECT_EQ(icon.at(x, 16), kBlue) << x;
    EXPECT_EQ(icon.at(x, 2), kRed) << x;
    EXPECT_EQ(icon.at(x, 29), kRed) << x;
  }
}

TEST(Icon, ATallIconFillsTheWidthAndLosesTopAndBottom) {
  Decoded icon = iconOf(64, 128);
  if (icon.pixels.empty()) return;
  for (int y : {1, 16, 30}) {
    EXPECT_EQ(icon.at(16, y), kBlue) << y;
    EXPECT_EQ(icon.at(2, y), kRed) << y;
    EXPECT_EQ(icon.at(29, y), kRed) << y;
  }
}

TEST(Icon, ASquareIconIsScaledWhole) {
  Decoded icon = iconOf(512, 512);
  if (icon.pixels.empty()) return;
  EXPECT_EQ(icon.at(16, 16), kBlue);
  for (auto [x, y] : {std::pair{1, 1}, {30, 1}, {1, 30}, {30, 30}}) {
    EXPECT_EQ(icon.at(x, y), kRed) << x << "," << y;
  }
}

TEST(Icon, TransparencyIsKept) {
  Json record = recordWithIcon(
      {{"width", 32}, {"height", 32}, {"color", "#00000000"}, {"accent", "#800000FF"}});
  Decoded icon =
      decodePng(base64Decode(record.value("iconBase64", "").substr(std::strlen(kPrefix))));
  ASSERT_EQ(icon.width, 32);
  EXPECT_EQ(icon.at(2, 2), 0u);
  EXPECT_EQ(icon.at(16, 16) >> 24, 0x80u);
}

TEST(Icon, AnIconWithoutAreaIsLeftOut) {
  for (auto [w, h] : {std::pair{0.0, 32.0}, {32.0, 0.0}, {0.0, 0.0}}) {
    Json record = recordWithIcon({{"width", w}, {"height", h}, {"color", "#FF0000"}});
    EXPECT_FALSE(record.contains("iconBase64")) << w << "x" << h;
    EXPECT_EQ(record["appName"], "Notes");
  }
}

}  // namespace
}  // namespace kestrune
