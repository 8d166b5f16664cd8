// The beginnings of the causes of "location services off" that an
// application may match, pinned: changing one breaks the applications that
// match it.
#include "platform/linux/off_causes.h"

#include <gtest/gtest.h>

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
