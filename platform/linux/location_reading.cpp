// A location reading read into a fix, by a table of the properties that
// count (location_reading.h).
#include "platform/linux/location_reading.h"

#include <array>
#include <cmath>
#include <cstring>

#include "platform/linux/bus_messages.h"

namespace orvane::linuxplatform {
namespace {

// Reads one property's value into the fix: what is wrong with it, or empty.
using Reader = std::string (*)(const char* name, DBusMessageIter& value, Fix& fix);

std::string readNumber(const char* name, DBusMessageIter& value, double& into) {
  if (const std::string type = signatureOf(value); type != DBUS_TYPE_DOUBLE_AS_STRING) {
    return std::string(name) + " is of type '" + type + "', not a double";
  }
  dbus_message_iter_get_basic(&value, &into);
  if (!std::isfinite(into)) return std::string(name) + " is not finite (" + numberText(into) + ")";
  return "";
}

std::string readTimestamp(const char* name, DBusMessageIter& value, Fix& fix) {
  if (const std::string type = signatureOf(value); type != "(tt)") {
    return std::string(name) + " is of type '" + type + "', not '(tt)'";
  }
  DBusMessageIter moment;
  dbus_message_iter_recurse(&value, &moment);
  dbus_uint64_t seconds = 0;
  dbus_uint64_t microseconds = 0;
  dbus_message_iter_get_basic(&moment, &seconds);
  dbus_message_iter_next(&moment);
  dbus_message_iter_get_basic(&moment, &microseconds);
  fix.timestamp = static_cast<double>(seconds) + static_cast<double>(microseconds) / 1e6;
  return "";
}

struct Property {
  const char* name;
  Reader read;
  // What stands in where a reading lacks it; a reading without a property
  // that has nothing to stand in for it is none.
  void (*standIn)(Fix& fix);
};

void stampNow(Fix& fix) { fix.timestamp = presentMoment(); }

// In the order the problems are told.
constexpr std::array<Property, 4> properties{{
    {"Latitude",
     [](const char* name, DBusMessageIter& value, Fix& fix) {
       return readNumber(name, value, fix.latitude);
     },
     nullptr},
    {"Longitude",
     [](const char* name, DBusMessageIter& value, Fix& fix) {
       return readNumber(name, value, fix.longitude);
     },
     nullptr},
    {"Accuracy",
     [](const char* name, DBusMessageIter& value, Fix& fix) {
       return readNumber(name, value, fix.horizontalAccuracy);
     },
     nullptr},
    // Only a source that gives no moment of its own (GeoClue before 2.4) is
    // taken to speak of now.
    {"Timestamp", readTimestamp, stampNow},
}};

}  // namespace

bool readLocation(DBusMessageIter& dictionary, Fix& fix, std::string& problem) {
  problem.clear();
  if (const std::string signature = signatureOf(dictionary); signature != "a{sv}") {
    problem = "not a dictionary of properties (type '" + signature + "', not 'a{sv}')";
    return false;
  }
  struct Seen {
    bool given = false;
    std::string wrong;  // what is wrong with the last one given, where something is
  };
  std::array<Seen, properties.size()> seen{};
  forEachProperty(dictionary, [&](const char* name, DBusMessageIter& value) {
    for (std::size_t i = 0; i < properties.size(); ++i) {
      if (std::strcmp(name, properties[i].name) != 0) continue;
      seen[i] = {true, properties[i].read(name, value, fix)};
      break;
    }
    return true;
  });
  for (std::size_t i = 0; i < properties.size(); ++i) {
    std::string what = seen[i].wrong;
    if (!seen[i].given && properties[i].standIn == nullptr) {
      what = std::string("no ") + properties[i].name;
    }
    if (what.empty()) continue;
    if (!problem.empty()) problem += "; ";
    problem += what;
  }
  if (!problem.empty()) return false;
  for (std::size_t i = 0; i < properties.size(); ++i) {
    if (!seen[i].given && properties[i].standIn != nullptr) properties[i].standIn(fix);
  }
  return true;
}

}  // namespace orvane::linuxplatform
