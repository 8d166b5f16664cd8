// Load against the real executable: hundreds of helpers started together
// on two cores, each of which must write its own line.
#include <gtest/gtest.h>
#include <sched.h>

#include <cstdio>
#include <future>
#include <string>
#include <vector>

#include "tests/helper_process.h"

namespace orvane::testing {
namespace {

// Keeps this thread, and the threads and children it starts, on two cores.
class TwoCores {
 public:
  TwoCores() {
    sched_getaffinity(0, sizeof original, &original);
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, kept = 0; cpu < CPU_SETSIZE && kept < 2; ++cpu) {
      if (CPU_ISSET(cpu, &original)) {
        CPU_SET(cpu, &two);
        ++kept;
      }
    }
    sched_setaffinity(0, sizeof two, &two);
  }
  ~TwoCores() { sched_setaffinity(0, sizeof original, &original); }

 private:
  cpu_set_t original;
};

TEST(Load, HundredsStartedTogetherEachWriteTheirOwnLine) {
  constexpr int helpers = 300;
  TwoCores twoCores;
  std::vector<std::future<HelperResult>> results;
  std::vector<std::string> expected;
  for (int index = 0; index < helpers; ++index) {
    // Every helper has a line of its own: a fix of its own, or its own
    // notification word.
    const bool status = index % 3 == 0;
    std::string scenario;
    if (status) {
      const int code = index % 2;
      scenario = "notifications " + std::to_string(code) + " after 0.1\n";
      expected.push_back(std::string(R"({"location":"granted","notifications":")") +
                         (code == 0 ? "not-determined" : "denied") + "\"}\n");
    } else {
      // Each a position on Earth of its own.
      char fix[96];
      std::snprintf(fix, sizeof fix, "%.7f -%.7f", index / 4.0, index / 2.0);
      scenario = std::string("at 0.1 fixes ") + fix + " 5 0\n";
      char line[96];
      std::snprintf(line, sizeof line,
                    R"({"latitude":%.7f,"longitude":-%.7f,"accuracyMetres":5.0})", index / 4.0,
                    index / 2.0);
      expected.push_back(std::string(line) + "\n");
    }
    const std::vector<std::string> arguments =
        status ? std::vector<std::string>{"status"} : std::vector<std::string>{"location", "20"};
    results.push_back(std::async(std::launch::async, [arguments, scenario] {
      return run({.arguments = arguments, .scenario = scenario, .killAfterSeconds = 60});
    }));
  }
  for (int index = 0; index < helpers; ++index) {
    const HelperResult result = results[index].get();
    EXPECT_EQ(result.out, expected[index]) << "helper " << index;
    EXPECT_EQ(result.exitStatus, 0) << "helper " << index;
  }
}

}  // namespace
}  // namespace orvane::testing
