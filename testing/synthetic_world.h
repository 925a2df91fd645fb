// Large desktops for benchmarks and load tests: many windows with big
// accessibility trees, in the world format of docs/world.md.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "kestrune/support/json.h"

namespace kestrune::testing {

struct SyntheticDesktopOptions {
  int windows = 12;              // one application per window unless sharedApp
  bool sharedApp = false;        // all windows belong to one application
  int elementsPerWindow = 1200;  // elements under each window (the window not counted)
  int fanout = 8;                // children per group: small is deep, large is wide
  int editableEvery = 25;        // every n-th leaf is a text field (0: none)
  int textElements = 0;          // extra window of this many static texts (0: none)
  std::size_t textBytes = 0;     // their total text, spread evenly
  int chainDepth = 0;            // extra window holding a chain of groups this deep
  double latency = 0;            // seconds per accessibility request, every app
  std::int32_t firstPid = 2000;
};

// {"desktop": {...}}: windows cascade over a 1512 x 982 screen front to back
// (window numbers from 5000), the first application is frontmost and its
// first text field focused. Element ids are "w<window>.e<n>", the text window's
// texts "text.e<n>" (in groups "text.g<n>"), the chain's groups "chain.e<n>" above
// the text field "chain.field".
Json syntheticDesktop(const SyntheticDesktopOptions& options);

// One application per window (pids from 1000), the 1000 x 1000 windows side
// by side, four to a row, on a 4000 x 3000 screen, so that none covers
// another; no application is frontmost. Window i ("win<i>") holds `fields`
// text fields ("w<i>f<n>"), each in a group with `fillers` other elements
// beside it (labels, buttons, images, check boxes), so a window has
// fields * (fillers + 2) elements below it. Every application takes
// `latency` seconds per accessibility request.
Json fieldGridDesktop(int windows, int fields, int fillers, double latency);

// The number of elements a desktop of these options holds (windows included).
std::size_t syntheticElementCount(const SyntheticDesktopOptions& options);

}  // namespace kestrune::testing
