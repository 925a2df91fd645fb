// The accessibility interface: elements of other applications' user
// interfaces, their attributes and actions, and observers of their
// notifications. Every call may be made from any thread; each request blocks
// until the target application answers or the messaging time-out of the
// element reference passes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kestrune/platform/backend.h"

namespace kestrune::platform {

// Error codes with the platform's numeric values.
enum class AXError : std::int32_t {
  success = 0,
  failure = -25200,
  illegalArgument = -25201,
  invalidUIElement = -25202,
  invalidUIElementObserver = -25203,
  cannotComplete = -25204,  // also: the messaging time-out passed
  attributeUnsupported = -25205,
  actionUnsupported = -25206,
  notificationUnsupported = -25207,
  notImplemented = -25208,
  notificationAlreadyRegistered = -25209,
  notificationNotRegistered = -25210,
  apiDisabled = -25211,  // the process is not trusted for accessibility
  noValue = -25212,
  parameterizedAttributeUnsupported = -25213,
  notEnoughPrecision = -25214,
};

inline constexpr std::int32_t code(AXError error) { return static_cast<std::int32_t>(error); }

// Types of a wrapped value, with the platform's numeric values.
enum class AXValueType : std::int32_t {
  illegal = 0,
  cgPoint = 1,
  cgSize = 2,
  cgRect = 3,
  cfRange = 4,
  axError = 5,
};

struct AXPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const AXPoint&, const AXPoint&) = default;
};
struct AXSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const AXSize&, const AXSize&) = default;
};
struct AXRect {
  AXPoint origin;
  AXSize size;
  friend bool operator==(const AXRect&, const AXRect&) = default;
};
// Location and length count UTF-16 code units, as the platform's strings do.
struct AXRange {
  std::int64_t location = 0;
  std::int64_t length = 0;
  friend bool operator==(const AXRange&, const AXRange&) = default;
};

// A wrapped value: a point, size, rectangle, range or error code.
class AXValue {
 public:
  static AXValue point(double x, double y) { return AXValue(AXPoint{x, y}); }
  static AXValue size(double width, double height) { return AXValue(AXSize{width, height}); }
  static AXValue rect(double x, double y, double width, double height) {
    return AXValue(AXRect{{x, y}, {width, height}});
  }
  static AXValue range(std::int64_t location, std::int64_t length) {
    return AXValue(AXRange{location, length});
  }
  static AXValue error(AXError error) { return AXValue(error); }

  AXValueType type() const { return static_cast<AXValueType>(data_.index() + 1); }

  // The contents when the value holds that type, else nothing.
  std::optional<AXPoint> getPoint() const { return get<AXPoint>(); }
  std::optional<AXSize> getSize() const { return get<AXSize>(); }
  std::optional<AXRect> getRect() const { return get<AXRect>(); }
  std::optional<AXRange> getRange() const { return get<AXRange>(); }
  std::optional<AXError> getError() const { return get<AXError>(); }

  friend bool operator==(const AXValue&, const AXValue&) = default;

 private:
  using Data = std::variant<AXPoint, AXSize, AXRect, AXRange, AXError>;  // index + 1 == type
  explicit AXValue(Data data) : data_(data) {}
  template <class T>
  std::optional<T> get() const {
    if (const T* v = std::get_if<T>(&data_)) return *v;
    return std::nullopt;
  }
  Data data_;
};

// A handle to one element of one process. Copies share one reference, and the
// messaging time-out belongs to the reference: a handle made anew for the
// same element (another applicationElement call, another read) starts with
// the platform default. Equality and hashing go by (pid, element id), never
// by address. A default-constructed handle is null.
class AXElement {
 public:
  // What a backend keeps per reference.
  struct Reference {
    Reference(std::int32_t pid, std::uint64_t id) : pid(pid), id(id) {}
    virtual ~Reference() = default;
    const std::int32_t pid;
    const std::uint64_t id;  // 0 is the application element of the process
  };

  AXElement() = default;
  explicit AXElement(std::shared_ptr<Reference> reference) : ref_(std::move(reference)) {}

  bool isNull() const { return ref_ == nullptr; }
  explicit operator bool() const { return ref_ != nullptr; }
  std::int32_t pid() const { return ref_ ? ref_->pid : 0; }
  std::uint64_t id() const { return ref_ ? ref_->id : 0; }
  Reference* reference() const { return ref_.get(); }

  friend bool operator==(const AXElement& a, const AXElement& b) {
    if (!a.ref_ || !b.ref_) return !a.ref_ && !b.ref_;
    return a.ref_->pid == b.ref_->pid && a.ref_->id == b.ref_->id;
  }

  struct Hash {
    std::size_t operator()(const AXElement& e) const {
      return std::hash<std::uint64_t>()(e.id() * 0x9E3779B97F4A7C15ull ^
                                        static_cast<std::uint32_t>(e.pid()));
    }
  };

 private:
  std::shared_ptr<Reference> ref_;
};

// An attribute value as the interface hands it out: null, a string, a number
// (integer or real), a boolean, an element, an array of values, a wrapped
// value, or a URL. Readers test the kind they need; any other kind counts as
// absent for them.
class AXAttributeValue {
 public:
  struct Url {
    std::string text;
    friend bool operator==(const Url&, const Url&) = default;
  };
  enum class Kind { null, string, integer, real, boolean, element, array, value, url };

  AXAttributeValue() = default;  // null
  static AXAttributeValue string(std::string s) { return AXAttributeValue(Data(std::move(s))); }
  static AXAttributeValue integer(std::int64_t n) { return AXAttributeValue(Data(n)); }
  static AXAttributeValue real(double d) { return AXAttributeValue(Data(d)); }
  static AXAttributeValue boolean(bool b) { return AXAttributeValue(Data(b)); }
  static AXAttributeValue element(AXElement e) { return AXAttributeValue(Data(std::move(e))); }
  static AXAttributeValue array(std::vector<AXAttributeValue> items) {
    return AXAttributeValue(Data(std::move(items)));
  }
  static AXAttributeValue elements(const std::vector<AXElement>& items);
  static AXAttributeValue value(AXValue v) { return AXAttributeValue(Data(v)); }
  static AXAttributeValue url(std::string text) {
    return AXAttributeValue(Data(Url{std::move(text)}));
  }

  Kind kind() const { return static_cast<Kind>(data_.index()); }
  bool isNull() const { return kind() == Kind::null; }
  bool isString() const { return kind() == Kind::string; }
  bool isNumber() const { return kind() == Kind::integer || kind() == Kind::real; }
  bool isBoolean() const { return kind() == Kind::boolean; }
  bool isElement() const { return kind() == Kind::element; }
  bool isArray() const { return kind() == Kind::array; }
  bool isAXValue() const { return kind() == Kind::value; }
  bool isURL() const { return kind() == Kind::url; }

  const std::string* asString() const { return std::get_if<std::string>(&data_); }
  // An integer, or a real with an exact integer value in range.
  std::optional<std::int64_t> asInteger() const;
  // Any number as a double.
  std::optional<double> asNumber() const;
  std::optional<bool> asBoolean() const;
  const AXElement* asElement() const { return std::get_if<AXElement>(&data_); }
  const std::vector<AXAttributeValue>* asArray() const {
    return std::get_if<std::vector<AXAttributeValue>>(&data_);
  }
  // The array when every item is a (non-null) element, else nothing. An
  // empty array is an empty list of elements.
  std::optional<std::vector<AXElement>> asElementArray() const;
  const AXValue* asAXValue() const { return std::get_if<AXValue>(&data_); }
  const std::string* asURL() const {
    const Url* u = std::get_if<Url>(&data_);
    return u ? &u->text : nullptr;
  }
  // Shorthands through the wrapped value (AXValueGetValue with that type).
  std::optional<AXPoint> asPoint() const {
    return isAXValue() ? asAXValue()->getPoint() : std::nullopt;
  }
  std::optional<AXSize> asSize() const {
    return isAXValue() ? asAXValue()->getSize() : std::nullopt;
  }
  std::optional<AXRect> asRect() const {
    return isAXValue() ? asAXValue()->getRect() : std::nullopt;
  }
  std::optional<AXRange> asRange() const {
    return isAXValue() ? asAXValue()->getRange() : std::nullopt;
  }
  // The code of an error marker (a wrapped value of type axError).
  std::optional<AXError> asErrorMarker() const {
    return isAXValue() ? asAXValue()->getError() : std::nullopt;
  }

  friend bool operator==(const AXAttributeValue&, const AXAttributeValue&) = default;

 private:
  using Data = std::variant<std::monostate, std::string, std::int64_t, double, bool, AXElement,
                            std::vector<AXAttributeValue>, AXValue, Url>;
  explicit AXAttributeValue(Data data) : data_(std::move(data)) {}
  Data data_;
};

struct AXCopyResult {
  AXError error = AXError::failure;
  AXAttributeValue value;  // null unless error is success (and may be null then)
  bool ok() const { return error == AXError::success; }
};

struct AXMultipleCopyResult {
  AXError error = AXError::failure;
  // On success one entry per name, in order; an entry whose read failed is an
  // error marker (asErrorMarker()).
  std::vector<AXAttributeValue> values;
  bool ok() const { return error == AXError::success; }
};

struct AXSettableResult {
  AXError error = AXError::failure;
  bool settable = false;
  bool ok() const { return error == AXError::success; }
};

// Options of copyMultipleAttributeValues: stop at the first failing read.
inline constexpr std::uint32_t kAXCopyMultipleAttributeOptionStopOnError = 1;

class AXObserver;

// Called on the main run loop for each notification an observer registered
// for: the observer, the element the notification is about, its name as
// delivered, and the context given at registration.
using AXObserverCallback = std::function<void(AXObserver& observer, const AXElement& element,
                                              const std::string& notification, void* context)>;

// Watches one process. Notifications reach the callback only while the
// observer's source is on the main run loop (addToRunLoop), and never after
// the last owner has dropped the observer.
class AXObserver {
 public:
  virtual ~AXObserver() = default;
  virtual std::int32_t pid() const = 0;

  // Registration on the application element covers every element of it.
  virtual AXError addNotification(const AXElement& element, const std::string& notification,
                                  void* context) = 0;
  virtual AXError removeNotification(const AXElement& element, const std::string& notification) = 0;

  // The observer's run-loop source on the main run loop (main thread only).
  virtual void addToRunLoop() = 0;
  virtual void removeFromRunLoop() = 0;
};

struct AXObserverCreateResult {
  AXError error = AXError::failure;
  std::shared_ptr<AXObserver> observer;  // null unless error is success
};

class Accessibility {
 public:
  virtual ~Accessibility() = default;

  // Whether this process may use the interface; without it every request
  // fails with apiDisabled.
  virtual bool isProcessTrusted() = 0;

  // Made for any pid, whether or not it runs; reads through it fail later
  // when it does not.
  virtual AXElement applicationElement(std::int32_t pid) = 0;

  // Later requests through this reference (and its copies) give up after
  // `seconds` with cannotComplete; 0 restores the platform default.
  virtual AXError setMessagingTimeout(const AXElement& element, float seconds) = 0;

  virtual AXCopyResult copyAttributeValue(const AXElement& element,
                                          const std::string& attribute) = 0;
  virtual AXMultipleCopyResult copyMultipleAttributeValues(
      const AXElement& element, const std::vector<std::string>& attributes,
      std::uint32_t options) = 0;
  // The names of the attributes the element supports.
  virtual AXMultipleCopyResult copyAttributeNames(const AXElement& element) = 0;
  virtual AXSettableResult isAttributeSettable(const AXElement& element,
                                               const std::string& attribute) = 0;
  virtual AXError setAttributeValue(const AXElement& element, const std::string& attribute,
                                    const AXAttributeValue& value) = 0;
  virtual AXError performAction(const AXElement& element, const std::string& action) = 0;
  // For example "AXStringForRange" with a wrapped range.
  virtual AXCopyResult copyParameterizedAttributeValue(const AXElement& element,
                                                       const std::string& attribute,
                                                       const AXAttributeValue& parameter) = 0;

  virtual AXObserverCreateResult createObserver(std::int32_t pid, AXObserverCallback callback) = 0;
};

std::unique_ptr<Accessibility> createAccessibility(Backend& backend);

}  // namespace kestrune::platform
