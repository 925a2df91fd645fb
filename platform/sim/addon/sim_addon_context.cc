#include "platform/sim/addon/sim_addon_context.h"

#include <algorithm>
#include <chrono>
#include <memory>

#include "kestrune/platform/platform_exception.h"

namespace kestrune::sim {
namespace {

// Past this many entries the oldest in-memory actions are dropped; the log
// file keeps everything.
constexpr std::size_t kMaxMemoryActions = 50'000;

}  // namespace

void LiveObjects::add(std::string_view kind, const void* object) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = objects_.find(kind);
  if (it == objects_.end()) it = objects_.emplace(std::string(kind), std::set<const void*>{}).first;
  it->second.insert(object);
}

void LiveObjects::remove(std::string_view kind, const void* object) {
  std::lock_guard<std::mutex> guard(lock_);
  if (auto it = objects_.find(kind); it != objects_.end()) it->second.erase(object);
}

void LiveObjects::watch(std::string_view kind, const std::weak_ptr<const void>& object) {
  auto held = object.lock();
  if (!held) return;
  std::lock_guard<std::mutex> guard(lock_);
  auto& list = watched_[std::string(kind)];
  std::erase_if(list, [](const auto& entry) { return entry.expired(); });
  for (const auto& entry : list) {
    if (entry.lock() == held) return;
  }
  list.push_back(object);
}

bool LiveObjects::contains(std::string_view kind, const void* object) const {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = objects_.find(kind);
  if (it != objects_.end() && it->second.count(object) > 0) return true;
  auto watched = watched_.find(kind);
  if (watched == watched_.end()) return false;
  return std::any_of(watched->second.begin(), watched->second.end(),
                     [&](const auto& entry) { return entry.lock().get() == object; });
}

std::map<std::string, std::int64_t> LiveObjects::counts() const {
  std::lock_guard<std::mutex> guard(lock_);
  std::map<std::string, std::int64_t> result;
  for (const auto& [kind, set] : objects_) result[kind] = static_cast<std::int64_t>(set.size());
  for (const auto& [kind, list] : watched_) {
    result[kind] +=
        std::count_if(list.begin(), list.end(), [](const auto& entry) { return !entry.expired(); });
  }
  return result;
}

void FaultPlan::set(const std::string& op, const Json& rule, std::string name, std::string reason) {
  Rule parsed{rule.is_boolean() && rule.get<bool>(), {}, std::move(name), std::move(reason)};
  if (rule.is_array()) {
    for (const auto& n : rule) {
      if (auto call = exactInt64(n)) parsed.calls.insert(*call);
    }
  }
  rules_[op] = std::move(parsed);
  calls_.erase(op);
}

void FaultPlan::clear() {
  rules_.clear();
  calls_.clear();
}

void FaultPlan::check(std::string_view op) {
  auto rule = rules_.find(op);
  if (rule == rules_.end()) return;
  auto count = calls_.find(op);
  if (count == calls_.end()) count = calls_.emplace(std::string(op), 0).first;
  std::int64_t call = ++count->second;
  if (!rule->second.always && rule->second.calls.count(call) == 0) return;
  SimAddonContext::instance().record({{"op", "fault"}, {"target", op}, {"call", call}});
  std::string reason =
      rule->second.reason.empty() ? "simulated failure of " + std::string(op) : rule->second.reason;
  throw platform::PlatformException(rule->second.name, std::move(reason));
}

SimAddonContext& SimAddonContext::instance() {
  // Never destroyed: objects of the host's environment may still reach it
  // from their own clean-up, after static destructors would have run.
  static std::mutex made;
  static SimAddonContext* context = nullptr;
  std::lock_guard<std::mutex> guard(made);
  if (context == nullptr) {
    context = new SimAddonContext(SimWorld::fromEnvironment(), ActionLog::fromEnvironment());
  }
  return *context;
}

SimAddonContext::SimAddonContext(SimWorld world, ActionLog log)
    : world_(std::move(world)), log_(std::move(log)) {}

Json SimAddonContext::section(std::string_view name) const {
  if (auto it = configured_.find(name); it != configured_.end()) return *it;
  return world_.section(name);
}

void SimAddonContext::configure(const Json& sections) {
  Json previous = configured_;
  for (const auto& [name, value] : sections.items()) configured_[name] = value;
  try {
    notify();
  } catch (...) {
    // A section an area refuses is not kept: every area goes back to what it
    // had, so a later, unrelated change does not trip over it again.
    configured_ = std::move(previous);
    notify();
    throw;
  }
}

void SimAddonContext::notify() {
  auto subscribers = subscribers_;  // a subscriber may unsubscribe
  for (auto& [id, changed] : subscribers) changed();
}

void SimAddonContext::reset() {
  configured_ = Json::object();
  faults_.clear();
  {
    std::lock_guard<std::mutex> guard(actionsLock_);
    actions_.clear();
  }
  notify();
}

int SimAddonContext::subscribe(std::function<void()> changed) {
  int id = nextSubscriber_++;
  subscribers_.emplace(id, std::move(changed));
  return id;
}

void SimAddonContext::unsubscribe(int id) { subscribers_.erase(id); }

void SimAddonContext::record(Json action) {
  auto wall = std::chrono::system_clock::now().time_since_epoch();
  action["t"] = std::chrono::duration<double>(wall).count();
  action["vt"] = static_cast<double>(queue_.nowNs()) / 1e6;
  log_.record(action);
  std::lock_guard<std::mutex> guard(actionsLock_);
  if (actions_.size() >= kMaxMemoryActions) actions_.pop_front();
  actions_.push_back(std::move(action));
}

std::vector<Json> SimAddonContext::actions() const {
  std::lock_guard<std::mutex> guard(actionsLock_);
  return {actions_.begin(), actions_.end()};
}

LiveToken::LiveToken(SimAddonContext& context, std::string kind, const void* object)
    : context_(context), kind_(std::move(kind)), object_(object) {
  context_.live().add(kind_, object_);
}

LiveToken::~LiveToken() { context_.live().remove(kind_, object_); }

}  // namespace kestrune::sim
