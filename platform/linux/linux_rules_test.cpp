// The Linux layer's readings of its sandbox, its environment and the
// portal's permission store, each a table of named cases.
#include <gtest/gtest.h>

#include <string>

#include "platform/linux/bus_address.h"
#include "platform/linux/permission_rules.h"
#include "platform/linux/sandbox.h"

namespace orvane::linuxplatform {
namespace {

struct KeyFileCase {
  const char* name;
  const char* text;
  const char* application;  // what flatpakApplicationName() finds
};

void PrintTo(const KeyFileCase& row, std::ostream* out) { *out << row.name; }

class FlatpakInfo : public ::testing::TestWithParam<KeyFileCase> {};

TEST_P(FlatpakInfo, NamesTheApplication) {
  EXPECT_EQ(flatpakApplicationName(GetParam().text), GetParam().application);
}

INSTANTIATE_TEST_SUITE_P(
    KeyFiles, FlatpakInfo,
    ::testing::Values(
        KeyFileCase{"AsFlatpakWritesIt",
                    "[Application]\nname=org.example.App\nruntime=runtime/org.example.Platform/"
                    "x86_64/1\n\n[Instance]\ninstance-id=123\n",
                    "org.example.App"},
        KeyFileCase{"AfterAnotherGroup", "[Instance]\nname=wrong\n[Application]\nname=org.a.B\n",
                    "org.a.B"},
        KeyFileCase{"SpacesAroundEquals", "[Application]\nname = org.a.B \n", "org.a.B"},
        KeyFileCase{"WindowsLineEnds", "[Application]\r\nname=org.a.B\r\n", "org.a.B"},
        KeyFileCase{"NoFinalLineFeed", "[Application]\nname=org.a.B", "org.a.B"},
        KeyFileCase{"CommentsAndBlankLines",
                    "# made by flatpak\n\n[Application]\n# id\nname=org.a.B\n", "org.a.B"},
        KeyFileCase{"CommentedOutName", "[Application]\n#name=org.a.B\n", ""},
        KeyFileCase{"LocalisedKeyOnly", "[Application]\nname[de]=org.a.B\n", ""},
        KeyFileCase{"LongerKeyOnly", "[Application]\nnames=org.a.B\n", ""},
        KeyFileCase{"NameInAnotherGroupOnly", "[Runtime]\nname=org.example.Platform\n", ""},
        KeyFileCase{"GroupWithoutName", "[Application]\nruntime=x\n", ""},
        KeyFileCase{"EmptyName", "[Application]\nname=\n", ""},
        KeyFileCase{"SimilarGroup", "[Applications]\nname=org.a.B\n", ""},
        KeyFileCase{"EmptyFile", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct LabelCase {
  const char* name;
  const char* label;
  bool snap;
};

void PrintTo(const LabelCase& row, std::ostream* out) { *out << row.name; }

class AppArmorLabel : public ::testing::TestWithParam<LabelCase> {};

TEST_P(AppArmorLabel, TellsASnap) { EXPECT_EQ(isSnapLabel(GetParam().label), GetParam().snap); }

INSTANTIATE_TEST_SUITE_P(
    Labels, AppArmorLabel,
    ::testing::Values(LabelCase{"ConfinedSnap", "snap.example.app (enforce)", true},
                      LabelCase{"SnapInDevelopment", "snap.example.app (complain)", true},
                      LabelCase{"Unconfined", "unconfined", false},
                      LabelCase{"OtherProfile", "/usr/bin/evince (enforce)", false},
                      LabelCase{"SnapdHelper", "snap-update-ns.example (enforce)", false},
                      LabelCase{"NoLabel", "", false}),
    [](const auto& info) { return std::string(info.param.name); });

struct AddressCase {
  const char* name;
  const char* address;
  const char* kept;
};

void PrintTo(const AddressCase& row, std::ostream* out) { *out << row.name; }

class BusAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(BusAddress, NeverStartsAProgram) {
  EXPECT_EQ(withoutLaunchers(GetParam().address), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, BusAddress,
    ::testing::Values(
        AddressCase{"UnixPath", "unix:path=/run/user/1000/bus", "unix:path=/run/user/1000/bus"},
        AddressCase{"WithGuid", "unix:path=/tmp/b,guid=0123abcd", "unix:path=/tmp/b,guid=0123abcd"},
        AddressCase{"AutolaunchOnly", "autolaunch:", ""},
        AddressCase{"AutolaunchWithScope", "autolaunch:scope=*user", ""},
        AddressCase{"AutolaunchAsFallback", "unix:path=/tmp/b;autolaunch:", "unix:path=/tmp/b"},
        AddressCase{"AutolaunchFirst", "autolaunch:;unix:abstract=x", "unix:abstract=x"},
        AddressCase{"UnixexecOnly", "unixexec:path=/bin/sh,argv1=-c,argv2=bus", ""},
        AddressCase{"UnixexecAsFallback", "unix:path=/tmp/b;unixexec:path=/bin/true",
                    "unix:path=/tmp/b"},
        AddressCase{"EscapedSemicolonStays", "unix:path=/tmp/a%3bb", "unix:path=/tmp/a%3bb"},
        AddressCase{"TwoTransports", "unix:path=/a;tcp:host=localhost,port=1",
                    "unix:path=/a;tcp:host=localhost,port=1"},
        AddressCase{"EmptyEntries", ";unix:path=/a;;", "unix:path=/a"},
        AddressCase{"Empty", "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

struct StoreCase {
  const char* name;
  StoreEntry entry;
  AuthorizationStatus inLocationRun;
  AuthorizationStatus inStatusReport;
  std::int64_t notifications;  // the same entry read from the notification table
};

void PrintTo(const StoreCase& row, std::ostream* out) { *out << row.name; }

class PermissionStore : public ::testing::TestWithParam<StoreCase> {};

TEST_P(PermissionStore, LocationStatus) {
  EXPECT_EQ(locationStatusFrom(GetParam().entry, true), GetParam().inLocationRun);
  EXPECT_EQ(locationStatusFrom(GetParam().entry, false), GetParam().inStatusReport);
}

TEST_P(PermissionStore, NotificationStatus) {
  EXPECT_EQ(notificationStatusFrom(GetParam().entry), GetParam().notifications);
}

using Entry = std::vector<std::string>;

INSTANTIATE_TEST_SUITE_P(Entries, PermissionStore,
                         ::testing::Values(StoreCase{"Unreadable", std::nullopt, 4, 0, 2},
                                           StoreCase{"NoEntry", Entry{}, 0, 0, 2},
                                           StoreCase{"Refused", Entry{"NONE", "0"}, 2, 2, 2},
                                           StoreCase{"Exact", Entry{"EXACT", "1234567"}, 4, 4, 2},
                                           StoreCase{"City", Entry{"CITY", "1234567"}, 4, 4, 2},
                                           StoreCase{"UnknownLevel", Entry{"SOMEDAY"}, 4, 4, 2},
                                           StoreCase{"LowerCaseNone", Entry{"none"}, 4, 4, 2},
                                           StoreCase{"NotificationsOff", Entry{"no"}, 4, 4, 1},
                                           StoreCase{"NotificationsOn", Entry{"yes"}, 4, 4, 2},
                                           StoreCase{"NoAfterFirst", Entry{"yes", "no"}, 4, 4, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvane::linuxplatform
