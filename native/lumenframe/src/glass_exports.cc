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

std::uint64_t tokenFrom(double value) {
  if (!std::isfinite(value) || !(value > 0)) return 0;
  constexpr double kLimit = 18446744073709551616.0;  // 2^64
  if (value >= kLimit) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

bool finitePositive(const std::optional<double>& v) { return v && std::isfinite(*v) && *v > 0; }

// A size option read once: its ToNumber (0 when absent or not finite), and
// whether it was a number, finite and above 0 (what a prepared transition needs).
struct SizeOption {
  double value = 0;
  bool usableNumber = false;
};

SizeOption readSizeOption(napi_env env, napi_value options, std::string_view key) {
  auto value = optionValue(env, options, key);
  if (!value) return {};
  const double number = toNumber(env, *value);
  return {finiteOr(number, 0), isNumberValue(env, *value) && finitePositive(number)};
}

TopNotchSyncOptions readTopNotchOptions(napi_env env, napi_value options) {
  TopNotchSyncOptions o;
  const SizeOption width = readSizeOption(env, options, "visualWidth");
  const SizeOption height = readSizeOption(env, options, "height");
  o.visualWidth = width.value;
  o.height = height.value;
  o.visualWidthIsNumber = width.usableNumber;
  o.heightIsNumber = height.usableNumber;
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

// The options of a plate sync, in the order the work needs them: "rects"
// decides whether there is anything to do, "active" how many of its cards
// count, then "darkMode" and each counted card whole. Nothing when "rects" is
// not an array.
std::optional<PlateSyncOptions> readPlateOptions(napi_env env, napi_value options) {
  auto rects = optionValue(env, options, "rects");
  bool isArray = false;
  if (!rects || napi_is_array(env, *rects, &isArray) != napi_ok || !isArray) return std::nullopt;
  PlateSyncOptions o;
  o.active = optionToBoolean(env, options, "active", true);
  o.darkMode = optionToBoolean(env, options, "darkMode", false);
  std::uint32_t length = 0;
  napi_get_array_length(env, *rects, &length);
  const std::uint32_t wanted = o.active ? std::min<std::uint32_t>(length, kMaxPlates) : 0;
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
    o.rects.push_back(card);
  }
  return o;
}

// --- top notch ---

Napi::Value boolean(Napi::Env env, bool value) { return Napi::Boolean::New(env, value); }

// An install: false for a value that is no handle; `install` gets the
// handle's view (null for a stale or short handle); `onRaise` cleans up after
// a platform raise, which gives false.
template <typename Install, typename OnRaise>
Napi::Value installSurface(const Napi::CallbackInfo& info, Install install, OnRaise onRaise) {
  Napi::Env env = info.Env();
  return Napi::Value(env, addon::guarded(
                              env,
                              [&]() -> napi_value {
                                if (!isHandle(env, info[0])) return boolean(env, false);
                                auto& state = glassState(env);
                                auto view = viewFromHandle(env, info[0], state.platform.windows);
                                return boolean(env, install(state, view));
                              },
                              [&](const platform::PlatformException&) -> napi_value {
                                onRaise(env);
                                return boolean(env, false);
                              }));
}

// A notch sync: false without a surface or an options object; the options
// are read whole (their getters may throw, which stays pending) before
// `sync` touches the platform.
template <typename Installed, typename Read, typename Sync>
Napi::Value syncSurface(const Napi::CallbackInfo& info, Installed installed, Read read, Sync sync) {
  Napi::Env env = info.Env();
  return addon::guardedOr(env, boolean(env, false), [&]() -> Napi::Value {
    auto& state = glassState(env);
    if (!installed(state) || !isOptionsObject(env, info[0])) return boolean(env, false);
    const auto options = read(env, info[0]);
    if (env.IsExceptionPending()) return Napi::Value();
    return boolean(env, sync(state, options));
  });
}

// An uninstall: its answer, false on a platform raise.
template <typename Uninstall>
Napi::Value uninstallSurface(const Napi::CallbackInfo& info, Uninstall uninstall) {
  Napi::Env env = info.Env();
  return addon::guardedOr(env, boolean(env, false),
                          [&] { return boolean(env, uninstall(glassState(env))); });
}

void nothingToUndo(Napi::Env) {}

}  // namespace

Napi::Value installNotchLiquidGlass(const Napi::CallbackInfo& info) {
  return installSurface(
      info,
      [](GlassState& state, const auto& view) { return state.top.installNotchLiquidGlass(view); },
      &nothingToUndo);
}

Napi::Value syncNotchLiquidGlass(const Napi::CallbackInfo& info) {
  return syncSurface(
      info, [](GlassState& state) { return state.top.installed(); }, readTopNotchOptions,
      [](GlassState& state, const TopNotchSyncOptions& o) {
        return state.top.syncNotchLiquidGlass(o);
      });
}

Napi::Value armPreparedNotchLiquidGlass(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  return Napi::Value(env, addon::guarded(
                              env,
                              [&]() -> napi_value {
                                auto& state = glassState(env);
                                std::optional<std::int64_t> token;
                                if (info[0].IsNumber())
                                  token = info[0].As<Napi::Number>().Int64Value();
                                return Napi::Number::New(
                                    env, state.top.armPreparedNotchLiquidGlass(token));
                              },
                              [&](const platform::PlatformException&) -> napi_value {
                                if (auto* glass = existingGlass(env))
                                  glass->top.markNotchGlassUnhealthy();
                                return Napi::Number::New(env, -1);
                              }));
}

Napi::Value getNotchLiquidGlassHealth(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  return Napi::Value(env, addon::guarded(env, [&]() -> napi_value {
                       const NotchHealth health = glassState(env).top.getNotchLiquidGlassHealth();
                       return addon::dataObject(
                           env, {{"installed", boolean(env, health.installed)},
                                 {"healthy", boolean(env, health.healthy)},
                                 {"contentHosted", boolean(env, health.contentHosted)}});
                     }));
}

Napi::Value uninstallNotchLiquidGlass(const Napi::CallbackInfo& info) {
  return uninstallSurface(info,
                          [](GlassState& state) { return state.top.uninstallNotchLiquidGlass(); });
}

// --- side notch ---

Napi::Value installSideNotchLiquidGlass(const Napi::CallbackInfo& info) {
  return installSurface(
      info,
      [](GlassState& state, const auto& view) {
        return state.side.installSideNotchLiquidGlass(view);
      },
      &nothingToUndo);
}

Napi::Value syncSideNotchLiquidGlass(const Napi::CallbackInfo& info) {
  return syncSurface(
      info, [](GlassState& state) { return state.side.installed(); }, readSideNotchOptions,
      [](GlassState& state, const SideNotchSyncOptions& o) {
        return state.side.syncSideNotchLiquidGlass(o);
      });
}

Napi::Value uninstallSideNotchLiquidGlass(const Napi::CallbackInfo& info) {
  return uninstallSurface(
      info, [](GlassState& state) { return state.side.uninstallSideNotchLiquidGlass(); });
}

// --- notification plates ---

Napi::Value installNotificationMaterials(const Napi::CallbackInfo& info) {
  return installSurface(
      info,
      [](GlassState& state, const auto& view) {
        return state.plates.installNotificationMaterials(view);
      },
      [](Napi::Env env) {
        if (auto* glass = existingGlass(env)) glass->plates.dropAfterRaise();
      });
}

Napi::Value syncNotificationMaterials(const Napi::CallbackInfo& info) {
  Napi::Env env = info.Env();
  return addon::guardedOr(env, boolean(env, false), [&]() -> Napi::Value {
    auto& state = glassState(env);
    // Unbound (or its window gone): no option is read, none can matter.
    if (!isOptionsObject(env, info[0]) || !state.plates.bound()) return boolean(env, false);
    const auto options = readPlateOptions(env, info[0]);
    if (env.IsExceptionPending()) return Napi::Value();
    if (!options) return boolean(env, false);
    return boolean(env, state.plates.syncNotificationMaterials(*options));
  });
}

Napi::Value uninstallNotificationMaterials(const Napi::CallbackInfo& info) {
  return uninstallSurface(
      info, [](GlassState& state) { return state.plates.uninstallNotificationMaterials(); });
}

void releaseGlassSurfaces(Module& module) { module.glass.reset(); }

}  // namespace kestrune::lumenframe
