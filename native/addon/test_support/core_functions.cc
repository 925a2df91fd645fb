// The test-support addon's own functions: the world, faults, the clock and
// what the simulated Mac saw.
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

#include "kestrune/addon/exception_guard.h"
#include "kestrune/addon/js_calls.h"
#include "native/addon/test_support/sim_functions.h"

namespace kestrune::simtest {
namespace {

// reset(): back to the world file (configured sections, faults and recorded
// actions dropped; objects, the clock and queued work stay).
napi_value reset(napi_env env, napi_callback_info) {
  return addon::guarded(env, [&] {
    context().reset();
    return undefinedValue(env);
  });
}

// configure({section: value, ...}): replaces those world sections.
napi_value configure(napi_env env, napi_callback_info info) {
  auto args = arguments(env, info, 1);
  if (!expectType(env, args[0], napi_object, "Expected an object of world sections")) {
    return nullptr;
  }
  auto sections = jsonFromJs(env, args[0]);
  if (!sections || !sections->is_object()) return nullptr;
  return addon::guarded(env, [&] {
    context().configure(*sections);
    return undefinedValue(env);
  });
}

// failOn(op, true | false | [n, ...], name?, reason?): the op raises a
// platform exception (default name "NSInternalInconsistencyException").
napi_value failOn(napi_env env, napi_callback_info info) {
  auto args = arguments(env, info, 4);
  auto op = stringArgument(env, args[0]);
  auto rule = op ? jsonFromJs(env, args[1]) : std::nullopt;
  if (!op || !rule || !(rule->is_boolean() || rule->is_array())) {
    addon::throwTypeError(env, "Expected an operation name and true, false or [n, ...]");
    return nullptr;
  }
  auto name = stringArgument(env, args[2]).value_or("NSInternalInconsistencyException");
  auto reason = stringArgument(env, args[3]).value_or("");
  return addon::guarded(env, [&] {
    context().faults().set(*op, *rule, name, reason);
    return undefinedValue(env);
  });
}

// advance(ms): moves the clock, firing what falls due; returns the firings.
napi_value advance(napi_env env, napi_callback_info info) {
  auto args = arguments(env, info, 1);
  auto ms = numberArgument(env, args[0]);
  if (!ms || !std::isfinite(*ms) || *ms < 0) {
    addon::throwTypeError(env, "Expected a finite number of milliseconds, not negative");
    return nullptr;
  }
  // Past about 30 years of virtual time nothing can still be waiting.
  auto ns = std::llround(std::min(*ms, 1e12) * 1e6);
  return addon::guarded(env, [&] {
    auto fired = context().mainQueue().advance(std::chrono::nanoseconds(ns));
    return numberValue(env, static_cast<double>(fired));
  });
}

// runMainQueue(): runs posted work now, and delayed work already due;
// returns how many tasks ran.
napi_value runMainQueue(napi_env env, napi_callback_info) {
  return addon::guarded(env, [&] {
    auto& queue = context().mainQueue();
    std::size_t ran = queue.runPosted();
    ran += queue.fireDue();
    return numberValue(env, static_cast<double>(ran));
  });
}

// now(): the main queue's clock in milliseconds.
napi_value now(napi_env env, napi_callback_info) {
  return addon::guarded(env, [&] {
    return numberValue(env, static_cast<double>(context().mainQueue().nowNs()) / 1e6);
  });
}

// actions(): the actions recorded since the last reset, oldest first.
napi_value actions(napi_env env, napi_callback_info) {
  return addon::guarded(env, [&] {
    Json list = Json::array();
    for (auto& action : context().actions()) list.push_back(std::move(action));
    return jsFromJson(env, list);
  });
}

// live(): live stand-in objects by kind, plus queued delayed work and
// repeating work (timers, display links).
napi_value live(napi_env env, napi_callback_info) {
  return addon::guarded(env, [&] {
    Json counts = Json::object();
    for (const auto& [kind, count] : context().live().counts()) counts[kind] = count;
    counts["delayedTasks"] = context().mainQueue().pendingDelayed();
    counts["repeatingTasks"] = context().mainQueue().liveRepeating();
    return jsFromJson(env, counts);
  });
}

// realtime(on): delayed work follows the real clock (demo runs) or only
// advance() (the default).
napi_value realtime(napi_env env, napi_callback_info info) {
  auto on = booleanArgument(env, arguments(env, info, 1)[0]);
  if (!on) return nullptr;
  return addon::guarded(env, [&] {
    context().mainQueue().setRealtime(*on);
    return undefinedValue(env);
  });
}

// failNthAllocation(n): the n-th allocation made from now on by the code the
// preloaded failing allocator watches fails, once (0: none). Returns how many
// it counted since the last call, up to the one that failed.
napi_value failNthAllocation(napi_env env, napi_callback_info info) {
  using Arm = std::uint64_t (*)(std::uint64_t);
  auto nth = numberArgument(env, arguments(env, info, 1)[0]);
  if (!nth || !std::isfinite(*nth) || *nth < 0 || *nth > 1e15) {
    addon::throwTypeError(env, "Expected a count, not negative");
    return nullptr;
  }
  auto arm = reinterpret_cast<Arm>(dlsym(RTLD_DEFAULT, "kestruneFailNthNew"));
  if (arm == nullptr) {
    addon::throwError(env, "the failing allocator (libkestrune_failing_new.so) is not preloaded");
    return nullptr;
  }
  return numberValue(env, static_cast<double>(arm(static_cast<std::uint64_t>(*nth))));
}

}  // namespace

KESTRUNE_SIM_FUNCTIONS(core, {
                                 {"failNthAllocation", &failNthAllocation},
                                 {"reset", &reset},
                                 {"configure", &configure},
                                 {"failOn", &failOn},
                                 {"advance", &advance},
                                 {"runMainQueue", &runMainQueue},
                                 {"now", &now},
                                 {"actions", &actions},
                                 {"live", &live},
                                 {"realtime", &realtime},
                             })

}  // namespace kestrune::simtest
