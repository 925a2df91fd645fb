// Core Animation beyond the basic layer of views.h: shape and gradient
// layers, the shadow every layer has, transactions, and media time.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "kestrune/platform/appkit_geometry.h"
#include "kestrune/platform/paths.h"
#include "kestrune/platform/views.h"

namespace kestrune::platform {

class ShapeLayer : public Layer {
 public:
  virtual PathRef path() const = 0;
  virtual void setPath(PathRef path) = 0;
  virtual std::optional<Color> fillColor() const = 0;
  virtual void setFillColor(std::optional<Color> color) = 0;
};

class GradientLayer : public Layer {
 public:
  virtual void setColors(std::vector<Color> colors) = 0;
  virtual void setLocations(std::vector<double> locations) = 0;
  // Unit coordinates of the layer, y = 1 at the top.
  virtual Point startPoint() const = 0;
  virtual void setStartPoint(Point point) = 0;
  virtual Point endPoint() const = 0;
  virtual void setEndPoint(Point point) = 0;
  // CALayer's autoresizingMask (kViewWidthSizable, kViewHeightSizable).
  virtual void setAutoresizingMask(unsigned mask) = 0;
};

struct LayerShadow {
  std::optional<Color> color;
  Size offset{0, -3};
  double radius = 3;
  float opacity = 0;
  PathRef path;

  friend bool operator==(const LayerShadow&, const LayerShadow&) = default;
};

class CoreAnimation {
 public:
  virtual ~CoreAnimation() = default;

  virtual std::shared_ptr<ShapeLayer> createShapeLayer() = 0;
  virtual std::shared_ptr<GradientLayer> createGradientLayer() = 0;

  // A layer's shadow (shadowColor, shadowOffset, shadowRadius, shadowOpacity,
  // shadowPath of any layer).
  virtual LayerShadow shadow(const Layer& layer) const = 0;
  virtual void setShadow(Layer& layer, const LayerShadow& shadow) = 0;

  // CATransaction: begin and commit nest; setDisableActions applies to the
  // innermost open transaction.
  virtual void beginTransaction() = 0;
  virtual void setDisableActions(bool disable) = 0;
  virtual void commitTransaction() = 0;

  // CACurrentMediaTime, seconds.
  virtual double mediaTime() const = 0;
};

}  // namespace kestrune::platform
