// The simulated Mac inside an addon process: one per process, shared by every
// addon that links this library (so the test-support addon sees the objects
// the shipped addons made). It holds the world (KESTRUNE_SIM_WORLD or the
// built-in sample world, plus what tests configure), the action log, the live
// objects by kind, scripted faults and the main queue.
//
// Everything except record() belongs to the host's JavaScript thread.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kestrune/support/json.h"
#include "platform/sim/action_log.h"
#include "platform/sim/addon/sim_main_queue.h"
#include "platform/sim/sim_world.h"

namespace kestrune::sim {

// Live stand-in objects, counted per kind ("locationManager", "view", ...);
// addresses are kept so that a handle from outside can be checked before use.
class LiveObjects {
 public:
  void add(std::string_view kind, const void* object);
  void remove(std::string_view kind, const void* object);
  // Counts a shared object the stand-in did not make (an addon's delegate)
  // as live until its last owner lets it go; watching it again adds nothing.
  void watch(std::string_view kind, const std::weak_ptr<const void>& object);
  bool contains(std::string_view kind, const void* object) const;
  std::map<std::string, std::int64_t> counts() const;

 private:
  mutable std::mutex lock_;
  std::map<std::string, std::set<const void*>, std::less<>> objects_;
  std::map<std::string, std::vector<std::weak_ptr<const void>>, std::less<>> watched_;
};

// Scripted failures: the n-th call (from 1) of an operation, or every call,
// raises a PlatformException. Rules are written true, false or [n, ...].
class FaultPlan {
 public:
  void set(const std::string& op, const Json& rule, std::string name, std::string reason);
  void clear();
  // Counts the call and raises when the rule says so (the raise is logged).
  void check(std::string_view op);

 private:
  struct Rule {
    bool always = false;
    std::set<std::int64_t> calls;
    std::string name;
    std::string reason;
  };
  std::map<std::string, Rule, std::less<>> rules_;
  std::map<std::string, std::int64_t, std::less<>> calls_;
};

class SimAddonContext {
 public:
  // The process's context, made on first use. Throws WorldError when the
  // world file cannot be read; a later call tries again.
  static SimAddonContext& instance();

  SimMainQueue& mainQueue() { return queue_; }
  LiveObjects& live() { return live_; }
  FaultPlan& faults() { return faults_; }

  // A top-level section of the world as configured now (an empty object when
  // there is none).
  Json section(std::string_view name) const;
  // Replaces the named top-level sections, then tells the subscribers. When
  // one of them throws (a section it cannot use), the sections are put back,
  // the subscribers told again, and the exception goes on to the caller.
  void configure(const Json& sections);
  // Back to the world file: configured sections, faults and the in-memory
  // actions are dropped, then subscribers are told. Objects, the clock and
  // queued work stay.
  void reset();
  // Called after configure() and reset(), so areas re-read their sections.
  int subscribe(std::function<void()> changed);
  void unsubscribe(int id);

  // Appends to KESTRUNE_SIM_LOG and to the in-memory copy; adds "t" (wall
  // clock seconds) and "vt" (the main queue's clock, milliseconds). Any thread.
  void record(Json action);
  std::vector<Json> actions() const;

 private:
  SimAddonContext(SimWorld world, ActionLog log);
  void notify();

  SimWorld world_;
  Json configured_ = Json::object();
  ActionLog log_;
  mutable std::mutex actionsLock_;
  std::deque<Json> actions_;
  SimMainQueue queue_;
  LiveObjects live_;
  FaultPlan faults_;
  std::map<int, std::function<void()>> subscribers_;
  int nextSubscriber_ = 1;
};

// Counts one object as live for its whole lifetime; a member of the object.
class LiveToken {
 public:
  LiveToken(SimAddonContext& context, std::string kind, const void* object);
  ~LiveToken();
  LiveToken(const LiveToken&) = delete;
  LiveToken& operator=(const LiveToken&) = delete;

 private:
  SimAddonContext& context_;
  std::string kind_;
  const void* object_;
};

}  // namespace kestrune::sim
