// Apple events: the raw handler table (AEInstallEventHandler and friends) and
// the Apple-event manager's object handlers. On the platform one handler
// serves each (event class, event ID); the manager's registration takes the
// place of a raw one for the same event.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kestrune::platform {

using FourCharCode = std::uint32_t;
using OSStatus = std::int32_t;

constexpr FourCharCode fourCharCode(const char (&text)[5]) {
  return (FourCharCode(std::uint8_t(text[0])) << 24) | (FourCharCode(std::uint8_t(text[1])) << 16) |
         (FourCharCode(std::uint8_t(text[2])) << 8) | FourCharCode(std::uint8_t(text[3]));
}

inline constexpr FourCharCode kInternetEventClass = fourCharCode("GURL");
inline constexpr FourCharCode kAEGetURL = fourCharCode("GURL");
// Apple's own names for these codes, so that code reads as it would on the Mac.
// NOLINTBEGIN(readability-identifier-naming)
inline constexpr FourCharCode keyDirectObject = fourCharCode("----");
inline constexpr FourCharCode typeUTF8Text = fourCharCode("utf8");
inline constexpr FourCharCode typeNull = fourCharCode("null");

inline constexpr OSStatus noErr = 0;
inline constexpr OSStatus errAECoercionFail = -1700;
inline constexpr OSStatus errAEDescNotFound = -1701;
// NOLINTEND(readability-identifier-naming)

// An event as a handler receives it; its contents are read through AppleEvents.
class AppleEvent {
 public:
  virtual ~AppleEvent() = default;
};

// An AEDesc: a type and a data handle owned by the Apple Event Manager until
// disposeDesc. A null descriptor has no data.
struct AEDesc {
  FourCharCode descriptorType = typeNull;
  std::uint64_t dataHandle = 0;
};

// A raw handler routine (AEEventHandlerUPP); compared by address.
using AEEventHandlerProc = OSStatus (*)(const AppleEvent& event, AppleEvent* reply,
                                        std::intptr_t refcon);

// The manager's handler object (setEventHandler:andSelector:forEventClass:andEventID:).
class AppleEventHandlerObject {
 public:
  virtual ~AppleEventHandlerObject() = default;
  virtual void handleAppleEvent(const AppleEvent& event, AppleEvent* reply) = 0;
};

class AppleEvents {
 public:
  virtual ~AppleEvents() = default;

  virtual OSStatus installEventHandler(FourCharCode eventClass, FourCharCode eventId,
                                       AEEventHandlerProc handler, std::intptr_t refcon,
                                       bool isSystemHandler) = 0;
  virtual OSStatus removeEventHandler(FourCharCode eventClass, FourCharCode eventId,
                                      AEEventHandlerProc handler, bool isSystemHandler) = 0;
  // AEGetParamDesc: the parameter coerced to `desiredType` into `result`.
  virtual OSStatus getParamDesc(const AppleEvent& event, FourCharCode keyword,
                                FourCharCode desiredType, AEDesc& result) = 0;
  virtual std::size_t getDescDataSize(const AEDesc& desc) = 0;
  virtual OSStatus getDescData(const AEDesc& desc, void* buffer, std::size_t size) = 0;
  virtual OSStatus disposeDesc(AEDesc& desc) = 0;  // leaves a null descriptor

  // The shared manager.
  virtual void setEventHandler(std::shared_ptr<AppleEventHandlerObject> handler,
                               FourCharCode eventClass, FourCharCode eventId) = 0;
  // [[event paramDescriptorForKeyword:keyword] stringValue]; nothing when the
  // parameter is missing or has no string form.
  virtual std::optional<std::string> paramStringValue(const AppleEvent& event,
                                                      FourCharCode keyword) = 0;
};

}  // namespace kestrune::platform
