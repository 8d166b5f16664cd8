// Times the first fix through GeoClue of two clients, side by side on the
// same bus: orvane-helper, and GeoClue's demo client where-am-i. Each round
// runs both, in turns, and measures from the start of the process to the
// first line that carries a position. Prints the medians and their ratio.
//
//   first_fix_benchmark ROUNDS HELPER WHERE_AM_I
//
// The bus is the one DBUS_SYSTEM_BUS_ADDRESS names (benchmark.sh sets up a
// private one).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int giveUpMilliseconds = 10000;

// Milliseconds from the start of `argv` to its first output line that
// begins with `prefix`, or nothing when none came.
std::optional<double> timeToLine(std::vector<std::string> argv, const std::string& prefix) {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  // Diagnostics would only clutter the table.
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> args;
  for (std::string& argument : argv) args.push_back(argument.data());
  args.push_back(nullptr);
  const auto started = Clock::now();
  pid_t child = -1;
  const int spawned = posix_spawn(&child, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return std::nullopt;
  }
  std::optional<double> milliseconds;
  std::string pending;
  for (;;) {
    pollfd readable{out[0], POLLIN, 0};
    if (poll(&readable, 1, giveUpMilliseconds) <= 0) break;
    char buffer[4096];
    const ssize_t count = read(out[0], buffer, sizeof buffer);
    if (count <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(count));
    std::size_t end;
    bool found = false;
    while ((end = pending.find('\n')) != std::string::npos) {
      if (pending.compare(0, prefix.size(), prefix) == 0) found = true;
      pending.erase(0, end + 1);
    }
    if (found) {
      milliseconds = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
      break;
    }
  }
  close(out[0]);
  kill(child, SIGTERM);
  int status = 0;
  waitpid(child, &status, 0);
  return milliseconds;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: first_fix_benchmark ROUNDS HELPER WHERE_AM_I\n");
    return 2;
  }
  const int rounds = std::max(1, std::atoi(argv[1]));
  std::vector<double> helper;
  std::vector<double> whereAmI;
  for (int round = 0; round < rounds; ++round) {
    const auto ours = timeToLine({argv[2], "location", "10"}, R"({"latitude":)");
    // where-am-i writes through stdio: stdbuf makes it write each line as it
    // comes, as it does on a terminal. "Latitude:" is the first line of its
    // first position.
    const auto theirs = timeToLine({"/usr/bin/stdbuf", "-oL", argv[3], "-t", "10"}, "Latitude:");
    if (!ours || !theirs) {
      std::fprintf(stderr, "round %d: %s got no fix\n", round + 1,
                   ours ? "where-am-i" : "orvane-helper");
      return 1;
    }
    helper.push_back(*ours);
    whereAmI.push_back(*theirs);
    std::printf("round %2d  orvane-helper %8.2f ms   where-am-i %8.2f ms\n", round + 1, *ours,
                *theirs);
  }
  const double ours = median(helper);
  const double theirs = median(whereAmI);
  std::printf("median    orvane-helper %8.2f ms   where-am-i %8.2f ms   ratio %.2f\n", ours, theirs,
              ours / theirs);
  return 0;
}
