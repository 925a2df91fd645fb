#include "native/lumenframe/src/window_controls.h"

#include <memory>
#include <utility>
#include <vector>

namespace kestrune::lumenframe {

using platform::ImplementationRef;
using platform::Value;

namespace {

// Associated-object keys: the addresses of these bytes.
char kKestruneKeyboardFocusRequested;
char kKestruneOriginalCanBecomeKeyWindow;

constexpr const char* kCanBecomeKeyWindow = "canBecomeKeyWindow";

void giveCornerTreatment(platform::View& view, double radius) {
  view.setWantsLayer(true);
  if (auto layer = view.layer()) {
    layer->setCornerRadius(radius);
    layer->setMasksToBounds(true);
    layer->setCornerCurve(platform::CornerCurve::continuous);
  }
}

// The answer of kestruneCanBecomeKeyWindow.
bool answerCanBecomeKey(platform::Object& window, std::string_view selector) {
  Value requested = window.associatedObject(&kKestruneKeyboardFocusRequested);
  if (auto* flag = std::get_if<bool>(&requested)) return *flag;
  for (auto cls = window.runtimeClass(); cls; cls = cls->superclass()) {
    Value stored = cls->associatedObject(&kKestruneOriginalCanBecomeKeyWindow);
    if (std::holds_alternative<std::monostate>(stored)) continue;
    auto* original = std::get_if<ImplementationRef>(&stored);
    if (!original || !*original) return false;
    return (*original)->call(window, selector);
  }
  return false;
}

}  // namespace

const ImplementationRef& kestruneCanBecomeKeyWindow() {
  // Lives as long as the code it stands for: the classes keep it for the
  // process lifetime.
  static const auto* implementation =
      new ImplementationRef(std::make_shared<platform::Implementation>("kestruneCanBecomeKeyWindow",
                                                                       &answerCanBecomeKey));
  return *implementation;
}

void configureVisualEffectViews(platform::View& root, double radius) {
  // An explicit stack keeps the host's deepest trees off the machine stack.
  std::vector<std::shared_ptr<platform::View>> pending;
  auto visit = [&](platform::View& view) {
    if (auto* effect = view.asVisualEffectView()) {
      giveCornerTreatment(*effect, radius);
      effect->clearMaskImage();
    }
    auto subviews = view.subviews();
    for (auto it = subviews.rbegin(); it != subviews.rend(); ++it)
      pending.push_back(std::move(*it));
  };
  visit(root);
  while (!pending.empty()) {
    auto view = std::move(pending.back());
    pending.pop_back();
    visit(*view);
  }
}

bool setCornerRadius(platform::Window& window, double radius) {
  bool invoked = false;
  constexpr const char* kSetter = "_setCornerRadius:";
  if (window.respondsToSelector(kSetter) && window.hasMethodSignature(kSetter)) {
    Value argument{radius};
    window.invoke(kSetter, std::span<const Value>(&argument, 1));
    invoked = true;
  }
  if (auto content = window.contentView()) {
    std::shared_ptr<platform::View> top = content;
    while (auto parent = top->superview()) top = std::move(parent);
    configureVisualEffectViews(*top, radius);
    giveCornerTreatment(*content, radius);
    if (auto parent = content->superview()) giveCornerTreatment(*parent, radius);
  }
  return invoked;
}

double windowCornerRadius(platform::Window& window) {
  constexpr const char* kGetter = "_cornerRadius";
  if (!window.respondsToSelector(kGetter) || !window.hasMethodSignature(kGetter)) return -1;
  Value result = window.invoke(kGetter, {});
  if (auto* d = std::get_if<double>(&result)) return *d;
  if (auto* i = std::get_if<std::int64_t>(&result)) return static_cast<double>(*i);
  return -1;
}

bool setExcludedFromWindowsMenu(platform::Window& window, bool excluded) {
  window.setExcludedFromWindowsMenu(excluded);
  return window.isExcludedFromWindowsMenu() == excluded;
}

bool setKeyboardFocus(platform::Window& window, bool focus) {
  auto cls = window.runtimeClass();
  if (!cls) return false;
  auto method = cls->instanceMethod(kCanBecomeKeyWindow);
  if (!method) return false;
  const auto& replacement = kestruneCanBecomeKeyWindow();
  if (method->implementation != replacement) {
    ImplementationRef previous = method->implementation;
    if (!cls->addMethod(kCanBecomeKeyWindow, replacement, method->typeEncoding)) {
      previous = cls->replaceMethod(kCanBecomeKeyWindow, replacement, method->typeEncoding);
    }
    if (!previous) return false;
    cls->setAssociatedObject(&kKestruneOriginalCanBecomeKeyWindow, Value{previous});
  }
  window.setAssociatedObject(&kKestruneKeyboardFocusRequested, Value{focus});
  if (focus) {
    window.makeKeyAndOrderFront();
    return window.isKeyWindow();
  }
  if (window.isKeyWindow()) window.resignKeyWindow();
  return true;
}

}  // namespace kestrune::lumenframe
