// Every function lumenframe exports, and each feature's module clean-up. The
// one table of names (addon.cc) refers to these: a callback without a
// definition fails the link, and the JavaScript tests hold the exact list of
// exported names in order, so none can be left out unnoticed.
#pragma once

#include <napi.h>
#include <node_api.h>

namespace kestrune::lumenframe {

// Functions written against node-addon-api (Napi::Value f(const
// Napi::CallbackInfo&)) enter the table through addon::bound<&f>; the glass
// surfaces' functions take Node-API's own signature.

// window_functions.cc
Napi::Value SetWindowCornerRadius(const Napi::CallbackInfo& info);
Napi::Value GetWindowCornerRadius(const Napi::CallbackInfo& info);
Napi::Value SetWindowExcludedFromWindowsMenu(const Napi::CallbackInfo& info);
Napi::Value SetWindowKeyboardFocus(const Napi::CallbackInfo& info);
// notch_file_drop.cc
Napi::Value InstallNotchFileDropTarget(const Napi::CallbackInfo& info);
Napi::Value UninstallNotchFileDropTarget(const Napi::CallbackInfo& info);
Napi::Value SyncNotchFileDropTargetFrame(const Napi::CallbackInfo& info);
Napi::Value SetNotchFileDropActivationRect(const Napi::CallbackInfo& info);
// open_file_panel.cc
Napi::Value NativeOpenFilePanel(const Napi::CallbackInfo& info);
// glass_exports.cc
napi_value InstallNotchLiquidGlass(napi_env env, napi_callback_info info);
napi_value SyncNotchLiquidGlass(napi_env env, napi_callback_info info);
napi_value ArmPreparedNotchLiquidGlass(napi_env env, napi_callback_info info);
napi_value GetNotchLiquidGlassHealth(napi_env env, napi_callback_info info);
napi_value UninstallNotchLiquidGlass(napi_env env, napi_callback_info info);
napi_value InstallSideNotchLiquidGlass(napi_env env, napi_callback_info info);
napi_value SyncSideNotchLiquidGlass(napi_env env, napi_callback_info info);
napi_value UninstallSideNotchLiquidGlass(napi_env env, napi_callback_info info);
napi_value InstallNotificationMaterials(napi_env env, napi_callback_info info);
napi_value SyncNotificationMaterials(napi_env env, napi_callback_info info);
napi_value UninstallNotificationMaterials(napi_env env, napi_callback_info info);
// system_functions.cc
Napi::Value PerformHapticFeedback(const Napi::CallbackInfo& info);
Napi::Value BeginGlobalShortcutActivity(const Napi::CallbackInfo& info);
Napi::Value EndGlobalShortcutActivity(const Napi::CallbackInfo& info);
Napi::Value InstallGetURLHandler(const Napi::CallbackInfo& info);
Napi::Value DrainPendingURLs(const Napi::CallbackInfo& info);

// Module clean-ups: each releases its feature's state while the environment
// is still alive.
struct Module;
void releaseNotchFileDrop(Module& module);
void releaseGlassSurfaces(Module& module);
void releaseSystemServices(Module& module);

}  // namespace kestrune::lumenframe
