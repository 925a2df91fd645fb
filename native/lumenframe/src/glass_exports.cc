// The exported functions of the glass surfaces (top notch, side notch,
// notification plates): argument checks, option reading, and the exception
// guard around each surface's platform work.
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

#include "kestrune/addon/exception_guard.h"
#include "kestrune/addon/js_values.h"
#include "native/lumenframe/src/exports.h"
#include "native/lumenframe/src/glass_common.h"
#include "native/lumenframe/src/js_options.h"
#include "native/lumenframe/src/js_values.h"
#include "native/lumenframe/src/module.h"
#include "native/lumenframe/src/native_handle.h"
#include "native/lumenframe/src/notification_plates.h"
#include "native/lumenframe/src/side_notch.h"
#include "native/lumenframe/src/top_notch.h"

namespace kestrune::lumenframe {

// The glass surfaces' module state, made on the first glass call.
struct GlassState {
  explicit GlassState(Module& module)
      : platform{module.appkit.runtime,
                 module.appkit.windows,
                 module.appkit.processInfo,
                 platform::surfaceServices(module.platform),
                 module.platform.mainDispatcher(),
                 [](const std::string& line) {
                   std::fprintf(stderr, "%s\n", line.c_str());
                   std::fflush(stderr);
                 }},
        shared(
            platform,
            [this] {
              return std::vector<std::shared_ptr<platform::Window>>{top.window(), side.window()};
            },
            [this] { return top.installed() || side.installed(); }),
        top(platform, shared),
        side(platform, shared),
        plates(platform) {}

  SurfacePlatform platform;
  SharedGlass shared;
  TopNotchSurface top;
  SideNotchSurface side;
  NotificationPlates plates;
};

namespace {

GlassState& glassState(napi_env env) {
  Module* module = moduleOf(env);
  if (module == nullptr) throw std::runtime_error("lumenframe is not loaded");
  if (!module->glass) module->glass = std::make_shared<GlassState>(*module);
  return *module->glass;
}

// The state when a glass call made it; null otherwise.
GlassState* existingGlass(napi_env env) {
  Module* module = moduleOf(env);
  return module != nullptr ? module->glass.get() : nullptr;
}

napi_value falseOnRaise(napi_env env) { return jsBoolean(env, false); }

std::uint64_t tokenFrom(double value) {
  if (!std::isfinite(value) || !(value > 0)) return 0;
  constexpr double kLimit = 18446744073709551616.0;  // 2^64
  if (value >= kLimit) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

bool finitePositive(const std::optional<double>& v) { return v && std::isfinite(*v) && *v > 0; }

TopNotchSyncOptions readTopNotchOptions(napi_env env, napi_value options) {
  TopNotchSyncOptions o;
  o.visualWidth = finiteOr(optionToNumber(env, options, "visualWidth").value_or(0), 0);
  o.height = finiteOr(optionToNumber(env, options, "height").value_or(0), 0);
  o.visualWidthIsNumber = finitePositive(optionNumber(env, options, "visualWidth"));
  o.heightIsNumber = finitePositive(optionNumber(env, options, "height"));
  o.active = optionToBoolean(env, options, "active", false);
  o.layoutOnly = optionToBoolean(env, options, "layoutOnly", false);
  o.prepareOnly = optionToBoolean(env, options, "prepareOnly", false);
  if (auto token = optionNumber(env, options, "transitionToken"))
    o.transitionToken = tokenFrom(*token);
  if (auto duration = optionNumber(env, options, "durationMs");
      duration && std::isfinite(*duration)) {
    o.durationMs = *duration;
  }
  if (auto start = optionValue(env, options, "startGeometry");
      start && isOptionsObject(env, *start)) {
    auto w = optionNumber(env, *start, "visualWidth");
    auto h = optionNumber(env, *start, "height");
    if (w && h && std::isfinite(*w) && std::isfinite(*h)) o.startGeometry = platform::Size{*w, *h};
  }
  o.bezier = optionBezier(env, options);
  return o;
}

SideNotchSyncOptions readSideNotchOptions(napi_env env, napi_value options) {
  auto number = [&](std::string_view key) {
    return finiteOr(optionToNumber(env, options, key).value_or(0), 0);
  };
  SideNotchSyncOptions o;
  o.request.left = number("surfaceLeft");
  o.request.top = number("surfaceTop");
  o.request.width = number("surfaceWidth");
  o.request.height = number("surfaceHeight");
  o.request.shoulder = number("shoulder");
  o.request.cornerRadius = number("cornerRadius");
  o.active = optionToBoolean(env, options, "active", false);
  o.clipContent = optionToBoolean(env, options, "clipContent", true);
  o.durationMs = number("durationMs");
  o.bezier = optionBezier(env, options);
  return o;
}

// "rects" as plain values; nothing when it is not an array.
std::optional<std::vector<PlateRect>> readPlateRects(napi_env env, napi_value options,
                                                     bool active) {
  auto rects = optionValue(env, options, "rects");
  bool isArray = false;
  if (!rects || napi_is_array(env, *rects, &isArray) != napi_ok || !isArray) return std::nullopt;
  std::uint32_t length = 0;
  napi_get_array_length(env, *rects, &length);
  std::vector<PlateRect> out;
  const std::uint32_t wanted = active ? std::min<std::uint32_t>(length, kMaxPlates) : 0;
  for (std::uint32_t i = 0; i < wanted; ++i) {
    napi_value element;
    PlateRect card;
    if (napi_get_element(env, *rects, i, &element) == napi_ok && isOptionsObject(env, element)) {
      card.isObject = true;
      const double missing = std::nan("");
      card.left = optionToNumber(env, element, "left").value_or(missing);
      card.top = optionToNumber(env, element, "top").value_or(missing);
      card.width = optionToNumber(env, element, "width").value_or(missing);
      card.height = optionToNumber(env, element, "height").value_or(missing);
      card.cornerRadius =
          finiteOr(optionToNumber(env, element, "cornerRadius").value_or(kDefaultCardRadius),
                   kDefaultCardRadius);
      if (auto band = optionToNumber(env, element, "visibleBottomBand");
          band && std::isfinite(*band)) {
        card.visibleBottomBand = *band;
      }
    }
    out.push_back(card);
  }
  return out;
}

// --- top notch ---

// An install: false for a value that is no handle; `install` gets the
// handle's view (null for a stale or short handle); `onRaise` cleans up after
// a platform raise, which gives false.
template <typename Install, typename OnRaise>
napi_value installSurface(napi_env env, napi_callback_info info, Install install, OnRaise onRaise) {
  auto args = callArguments(env, info, 1);
  return addon::guarded(
      env,
      [&] {
        if (!isHandle(env, args[0])) return jsBoolean(env, false);
        auto& state = glassState(env);
        return jsBoolean(env, install(state, viewFromHandle(env, args[0], state.platform.windows)));
      },
      [&](const platform::PlatformException&) {
        onRaise();
        return falseOnRaise(env);
      });
}

}  // namespace

napi_value InstallNotchLiquidGlass(napi_env env, napi_callback_info info) {
  return installSurface(
      env, info,
      [](GlassState& state, const auto& view) { return state.top.installNotchLiquidGlass(view); },
      [] {});
}

namespace {

// A notch sync: false without a surface or an options object; the options
// are read whole (their getters may throw, which stays pending) before
// `sync` touches the platform.
template <typename Installed, typename Read, typename Sync>
napi_value syncSurface(napi_env env, napi_callback_info info, Installed installed, Read read,
                       Sync sync) {
  auto args = callArguments(env, info, 1);
  return addon::guarded(
      env,
      [&] {
        auto& state = glassState(env);
        if (!installed(state) || !isOptionsObject(env, args[0])) return jsBoolean(env, false);
        const auto options = read(env, args[0]);
        if (exceptionPending(env)) return static_cast<napi_value>(nullptr);
        return jsBoolean(env, sync(state, options));
      },
      [&](const platform::PlatformException&) { return falseOnRaise(env); });
}

}  // namespace

napi_value SyncNotchLiquidGlass(napi_env env, napi_callback_info info) {
  return syncSurface(
      env, info, [](GlassState& state) { return state.top.installed(); }, readTopNotchOptions,
      [](GlassState& state, const TopNotchSyncOptions& o) {
        return state.top.syncNotchLiquidGlass(o);
      });
}

napi_value ArmPreparedNotchLiquidGlass(napi_env env, napi_callback_info info) {
  auto args = callArguments(env, info, 1);
  return addon::guarded(
      env,
      [&] {
        auto& state = glassState(env);
        std::optional<std::int64_t> token;
        if (isNumberValue(env, args[0])) {
          std::int64_t t = 0;
          napi_get_value_int64(env, args[0], &t);
          token = t;
        }
        return jsNumber(env, state.top.armPreparedNotchLiquidGlass(token));
      },
      [&](const platform::PlatformException&) {
        if (auto* glass = existingGlass(env)) glass->top.markNotchGlassUnhealthy();
        return jsNumber(env, -1);
      });
}

napi_value GetNotchLiquidGlassHealth(napi_env env, napi_callback_info info) {
  return addon::guarded(env, [&] {
    const NotchHealth health = glassState(env).top.getNotchLiquidGlassHealth();
    Napi::Env napi(env);
    return static_cast<napi_value>(addon::dataObject(
        napi, {{"installed", Napi::Boolean::New(napi, health.installed)},
               {"healthy", Napi::Boolean::New(napi, health.healthy)},
               {"contentHosted", Napi::Boolean::New(napi, health.contentHosted)}}));
  });
}

napi_value UninstallNotchLiquidGlass(napi_env env, napi_callback_info info) {
  return addon::guarded(
      env, [&] { return jsBoolean(env, glassState(env).top.uninstallNotchLiquidGlass()); },
      [&](const platform::PlatformException&) { return falseOnRaise(env); });
}

// --- side notch ---

napi_value InstallSideNotchLiquidGlass(napi_env env, napi_callback_info info) {
  return installSurface(
      env, info,
      [](GlassState& state, const auto& view) {
        return state.side.installSideNotchLiquidGlass(view);
      },
      [] {});
}

napi_value SyncSideNotchLiquidGlass(napi_env env, napi_callback_info info) {
  return syncSurface(
      env, info, [](GlassState& state) { return state.side.installed(); }, readSideNotchOptions,
      [](GlassState& state, const SideNotchSyncOptions& o) {
        return state.side.syncSideNotchLiquidGlass(o);
      });
}

napi_value UninstallSideNotchLiquidGlass(napi_env env, napi_callback_info info) {
  return addon::guarded(
      env, [&] { return jsBoolean(env, glassState(env).side.uninstallSideNotchLiquidGlass()); },
      [&](const platform::PlatformException&) { return falseOnRaise(env); });
}

// --- notification plates ---

napi_value InstallNotificationMaterials(napi_env env, napi_callback_info info) {
  return installSurface(
      env, info,
      [](GlassState& state, const auto& view) {
        return state.plates.installNotificationMaterials(view);
      },
      [env] {
        if (auto* glass = existingGlass(env)) glass->plates.dropAfterRaise();
      });
}

napi_value SyncNotificationMaterials(napi_env env, napi_callback_info info) {
  auto args = callArguments(env, info, 1);
  return addon::guarded(
      env,
      [&] {
        auto& state = glassState(env);
        if (!isOptionsObject(env, args[0])) return jsBoolean(env, false);
        PlateSyncOptions options;
        options.active = optionToBoolean(env, args[0], "active", true);
        options.darkMode = optionToBoolean(env, args[0], "darkMode", false);
        auto rects = readPlateRects(env, args[0], options.active);
        if (exceptionPending(env)) return static_cast<napi_value>(nullptr);
        if (!rects) return jsBoolean(env, false);
        options.rects = std::move(*rects);
        return jsBoolean(env, state.plates.syncNotificationMaterials(options));
      },
      [&](const platform::PlatformException&) { return falseOnRaise(env); });
}

napi_value UninstallNotificationMaterials(napi_env env, napi_callback_info info) {
  return addon::guarded(
      env, [&] { return jsBoolean(env, glassState(env).plates.uninstallNotificationMaterials()); },
      [&](const platform::PlatformException&) { return falseOnRaise(env); });
}

void releaseGlassSurfaces(Module& module) { module.glass.reset(); }

}  // namespace kestrune::lumenframe
