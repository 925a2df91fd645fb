// An image of the simulated Mac, shared by the areas that make images (the
// desktop's application icons) and the one that draws them (the cairo
// canvases). The pixels are premultiplied ARGB32 in native byte order
// (cairo's CAIRO_FORMAT_ARGB32), rows top to bottom, `stride` bytes apart.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "kestrune/platform/workspace.h"

namespace kestrune::sim {

class SimImage final : public platform::Image {
 public:
  // `pixels` holds `stride` bytes for each of the `pixelHeight` rows.
  SimImage(double width, double height, int pixelWidth, int pixelHeight, int stride,
           std::vector<std::uint8_t> pixels)
      : Image(width, height),
        pixelWidth(pixelWidth),
        pixelHeight(pixelHeight),
        stride(stride),
        pixels(std::move(pixels)) {}

  // The stand-in's image behind `image`, or null when another backend made it.
  static const SimImage* of(const platform::Image& image) {
    return dynamic_cast<const SimImage*>(&image);
  }

  const int pixelWidth;
  const int pixelHeight;
  const int stride;  // bytes per row, at least 4 * pixelWidth
  const std::vector<std::uint8_t> pixels;
};

}  // namespace kestrune::sim
