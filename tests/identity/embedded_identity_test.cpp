// The identifier the Linux helper names itself by, read from the property
// list built into the executable: the build's list as it is, and lists as
// stamping or another build's settings leave them.
#include "packaging/embedded_identity.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace orvane::testing {
namespace {

struct ListCase {
  const char* name;
  const char* list;
  const char* identifier;
};

class BundleIdentifierIn : public ::testing::TestWithParam<ListCase> {};

TEST_P(BundleIdentifierIn, ReadsTheValueOfCFBundleIdentifier) {
  EXPECT_EQ(packaging::bundleIdentifierIn(GetParam().list), GetParam().identifier);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, BundleIdentifierIn,
    ::testing::Values(
        ListCase{"Padded",
                 "<dict>\n\t<!-- why -->\n\t<key>CFBundleIdentifier</key>\n\t"
                 "<string>org.example.App</string>      \n\t<key>CFBundleName</key>\n\t"
                 "<string>Orvane</string>\n</dict>",
                 "org.example.App"},
        ListCase{"WithAKeyAfterTheTwo",
                 "<key>CFBundleIdentifier</key><string>com.acme.App</string>"
                 "<key>CFBundleName</key><string>Orvane</string>"
                 "<key>NSLocationUsageDescription</key><string>Shows where you are.</string>",
                 "com.acme.App"},
        ListCase{"NoIdentifier", "<key>CFBundleName</key><string>Orvane</string>", ""},
        ListCase{"NoStringAfterTheKey",
                 "<key>CFBundleIdentifier</key><key>CFBundleName</key><string>Orvane</string>", ""},
        ListCase{"CutShort", "<key>CFBundleIdentifier</key><string>com.acme.", ""}),
    [](const ::testing::TestParamInfo<ListCase>& info) { return std::string(info.param.name); });

TEST(EmbeddedBundleIdentifier, IsTheBuildsIdentifier) {
  EXPECT_EQ(packaging::embeddedBundleIdentifier(), ORVANE_BUNDLE_ID);
}

TEST(EmbeddedBundleIdentifier, ReadsTheGeneratedListWhole) {
  std::ifstream file(ORVANE_INFO_PLIST, std::ios::binary);
  std::ostringstream list;
  list << file.rdbuf();
  EXPECT_EQ(packaging::bundleIdentifierIn(list.str()), ORVANE_BUNDLE_ID);
}

}  // namespace
}  // namespace orvane::testing
