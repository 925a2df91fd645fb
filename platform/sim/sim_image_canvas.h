// Stand-in images and canvases, drawn with cairo at one pixel per point.
//
// An icon in the world is an object:
//   {"width": points, "height": points,
//    "stripes": "vertical" | "horizontal",   (default "vertical")
//    "colors": ["#rrggbb" | "#rrggbbaa", ...]} (default one grey)
// The colours are laid out as equal stripes, left to right or top to bottom,
// so that a test can tell which part of the icon reached the canvas.
#pragma once

#include <memory>

#include "kestrune/platform/image_canvas.h"
#include "kestrune/support/json.h"

struct _cairo_surface;

namespace kestrune::sim {

class SimImage : public platform::Image {
 public:
  // Null when the spec is not an object.
  static std::shared_ptr<const SimImage> fromWorld(const Json& spec);
  ~SimImage() override;

  double width() const override { return width_; }
  double height() const override { return height_; }
  _cairo_surface* surface() const { return surface_; }

 private:
  SimImage(double width, double height, _cairo_surface* surface)
      : width_(width), height_(height), surface_(surface) {}
  double width_;
  double height_;
  _cairo_surface* surface_;
};

class SimImageCanvases : public platform::ImageCanvases {
 public:
  std::unique_ptr<platform::ImageCanvas> makeCanvas(double width, double height) override;
};

}  // namespace kestrune::sim
