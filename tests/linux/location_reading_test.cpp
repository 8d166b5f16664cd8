// The location reading, read from D-Bus messages built here, in the
// process: no bus, no GeoClue, no portal.
#include "platform/linux/location_reading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <variant>
#include <vector>

#include "platform/linux/bus_messages.h"

namespace orvane::linuxplatform {
namespace {

// One entry of the a{sv}: a double, a string, or (tt) seconds and
// microseconds.
struct Stamp {
  std::uint64_t seconds;
  std::uint64_t microseconds;
};
using Value = std::variant<double, const char*, Stamp>;
struct Entry {
  const char* name;
  Value value;
};

bool appendValue(DBusMessageIter& into, const Value& value) {
  DBusMessageIter variant;
  if (const auto* number = std::get_if<double>(&value)) {
    return dbus_message_iter_open_container(&into, DBUS_TYPE_VARIANT, DBUS_TYPE_DOUBLE_AS_STRING,
                                            &variant) &&
           dbus_message_iter_append_basic(&variant, DBUS_TYPE_DOUBLE, number) &&
           dbus_message_iter_close_container(&into, &variant);
  }
  if (const auto* text = std::get_if<const char*>(&value)) return appendVariant(into, *text);
  const Stamp& stamp = std::get<Stamp>(value);
  DBusMessageIter pair;
  const dbus_uint64_t seconds = stamp.seconds;
  const dbus_uint64_t microseconds = stamp.microseconds;
  return dbus_message_iter_open_container(&into, DBUS_TYPE_VARIANT, "(tt)", &variant) &&
         dbus_message_iter_open_container(&variant, DBUS_TYPE_STRUCT, nullptr, &pair) &&
         dbus_message_iter_append_basic(&pair, DBUS_TYPE_UINT64, &seconds) &&
         dbus_message_iter_append_basic(&pair, DBUS_TYPE_UINT64, &microseconds) &&
         dbus_message_iter_close_container(&variant, &pair) &&
         dbus_message_iter_close_container(&into, &variant);
}

// A signal whose one argument is the a{sv} of `entries`, as GetAll's reply
// and LocationUpdated's second argument carry it.
Message reading(const std::vector<Entry>& entries) {
  Message message(dbus_message_new_signal("/org/example/Location", "org.example.Location", "Read"));
  DBusMessageIter arguments;
  DBusMessageIter array;
  dbus_message_iter_init_append(message.get(), &arguments);
  EXPECT_TRUE(dbus_message_iter_open_container(&arguments, DBUS_TYPE_ARRAY, "{sv}", &array));
  for (const Entry& entry : entries) {
    DBusMessageIter pair;
    EXPECT_TRUE(dbus_message_iter_open_container(&array, DBUS_TYPE_DICT_ENTRY, nullptr, &pair) &&
                dbus_message_iter_append_basic(&pair, DBUS_TYPE_STRING, &entry.name) &&
                appendValue(pair, entry.value) && dbus_message_iter_close_container(&array, &pair));
  }
  EXPECT_TRUE(dbus_message_iter_close_container(&arguments, &array));
  return message;
}

struct Outcome {
  bool read;
  Fix fix;
  std::string problem;
};

Outcome readFrom(DBusMessage& message) {
  Outcome outcome{};
  DBusMessageIter arguments;
  EXPECT_TRUE(dbus_message_iter_init(&message, &arguments));
  outcome.read = readLocation(arguments, outcome.fix, outcome.problem);
  return outcome;
}

constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

TEST(LocationReading, TakesTheNumbersAndTheTimestampAsGiven) {
  const Message message = reading({{"Latitude", 48.1173},
                                   {"Longitude", -11.5167},
                                   {"Accuracy", 40.0},
                                   {"Altitude", 520.0},
                                   {"Description", "GeoIP"},
                                   {"Timestamp", Stamp{1700000000, 250000}}});
  const Outcome outcome = readFrom(*message);
  ASSERT_TRUE(outcome.read) << outcome.problem;
  EXPECT_EQ(outcome.fix.latitude, 48.1173);
  EXPECT_EQ(outcome.fix.longitude, -11.5167);
  EXPECT_EQ(outcome.fix.horizontalAccuracy, 40.0);
  EXPECT_EQ(outcome.fix.timestamp, 1700000000.25);
  EXPECT_EQ(outcome.problem, "");
}

TEST(LocationReading, WithoutATimestampSpeaksOfNow) {
  const double before = presentMoment();
  const Message message = reading({{"Latitude", 1.0}, {"Longitude", 2.0}, {"Accuracy", 3.0}});
  const Outcome outcome = readFrom(*message);
  ASSERT_TRUE(outcome.read) << outcome.problem;
  EXPECT_GE(outcome.fix.timestamp, before);
  EXPECT_LE(outcome.fix.timestamp, presentMoment());
}

TEST(LocationReading, AZeroTimestampIsKept) {
  const Message message = reading(
      {{"Latitude", 1.0}, {"Longitude", 2.0}, {"Accuracy", 3.0}, {"Timestamp", Stamp{0, 0}}});
  const Outcome outcome = readFrom(*message);
  ASSERT_TRUE(outcome.read) << outcome.problem;
  EXPECT_EQ(outcome.fix.timestamp, 0.0);
}

TEST(LocationReading, TheLastOfTwoCounts) {
  const Message message = reading({{"Latitude", "north"},
                                   {"Latitude", 5.0},
                                   {"Longitude", 6.0},
                                   {"Accuracy", infinity},
                                   {"Accuracy", 7.0}});
  const Outcome outcome = readFrom(*message);
  ASSERT_TRUE(outcome.read) << outcome.problem;
  EXPECT_EQ(outcome.fix.latitude, 5.0);
  EXPECT_EQ(outcome.fix.horizontalAccuracy, 7.0);
}

// Readings that are none, and what the diagnostic says of each.
struct Refused {
  const char* name;
  std::vector<Entry> entries;
  const char* problem;
};

void PrintTo(const Refused& row, std::ostream* out) { *out << row.name; }

class RefusedReading : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedReading, SaysWhatIsWrong) {
  const Message message = reading(GetParam().entries);
  const Outcome outcome = readFrom(*message);
  EXPECT_FALSE(outcome.read);
  EXPECT_EQ(outcome.problem, GetParam().problem);
}

INSTANTIATE_TEST_SUITE_P(
    Readings, RefusedReading,
    ::testing::Values(
        Refused{"Empty", {}, "no Latitude; no Longitude; no Accuracy"},
        Refused{"NoLatitude", {{"Longitude", 2.0}, {"Accuracy", 3.0}}, "no Latitude"},
        Refused{"NoAccuracy", {{"Latitude", 1.0}, {"Longitude", 2.0}}, "no Accuracy"},
        Refused{"LatitudeAString",
                {{"Latitude", "north"}, {"Longitude", 2.0}, {"Accuracy", 3.0}},
                "Latitude is of type 's', not a double"},
        Refused{"NotFinite",
                {{"Latitude", notANumber}, {"Longitude", 2.0}, {"Accuracy", infinity}},
                "Latitude is not finite (nan); Accuracy is not finite (inf)"},
        Refused{"TimestampAString",
                {{"Latitude", 1.0}, {"Longitude", 2.0}, {"Accuracy", 3.0}, {"Timestamp", "now"}},
                "Timestamp is of type 's', not '(tt)'"},
        Refused{"EverythingWrong",
                {{"Timestamp", 1.0}, {"Longitude", -infinity}},
                "no Latitude; Longitude is not finite (-inf); no Accuracy; Timestamp is of type "
                "'d', not '(tt)'"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LocationReading, OfSomethingElseIsNone) {
  Message message(dbus_message_new_signal("/org/example/Location", "org.example.Location", "Read"));
  const char* text = "48.1173,11.5167";
  ASSERT_TRUE(dbus_message_append_args(message.get(), DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID));
  const Outcome outcome = readFrom(*message);
  EXPECT_FALSE(outcome.read);
  EXPECT_EQ(outcome.problem, "not a dictionary of properties (type 's', not 'a{sv}')");
}

// A call as a bus would have delivered it: a reply needs its serial.
Message deliveredCall() {
  Message call = methodCall("org.example.Service", "/", "org.example.Service", "Do");
  dbus_message_set_serial(call.get(), 7);
  return call;
}

TEST(BusMessages, ErrorTextWithAndWithoutAMessage) {
  const Message call = deliveredCall();
  Message error(
      dbus_message_new_error(call.get(), DBUS_ERROR_ACCESS_DENIED, "Geolocation disabled"));
  EXPECT_EQ(errorName(*error), DBUS_ERROR_ACCESS_DENIED);
  EXPECT_EQ(errorMessage(*error), "Geolocation disabled");
  EXPECT_EQ(describe(*error), "org.freedesktop.DBus.Error.AccessDenied: Geolocation disabled");
  EXPECT_TRUE(isError(*error, "org.freedesktop.DBus.Error."));
  Message bare(dbus_message_new_error(call.get(), DBUS_ERROR_FAILED, nullptr));
  EXPECT_EQ(errorMessage(*bare), "");
  EXPECT_EQ(describe(*bare), "org.freedesktop.DBus.Error.Failed");
  EXPECT_EQ(errorName(*call), "");
}

TEST(BusMessages, ObjectPathsAndMatchRules) {
  const Message call = deliveredCall();
  Message reply(dbus_message_new_method_return(call.get()));
  const char* path = "/org/freedesktop/GeoClue2/Client/1";
  ASSERT_TRUE(
      dbus_message_append_args(reply.get(), DBUS_TYPE_OBJECT_PATH, &path, DBUS_TYPE_INVALID));
  EXPECT_EQ(objectPathIn(*reply), std::optional<std::string>(path));
  EXPECT_EQ(objectPathIn(*call), std::nullopt);
  EXPECT_EQ(senderElement(":1.7"), "1_7");
  EXPECT_EQ(matchRule({.sender = ":1.3",
                       .interface = "org.freedesktop.DBus.Properties",
                       .member = "PropertiesChanged",
                       .path = "/org/freedesktop/GeoClue2/Manager",
                       .arg0 = "org.freedesktop.GeoClue2.Manager"}),
            "type='signal',sender=':1.3',path='/org/freedesktop/GeoClue2/Manager',interface='org."
            "freedesktop.DBus.Properties',member='PropertiesChanged',arg0='org.freedesktop."
            "GeoClue2.Manager'");
}

}  // namespace
}  // namespace orvane::linuxplatform
