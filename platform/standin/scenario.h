// The stand-in platform's scenario: what the simulated system answers, and
// when. Parsed from a small text file of one directive per line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/notification_center.h"
#include "location/location_services.h"

namespace orvane::standin {

struct ScenarioFix {
  double latitude = 0;
  double longitude = 0;
  double accuracy = 0;
  double age = 0;  // seconds before the moment of delivery; negative is in the future
};

struct LocationChange {
  AuthorizationStatus status = authorization::notDetermined;
};
struct FixDelivery {
  std::vector<ScenarioFix> fixes;  // oldest first; may be empty
};
struct Failure {
  std::string domain;
  std::int64_t code = 0;
};

struct TimedEvent {
  double at = 0;  // seconds since the process started
  std::variant<LocationChange, FixDelivery, Failure> what;
};

// The user's answer to a permission request made while the status is 0.
struct PermissionAnswer {
  AuthorizationStatus status = authorization::notDetermined;
  double after = 0;
};

struct NotificationAnswer {
  NotificationAuthorizationStatus status = notificationAuthorization::authorized;
  std::optional<double> after = 0.0;  // nullopt: the settings never arrive
};

struct Scenario {
  bool servicesOn = true;
  AuthorizationStatus location = authorization::authorizedAlways;
  double queryDelay = 0;
  std::optional<PermissionAnswer> answer;  // nullopt: the user never answers
  NotificationAnswer notifications;
  std::vector<TimedEvent> events;  // in file order
  bool trace = false;
};

struct ScenarioError {
  std::size_t line = 0;
  std::string problem;
};

std::variant<Scenario, ScenarioError> parseScenario(std::string_view text);

// The scenario ORVANE_STANDIN_SCENARIO names, or the demo scenario when it is
// unset or empty. A scenario that cannot be used ends the process with one
// diagnostic and exit status 2.
Scenario scenarioFromEnvironment();

// The scenario used when none is named: services on, permission granted, one
// made-up fix shortly after the start, notifications granted at once.
extern const std::string_view demoScenario;

}  // namespace orvane::standin
