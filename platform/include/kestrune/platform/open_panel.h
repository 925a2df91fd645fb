// The open panel (NSOpenPanel): its settings, its modal run and the chosen
// URLs. The panel is also a window (window()) for framing and parenting.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "kestrune/platform/drag_and_drop.h"
#include "kestrune/platform/views.h"

namespace kestrune::platform {

// NSModalResponse values.
inline constexpr int kModalResponseCancel = 0;
inline constexpr int kModalResponseOK = 1;

class OpenPanel {
 public:
  virtual ~OpenPanel() = default;
  virtual std::shared_ptr<Window> window() = 0;
  virtual void setCanChooseFiles(bool can) = 0;
  virtual void setCanChooseDirectories(bool can) = 0;
  virtual void setAllowsMultipleSelection(bool allows) = 0;
  virtual void setResolvesAliases(bool resolves) = 0;
  virtual void setCanCreateDirectories(bool can) = 0;
  virtual void setShowsResizeIndicator(bool shows) = 0;
  virtual void setShowsHiddenFiles(bool shows) = 0;
  virtual void setAllowedFileTypes(const std::vector<std::string>& types) = 0;
  // Blocks until the panel closes; the main thread's common-mode work goes on meanwhile.
  virtual int runModal() = 0;
  // The chosen URLs, read one by one (a read may raise).
  virtual std::size_t urlCount() = 0;
  virtual Url urlAt(std::size_t index) = 0;
};

class OpenPanels {
 public:
  virtual ~OpenPanels() = default;
  virtual std::shared_ptr<OpenPanel> openPanel() = 0;
};

}  // namespace kestrune::platform
