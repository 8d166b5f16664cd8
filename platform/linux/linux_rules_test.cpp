// The Linux layer's readings of its sandbox, its environment, GeoClue's
// configuration and the portal's permission store, each a table of named
// cases.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/linux/bus_address.h"
#include "platform/linux/geoclue_configuration.h"
#include "platform/linux/permission_rules.h"
#include "platform/linux/sandbox.h"

namespace orvane::linuxplatform {
namespace {

// One row of the key-file table. `name` also becomes the last part of the test's name, so it must
// be unique in its table and hold only letters, digits and underscores, which GoogleTest demands
// of parameter names. The other case structs here use `name` in the same way.
struct KeyFileCase {
  const char* name;
  const char* text;
  // The empty string stands for "no name found", so rows without a usable name are compared with
  // "".
  const char* application;  // what flatpakApplicationName() finds
};

// GoogleTest finds this overload through the argument's namespace and calls it when it prints a
// parameter. Without it, a failure would show the struct as raw bytes rather than the row's name.
void PrintTo(const KeyFileCase& row, std::ostream* out) { *out << row.name; }

// The fixture holds no state of its own. It only ties the parameter type to the suite, so each row
// runs independently of the others.
class FlatpakInfo : public ::testing::TestWithParam<KeyFileCase> {};

TEST_P(FlatpakInfo, NamesTheApplication) {
  EXPECT_EQ(flatpakApplicationName(GetParam().text), GetParam().application);
}

// The rows pin down that both group and key must match in full: `names`, `name[de]` and
// `[Applications]` all yield nothing, and a `name` under `[Instance]` is passed over for the later
// one under `[Application]`. The lambda at the end names each test after its row, giving for
// example KeyFiles/FlatpakInfo.NamesTheApplication/EmptyName.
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
  // The whole label, with the mode in parentheses after the profile name where there is one.
  const char* label;
  bool snap;
};

void PrintTo(const LabelCase& row, std::ostream* out) { *out << row.name; }

class AppArmorLabel : public ::testing::TestWithParam<LabelCase> {};

TEST_P(AppArmorLabel, TellsASnap) { EXPECT_EQ(isSnapLabel(GetParam().label), GetParam().snap); }

// The dot after "snap" decides: "snap.example.app" counts as a snap in enforce and in complain
// mode alike, while "snap-update-ns.example" shares the first four letters and must not. An empty
// label is no snap either.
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
  // What must be left of `address`. It is empty when every entry would start a program.
  const char* kept;
};

void PrintTo(const AddressCase& row, std::ostream* out) { *out << row.name; }

class BusAddress : public ::testing::TestWithParam<AddressCase> {};

// In D-Bus addresses, `autolaunch:` and `unixexec:` are the transports that run a program to get a
// connection. The test wants them gone wherever they stand in the list, and the other entries kept
// unchanged and in order.
TEST_P(BusAddress, NeverStartsAProgram) {
  EXPECT_EQ(withoutLaunchers(GetParam().address), GetParam().kept);
}

// Entries are separated by ';', and the separators of dropped or empty entries go with them:
// ";unix:path=/a;;" becomes "unix:path=/a". An escaped "%3b" is part of a path, not a separator,
// so that row must come back as it went in, neither split nor unescaped.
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
  // `std::nullopt` means the store could not be read, while an empty `Entry` means it was read and
  // has nothing for the application. The two must stay distinct, since the location results differ
  // between them.
  StoreEntry entry;
  // Expected from `locationStatusFrom()` when its second argument is true.
  AuthorizationStatus inLocationRun;
  // Expected from the same call with false.
  AuthorizationStatus inStatusReport;
  std::int64_t notifications;  // the same entry read from the notification table
};

void PrintTo(const StoreCase& row, std::ostream* out) { *out << row.name; }

class PermissionStore : public ::testing::TestWithParam<StoreCase> {};

// Both modes are checked on the same entry, so a row shows at once whether the second argument
// matters to it.
TEST_P(PermissionStore, LocationStatus) {
  EXPECT_EQ(locationStatusFrom(GetParam().entry, true), GetParam().inLocationRun);
  EXPECT_EQ(locationStatusFrom(GetParam().entry, false), GetParam().inStatusReport);
}

// Uses the location rows again: words that only make sense for location, such as "EXACT", must
// leave the notification result at 2.
TEST_P(PermissionStore, NotificationStatus) {
  EXPECT_EQ(notificationStatusFrom(GetParam().entry), GetParam().notifications);
}

using Entry = std::vector<std::string>;

INSTANTIATE_TEST_SUITE_P(
    Entries, PermissionStore,
    ::testing::Values(StoreCase{"Unreadable", std::nullopt, 4, 0, 2},
                      StoreCase{"NoEntry", Entry{}, 0, 0, 2},
                      StoreCase{"Refused", Entry{"NONE", "0"}, 2, 2, 2},
                      StoreCase{"Exact", Entry{"EXACT", "1234567"}, 4, 4, 2},
                      StoreCase{"City", Entry{"CITY", "1234567"}, 4, 4, 2},
                      StoreCase{"Country", Entry{"COUNTRY", "0"}, 4, 4, 2},
                      StoreCase{"Neighborhood", Entry{"NEIGHBORHOOD", "0"}, 4, 4, 2},
                      StoreCase{"Street", Entry{"STREET", "0"}, 4, 4, 2},
                      // Hand-written entries, as the portal reads them.
                      StoreCase{"GrantWithoutTime", Entry{"EXACT"}, 0, 0, 2},
                      StoreCase{"RefusalWithoutTime", Entry{"NONE"}, 0, 0, 2},
                      StoreCase{"UnknownLevel", Entry{"FOO", "0"}, 2, 2, 2},
                      StoreCase{"LowerCaseLevel", Entry{"exact", "0"}, 2, 2, 2},
                      StoreCase{"MoreThanTwo", Entry{"CITY", "0", "x"}, 4, 4, 2},
                      StoreCase{"NotificationsOff", Entry{"no"}, 0, 0, 1},
                      StoreCase{"NotificationsOn", Entry{"yes"}, 0, 0, 2},
                      StoreCase{"NoAfterFirst", Entry{"yes", "no"}, 2, 2, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// GeoClue's configuration of the desktop id "org.example.App", for user 1000.
struct ConfigurationCase {
  const char* name;
  // An element of `std::nullopt` stands for a file that could not be read.
  std::vector<ConfigurationText> files;  // in GeoClue's order
  bool refused;
};

void PrintTo(const ConfigurationCase& row, std::ostream* out) { *out << row.name; }

class GeoClueConfiguration : public ::testing::TestWithParam<ConfigurationCase> {};

// The id and the user are fixed, so a row varies only the files. A users list refuses exactly when
// it is not empty and lacks 1000.
TEST_P(GeoClueConfiguration, RefusesAsGeoClueDoes) {
  EXPECT_EQ(configurationRefuses(GetParam().files, "org.example.App", 1000), GetParam().refused);
}

// Groups that say nothing about the application. The text ends in a line feed so that another
// group can be appended with + and still start on its own line.
const std::string base = "[agent]\nwhitelist=gnome-shell\n[wifi]\nenable=false\n";
// Holds all three keys, so it can define a section by itself in any file. The empty `users=`
// parses to an empty list, which means every user, and leaves `allowed` to decide.
const std::string refusal = "[org.example.App]\nallowed=false\nsystem=false\nusers=\n";
// Differs from `refusal` in `allowed` alone, so as a later file it turns a refusal round.
const std::string grant = "[org.example.App]\nallowed=true\nsystem=false\nusers=\n";

// Rows about parsing mostly use `allowed=false`: a refusal then proves the section was accepted,
// and no refusal that it was skipped. "1;;2" has an empty middle piece, which is no integer, so
// the section is dropped; the last ';' of "0;1001;" adds no piece, so that list is {0, 1001} and
// leaves 1000 out. `refusal.substr(18)` cuts the header, 17 characters and a line feed, so that
// one with trailing blanks can replace it. In a later file `allowed=perhaps` fails to parse and
// leaves the earlier value standing.
INSTANTIATE_TEST_SUITE_P(
    Files, GeoClueConfiguration,
    ::testing::Values(
        ConfigurationCase{"NotInTheFile", {base}, false},
        ConfigurationCase{"AllowedFalse", {base + refusal}, true},
        ConfigurationCase{"AllowedTrue", {base + grant}, false},
        ConfigurationCase{"AnotherIdRefused",
                          {base + "[org.example.Other]\nallowed=false\nsystem=false\nusers=\n"},
                          false},
        ConfigurationCase{"UsersListTheUser",
                          {"[org.example.App]\nallowed=true\nsystem=false\nusers=1000;1001\n"},
                          false},
        ConfigurationCase{"UsersLeaveTheUserOut",
                          {"[org.example.App]\nallowed=true\nsystem=false\nusers=0;1001;\n"},
                          true},
        ConfigurationCase{"NegativeUserMatchesNobody",
                          {"[org.example.App]\nallowed=true\nsystem=false\nusers=-1\n"},
                          true},
        ConfigurationCase{"UserWithTrailingSpace",
                          {"[org.example.App]\nallowed=false\nsystem=false\nusers=1000 \n"},
                          true},
        ConfigurationCase{"EscapedSpaceAfterUser",
                          {"[org.example.App]\nallowed=false\nsystem=false\nusers=1000\\s\n"},
                          true},
        ConfigurationCase{"BadUserSkipsTheSection",
                          {"[org.example.App]\nallowed=false\nsystem=false\nusers=x\n"},
                          false},
        ConfigurationCase{"EmptyUserSkipsTheSection",
                          {"[org.example.App]\nallowed=false\nsystem=false\nusers=1;;2\n"},
                          false},
        ConfigurationCase{
            "MissingSystemSkipsTheSection", {"[org.example.App]\nallowed=false\nusers=\n"}, false},
        ConfigurationCase{"BadBooleanSkipsTheSection",
                          {"[org.example.App]\nallowed=no\nsystem=false\nusers=\n"},
                          false},
        ConfigurationCase{
            "ZeroIsFalse", {"[org.example.App]\nallowed=0\nsystem=0\nusers=\n"}, true},
        ConfigurationCase{"SpacesAroundTheEquals",
                          {"[org.example.App]\n  allowed = false \nsystem=false\nusers=\n"},
                          true},
        ConfigurationCase{"WindowsLineEnds",
                          {"[org.example.App]\r\nallowed=false\r\nsystem=false\r\nusers=\r\n"},
                          true},
        ConfigurationCase{
            "LaterKeyWins",
            {"[org.example.App]\nallowed=true\nsystem=false\nusers=\nallowed=false\n"},
            true},
        ConfigurationCase{"GroupNamedTwiceIsOne",
                          {"[org.example.App]\nallowed=false\n[wifi]\nenable=false\n"
                           "[org.example.App]\nsystem=false\nusers=\n"},
                          true},
        ConfigurationCase{"CommentLineIsSkipped",
                          {"[org.example.App]\nallowed=false\n# no key here\nsystem=false\n"
                           "users=\n"},
                          true},
        ConfigurationCase{"LocalisedKeyIsAnother",
                          {"[org.example.App]\nallowed=false\nallowed[de]=true\nsystem=false\n"
                           "users=\n"},
                          true},
        ConfigurationCase{"LineThatIsNoKeyRejectsTheFile", {refusal + "not a key\n"}, false},
        ConfigurationCase{"KeyBeforeAnyGroupRejectsTheFile", {"allowed=false\n" + refusal}, false},
        ConfigurationCase{"BadGroupNameRejectsTheFile", {refusal + "[a[b]\n"}, false},
        ConfigurationCase{"TextAfterAGroupRejectsTheFile", {refusal + "[wifi] x\n"}, false},
        ConfigurationCase{
            "SpaceAfterAGroupIsAllowed", {"[org.example.App] \t\n" + refusal.substr(18)}, true},
        ConfigurationCase{"KeyWithSpaceInsideIsAnother",
                          {"[org.example.App]\nallo wed=false\nallowed=true\nsystem=false\n"
                           "users=\n"},
                          false},
        ConfigurationCase{"LineStartingWithEqualsRejectsTheFile", {refusal + "=x\n"}, false},
        ConfigurationCase{"UnreadableFile", {std::nullopt}, false},
        ConfigurationCase{"GeoClueOwnGroupNeverAnApp", {"[wifi]\nallowed=false\n"}, false},
        // GeoClue 2.7 and later: conf.d files after geoclue.conf, by name.
        ConfigurationCase{"LaterFileRefuses", {base, refusal}, true},
        ConfigurationCase{"LaterFileAllowsAgain", {base + refusal, grant}, false},
        ConfigurationCase{
            "LaterFileChangesOneKey", {base + grant, "[org.example.App]\nallowed=false\n"}, true},
        ConfigurationCase{"LaterFileNeedsAllThreeForANewSection",
                          {base, "[org.example.App]\nallowed=false\n"},
                          false},
        ConfigurationCase{
            "LaterFileListsUsers", {base + grant, "[org.example.App]\nusers=0\n"}, true},
        ConfigurationCase{"LaterFileWithABadKeyKeepsTheEarlier",
                          {base + refusal, "[org.example.App]\nallowed=perhaps\n"},
                          true},
        ConfigurationCase{
            "RejectedLaterFileCountsForNothing", {base + refusal, grant + "junk\n"}, true},
        ConfigurationCase{"MainFileUnreadableLaterFileRefuses", {std::nullopt, refusal}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// GeoClue reads its own groups (the agent's, the sources') as no
// application's, whatever an application calls itself.
TEST(GeoClueConfiguration, OwnGroupIsNoApplication) {
  // The section is complete and says `allowed=false`, so it would refuse any ordinary id. "wifi"
  // is on the list of GeoClue's own groups, and the function returns false before it parses a
  // file.
  EXPECT_FALSE(
      configurationRefuses({"[wifi]\nallowed=false\nsystem=false\nusers=\n"}, "wifi", 1000));
  // The same section under a name one letter shorter does refuse, which shows that the own groups
  // are compared as whole names and not by prefix.
  EXPECT_TRUE(configurationRefuses({"[wif]\nallowed=false\nsystem=false\nusers=\n"}, "wif", 1000));
}

TEST(GeoClueConfigurationFiles, MainFileAloneWithoutAFolder) {
  // A writable array, because mkdtemp() replaces the six X's in place.
  char name[] = "/tmp/orvane-geoclue-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::string folder = name;
  // The main file's path is listed although no such file was created: the function does not check
  // for it, and leaves that to the reader. A missing conf.d makes opendir() fail, which ends the
  // list there.
  EXPECT_EQ(geoClueConfigurationFiles(folder), std::vector<std::string>{folder + "/geoclue.conf"});
  // rmdir() removes only an empty folder, which is enough here as the test puts nothing in it.
  rmdir(name);
}

TEST(GeoClueConfigurationFiles, FolderFilesByNameAfterTheMainFile) {
  char name[] = "/tmp/orvane-geoclue-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::string folder = name;
  // Must come before the files are written, since std::ofstream creates no folders.
  ASSERT_EQ(mkdir((folder + "/conf.d").c_str(), 0755), 0);
  // Neither sorted nor all wanted: README has no ".conf" at all, and "10-first.conf.bak" has it
  // but not at the end. Both must be left out.
  for (const char* file :
       {"90-late.conf", "50-early.conf", "README", "10-first.conf.bak", "Z-upper.conf"}) {
    // The temporary stream closes at the end of the statement, so each file exists before the
    // folder is listed. Its content plays no part, as only names are looked at.
    std::ofstream(folder + "/conf.d/" + file) << "[wifi]\n";
  }
  // Order is by byte, whatever the locale: '5' is 0x35, '9' is 0x39 and 'Z' is 0x5a, so the
  // upper-case name comes last. The parentheses round the vector keep the preprocessor from taking
  // the commas in its braces as separators of macro arguments.
  EXPECT_EQ(
      geoClueConfigurationFiles(folder),
      (std::vector<std::string>{folder + "/geoclue.conf", folder + "/conf.d/50-early.conf",
                                folder + "/conf.d/90-late.conf", folder + "/conf.d/Z-upper.conf"}));
  // conf.d still holds files, so rmdir() would fail here. The comparison above is an EXPECT and
  // not an ASSERT, so this clean-up runs even when it fails.
  std::system(("rm -rf " + folder).c_str());
}

}  // namespace
}  // namespace orvane::linuxplatform
