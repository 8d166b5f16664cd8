// The Linux layer's readings of its sandbox, its environment, GeoClue's
// configuration and the portal's permission store, each a table of named
// cases.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/linux/bus_address.h"
#include "platform/linux/geoclue_configuration.h"
#include "platform/linux/permission_rules.h"
#include "platform/linux/sandbox.h"
#include "tests/helper_process.h"
#include "tests/named_rows.h"

namespace orvane::linuxplatform {
namespace {

using namespace std::string_literals;
using testing::Named;
using testing::RowName;

struct KeyFileCase : Named {
  const char* text;
  const char* application;  // what flatpakApplicationName() finds
};

class FlatpakInfo : public ::testing::TestWithParam<KeyFileCase> {};

TEST_P(FlatpakInfo, NamesTheApplication) {
  EXPECT_EQ(flatpakApplicationName(GetParam().text), GetParam().application);
}

INSTANTIATE_TEST_SUITE_P(
    KeyFiles, FlatpakInfo,
    ::testing::Values(
        KeyFileCase{{"AsFlatpakWritesIt"},
                    "[Application]\nname=org.example.App\nruntime=runtime/org.example.Platform/"
                    "x86_64/1\n\n[Instance]\ninstance-id=123\n",
                    "org.example.App"},
        KeyFileCase{{"AfterAnotherGroup"},
                    "[Instance]\nname=wrong\n[Application]\nname=org.a.B\n",
                    "org.a.B"},
        KeyFileCase{{"SpacesAroundEquals"}, "[Application]\nname = org.a.B \n", "org.a.B"},
        KeyFileCase{{"WindowsLineEnds"}, "[Application]\r\nname=org.a.B\r\n", "org.a.B"},
        KeyFileCase{{"NoFinalLineFeed"}, "[Application]\nname=org.a.B", "org.a.B"},
        KeyFileCase{{"CommentsAndBlankLines"},
                    "# made by flatpak\n\n[Application]\n# id\nname=org.a.B\n",
                    "org.a.B"},
        KeyFileCase{{"CommentedOutName"}, "[Application]\n#name=org.a.B\n", ""},
        KeyFileCase{{"LocalisedKeyOnly"}, "[Application]\nname[de]=org.a.B\n", ""},
        KeyFileCase{{"LongerKeyOnly"}, "[Application]\nnames=org.a.B\n", ""},
        KeyFileCase{{"NameInAnotherGroupOnly"}, "[Runtime]\nname=org.example.Platform\n", ""},
        KeyFileCase{{"GroupWithoutName"}, "[Application]\nruntime=x\n", ""},
        KeyFileCase{{"EmptyName"}, "[Application]\nname=\n", ""},
        KeyFileCase{{"SimilarGroup"}, "[Applications]\nname=org.a.B\n", ""},
        KeyFileCase{{"EmptyFile"}, "", ""}),
    RowName());

struct LabelCase : Named {
  const char* label;
  bool snap;
};

class AppArmorLabel : public ::testing::TestWithParam<LabelCase> {};

TEST_P(AppArmorLabel, TellsASnap) { EXPECT_EQ(isSnapLabel(GetParam().label), GetParam().snap); }

INSTANTIATE_TEST_SUITE_P(
    Labels, AppArmorLabel,
    ::testing::Values(LabelCase{{"ConfinedSnap"}, "snap.example.app (enforce)", true},
                      LabelCase{{"SnapInDevelopment"}, "snap.example.app (complain)", true},
                      LabelCase{{"Unconfined"}, "unconfined", false},
                      LabelCase{{"OtherProfile"}, "/usr/bin/evince (enforce)", false},
                      LabelCase{{"SnapdHelper"}, "snap-update-ns.example (enforce)", false},
                      LabelCase{{"NoLabel"}, "", false}),
    RowName());

struct AddressCase : Named {
  const char* address;
  const char* kept;
};

class BusAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(BusAddress, NeverStartsAProgram) {
  EXPECT_EQ(withoutLaunchers(GetParam().address), GetParam().kept);
}

INSTANTIATE_TEST_SUITE_P(
    Addresses, BusAddress,
    ::testing::Values(
        AddressCase{{"UnixPath"}, "unix:path=/run/user/1000/bus", "unix:path=/run/user/1000/bus"},
        AddressCase{
            {"WithGuid"}, "unix:path=/tmp/b,guid=0123abcd", "unix:path=/tmp/b,guid=0123abcd"},
        AddressCase{{"AutolaunchOnly"}, "autolaunch:", ""},
        AddressCase{{"AutolaunchWithScope"}, "autolaunch:scope=*user", ""},
        AddressCase{{"AutolaunchAsFallback"}, "unix:path=/tmp/b;autolaunch:", "unix:path=/tmp/b"},
        AddressCase{{"AutolaunchFirst"}, "autolaunch:;unix:abstract=x", "unix:abstract=x"},
        AddressCase{{"UnixexecOnly"}, "unixexec:path=/bin/sh,argv1=-c,argv2=bus", ""},
        AddressCase{
            {"UnixexecAsFallback"}, "unix:path=/tmp/b;unixexec:path=/bin/true", "unix:path=/tmp/b"},
        AddressCase{{"EscapedSemicolonStays"}, "unix:path=/tmp/a%3bb", "unix:path=/tmp/a%3bb"},
        AddressCase{{"TwoTransports"},
                    "unix:path=/a;tcp:host=localhost,port=1",
                    "unix:path=/a;tcp:host=localhost,port=1"},
        AddressCase{{"EmptyEntries"}, ";unix:path=/a;;", "unix:path=/a"},
        AddressCase{{"Empty"}, "", ""}),
    RowName());

struct StoreCase : Named {
  StoreEntry entry;
  AuthorizationStatus inLocationRun;
  AuthorizationStatus inStatusReport;
  std::int64_t notifications;  // the same entry read from the notification table
};

class PermissionStore : public ::testing::TestWithParam<StoreCase> {};

TEST_P(PermissionStore, LocationStatus) {
  EXPECT_EQ(locationStatusFrom(GetParam().entry, true), GetParam().inLocationRun);
  EXPECT_EQ(locationStatusFrom(GetParam().entry, false), GetParam().inStatusReport);
}

TEST_P(PermissionStore, NotificationStatus) {
  EXPECT_EQ(notificationStatusFrom(GetParam().entry), GetParam().notifications);
}

using Entry = std::vector<std::string>;

INSTANTIATE_TEST_SUITE_P(
    Entries, PermissionStore,
    ::testing::Values(StoreCase{{"Unreadable"}, std::nullopt, 4, 0, 2},
                      StoreCase{{"NoEntry"}, Entry{}, 0, 0, 2},
                      StoreCase{{"Refused"}, Entry{"NONE", "0"}, 2, 2, 2},
                      StoreCase{{"Exact"}, Entry{"EXACT", "1234567"}, 4, 4, 2},
                      StoreCase{{"City"}, Entry{"CITY", "1234567"}, 4, 4, 2},
                      StoreCase{{"Country"}, Entry{"COUNTRY", "0"}, 4, 4, 2},
                      StoreCase{{"Neighborhood"}, Entry{"NEIGHBORHOOD", "0"}, 4, 4, 2},
                      StoreCase{{"Street"}, Entry{"STREET", "0"}, 4, 4, 2},
                      // Hand-written entries, as the portal reads them.
                      StoreCase{{"GrantWithoutTime"}, Entry{"EXACT"}, 0, 0, 2},
                      StoreCase{{"RefusalWithoutTime"}, Entry{"NONE"}, 0, 0, 2},
                      StoreCase{{"UnknownLevel"}, Entry{"FOO", "0"}, 2, 2, 2},
                      StoreCase{{"LowerCaseLevel"}, Entry{"exact", "0"}, 2, 2, 2},
                      StoreCase{{"MoreThanTwo"}, Entry{"CITY", "0", "x"}, 4, 4, 2},
                      StoreCase{{"NotificationsOff"}, Entry{"no"}, 0, 0, 1},
                      StoreCase{{"NotificationsOn"}, Entry{"yes"}, 0, 0, 2},
                      StoreCase{{"NoAfterFirst"}, Entry{"yes", "no"}, 2, 2, 2}),
    RowName());

// GeoClue's configuration of the desktop id "org.example.App", for user 1000.
struct ConfigurationCase : Named {
  std::vector<ConfigurationText> files;  // in GeoClue's order
  bool refused;
};

class GeoClueConfiguration : public ::testing::TestWithParam<ConfigurationCase> {};

TEST_P(GeoClueConfiguration, RefusesAsGeoClueDoes) {
  EXPECT_EQ(configurationRefuses(GetParam().files, "org.example.App", 1000), GetParam().refused);
}

// Why GLib's own key-file reader cannot be had here, or "".
std::string referenceObstacle() {
  static const std::string why = [] {
    const testing::HelperResult check = testing::run(
        {.executable = "/usr/bin/python3", .arguments = {"-c", "from gi.repository import GLib"}});
    return check.exitStatus == 0 ? std::string() : "no python3-gi: " + check.err;
  }();
  return why;
}

// The same files, in the same order, read by GeoClue's rules on GLib's own
// key-file reader (configuration_reference.py).
TEST_P(GeoClueConfiguration, AgreesWithGLibsOwnReader) {
  if (const std::string why = referenceObstacle(); !why.empty()) {
    if (std::getenv("ORVANE_GEOCLUE_REQUIRED") != nullptr) FAIL() << why;
    GTEST_SKIP() << why;
  }
  std::vector<std::string> arguments{ORVANE_CONFIGURATION_REFERENCE, "org.example.App", "1000"};
  std::vector<std::string> written;
  for (const ConfigurationText& text : GetParam().files) {
    // A file that cannot be read: one that is not there.
    written.push_back(text ? testing::writeTemporaryFile(*text) : "/nonexistent/geoclue.conf");
    arguments.push_back(written.back());
  }
  const testing::HelperResult reference =
      testing::run({.executable = "/usr/bin/python3", .arguments = arguments});
  for (const std::string& path : written) std::remove(path.c_str());
  ASSERT_EQ(reference.exitStatus, 0) << reference.err;
  EXPECT_EQ(reference.out, GetParam().refused ? "refused\n" : "allowed\n");
}

const std::string base = "[agent]\nwhitelist=gnome-shell\n[wifi]\nenable=false\n";
const std::string refusal = "[org.example.App]\nallowed=false\nsystem=false\nusers=\n";
const std::string grant = "[org.example.App]\nallowed=true\nsystem=false\nusers=\n";
// A refusal's keys, after its group line.
const std::string rest = "allowed=false\nsystem=false\nusers=\n";

INSTANTIATE_TEST_SUITE_P(
    Files, GeoClueConfiguration,
    ::testing::Values(
        ConfigurationCase{{"NotInTheFile"}, {base}, false},
        ConfigurationCase{{"AllowedFalse"}, {base + refusal}, true},
        ConfigurationCase{{"AllowedTrue"}, {base + grant}, false},
        ConfigurationCase{{"AnotherIdRefused"},
                          {base + "[org.example.Other]\nallowed=false\nsystem=false\nusers=\n"},
                          false},
        ConfigurationCase{{"UsersListTheUser"},
                          {"[org.example.App]\nallowed=true\nsystem=false\nusers=1000;1001\n"},
                          false},
        ConfigurationCase{{"UsersLeaveTheUserOut"},
                          {"[org.example.App]\nallowed=true\nsystem=false\nusers=0;1001;\n"},
                          true},
        ConfigurationCase{{"NegativeUserMatchesNobody"},
                          {"[org.example.App]\nallowed=true\nsystem=false\nusers=-1\n"},
                          true},
        ConfigurationCase{{"UserWithTrailingSpace"},
                          {"[org.example.App]\nallowed=false\nsystem=false\nusers=1000 \n"},
                          true},
        ConfigurationCase{{"EscapedSpaceAfterUser"},
                          {"[org.example.App]\nallowed=false\nsystem=false\nusers=1000\\s\n"},
                          true},
        ConfigurationCase{{"BadUserSkipsTheSection"},
                          {"[org.example.App]\nallowed=false\nsystem=false\nusers=x\n"},
                          false},
        ConfigurationCase{{"EmptyUserSkipsTheSection"},
                          {"[org.example.App]\nallowed=false\nsystem=false\nusers=1;;2\n"},
                          false},
        ConfigurationCase{{"MissingSystemSkipsTheSection"},
                          {"[org.example.App]\nallowed=false\nusers=\n"},
                          false},
        ConfigurationCase{{"BadBooleanSkipsTheSection"},
                          {"[org.example.App]\nallowed=no\nsystem=false\nusers=\n"},
                          false},
        ConfigurationCase{
            {"ZeroIsFalse"}, {"[org.example.App]\nallowed=0\nsystem=0\nusers=\n"}, true},
        ConfigurationCase{{"SpacesAroundTheEquals"},
                          {"[org.example.App]\n  allowed = false \nsystem=false\nusers=\n"},
                          true},
        ConfigurationCase{{"WindowsLineEnds"},
                          {"[org.example.App]\r\nallowed=false\r\nsystem=false\r\nusers=\r\n"},
                          true},
        ConfigurationCase{
            {"LaterKeyWins"},
            {"[org.example.App]\nallowed=true\nsystem=false\nusers=\nallowed=false\n"},
            true},
        ConfigurationCase{{"GroupNamedTwiceIsOne"},
                          {"[org.example.App]\nallowed=false\n[wifi]\nenable=false\n"
                           "[org.example.App]\nsystem=false\nusers=\n"},
                          true},
        ConfigurationCase{{"CommentLineIsSkipped"},
                          {"[org.example.App]\nallowed=false\n# no key here\nsystem=false\n"
                           "users=\n"},
                          true},
        ConfigurationCase{{"LocalisedKeyIsAnother"},
                          {"[org.example.App]\nallowed=false\nallowed[de]=true\nsystem=false\n"
                           "users=\n"},
                          true},
        ConfigurationCase{{"LineThatIsNoKeyRejectsTheFile"}, {refusal + "not a key\n"}, false},
        ConfigurationCase{
            {"KeyBeforeAnyGroupRejectsTheFile"}, {"allowed=false\n" + refusal}, false},
        ConfigurationCase{{"BadGroupNameRejectsTheFile"}, {refusal + "[a[b]\n"}, false},
        ConfigurationCase{{"TextAfterAGroupRejectsTheFile"}, {refusal + "[wifi] x\n"}, false},
        ConfigurationCase{
            {"SpaceAfterAGroupIsAllowed"}, {"[org.example.App] \t\n" + refusal.substr(18)}, true},
        ConfigurationCase{{"KeyWithSpaceInsideIsAnother"},
                          {"[org.example.App]\nallo wed=false\nallowed=true\nsystem=false\n"
                           "users=\n"},
                          false},
        ConfigurationCase{{"LineStartingWithEqualsRejectsTheFile"}, {refusal + "=x\n"}, false},
        ConfigurationCase{{"UnreadableFile"}, {std::nullopt}, false},
        ConfigurationCase{{"GeoClueOwnGroupNeverAnApp"}, {"[wifi]\nallowed=false\n"}, false},
        // GeoClue 2.7 and later: conf.d files after geoclue.conf, by name.
        ConfigurationCase{{"LaterFileRefuses"}, {base, refusal}, true},
        ConfigurationCase{{"LaterFileAllowsAgain"}, {base + refusal, grant}, false},
        ConfigurationCase{
            {"LaterFileChangesOneKey"}, {base + grant, "[org.example.App]\nallowed=false\n"}, true},
        ConfigurationCase{{"LaterFileNeedsAllThreeForANewSection"},
                          {base, "[org.example.App]\nallowed=false\n"},
                          false},
        ConfigurationCase{
            {"LaterFileListsUsers"}, {base + grant, "[org.example.App]\nusers=0\n"}, true},
        ConfigurationCase{{"LaterFileWithABadKeyKeepsTheEarlier"},
                          {base + refusal, "[org.example.App]\nallowed=perhaps\n"},
                          true},
        ConfigurationCase{
            "RejectedLaterFileCountsForNothing", {base + refusal, grant + "junk\n"}, true},
        ConfigurationCase{{"MainFileUnreadableLaterFileRefuses"}, {std::nullopt, refusal}, true},
        // GLib reads each line as a C string: a NUL ends a value, and a line
        // that begins with one is a comment.
        ConfigurationCase{{"NulEndsAValue"},
                          {"[org.example.App]\nallowed=false\0junk\nsystem=false\nusers=\n"s},
                          true},
        ConfigurationCase{{"NulEndsAListOfUsers"},
                          {"[org.example.App]\nallowed=true\nsystem=false\nusers=4242\0;1000\n"s},
                          true},
        ConfigurationCase{{"LineThatBeginsWithNulIsAComment"}, {refusal + "\0not a key\n"s}, true},
        ConfigurationCase{{"NulInAGroupLineRejectsTheFile"},
                          {"[org.example.App]\0]\nallowed=false\nsystem=false\nusers=\n"s},
                          false},
        // The first group's Encoding, in any case, and only there.
        ConfigurationCase{
            "EncodingInAnyCase", {"[org.example.App]\nEncoding=utf-8\n" + rest}, true},
        ConfigurationCase{{"OtherEncodingRejectsTheFile"},
                          {"[org.example.App]\nEncoding=ISO-8859-1\n" + rest},
                          false},
        ConfigurationCase{{"EncodingWithNulRejectsTheFile"},
                          {"[org.example.App]\nEncoding=UTF-8\0x\n"s + rest},
                          false},
        ConfigurationCase{{"EncodingOutsideTheFirstGroupIsAKey"},
                          {base + "[org.example.App]\nEncoding=ISO-8859-1\n" + rest},
                          true},
        ConfigurationCase{
            "EncodingWhereTheFirstGroupComesBack",
            {"[org.example.App]\n" + rest + "[wifi]\n[org.example.App]\nEncoding=x\n"},
            false},
        // A vertical tab is no white space to GLib.
        ConfigurationCase{{"VerticalTabBeforeAGroupRejectsTheFile"}, {"\v" + refusal}, false},
        ConfigurationCase{{"VerticalTabAfterABooleanSkipsTheSection"},
                          {"[org.example.App]\nallowed=false\v\nsystem=false\nusers=\n"},
                          false},
        ConfigurationCase{{"VerticalTabAfterAUserSkipsTheSection"},
                          {"[org.example.App]\nallowed=true\nsystem=false\nusers=1001\v\n"},
                          false},
        ConfigurationCase{{"FormFeedAfterABooleanIsSpace"},
                          {"[org.example.App]\nallowed=false\f\nsystem=false\nusers=\n"},
                          true},
        // A locale is letters, digits, '-', '_', '.' and '@'.
        ConfigurationCase{
            "LocaleWithPunctuationRejectsTheFile", {refusal + "allowed[de!]=true\n"}, false},
        ConfigurationCase{
            {"LocaleNotUtf8RejectsTheFile"}, {refusal + "allowed[\xff]=true\n"}, false},
        ConfigurationCase{{"LocaleOfEveryKind"},
                          {refusal + "allowed[sr_RS.UTF-8@latin]=true\nallowed[\xc3\xa9]=x\n"},
                          true},
        // GLib takes a list only where it is UTF-8.
        ConfigurationCase{{"UsersNotUtf8SkipTheSection"},
                          {"[org.example.App]\nallowed=true\nsystem=false\nusers=1001 \xff\n"},
                          false},
        ConfigurationCase{{"LaterUsersNotUtf8KeepTheEarlier"},
                          {base + "[org.example.App]\nallowed=true\nsystem=false\nusers=1001\n",
                           "[org.example.App]\nusers=1000 \xff\n"},
                          true},
        // A carriage return goes only with a line feed.
        ConfigurationCase{{"CarriageReturnAtTheVeryEnd"}, {refusal + "[wifi]\r"}, false},
        // GLib reads a file whole, however long.
        ConfigurationCase{{"RefusalBeforeAMebibyteOfComments"},
                          {refusal + std::string(1100 * 1024, '#') + "\n"},
                          true},
        ConfigurationCase{{"RefusalAfterAMebibyteOfComments"},
                          {std::string(1100 * 1024, '#') + "\n" + refusal},
                          true}),
    RowName());

// GeoClue reads its own groups (the agent's, the sources') as no
// application's, whatever an application calls itself.
TEST(GeoClueConfiguration, OwnGroupIsNoApplication) {
  for (const char* own : {"wifi", "static-source", "ip"}) {
    EXPECT_FALSE(configurationRefuses(
        {"[" + std::string(own) + "]\nallowed=false\nsystem=false\nusers=\n"}, own, 1000))
        << own;
  }
  EXPECT_TRUE(configurationRefuses({"[wif]\nallowed=false\nsystem=false\nusers=\n"}, "wif", 1000));
}

// GLib reads a regular file whole, and nothing else.
TEST(GeoClueConfigurationFiles, ReadWholeHoweverLong) {
  const std::string text = std::string(3 * 1024 * 1024, '#') + "\n" + refusal;
  const std::string path = testing::writeTemporaryFile(text);
  EXPECT_EQ(readConfigurationFile(path), text);
  std::remove(path.c_str());
  EXPECT_EQ(readConfigurationFile("/dev/zero"), std::nullopt);
  EXPECT_EQ(readConfigurationFile("/nonexistent/geoclue.conf"), std::nullopt);
}

TEST(GeoClueConfigurationFiles, MainFileAloneWithoutAFolder) {
  char name[] = "/tmp/orvane-geoclue-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::string folder = name;
  EXPECT_EQ(geoClueConfigurationFiles(folder), std::vector<std::string>{folder + "/geoclue.conf"});
  rmdir(name);
}

TEST(GeoClueConfigurationFiles, FolderFilesByNameAfterTheMainFile) {
  char name[] = "/tmp/orvane-geoclue-XXXXXX";
  ASSERT_NE(mkdtemp(name), nullptr);
  const std::string folder = name;
  ASSERT_EQ(mkdir((folder + "/conf.d").c_str(), 0755), 0);
  for (const char* file :
       {"90-late.conf", "50-early.conf", "README", "10-first.conf.bak", "Z-upper.conf"}) {
    std::ofstream(folder + "/conf.d/" + file) << "[wifi]\n";
  }
  EXPECT_EQ(
      geoClueConfigurationFiles(folder),
      (std::vector<std::string>{folder + "/geoclue.conf", folder + "/conf.d/50-early.conf",
                                folder + "/conf.d/90-late.conf", folder + "/conf.d/Z-upper.conf"}));
  std::system(("rm -rf " + folder).c_str());
}

}  // namespace
}  // namespace orvane::linuxplatform
