// The math of one morph frame: easing solve, interpolation and the silhouette
// (top notch) or tab (side notch) path.
#include <benchmark/benchmark.h>

#include "native/lumenframe/src/notch_geometry.h"

namespace kestrune::lumenframe {
namespace {

void BM_TopNotchFrameMath(benchmark::State& state) {
  const TopNotchGeometry start{176, 4, 2};
  const TopNotchGeometry target = topNotchTargetGeometry(600, 40);
  const GlassBezier curve;
  double p = 0;
  for (auto _ : state) {
    p = p >= 0.99 ? 0.01 : p + 0.0137;
    const TopNotchGeometry g = topNotchMorphSample(start, target, p, curve);
    GlassPath path = notchSilhouettePath(800, 60, g.visualWidth, g.height, g.cornerRadius);
    benchmark::DoNotOptimize(path);
  }
}
BENCHMARK(BM_TopNotchFrameMath);

void BM_SideNotchFrameMath(benchmark::State& state) {
  const SideNotchGeometry start = sideNotchGeometry({.width = 0, .height = 40});
  const SideNotchGeometry target = sideNotchGeometry({.width = 80, .height = 120, .shoulder = 8});
  const GlassBezier curve;
  double p = 0;
  for (auto _ : state) {
    p = p >= 0.99 ? 0.01 : p + 0.0137;
    const SideNotchGeometry g = sideNotchMorphSample(start, target, glassBezierProgress(p, curve));
    GlassPath path = sideNotchPath(g, 400);
    benchmark::DoNotOptimize(path);
    benchmark::DoNotOptimize(sideNotchShadowOpacity(g.width));
  }
}
BENCHMARK(BM_SideNotchFrameMath);

void BM_EasingSolve(benchmark::State& state) {
  double p = 0;
  for (auto _ : state) {
    p = p >= 0.99 ? 0.01 : p + 0.0137;
    benchmark::DoNotOptimize(glassBezierProgress(p, 0.45, 0, 0.55, 1));
  }
}
BENCHMARK(BM_EasingSolve);

}  // namespace
}  // namespace kestrune::lumenframe

BENCHMARK_MAIN();
