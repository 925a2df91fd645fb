// The window controls: corner radius, Windows-menu exclusion and keyboard
// focus, on the platform's window and runtime interfaces. Each may raise a
// PlatformException, which the exported functions turn into their failure
// value.
#pragma once

#include "kestrune/platform/objc_runtime.h"
#include "kestrune/platform/views.h"

namespace kestrune::lumenframe {

// Invokes the window's private corner-radius setter when it has one (true),
// and gives the content view, its superview and every visual-effect view of
// the window's view tree the radius, clipping and the continuous curve.
bool setCornerRadius(platform::Window& window, double radius);
// The private corner radius, or -1 when the window cannot tell.
double windowCornerRadius(platform::Window& window);
// Sets the flag and answers whether the window now reports it.
bool setExcludedFromWindowsMenu(platform::Window& window, bool excluded);
// Installs the focus-aware canBecomeKeyWindow on the window's class (once),
// records the request on the window and makes the window key or resigns it.
bool setKeyboardFocus(platform::Window& window, bool focus);

// Depth first, subviews in order: every visual-effect view in the tree gets a
// layer with the corner treatment and loses its mask image.
void configureVisualEffectViews(platform::View& root, double radius);

// The replacement canBecomeKeyWindow shared by every class it is installed on.
const platform::ImplementationRef& kestruneCanBecomeKeyWindow();

}  // namespace kestrune::lumenframe
