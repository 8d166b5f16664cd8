// The simulated system: location managers, the user's answer, timed events,
// the notification settings and the application shell, played from the
// scenario on the POSIX main loop.
#include "platform/standin/simulation.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "app/application_shell.h"
#include "app/c_locale.h"
#include "app/notification_center.h"
#include "app/report.h"
#include "location/location_services.h"
#include "platform/posix/deadline.h"
#include "platform/posix/main_loop.h"

namespace orvane::standin {
namespace {

using posix::mainLoop;
using posix::MainLoop;

class SimulatedManager;

// Everything the simulated system knows. The status report asks for a
// location manager from the notification thread, so what two threads can
// touch is guarded.
struct Simulation {
  Scenario scenario;
  MainLoop::Clock::time_point processStart = MainLoop::Clock::now();
  std::atomic<AuthorizationStatus> status{authorization::authorizedAlways};

  std::mutex managersGuard;
  std::vector<SimulatedManager*> managers;  // the live ones, in order of creation
  int managersCreated = 0;
};

Simulation& simulation() {
  static Simulation state;
  return state;
}

// A diagnostic like any other, so that no trace follows the report line
// either.
void trace(std::string_view text) {
  if (!simulation().scenario.trace) return;
  note("stand-in: " + std::string(text));
}

void trace(std::string_view operation, long long number) {
  trace(std::string(operation) + " " + std::to_string(number));
}

// A round trip to the location daemon, as the real service makes.
void waitOutQueryDelay() {
  const double delay = simulation().scenario.queryDelay;
  if (delay > 0) std::this_thread::sleep_for(posix::durationOf(delay));
}

class SimulatedManager final : public LocationManager {
 public:
  SimulatedManager() {
    Simulation& state = simulation();
    std::lock_guard lock(state.managersGuard);
    number = ++state.managersCreated;
    state.managers.push_back(this);
  }

  ~SimulatedManager() override {
    trace("releaseManager", number);
    Simulation& state = simulation();
    std::lock_guard lock(state.managersGuard);
    std::erase(state.managers, this);
  }

  AuthorizationStatus authorizationStatus() override {
    trace("authorizationStatus", number);
    waitOutQueryDelay();
    return simulation().status.load();
  }

  void setDelegate(LocationManagerDelegate* newDelegate) override {
    trace("setDelegate", number);
    const bool first = delegate == nullptr && newDelegate != nullptr && !toldOfAuthorization;
    {
      std::lock_guard lock(simulation().managersGuard);
      delegate = newDelegate;
    }
    if (!first) return;
    toldOfAuthorization = true;
    // As the real service does once a manager exists: one authorization
    // callback with the current status, due now, delivered once the loop runs.
    const int target = number;
    mainLoop().schedule(MainLoop::Clock::now(), [target] {
      forEachDelegatedManager([target](SimulatedManager& manager) {
        if (manager.number == target)
          manager.delegate->locationManagerDidChangeAuthorization(manager);
      });
    });
  }

  void setDesiredAccuracyBest() override {
    trace(std::string("setDesiredAccuracy ") + std::to_string(number) + " best");
  }

  void requestWhenInUseAuthorization() override;

  void startUpdatingLocation() override {
    trace("startUpdatingLocation", number);
    updating = true;
  }

  // Calls `visit` on the main thread for each manager that has a delegate
  // now and still has one when its turn comes, since a callback may release
  // managers. Only the main thread sets delegates and releases managers that
  // have one; managers without a delegate may belong to another thread and
  // are never touched here.
  template <typename Visit>
  static void forEachDelegatedManager(Visit visit) {
    Simulation& state = simulation();
    std::vector<int> numbers;
    {
      std::lock_guard lock(state.managersGuard);
      for (const SimulatedManager* manager : state.managers) {
        if (manager->delegate != nullptr) numbers.push_back(manager->number);
      }
    }
    for (const int wanted : numbers) {
      SimulatedManager* found = nullptr;
      {
        std::lock_guard lock(state.managersGuard);
        for (SimulatedManager* manager : state.managers) {
          if (manager->number == wanted && manager->delegate != nullptr) found = manager;
        }
      }
      if (found != nullptr) visit(*found);
    }
  }

  int number = 0;
  LocationManagerDelegate* delegate = nullptr;
  bool updating = false;
  bool toldOfAuthorization = false;
};

void changeAuthorization(AuthorizationStatus status) {
  simulation().status.store(status);
  SimulatedManager::forEachDelegatedManager([](SimulatedManager& manager) {
    manager.delegate->locationManagerDidChangeAuthorization(manager);
  });
}

void SimulatedManager::requestWhenInUseAuthorization() {
  trace("requestWhenInUseAuthorization", number);
  const auto& answer = simulation().scenario.answer;
  if (simulation().status.load() != authorization::notDetermined || !answer) return;
  const AuthorizationStatus given = answer->status;
  mainLoop().scheduleAfter(answer->after, [given] { changeAuthorization(given); });
}

void deliverFixes(const FixDelivery& delivery) {
  SimulatedManager::forEachDelegatedManager([&delivery](SimulatedManager& manager) {
    if (!manager.updating) return;
    const double now = presentMoment();
    std::vector<Fix> fixes;
    for (const ScenarioFix& fix : delivery.fixes) {
      fixes.push_back(Fix{fix.latitude, fix.longitude, fix.accuracy, now - fix.age});
    }
    manager.delegate->locationManagerDidUpdateLocations(manager, fixes);
  });
}

void deliverFailure(const Failure& failure) {
  const LocationError error{
      failure.domain, failure.code,
      "Error Domain=" + failure.domain + " Code=" + std::to_string(failure.code)};
  SimulatedManager::forEachDelegatedManager([&error](SimulatedManager& manager) {
    manager.delegate->locationManagerDidFailWithError(manager, error);
  });
}

struct EventRunner {
  void operator()(const LocationChange& change) const { changeAuthorization(change.status); }
  void operator()(const FixDelivery& delivery) const { deliverFixes(delivery); }
  void operator()(const Failure& failure) const { deliverFailure(failure); }
};

class SimulatedApplication final : public Application {
 public:
  void setActivationPolicy(int policy) override { trace("setActivationPolicy", policy); }
  void run() override {
    trace("applicationRun");
    mainLoop().run();
  }
};

}  // namespace

void install(Scenario scenario) {
  Simulation& state = simulation();
  state.scenario = std::move(scenario);
  state.status.store(state.scenario.location);
  for (const TimedEvent& event : state.scenario.events) {
    const auto due = state.processStart + posix::durationOf(event.at);
    mainLoop().schedule(due, [&event] { std::visit(EventRunner{}, event.what); });
  }
}

void loadScenarioFromEnvironment() { install(scenarioFromEnvironment()); }

}  // namespace orvane::standin

namespace orvane {

Application& sharedApplication() {
  standin::trace("sharedApplication");
  static standin::SimulatedApplication application;
  return application;
}

void runMainRunLoop() {
  standin::trace("runLoopRun");
  posix::mainLoop().run();
}

// Traced as a delayed call, by the text the scenario format gives it.
void armDeadline(double seconds, std::function<void()> expire) {
  standin::trace("dispatchAfter " + formatDouble("%g", seconds));
  posix::callAtDeadline(seconds, std::move(expire));
}

// The simulated switch is the only reason there is.
ServicesState locationServicesEnabled(RunKind) {
  standin::trace("locationServicesEnabled");
  standin::waitOutQueryDelay();
  return standin::simulation().scenario.servicesOn ? ServicesState::on() : ServicesState::off();
}

std::unique_ptr<LocationManager> createLocationManager(RunKind) {
  auto manager = std::make_unique<standin::SimulatedManager>();
  standin::trace("createManager", manager->number);
  return manager;
}

bool getNotificationSettings(
    std::function<void(NotificationAuthorizationStatus authorizationStatus)> completion) {
  standin::trace("getNotificationSettings");
  const standin::NotificationAnswer answer = standin::simulation().scenario.notifications;
  if (!answer.after) return true;  // the settings never arrive
  // As the real service does, the answer comes on a thread of its own.
  std::thread([answer, completion = std::move(completion)] {
    std::this_thread::sleep_for(posix::durationOf(*answer.after));
    completion(answer.status);
  }).detach();
  return true;
}

}  // namespace orvane
