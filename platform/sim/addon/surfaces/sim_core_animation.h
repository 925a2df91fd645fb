// Simulated Core Animation beyond the basic layer: shape and gradient layers,
// layer shadows, transactions and media time (the main queue's clock).
//
// Changes to the surfaces' layers (shape paths and frames, gradient points,
// shadows, glass paths) are counted as implicit when no open transaction has
// actions disabled: on the platform each would start an implicit animation,
// and a morph frame must make none.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "kestrune/platform/layers.h"
#include "platform/sim/addon/appkit/sim_objects.h"
#include "platform/sim/addon/sim_addon_context.h"

namespace kestrune::sim {

class SimCoreAnimation;

class SimShapeLayer : public SimLayerBase<platform::ShapeLayer> {
 public:
  SimShapeLayer(std::shared_ptr<SimAppKit> kit, std::shared_ptr<SimClass> cls,
                SimCoreAnimation& ca);
  void setFrame(const platform::Rect& frame) override;
  platform::PathRef path() const override;
  void setPath(platform::PathRef path) override;
  std::optional<platform::Color> fillColor() const override;
  void setFillColor(std::optional<platform::Color> color) override;
  Json describe() const override;

 private:
  SimCoreAnimation& ca_;
  platform::PathRef path_;
  std::optional<platform::Color> fill_ = platform::Color::srgb(0, 0, 0, 1);
};

class SimGradientLayer : public SimLayerBase<platform::GradientLayer> {
 public:
  SimGradientLayer(std::shared_ptr<SimAppKit> kit, std::shared_ptr<SimClass> cls,
                   SimCoreAnimation& ca);
  void setFrame(const platform::Rect& frame) override;
  void setColors(std::vector<platform::Color> colors) override;
  void setLocations(std::vector<double> locations) override;
  platform::Point startPoint() const override;
  void setStartPoint(platform::Point point) override;
  platform::Point endPoint() const override;
  void setEndPoint(platform::Point point) override;
  void setAutoresizingMask(unsigned mask) override;
  Json describe() const override;

 private:
  SimCoreAnimation& ca_;
  std::vector<platform::Color> colors_;
  std::vector<double> locations_;
  platform::Point start_{0.5, 0};
  platform::Point end_{0.5, 1};
  unsigned autoresizing_ = 0;
};

struct TransactionStats {
  int depth = 0;
  std::int64_t commits = 0;
  std::int64_t commitsWithActionsDisabled = 0;
  std::int64_t implicitChanges = 0;  // layer changes made with actions enabled
};

class SimCoreAnimation : public platform::CoreAnimation {
 public:
  SimCoreAnimation(SimAddonContext& context, std::shared_ptr<SimAppKit> kit);

  std::shared_ptr<platform::ShapeLayer> createShapeLayer() override;
  std::shared_ptr<platform::GradientLayer> createGradientLayer() override;
  platform::LayerShadow shadow(const platform::Layer& layer) const override;
  void setShadow(platform::Layer& layer, const platform::LayerShadow& shadow) override;
  void beginTransaction() override;
  void setDisableActions(bool disable) override;
  void commitTransaction() override;
  double mediaTime() const override;

  // Stand-in side.
  void noteLayerChange();
  const TransactionStats& stats() const { return stats_; }
  // The shadow of a layer by object id, for descriptions (null when unset).
  Json describeShadow(std::uint64_t layerId) const;

 private:
  struct Shadow {
    std::weak_ptr<const void> owner;
    platform::LayerShadow value;
    Json pathElements;
  };
  void prune();

  SimAddonContext& context_;
  std::shared_ptr<SimAppKit> kit_;
  TransactionStats stats_;
  std::vector<bool> disabled_;  // per open transaction, innermost last
  std::map<std::uint64_t, Shadow> shadows_;
};

}  // namespace kestrune::sim
