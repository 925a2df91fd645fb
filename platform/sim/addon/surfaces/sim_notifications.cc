#include "platform/sim/addon/surfaces/sim_notifications.h"

#include <algorithm>

namespace kestrune::sim {

struct SimNotificationCenter::Observer : platform::NotificationObserver {
  Observer(SimAddonContext& context, std::string name, std::function<void()> handler)
      : live(context, "notificationObserver", this),
        name(std::move(name)),
        handler(std::move(handler)) {}
  LiveToken live;
  std::string name;
  std::function<void()> handler;
};

platform::ObserverToken SimNotificationCenter::addObserver(std::string_view name,
                                                           std::function<void()> handler) {
  auto observer = std::make_shared<Observer>(context_, std::string(name), std::move(handler));
  observers_.push_back(observer);
  context_.record({{"op", "notifications.addObserver"}, {"center", name_}, {"name", name}});
  return observer;
}

void SimNotificationCenter::removeObserver(const platform::ObserverToken& token) {
  auto it = std::find_if(observers_.begin(), observers_.end(),
                         [&](const auto& o) { return o.get() == token.get(); });
  if (it == observers_.end()) return;
  context_.record(
      {{"op", "notifications.removeObserver"}, {"center", name_}, {"name", (*it)->name}});
  observers_.erase(it);
}

int SimNotificationCenter::post(std::string_view name) {
  // A handler may add or remove observers: deliver to the ones present now,
  // each held for the length of its call.
  std::vector<std::shared_ptr<Observer>> now;
  for (const auto& o : observers_) {
    if (o->name == name) now.push_back(o);
  }
  int delivered = 0;
  for (const auto& o : now) {
    const bool still = std::find(observers_.begin(), observers_.end(), o) != observers_.end();
    if (!still) continue;
    auto handler = o->handler;
    handler();
    ++delivered;
  }
  return delivered;
}

Json SimNotificationCenter::describe() const {
  Json out = Json::array();
  for (const auto& o : observers_) out.push_back(o->name);
  return out;
}

int SimNotificationCenters::post(std::string_view name) {
  const bool workspace = name.rfind("NSWorkspace", 0) == 0;
  return workspace ? workspace_.post(name) : default_.post(name);
}

Json SimNotificationCenters::describe() const {
  return {{"default", default_.describe()}, {"workspace", workspace_.describe()}};
}

}  // namespace kestrune::sim
