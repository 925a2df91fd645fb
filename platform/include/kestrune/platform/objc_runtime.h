// The object runtime as the addons use it: classes with replaceable method
// tables, associated objects, selectors an object answers, invocation through
// a method signature, and key-value coding. Every operation may raise a
// PlatformException, as the platform raises an exception.
//
// Only boolean getters are ever replaced (a window's key-window and
// active-appearance answers), so a method body here is one boolean function
// of the receiver and the selector. Implementations are compared by identity,
// as the platform compares function pointers.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace kestrune::platform {

class Object;

// A method body (an IMP).
class Implementation {
 public:
  using Body = std::function<bool(Object& self, std::string_view selector)>;

  Implementation(std::string name, Body body) : name_(std::move(name)), body_(std::move(body)) {
    static std::atomic<std::uint64_t> next{1};
    serial_ = next++;
  }

  bool call(Object& self, std::string_view selector) const { return body_(self, selector); }
  // For diagnostics and tests: who made it, and a number unique in the process.
  const std::string& name() const { return name_; }
  std::uint64_t serial() const { return serial_; }

 private:
  std::string name_;
  Body body_;
  std::uint64_t serial_ = 0;
};
using ImplementationRef = std::shared_ptr<const Implementation>;

// What an argument, a return value, a key-value value or an associated
// object holds: nothing (nil, void), an NSNumber (boolean, integer or
// double), an object, or an NSValue holding a method implementation.
using Value = std::variant<std::monostate, bool, std::int64_t, double, std::shared_ptr<Object>,
                           ImplementationRef>;

struct Method {
  ImplementationRef implementation;  // never null
  std::string typeEncoding;          // e.g. "c16@0:8"
};

// Associated objects (retain, nonatomic); the key is any address the caller
// owns. Setting std::monostate removes the entry.
class AssociatedObjects {
 public:
  virtual ~AssociatedObjects() = default;
  virtual void setAssociatedObject(const void* key, Value value) = 0;
  virtual Value associatedObject(const void* key) const = 0;
};

class RuntimeClass : public AssociatedObjects {
 public:
  virtual std::string name() const = 0;
  virtual std::shared_ptr<RuntimeClass> superclass() const = 0;  // null at a root class
  // class_getInstanceMethod: this class's method, else the nearest superclass's.
  virtual std::optional<Method> instanceMethod(std::string_view selector) const = 0;
  // class_addMethod: false (and nothing changes) when this class itself
  // already defines the selector; inherited methods do not count.
  virtual bool addMethod(std::string_view selector, ImplementationRef implementation,
                         std::string typeEncoding) = 0;
  // class_replaceMethod: the implementation this class itself had, or null
  // when it had none (the method is then added).
  virtual ImplementationRef replaceMethod(std::string_view selector,
                                          ImplementationRef implementation,
                                          std::string typeEncoding) = 0;
};

class Object : public AssociatedObjects {
 public:
  // object_getClass.
  virtual std::shared_ptr<RuntimeClass> runtimeClass() const = 0;
  // isKindOfClass: by class name, through the superclasses.
  virtual bool isKindOfClass(std::string_view className) const = 0;
  virtual bool respondsToSelector(std::string_view selector) const = 0;
  // methodSignatureForSelector: is not nil.
  virtual bool hasMethodSignature(std::string_view selector) const = 0;
  // An invocation with this object as target, `arguments` from index 2 on;
  // the return value (std::monostate for a void method).
  virtual Value invoke(std::string_view selector, std::span<const Value> arguments) = 0;
  // setValue:forKey:; raises for a key the object does not take.
  virtual void setValueForKey(std::string_view key, const Value& value) = 0;
};

class ObjectRuntime {
 public:
  virtual ~ObjectRuntime() = default;
  // NSClassFromString: null when no class has that name.
  virtual std::shared_ptr<RuntimeClass> classNamed(std::string_view name) = 0;
  // The addon's own subclass `name` of `superclass`, made on first use and the
  // same object afterwards; null when the name is taken by another class.
  virtual std::shared_ptr<RuntimeClass> defineClass(
      std::string_view name, const std::shared_ptr<RuntimeClass>& superclass) = 0;
};

}  // namespace kestrune::platform
