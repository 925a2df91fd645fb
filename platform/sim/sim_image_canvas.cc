#include "sim_image_canvas.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <cairo.h>

namespace kestrune::sim {
namespace {

// Icons in a world are small; the cap keeps a careless world from allocating
// a huge surface.
constexpr int kMaxPixels = 1024;

int pixelsFor(double points) {
  if (!std::isfinite(points) || points < 1) return 1;
  return static_cast<int>(std::min<double>(std::ceil(points), kMaxPixels));
}

struct Rgba {
  double r = 0.5, g = 0.5, b = 0.5, a = 1.0;
};

Rgba parseColor(const Json& value) {
  Rgba color;
  if (!value.is_string()) return color;
  const std::string text = value.get<std::string>();
  if ((text.size() != 7 && text.size() != 9) || text[0] != '#') return color;
  auto channel = [&](std::size_t at) {
    return std::stoi(text.substr(at, 2), nullptr, 16) / 255.0;
  };
  try {
    color.r = channel(1);
    color.g = channel(3);
    color.b = channel(5);
    if (text.size() == 9) color.a = channel(7);
  } catch (const std::exception&) {
    return Rgba{};
  }
  return color;
}

void paintStripes(cairo_surface_t* surface, const Json& spec, int w, int h) {
  std::vector<Rgba> colors;
  if (auto list = spec.find("colors"); list != spec.end() && list->is_array()) {
    for (const auto& c : *list) colors.push_back(parseColor(c));
  }
  if (colors.empty()) colors.push_back(Rgba{});
  const bool horizontal = spec.value("stripes", std::string("vertical")) == "horizontal";
  cairo_t* cr = cairo_create(surface);
  const double n = static_cast<double>(colors.size());
  for (std::size_t i = 0; i < colors.size(); ++i) {
    const auto& c = colors[i];
    cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
    if (horizontal) {
      cairo_rectangle(cr, 0, h * (i / n), w, h / n);
    } else {
      cairo_rectangle(cr, w * (i / n), 0, w / n, h);
    }
    cairo_fill(cr);
  }
  cairo_destroy(cr);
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
    const auto* sim = dynamic_cast<const SimImage*>(&image);
    if (!sim) return;
    platform::ImageRect source = from.value_or(platform::ImageRect{0, 0, sim->width(), sim->height()});
    if (!usableRect(source) || !usableRect(to) || !std::isfinite(fraction)) return;
    cairo_surface_t* pixels = sim->surface();
    const double pxW = cairo_image_surface_get_width(pixels);
    const double pxH = cairo_image_surface_get_height(pixels);

    cairo_t* cr = cairo_create(surface_);
    const double scaleX = pixelsFor(width_) / width_;
    const double scaleY = pixelsFor(height_) / height_;
    cairo_scale(cr, scaleX, scaleY);
    // The image system's origin is at the bottom left; cairo's at the top left.
    const double top = height_ - to.y - to.height;
    cairo_rectangle(cr, to.x, top, to.width, to.height);
    cairo_clip(cr);
    cairo_translate(cr, to.x, top);
    cairo_scale(cr, to.width / source.width, to.height / source.height);
    cairo_translate(cr, -source.x, -(sim->height() - source.y - source.height));
    cairo_scale(cr, sim->width() / pxW, sim->height() / pxH);
    cairo_set_source_surface(cr, pixels, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_set_operator(cr, operation == platform::CompositeOperation::copy
                               ? CAIRO_OPERATOR_SOURCE
                               : CAIRO_OPERATOR_OVER);
    cairo_paint_with_alpha(cr, std::clamp(fraction, 0.0, 1.0));
    cairo_destroy(cr);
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

std::shared_ptr<const SimImage> SimImage::fromWorld(const Json& spec) {
  if (!spec.is_object()) return nullptr;
  auto number = [&](const char* key) {
    auto it = spec.find(key);
    return it != spec.end() && it->is_number() ? it->get<double>() : 0.0;
  };
  const double width = number("width");
  const double height = number("height");
  const int w = pixelsFor(width);
  const int h = pixelsFor(height);
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  paintStripes(surface, spec, w, h);
  return std::shared_ptr<const SimImage>(new SimImage(width, height, surface));
}

SimImage::~SimImage() { cairo_surface_destroy(surface_); }

std::unique_ptr<platform::ImageCanvas> SimImageCanvases::makeCanvas(double width,
                                                                    double height) {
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
