#include "platform/sim/images/sim_image_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include <cairo.h>

#include "platform/sim/sim_image.h"

namespace kestrune::sim {
namespace {

constexpr int kMaxPixels = 1024;

int pixelsFor(double points) {
  if (!std::isfinite(points) || points < 1) return 1;
  return static_cast<int>(std::min<double>(std::ceil(points), kMaxPixels));
}

// A cairo surface over the image's pixels (a copy when the rows are laid out
// otherwise than cairo's); null when the image has none or its buffer is
// smaller than its geometry claims.
cairo_surface_t* surfaceOf(const SimImage& image) {
  if (image.pixelWidth <= 0 || image.pixelHeight <= 0 || image.pixelWidth > kMaxPixels ||
      image.pixelHeight > kMaxPixels || image.stride < 4 * image.pixelWidth ||
      image.pixels.size() <
          static_cast<std::size_t>(image.stride) * static_cast<std::size_t>(image.pixelHeight)) {
    return nullptr;
  }
  if (image.stride == cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, image.pixelWidth)) {
    // Drawn from only, never into: cairo may read the image's own buffer.
    return cairo_image_surface_create_for_data(const_cast<unsigned char*>(image.pixels.data()),
                                               CAIRO_FORMAT_ARGB32, image.pixelWidth,
                                               image.pixelHeight, image.stride);
  }
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.pixelWidth, image.pixelHeight);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const int stride = cairo_image_surface_get_stride(surface);
  for (int y = 0; y < image.pixelHeight; ++y) {
    std::memcpy(data + static_cast<std::size_t>(y) * stride,
                image.pixels.data() + static_cast<std::size_t>(y) * image.stride,
                static_cast<std::size_t>(image.pixelWidth) * 4);
  }
  cairo_surface_mark_dirty(surface);
  return surface;
}

// A copy of the surface at half its size along the axes asked for.
cairo_surface_t* halved(cairo_surface_t* surface, bool halveX, bool halveY) {
  const int w = cairo_image_surface_get_width(surface);
  const int h = cairo_image_surface_get_height(surface);
  const int nw = halveX ? std::max(1, (w + 1) / 2) : w;
  const int nh = halveY ? std::max(1, (h + 1) / 2) : h;
  cairo_surface_t* half = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, nw, nh);
  cairo_t* cr = cairo_create(half);
  cairo_scale(cr, static_cast<double>(nw) / w, static_cast<double>(nh) / h);
  cairo_set_source_surface(cr, surface, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_destroy(cr);
  return half;
}

// Large reductions go through halving steps (each a cheap bilinear pass that
// averages neighbours) so that the final draw samples every source pixel
// without the cost of a wide convolution.
cairo_surface_t* reducedFor(cairo_surface_t* surface, double deviceWidth, double deviceHeight) {
  for (;;) {
    const int w = cairo_image_surface_get_width(surface);
    const int h = cairo_image_surface_get_height(surface);
    const bool halveX = w > 1 && deviceWidth * 2 < w;
    const bool halveY = h > 1 && deviceHeight * 2 < h;
    if (!halveX && !halveY) return surface;
    cairo_surface_t* half = halved(surface, halveX, halveY);
    cairo_surface_destroy(surface);
    surface = half;
  }
}

bool usableRect(const platform::ImageRect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) &&
         std::isfinite(r.height) && r.width > 0 && r.height > 0;
}

cairo_status_t appendPng(void* closure, const unsigned char* data, unsigned int length) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(closure);
  out->insert(out->end(), data, data + length);
  return CAIRO_STATUS_SUCCESS;
}

class SimImageCanvas : public platform::ImageCanvas {
 public:
  SimImageCanvas(cairo_surface_t* surface, double width, double height)
      : surface_(surface), width_(width), height_(height) {}
  ~SimImageCanvas() override { cairo_surface_destroy(surface_); }

  void drawImage(const platform::Image& image, std::optional<platform::ImageRect> from,
                 platform::ImageRect to, platform::CompositeOperation operation,
                 double fraction) override {
    platform::ImageRect source =
        from.value_or(platform::ImageRect{0, 0, image.width, image.height});
    if (!usableRect(source) || !usableRect(to) || !std::isfinite(fraction) || !(image.width > 0) ||
        !(image.height > 0)) {
      return;
    }
    const SimImage* own = SimImage::of(image);
    if (!own) return;
    cairo_surface_t* pixels = surfaceOf(*own);
    if (!pixels) return;
    const double scaleX = pixelsFor(width_) / width_;
    const double scaleY = pixelsFor(height_) / height_;
    // Device pixels the whole image would cover at this scale.
    pixels = reducedFor(pixels, to.width * scaleX * image.width / source.width,
                        to.height * scaleY * image.height / source.height);
    const double pxW = cairo_image_surface_get_width(pixels);
    const double pxH = cairo_image_surface_get_height(pixels);

    cairo_t* cr = cairo_create(surface_);
    cairo_scale(cr, scaleX, scaleY);
    // The image system's origin is at the bottom left; cairo's at the top left.
    const double top = height_ - to.y - to.height;
    cairo_rectangle(cr, to.x, top, to.width, to.height);
    cairo_clip(cr);
    cairo_translate(cr, to.x, top);
    cairo_scale(cr, to.width / source.width, to.height / source.height);
    cairo_translate(cr, -source.x, -(image.height - source.y - source.height));
    cairo_scale(cr, image.width / pxW, image.height / pxH);
    cairo_set_source_surface(cr, pixels, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_set_operator(cr, operation == platform::CompositeOperation::copy ? CAIRO_OPERATOR_SOURCE
                                                                           : CAIRO_OPERATOR_OVER);
    cairo_paint_with_alpha(cr, std::clamp(fraction, 0.0, 1.0));
    cairo_destroy(cr);
    cairo_surface_destroy(pixels);
  }

  std::optional<std::vector<std::uint8_t>> pngData() override {
    cairo_surface_flush(surface_);
    std::vector<std::uint8_t> png;
    if (cairo_surface_write_to_png_stream(surface_, appendPng, &png) != CAIRO_STATUS_SUCCESS ||
        png.empty()) {
      return std::nullopt;
    }
    return png;
  }

 private:
  cairo_surface_t* surface_;
  double width_;
  double height_;
};

}  // namespace

std::unique_ptr<platform::ImageCanvas> SimImageCanvases::makeCanvas(double width, double height) {
  if (!std::isfinite(width) || !std::isfinite(height) || width < 1 || height < 1 ||
      width > kMaxPixels || height > kMaxPixels) {
    return nullptr;
  }
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelsFor(width), pixelsFor(height));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return nullptr;
  }
  return std::make_unique<SimImageCanvas>(surface, width, height);
}

}  // namespace kestrune::sim

namespace kestrune::platform {

std::unique_ptr<ImageCanvases> createImageCanvases(Backend&) {
  return std::make_unique<sim::SimImageCanvases>();
}

}  // namespace kestrune::platform
