// Prints what a run of the helper costs its caller, side by side with the
// floor of starting any process at all (/bin/true), and how late its
// deadlines come. Figures, not assertions: run it on a quiet machine and
// compare runs of the same build. bench/run builds what it needs and starts
// it.
//
//   orvane-benchmark [RUNS] [--long]
//
// RUNS is how many runs in a row make one batch (200 when not given). Every
// start-up row is measured in ten pairs of batches, one of /bin/true and one
// of the helper, through orvane-launch, so that the two see the same machine
// at the same moments; the status report with GeoClue is measured in rounds
// that add orvane-get-client-floor, the least its question takes, between
// the two. --long adds the timeout line after 120 s.
#include <fcntl.h>
#include <gnu/libc-version.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

constexpr int pairs = 10;
constexpr int memoryRuns = 5;          // runs under ptrace for each row's VmHWM
constexpr int latenessRuns = 20;       // runs of each deadline row
constexpr int latenessSpacingMs = 20;  // between their starts: the deadlines never coincide

const std::string floorExecutable = "/bin/true";

struct Run {
  double seconds = 0;
  long peakKib = 0;  // ru_maxrss
  long hwmKib = -1;  // VmHWM as it exits, when asked for
  int status = 0;
};

// A command and what sets it apart: environment entries that replace
// inherited ones of the same name, and the exit status a correct run has.
struct Command {
  std::vector<std::string> argv;
  std::vector<std::string> environment;
  int expectedStatus = 0;
};

int wrongRuns = 0;

std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (std::string& text : texts) result.push_back(text.data());
  result.push_back(nullptr);
  return result;
}

std::vector<std::string> environmentWith(const std::vector<std::string>& own) {
  std::vector<std::string> result;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string inherited(*entry);
    const bool replaced = std::any_of(own.begin(), own.end(), [&](const std::string& mine) {
      return inherited.compare(0, mine.find('=') + 1, mine, 0, mine.find('=') + 1) == 0;
    });
    if (!replaced) result.push_back(inherited);
  }
  result.insert(result.end(), own.begin(), own.end());
  return result;
}

// A child whose standard output is read to its end.
struct Started {
  pid_t pid = -1;
  int output = -1;
};

Started start(std::vector<std::string> argv, const std::vector<std::string>& environment,
              bool quietErrors = false) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (quietErrors) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  }
  std::vector<std::string> env = environmentWith(environment);
  auto args = pointers(argv);
  auto envp = pointers(env);
  Started child;
  const int spawned =
      posix_spawnp(&child.pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return {};
  }
  child.output = out[0];
  return child;
}

// Reads the child's output to its end and waits for it; false unless it
// exited with status 0.
bool finish(const Started& child, std::string& output) {
  if (child.pid < 0) return false;
  char buffer[65536];
  ssize_t count;
  while ((count = read(child.output, buffer, sizeof buffer)) != 0) {
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) break;
    output.append(buffer, static_cast<std::size_t>(count));
  }
  close(child.output);
  int status = 0;
  while (waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool runToEnd(std::vector<std::string> argv, const std::vector<std::string>& environment,
              std::string& output, bool quietErrors = false) {
  return finish(start(std::move(argv), environment, quietErrors), output);
}

std::vector<std::string> launcherArguments(const Command& command,
                                           std::vector<std::string> options) {
  std::vector<std::string> argv{ORVANE_LAUNCH_PATH};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), command.argv.begin(), command.argv.end());
  return argv;
}

std::vector<Run> parseRuns(const std::string& output, const Command& command) {
  std::vector<Run> runs;
  std::istringstream lines(output);
  long long nanoseconds;
  Run run;
  while (lines >> nanoseconds >> run.peakKib >> run.hwmKib >> run.status) {
    run.seconds = static_cast<double>(nanoseconds) / 1e9;
    if (run.status != command.expectedStatus) ++wrongRuns;
    runs.push_back(run);
  }
  return runs;
}

std::vector<Run> launch(const Command& command, std::vector<std::string> options) {
  std::string output;
  if (!runToEnd(launcherArguments(command, std::move(options)), command.environment, output)) {
    std::fprintf(stderr, "orvane-launch failed for %s\n", command.argv[0].c_str());
    ++wrongRuns;
  }
  return parseRuns(output, command);
}

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::vector<double> secondsOf(const std::vector<Run>& runs) {
  std::vector<double> seconds;
  for (const Run& run : runs) seconds.push_back(run.seconds);
  return seconds;
}

long largestHwm(const std::vector<Run>& runs) {
  long largest = -1;
  for (const Run& run : runs) largest = std::max(largest, run.hwmKib);
  return largest;
}

const Command floorCommand{{floorExecutable}, {}, 0};

void printStartupHeader() {
  std::printf("%-40s %10s %10s %10s %8s %13s %9s\n", "start-up, one run after another", "floor",
              "median", "worst", "x floor", "(pairs)", "peak RSS");
}

// Batches of the floor and of a command, taken in pairs: the ratio of each
// pair's medians, and every run of either.
struct PairedBatches {
  std::vector<double> floorSeconds;
  std::vector<double> helperSeconds;
  std::vector<double> ratios;
  double worst = 0;

  // False where either batch has no run: the row failed.
  bool add(const std::vector<double>& floorBatch, const std::vector<double>& helperBatch) {
    if (floorBatch.empty() || helperBatch.empty()) return false;
    ratios.push_back(median(helperBatch) / median(floorBatch));
    floorSeconds.insert(floorSeconds.end(), floorBatch.begin(), floorBatch.end());
    helperSeconds.insert(helperSeconds.end(), helperBatch.begin(), helperBatch.end());
    worst = std::max(worst, *std::max_element(helperBatch.begin(), helperBatch.end()));
    return true;
  }

  // The row's figures, without a line feed: floor, median, worst, x floor
  // and the range of the pairs.
  void print(const char* what) const {
    std::printf("%-40s %7.3f ms %7.3f ms %7.3f ms %7.2fx %5.2f-%5.2fx", what,
                median(floorSeconds) * 1e3, median(helperSeconds) * 1e3, worst * 1e3,
                median(ratios), *std::min_element(ratios.begin(), ratios.end()),
                *std::max_element(ratios.begin(), ratios.end()));
  }
};

long peakOf(const Command& command) {
  return largestHwm(launch(command, {"-m", "-n", std::to_string(memoryRuns)}));
}

// Pairs of batches, the floor's first, and the ratio of their medians.
void startupRow(const char* what, const Command& command, int runs) {
  const std::string count = std::to_string(runs);
  PairedBatches batches;
  for (int pair = 0; pair < pairs; ++pair) {
    if (!batches.add(secondsOf(launch(floorCommand, {"-n", count})),
                     secondsOf(launch(command, {"-n", count})))) {
      std::printf("%-40s failed to run\n", what);
      return;
    }
  }
  batches.print(what);
  std::printf(" %5ld KiB\n", peakOf(command));
}

// The status report with its question's floor program: rounds of three
// batches, /bin/true, the floor program and the status report, so that one
// round gives the floor program's ratio to /bin/true and the status report's
// to both, for the price of one more batch a round.
struct StatusAgainstItsFloor {
  PairedBatches floorProgram;   // against /bin/true
  PairedBatches status;         // against /bin/true
  PairedBatches statusAtFloor;  // against the floor program
  long floorPeak = -1;
  long statusPeak = -1;
};

bool measureAgainstFloor(const Command& status, const Command& floorProgram, int runs,
                         StatusAgainstItsFloor& rows) {
  const std::string count = std::to_string(runs);
  for (int round = 0; round < pairs; ++round) {
    const auto floor = secondsOf(launch(floorCommand, {"-n", count}));
    const auto question = secondsOf(launch(floorProgram, {"-n", count}));
    const auto report = secondsOf(launch(status, {"-n", count}));
    if (!rows.floorProgram.add(floor, question) || !rows.status.add(floor, report) ||
        !rows.statusAtFloor.add(question, report)) {
      return false;
    }
  }
  rows.floorPeak = peakOf(floorProgram);
  rows.statusPeak = peakOf(status);
  return true;
}

// A deadline row started in the background: its runs are spread out so that
// each wakes alone.
struct Lateness {
  const char* what;
  double wait;
  Command command;
  Started launcher;
};

Lateness startLateness(const char* what, double wait, Command command) {
  Lateness row{what, wait, std::move(command), {}};
  row.launcher = start(launcherArguments(row.command, {"-t", "-n", std::to_string(latenessRuns),
                                                       "-s", std::to_string(latenessSpacingMs)}),
                       row.command.environment);
  return row;
}

void finishLateness(Lateness& row) {
  std::string output;
  if (!finish(row.launcher, output)) ++wrongRuns;
  std::vector<double> late;
  for (const Run& run : parseRuns(output, row.command)) late.push_back(run.seconds - row.wait);
  if (late.empty()) return;
  std::printf("%-40s %7.3f ms %7.3f ms %7.3f ms\n", row.what,
              *std::min_element(late.begin(), late.end()) * 1e3, median(late) * 1e3,
              *std::max_element(late.begin(), late.end()) * 1e3);
}

std::string firstLine(const std::string& path, const std::string& key) {
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line)) {
    if (line.compare(0, key.size(), key) == 0) {
      const std::size_t colon = line.find(':');
      return colon == std::string::npos ? line : line.substr(colon + 2);
    }
  }
  return "unknown";
}

void printMachine() {
  utsname system{};
  uname(&system);
  std::string load;
  std::ifstream("/proc/loadavg") >> load;
  std::printf("machine:  %s, %u cores online\n", firstLine("/proc/cpuinfo", "model name").c_str(),
              std::thread::hardware_concurrency());
  std::printf("system:   %s %s %s, glibc %s, load average %s at the start\n", system.sysname,
              system.release, system.machine, gnu_get_libc_version(), load.c_str());
  std::printf("build:    %s, %s\n", ORVANE_COMPILER, ORVANE_BUILD_TYPE);
}

// What the dynamic loader has to do for `path`: the shared libraries it
// names, or "static".
std::string linkage(const std::string& path) {
  std::string output;
  if (!runToEnd({"readelf", "-d", "-l", path}, {"LC_ALL=C"}, output, true)) return "unknown";
  std::istringstream lines(output);
  std::string line;
  bool interpreter = false;
  std::string needed;
  while (std::getline(lines, line)) {
    if (line.find("INTERP") != std::string::npos) interpreter = true;
    const std::size_t open = line.find("Shared library: [");
    if (open == std::string::npos) continue;
    const std::size_t from = open + std::strlen("Shared library: [");
    needed += ' ';
    needed += line.substr(from, line.find(']', from) - from);
  }
  if (!interpreter && needed.empty()) return "static";
  // Appended, not added up: GCC 12 warns of a false overlap (-Wrestrict) in
  // "text" + std::string at -O3.
  std::string description = "dynamic:";
  description += needed;
  return description;
}

void printExecutable(const std::string& path) {
  struct stat file {};
  stat(path.c_str(), &file);
  std::printf("  %s: %lld bytes, %s\n", path.c_str(), static_cast<long long>(file.st_size),
              linkage(path).c_str());
}

// Checks the launcher's memory figure against other ways of reading it.
void printMemoryCheck() {
  const auto traced = launch(floorCommand, {"-m", "-n", std::to_string(memoryRuns)});
  const auto plain = launch(floorCommand, {"-n", std::to_string(memoryRuns)});
  long peak = 0;
  for (const Run& run : plain) peak = std::max(peak, run.peakKib);
  std::printf("peak RSS is VmHWM as the process exits (read under ptrace), largest of %d runs.\n",
              memoryRuns);
  std::printf("  check, /bin/true: VmHWM %ld KiB; ru_maxrss through the launcher %ld KiB",
              largestHwm(traced), peak);
  std::string timed;
  if (access("/usr/bin/time", X_OK) == 0 &&
      runToEnd({"/usr/bin/time", "-f", "%M", "-o", "/dev/stdout", floorExecutable}, {}, timed)) {
    if (!timed.empty() && timed.back() == '\n') timed.pop_back();
    std::printf("; /usr/bin/time -f %%M %s KiB", timed.c_str());
  }
  std::printf("\n");
}

std::string writeScenario(const std::string& text) {
  char path[] = "/tmp/orvane-bench-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "";
  const bool whole = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return whole ? path : "";
}

// A private bus with GeoClue on it (tests/geoclue/world.sh), for as long as
// it lives.
class World {
 public:
  World() {
    std::string output;
    if (!runToEnd({ORVANE_GEOCLUE_WORLD, "check"}, {}, output)) {
      problem = output.empty() ? "world.sh check failed" : output;
      if (!problem.empty() && problem.back() == '\n') problem.pop_back();
      return;
    }
    char name[] = "/tmp/orvane-bench-world-XXXXXX";
    if (mkdtemp(name) == nullptr) {
      problem = "mkdtemp failed";
      return;
    }
    dir = name;
    if (!runToEnd({ORVANE_GEOCLUE_WORLD, "up", dir, ORVANE_GEOCLUE_TOOLS}, {}, output)) {
      problem = "world.sh up failed";
      return;
    }
    std::ifstream(dir + "/address") >> address;
    if (address.empty()) problem = "world.sh left no bus address";
  }
  ~World() {
    std::string output;
    if (!dir.empty()) runToEnd({ORVANE_GEOCLUE_WORLD, "down", dir}, {}, output);
  }
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  std::string problem;
  std::string address;

 private:
  std::string dir;
};

// The first runs in a new world wait for GeoClue's agent; the figures are for
// a GeoClue that is up and answering.
bool warmUp(const Command& location) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    const auto runs = launch(location, {"-n", "1"});
    if (!runs.empty() && runs.front().status == 0) return true;
    if (!runs.empty()) --wrongRuns;
    usleep(200'000);
  }
  return false;
}

// getPermissions() of the Node.js client against execFile('/bin/true'), in
// pairs of batches in one Node.js process.
void roundTripRow(const char* what, const std::string& node, const std::string& helper,
                  const std::vector<std::string>& environment, int runs) {
  std::string output;
  if (!runToEnd(
          {node, ORVANE_ROUND_TRIP_SCRIPT, std::to_string(runs), std::to_string(pairs), helper},
          environment, output)) {
    std::printf("%-40s not measured: %s failed or is missing\n", what, node.c_str());
    return;
  }
  std::istringstream lines(output);
  std::string label;
  long long nanoseconds;
  std::vector<double> floorBatch, helperBatch;
  PairedBatches batches;
  auto closePair = [&] {
    if (!batches.add(floorBatch, helperBatch)) std::printf("%-40s failed to run\n", what);
    floorBatch.clear();
    helperBatch.clear();
  };
  while (lines >> label >> nanoseconds) {
    const double seconds = static_cast<double>(nanoseconds) / 1e9;
    if (label == "floor") {
      if (!helperBatch.empty()) closePair();
      floorBatch.push_back(seconds);
    } else if (label == "helper") {
      helperBatch.push_back(seconds);
    } else {
      ++wrongRuns;
    }
  }
  closePair();
  if (batches.ratios.empty()) return;
  batches.print(what);
  std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
  int runs = 200;
  bool long120 = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--long") == 0) {
      long120 = true;
    } else if (std::atoi(argv[i]) > 0) {
      runs = std::atoi(argv[i]);
    } else {
      std::fprintf(stderr, "usage: orvane-benchmark [RUNS] [--long]\n");
      return 2;
    }
  }
  const std::string standin = ORVANE_STANDIN_PATH;
  const std::string helper = ORVANE_HELPER_PATH;
  const std::string getClientFloor = ORVANE_GET_CLIENT_FLOOR_PATH;
  const std::string atOnce = writeScenario("at 0 fixes 51.5 -0.1 35 0\nnotifications 2\n");
  const std::string never = writeScenario("notifications 2 never\n");
  const std::string scenario = "ORVANE_STANDIN_SCENARIO=";

  printMachine();
  std::printf("executables:\n");
  printExecutable(floorExecutable);
  printExecutable(standin);
  if (!helper.empty()) printExecutable(helper);
  if (!getClientFloor.empty()) printExecutable(getClientFloor);
  std::printf(
      "\nTimes run from the spawn to the end of the process, through orvane-launch; each row\n"
      "is %d pairs of %d runs of /bin/true (the floor) and %d of the row's command; x floor is\n"
      "the median of the pairs' ratios, with the range of the pairs.\n",
      pairs, runs, runs);
  printMemoryCheck();
  std::printf("\n");

  printStartupHeader();
  startupRow("stand-in status, answered at once", {{standin, "status"}, {scenario + atOnce}, 0},
             runs);
  startupRow("stand-in location, fix due at once",
             {{standin, "location", "5"}, {scenario + atOnce}, 0}, runs);
  if (helper.empty()) {
    std::printf("%-40s not built (no D-Bus library found)\n", "orvane-helper for Linux");
  } else {
    const std::string noBus = "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent/orvane-bench";
    startupRow("orvane-helper status, no bus", {{helper, "status"}, {noBus}, 0}, runs);
    startupRow("orvane-helper location, no bus", {{helper, "location", "5"}, {noBus}, 1}, runs);
    World world;
    if (!world.problem.empty()) {
      std::printf("%-40s not measured: %s\n", "orvane-helper with GeoClue", world.problem.c_str());
    } else {
      const std::string bus = "DBUS_SYSTEM_BUS_ADDRESS=" + world.address;
      const Command location{{helper, "location", "5"}, {bus}, 0};
      if (!warmUp(location)) {
        std::printf("%-40s not measured: GeoClue gave no fix\n", "orvane-helper with GeoClue");
      } else {
        const Command status{{helper, "status"}, {bus}, 0};
        StatusAgainstItsFloor rows;
        const char* floorRow = "floor: connect, one GetClient";
        const char* statusRow = "orvane-helper status, GeoClue bus";
        const bool measured = !getClientFloor.empty() &&
                              measureAgainstFloor(status, {{getClientFloor}, {bus}, 0}, runs, rows);
        if (measured) {
          rows.floorProgram.print(floorRow);
          std::printf(" %5ld KiB\n", rows.floorPeak);
          rows.status.print(statusRow);
          std::printf(" %5ld KiB\n", rows.statusPeak);
        } else {
          startupRow(statusRow, status, runs);
        }
        startupRow("orvane-helper location, GeoClue fix", location, runs);
        std::printf(
            "\nthe status report against the floor of its question (connect, one GetClient),\n"
            "from the same batches as the rows above\n");
        std::printf("%-40s %10s %10s %10s %8s %13s\n", "", "floor", "median", "worst", "x floor",
                    "(pairs)");
        if (getClientFloor.empty()) {
          std::printf("%-40s not built (the helper's libdbus is not to be had here)\n", floorRow);
        } else if (!measured) {
          std::printf("%-40s failed to run\n", floorRow);
        } else {
          rows.statusAtFloor.print(statusRow);
          std::printf("\n");
        }
      }
    }
  }

  // ORVANE_BENCH_NODE: the Node.js to run the client on (bench/run sets it).
  const char* chosenNode = std::getenv("ORVANE_BENCH_NODE");
  const std::string node = chosenNode != nullptr && *chosenNode != '\0' ? chosenNode : "node";
  std::string nodeVersion;
  if (!runToEnd({node, "--version"}, {}, nodeVersion, true)) nodeVersion = "not found\n";
  std::printf("\nthe Node.js client's round trip, on %s %s", node.c_str(), nodeVersion.c_str());
  std::printf("%-40s %10s %10s %10s %8s %13s\n", "getPermissions() against execFile()", "floor",
              "median", "worst", "x floor", "(pairs)");
  roundTripRow("getPermissions(), stand-in", node, standin, {scenario + atOnce}, runs);

  std::printf(
      "\nlateness: from the spawn to the end, less the wait, so the start-up before arming\n"
      "is in it too; %d runs of each, started %d ms apart.\n",
      latenessRuns, latenessSpacingMs);
  std::printf("%-40s %10s %10s %10s\n", "deadline", "earliest", "median", "worst");
  std::vector<Lateness> lateness;
  lateness.push_back(startLateness("timeout line after 1 s", 1,
                                   {{standin, "location", "1"}, {scenario + never}, 1}));
  lateness.push_back(
      startLateness("status fallback after 5 s", 5, {{standin, "status"}, {scenario + never}, 1}));
  lateness.push_back(startLateness("timeout line after 20 s", 20,
                                   {{standin, "location", "20"}, {scenario + never}, 1}));
  if (long120) {
    lateness.push_back(startLateness("timeout line after 120 s", 120,
                                     {{standin, "location", "120"}, {scenario + never}, 1}));
  }
  for (Lateness& row : lateness) finishLateness(row);

  // Load: many stand-ins started together, each answering at once.
  constexpr int together = 300;
  const auto load =
      launch({{standin, "location", "20"}, {scenario + atOnce}, 0}, {"-t", "-n", "300"});
  const auto loadSeconds = secondsOf(load);
  std::printf(
      "\nload: %d stand-in runs started together: median %.3f ms, worst %.3f ms\n", together,
      median(loadSeconds) * 1e3,
      loadSeconds.empty() ? 0 : *std::max_element(loadSeconds.begin(), loadSeconds.end()) * 1e3);

  unlink(atOnce.c_str());
  unlink(never.c_str());
  if (wrongRuns > 0) {
    std::printf("\n%d runs ended with the wrong status: the figures above are not to be trusted\n",
                wrongRuns);
    return 1;
  }
  return 0;
}
