// Rows of TEST_P tables named by their cases: the base a row derives from,
// how googletest shows a row, and the generator that makes a row's name the
// name of its test.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace orvane::testing {

// A row of a TEST_P table: its name names the case, in upper camel case
// without underscores as googletest asks, and is what a failure shows. Rows
// derive from it: Row{{"Name"}, ...}.
struct Named {
  const char* name;
};

// googletest shows a row by its name, here and in the test's listed name,
// rather than as its bytes.
inline std::ostream& operator<<(std::ostream& out, const Named& row) { return out << row.name; }

// The name generator for tables of Named rows:
// INSTANTIATE_TEST_SUITE_P(Prefix, Suite, ::testing::Values(...), RowName()).
struct RowName {
  template <typename Row>
  std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
    return info.param.name;
  }
};

}  // namespace orvane::testing
