// The beginnings of the causes of "location services off" that an
// application may match, pinned: changing one breaks the applications that
// match it.
#include "platform/linux/off_causes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace orvane::linuxplatform::offcause {
namespace {

TEST(OffCauses, PrefixesStay) {
  EXPECT_EQ(switchOff, "the desktop's location switch is off");
  EXPECT_EQ(switchedOffDuringRun, "the desktop switched location off during the run");
  EXPECT_EQ(noAgent, "no GeoClue agent serves this user");
  EXPECT_EQ(noSource, "GeoClue has no source of positions");
  EXPECT_EQ(portalGone, "the desktop portal has no location service now");
  EXPECT_EQ(noLocationInterface, "the desktop portal has no location interface");
}

// The kind the Node.js client gives a cause that begins with `prefix`, as
// its table (clients/node/internal/services-off-causes.json) says: the
// "kind" of the reason whose prefixes list it. Empty where none does.
std::string clientKindOf(std::string_view prefix) {
  std::ifstream file(ORVANE_SERVICES_OFF_CAUSES);
  std::stringstream text;
  text << file.rdbuf();
  const std::string table = text.str();
  const std::size_t at = table.find("\"" + std::string(prefix) + "\"");
  if (at == std::string::npos) return "";
  const std::string key = "\"kind\": \"";
  const std::size_t kind = table.rfind(key, at);
  if (kind == std::string::npos) return "";
  const std::size_t begin = kind + key.size();
  return table.substr(begin, table.find('"', begin) - begin);
}

// What an application is told, without matching English: the user's own
// switch, or the system's setup.
TEST(OffCauses, TheClientKnowsEachOfThem) {
  EXPECT_EQ(clientKindOf(switchOff), "switch");
  EXPECT_EQ(clientKindOf(switchedOffDuringRun), "switch");
  EXPECT_EQ(clientKindOf(noAgent), "setup");
  EXPECT_EQ(clientKindOf(noSource), "setup");
  EXPECT_EQ(clientKindOf(portalGone), "setup");
  EXPECT_EQ(clientKindOf(noLocationInterface), "setup");
}

TEST(OffCauses, DetailsComeInBrackets) {
  EXPECT_EQ(withDetail(switchOff,
                       "org.freedesktop.portal.Error.NotAllowed: Location services "
                       "disabled"),
            "the desktop's location switch is off (org.freedesktop.portal.Error.NotAllowed: "
            "Location services disabled)");
  EXPECT_EQ(notOnBus("GeoClue", "system bus", "org.freedesktop.DBus.Error.ServiceUnknown: x"),
            "GeoClue is not on the system bus (org.freedesktop.DBus.Error.ServiceUnknown: x)");
  EXPECT_EQ(cannotStart("the desktop portal", "org.freedesktop.DBus.Error.Spawn.ChildExited: x"),
            "the desktop portal cannot be started (org.freedesktop.DBus.Error.Spawn.ChildExited: "
            "x)");
}

}  // namespace
}  // namespace orvane::linuxplatform::offcause
