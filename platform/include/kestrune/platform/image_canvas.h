// Offscreen drawing of images (application icons) into a small canvas that is
// then written out as PNG data.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "kestrune/platform/backend.h"

namespace kestrune::platform {

// A rectangle in the canvas's own points (origin at the bottom left, as the
// image system draws), or in an image's points for a source rectangle.
struct ImageRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

enum class CompositeOperation {
  copy,        // destination pixels are replaced, transparency included
  sourceOver,  // ordinary blending
};

// An image as the workspace hands it out (workspace.h).
class Image;

class ImageCanvas {
 public:
  virtual ~ImageCanvas() = default;

  // Draws the `from` part of the image (the whole image when absent) scaled
  // into `to`; parts of `to` that fall outside the canvas are cropped. An
  // image this backend did not make draws nothing.
  virtual void drawImage(const Image& image, std::optional<ImageRect> from, ImageRect to,
                         CompositeOperation operation, double fraction) = 0;
  // The canvas as PNG data; empty when it cannot be rendered.
  virtual std::optional<std::vector<std::uint8_t>> pngData() = 0;
};

class ImageCanvases {
 public:
  virtual ~ImageCanvases() = default;
  // A transparent canvas of the size in points; null when it cannot be made.
  virtual std::unique_ptr<ImageCanvas> makeCanvas(double width, double height) = 0;
};

std::unique_ptr<ImageCanvases> createImageCanvases(Backend& backend);

}  // namespace kestrune::platform
