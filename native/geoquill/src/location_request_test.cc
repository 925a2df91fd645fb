#include "native/geoquill/src/location_request.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "platform/sim/addon/sim_main_queue.h"

namespace kestrune::geoquill {
namespace {

using std::chrono::nanoseconds;

TEST(AuthorizationName, ReadsTheStatusAsUnsigned) {
  struct Case {
    std::int32_t status;
    std::string_view name;
  };
  for (auto [status, name] :
       std::vector<Case>{{0, "notDetermined"},
                         {1, "restricted"},
                         {2, "denied"},
                         {3, "authorized"},
                         {4, "authorized"},
                         {99, "authorized"},
                         {-1, "authorized"},
                         {std::numeric_limits<std::int32_t>::min(), "authorized"}}) {
    EXPECT_EQ(authorizationName(status), name) << status;
  }
}

TEST(TimeoutDelay, TruncatesToNanosecondsAndBoundsWhatHasNoDeadline) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double seconds;
    nanoseconds delay;
  };
  for (auto [seconds, delay] : std::vector<Case>{
           {10.0, nanoseconds(10'000'000'000)},
           {1.5e-6, nanoseconds(1500)},
           {1.9999999999e-9, nanoseconds(1)},
           {0.0, nanoseconds(0)},
           {-0.0, nanoseconds(0)},
           {-5.0, nanoseconds(0)},
           {-inf, nanoseconds(0)},
           {9.2e9, nanoseconds(9'200'000'000'000'000'000)},
           {9.3e9, kLongestTimeout},
           {1e300, kLongestTimeout},
           {inf, kLongestTimeout},
           {std::nan(""), kLongestTimeout},
       }) {
    EXPECT_EQ(timeoutDelay(seconds), delay) << seconds;
  }
}

// A manager that records what the delegate asked, with the status tests set.
class FakeManager : public platform::LocationManager {
 public:
  void setDelegate(std::weak_ptr<platform::LocationManagerDelegate> d) override { delegate = d; }
  void setDesiredAccuracy(double metres) override { accuracy = metres; }
  std::int32_t authorizationStatus() override { return status; }
  void requestWhenInUseAuthorization() override { ++prompts; }
  void startUpdatingLocation() override { ++starts; }
  void stopUpdatingLocation() override { ++stops; }

  std::weak_ptr<platform::LocationManagerDelegate> delegate;
  double accuracy = 0;
  std::int32_t status = platform::kLocationAuthorizedAlways;
  int prompts = 0, starts = 0, stops = 0;
};

class FakeServices : public platform::LocationServices {
 public:
  std::shared_ptr<platform::LocationManager> createManager() override {
    managers.push_back(std::make_shared<FakeManager>());
    managers.back()->status = status;
    return managers.back();
  }
  std::vector<std::shared_ptr<FakeManager>> managers;
  std::int32_t status = platform::kLocationAuthorizedAlways;
};

class Recorder : public ResultCallback {
 public:
  explicit Recorder(std::vector<LocationResult>& results, std::function<void()> then = {})
      : results_(results), then_(std::move(then)) {}
  void call(const LocationResult& result) override {
    results_.push_back(result);
    if (then_) then_();
  }

 private:
  std::vector<LocationResult>& results_;
  std::function<void()> then_;
};

struct Fixture {
  FakeServices services;
  sim::SimMainQueue queue;
  std::shared_ptr<LocationRequests> requests = std::make_shared<LocationRequests>(services, queue);

  void fix(std::size_t manager, double accuracy) {
    auto& m = *services.managers.at(manager);
    if (auto delegate = m.delegate.lock()) delegate->didUpdateLocations(m, {{1, 2, accuracy}});
  }
};

TEST(LocationRequests, ARequestMadeInsideTheCallbackKeepsItsCallbackAndDelegate) {
  Fixture f;
  std::vector<LocationResult> outer, inner;
  f.requests->getCurrentLocation(
      std::make_unique<Recorder>(
          outer, [&] { f.requests->getCurrentLocation(std::make_unique<Recorder>(inner), 5); }),
      5);
  f.fix(0, 10);
  ASSERT_EQ(outer.size(), 1u);
  EXPECT_TRUE(f.requests->inFlight());
  f.queue.runPosted();  // the finished request's delegate goes; the new one stays
  EXPECT_TRUE(f.services.managers[0]->delegate.expired());
  EXPECT_FALSE(f.services.managers[1]->delegate.expired());
  f.fix(1, 20);
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_EQ(inner[0].accuracy, 20);
  EXPECT_FALSE(f.requests->inFlight());
}

TEST(LocationRequests, WhenInUseStartsUpdatesAndEveryEndStopsThemOnce) {
  Fixture f;
  f.services.status = platform::kLocationAuthorizedWhenInUse;
  std::vector<LocationResult> results;
  f.requests->getCurrentLocation(std::make_unique<Recorder>(results), 1);
  auto& manager = *f.services.managers[0];
  EXPECT_EQ(manager.starts, 1);
  EXPECT_EQ(manager.prompts, 0);
  EXPECT_EQ(manager.accuracy, platform::kLocationAccuracyHundredMeters);
  f.queue.advance(std::chrono::seconds(1));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].error, "timeout");
  EXPECT_EQ(results[0].authorization, "authorized");
  f.fix(0, 5);
  EXPECT_EQ(results.size(), 1u);
  EXPECT_EQ(manager.stops, 1);
}

}  // namespace
}  // namespace kestrune::geoquill
