// Bad input and load against the real executable: thousands of random
// argument vectors, and hundreds of helpers started together on two cores.
#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <future>
#include <random>
#include <thread>

#include "tests/helper_process.h"

namespace orvane::testing {
namespace {

const std::string permissionLine = R"({"location":"denied","notifications":"denied"})"
                                   "\n";
const std::string fixLine = R"({"latitude":1.0000000,"longitude":2.0000000,"accuracyMetres":3.0})"
                            "\n";

// Any bytes an argument can hold (all but NUL), with a bias towards the
// characters the number reader cares about.
// Huge ones only where there are few, to stay within the kernel's limit on
// an argument vector.
std::string randomArgument(std::mt19937_64& random, bool mayBeHuge) {
  static const std::string interesting = "0123456789+-.eEpPxXinfatyINFATY \t\n\v\f\r";
  std::uniform_int_distribution<int> shape(0, 9);
  std::size_t length = 0;
  switch (shape(random)) {
    case 0:
      length = 0;
      break;
    case 1:
      if (mayBeHuge) {
        length = std::uniform_int_distribution<std::size_t>(1000, 100000)(random);
        break;
      }
      [[fallthrough]];
    default:
      length = std::uniform_int_distribution<std::size_t>(1, 24)(random);
  }
  std::string argument;
  for (std::size_t i = 0; i < length; ++i) {
    if (std::uniform_int_distribution<int>(0, 1)(random) == 0) {
      argument += interesting[std::uniform_int_distribution<std::size_t>(
          0, interesting.size() - 1)(random)];
    } else {
      argument += static_cast<char>(std::uniform_int_distribution<int>(1, 255)(random));
    }
  }
  return argument;
}

std::vector<std::string> randomArguments(std::mt19937_64& random) {
  std::uniform_int_distribution<int> shape(0, 19);
  const int kind = shape(random);
  std::size_t count = kind == 0   ? 0
                      : kind == 1 ? std::uniform_int_distribution<std::size_t>(100, 3000)(random)
                                  : std::uniform_int_distribution<std::size_t>(1, 3)(random);
  std::vector<std::string> arguments;
  for (std::size_t i = 0; i < count; ++i) arguments.push_back(randomArgument(random, count <= 3));
  // Now and then the status word, so that both runs see odd arguments.
  if (!arguments.empty() && std::uniform_int_distribution<int>(0, 3)(random) == 0) {
    arguments[0] = "status";
  }
  return arguments;
}

TEST(Robustness, RandomArgumentVectorsEachGiveOneLine) {
  constexpr int runs = 3000;
  constexpr unsigned workers = 8;
  const std::uint64_t seed = std::random_device{}();
  std::cout << "seed " << seed << "\n";
  // Every run ends at once: a fix is due at the start, and the notification
  // answer comes at once.
  const std::string scenario =
      writeTemporaryFile("at 0 fixes 1 2 3 0\nlocation 2\nnotifications 1\n");
  std::atomic<int> next{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (unsigned worker = 0; worker < workers; ++worker) {
    threads.emplace_back([&, worker] {
      std::mt19937_64 random(seed + worker);
      while (next.fetch_add(1) < runs && failures.load() < 5) {
        const auto arguments = randomArguments(random);
        const bool status = !arguments.empty() && arguments[0] == "status";
        const HelperResult result = run({.arguments = arguments,
                                         .environment = {"ORVANE_STANDIN_SCENARIO=" + scenario},
                                         .killAfterSeconds = 30});
        const std::string& expected = status ? permissionLine : fixLine;
        // The denied status at the start comes after the fix, which is due
        // first; a location run therefore always reports the fix.
        if (result.out != expected || result.exitStatus != 0 || result.seconds > 10) {
          ++failures;
          ADD_FAILURE() << "seed " << seed << " worker " << worker << ": " << arguments.size()
                        << " arguments, first "
                        << ::testing::PrintToString(arguments.empty() ? ""
                                                                      : arguments[0].substr(0, 40))
                        << "; out " << ::testing::PrintToString(result.out) << " status "
                        << result.exitStatus << " signal " << result.signal << " after "
                        << result.seconds << " s";
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  unlink(scenario.c_str());
}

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
      scenario = "at 0.1 fixes " + std::to_string(index) + " -" + std::to_string(index) + " 5 0\n";
      expected.push_back("{\"latitude\":" + std::to_string(index) + ".0000000,\"longitude\":-" +
                         std::to_string(index) + ".0000000,\"accuracyMetres\":5.0}\n");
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
