// Stand-in canvases, drawn with cairo at one pixel per point. Images come as
// the stand-in's own pixel buffers (sim_image.h, cairo's own layout).
#pragma once

#include <memory>

#include "kestrune/platform/image_canvas.h"

namespace kestrune::sim {

class SimImageCanvases : public platform::ImageCanvases {
 public:
  std::unique_ptr<platform::ImageCanvas> makeCanvas(double width, double height) override;
};

}  // namespace kestrune::sim
