// Dragging files onto a window: the drag pasteboard, the dragging session as
// a destination view sees it, and event monitors that watch mouse drags and
// mouse-ups in this application (local) or in others (global).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kestrune/platform/appkit_geometry.h"

namespace kestrune::platform {

class Window;

// Pasteboard type names.
inline constexpr const char* kPasteboardTypeFileURL = "public.file-url";
inline constexpr const char* kPasteboardTypeURL = "public.url";
inline constexpr const char* kFilenamesPboardType = "NSFilenamesPboardType";
inline constexpr const char* kURLPboardType = "Apple URL pasteboard type";
// Pasteboard names: the current one, then the older one.
inline constexpr const char* kPasteboardNameDrag = "Apple CFPasteboard drag";
inline constexpr const char* kDragPboard = "NSDragPboard";

struct Url {
  bool isFileURL = false;
  std::string path;  // file URLs: the path; others: empty
  std::string text;  // the whole URL
};

// A property list as far as the filenames type needs it: an array whose
// elements may be strings (or anything else, held as nothing).
struct PropertyList {
  bool isArray = false;
  std::vector<std::optional<std::string>> elements;
};

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;
  virtual std::vector<std::string> types() = 0;  // empty when it has none
  virtual std::int64_t changeCount() = 0;
  // readObjectsForClasses:@[NSURL] with the file-URLs-only option.
  virtual std::vector<Url> readFileURLs() = 0;
  virtual std::optional<PropertyList> propertyListForType(const std::string& type) = 0;
};

// NSDragOperation values used here.
enum DragOperation : std::uint64_t { kDragOperationNone = 0, kDragOperationCopy = 1 };

class DraggingInfo {
 public:
  virtual ~DraggingInfo() = default;
  virtual std::shared_ptr<Pasteboard> draggingPasteboard() = 0;
  virtual Point draggingLocation() = 0;  // in the destination window's coordinates
  virtual std::shared_ptr<Window> draggingDestinationWindow() = 0;  // may be null
};

// What a view that accepts drags answers (NSDraggingDestination).
class DraggingDestination {
 public:
  virtual ~DraggingDestination() = default;
  virtual std::uint64_t draggingEntered(DraggingInfo& info) = 0;
  virtual std::uint64_t draggingUpdated(DraggingInfo& info) = 0;
  virtual void draggingExited(DraggingInfo* info) = 0;
  virtual void draggingEnded(DraggingInfo& info) = 0;
  virtual bool performDragOperation(DraggingInfo& info) = 0;
};

// NSEventMask bits and the mask of the drag monitors.
inline constexpr std::uint64_t kDragMonitorMask = 0xC0000D4;

struct MonitoredEvent {
  int type = 0;  // NSEventType
};

class EventMonitor {
 public:
  virtual ~EventMonitor() = default;
};

class DragAndDrop {
 public:
  virtual ~DragAndDrop() = default;
  // pasteboardWithName:; null when the system has none of that name.
  virtual std::shared_ptr<Pasteboard> pasteboardNamed(const std::string& name) = 0;
  virtual Point mouseLocation() = 0;  // screen coordinates
  // The local handler's result is the event passed on (the monitors here
  // always pass it unchanged). Null when the monitor cannot be added.
  virtual std::shared_ptr<EventMonitor> addLocalMonitor(
      std::uint64_t mask, std::function<void(const MonitoredEvent&)> handler) = 0;
  virtual std::shared_ptr<EventMonitor> addGlobalMonitor(
      std::uint64_t mask, std::function<void(const MonitoredEvent&)> handler) = 0;
  virtual void removeMonitor(const std::shared_ptr<EventMonitor>& monitor) = 0;
};

}  // namespace kestrune::platform
