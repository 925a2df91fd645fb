#include "platform/sim/images/sim_image_canvas.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/sim/sim_image.h"

namespace kestrune::sim {
namespace {

// An image some other backend handed out: no pixels the stand-in can read.
class ForeignImage : public platform::Image {
 public:
  ForeignImage() : Image(4, 4) {}
};

std::shared_ptr<SimImage> opaqueRed(int side) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(side) * side * 4);
  const std::uint32_t red = 0xFFFF0000u;
  for (std::size_t i = 0; i < pixels.size(); i += 4) std::memcpy(&pixels[i], &red, 4);
  return std::make_shared<SimImage>(side, side, side, side, side * 4, std::move(pixels));
}

std::vector<std::uint8_t> drawn(const platform::Image* image) {
  SimImageCanvases canvases;
  auto canvas = canvases.makeCanvas(4, 4);
  EXPECT_TRUE(canvas);
  if (image != nullptr) {
    canvas->drawImage(*image, std::nullopt, {0, 0, 4, 4}, platform::CompositeOperation::copy, 1);
  }
  return canvas->pngData().value_or(std::vector<std::uint8_t>{});
}

TEST(SimImageCanvas, DrawsOnlyImagesOfItsOwnBackend) {
  auto blank = drawn(nullptr);
  ASSERT_FALSE(blank.empty());
  auto red = opaqueRed(4);
  EXPECT_NE(drawn(red.get()), blank);
  ForeignImage foreign;
  EXPECT_EQ(drawn(&foreign), blank);
}

TEST(SimImageCanvas, AnImageWhosePixelsFallShortOfItsGeometryDrawsNothing) {
  auto blank = drawn(nullptr);
  SimImage torn(4, 4, 4, 4, 16, std::vector<std::uint8_t>(16 * 3));  // three rows of four
  EXPECT_EQ(drawn(&torn), blank);
  SimImage narrow(4, 4, 4, 4, 8, std::vector<std::uint8_t>(8 * 4));  // rows shorter than 4 pixels
  EXPECT_EQ(drawn(&narrow), blank);
}

}  // namespace
}  // namespace kestrune::sim
