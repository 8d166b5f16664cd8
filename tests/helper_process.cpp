// Running a helper as its caller would: its descriptors set up as the case
// asks, every byte it writes recorded, and its end awaited within a bound.
#include "tests/helper_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <thread>

extern char** environ;

namespace orvane::testing {
namespace {

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      lines.push_back(text.substr(start));
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// Descriptors are made close-on-exec in two steps where the system has no
// pipe2(): a child spawned by another thread in between would inherit the
// new descriptor and hold a pipe open that this run waits to see closed. So
// making descriptors and spawning take turns.
std::mutex& descriptorsAndSpawns() {
  static std::mutex guard;
  return guard;
}

// Call with descriptorsAndSpawns() held.
void closeOnExec(int descriptor) { check(fcntl(descriptor, F_SETFD, FD_CLOEXEC) == 0, "fcntl"); }

// Call with descriptorsAndSpawns() held.
void makePipe(int ends[2]) {
  check(pipe(ends) == 0, "pipe");
  closeOnExec(ends[0]);
  closeOnExec(ends[1]);
}

// Watches for the end of the child on a thread of its own and says so on a
// pipe, so that the end can be polled for together with the child's output.
// The child is left unreaped, so its process id stays its own until run()
// reaps it, and a kill at the deadline can never reach another process.
class ChildWatch {
 public:
  explicit ChildWatch(pid_t child) {
    {
      std::lock_guard lock(descriptorsAndSpawns());
      makePipe(ended);
    }
    watcher = std::thread([this, child] {
      siginfo_t info{};
      while (waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT) < 0 &&
             errno == EINTR) {
      }
      // The read end now polls readable, at its end.
      close(ended[1]);
    });
  }
  ~ChildWatch() {
    if (watcher.joinable()) watcher.join();
    close(ended[0]);
  }
  ChildWatch(const ChildWatch&) = delete;
  ChildWatch& operator=(const ChildWatch&) = delete;

  int endedDescriptor() const { return ended[0]; }

 private:
  int ended[2] = {-1, -1};
  std::thread watcher;
};

// Reads both pipes to their ends and waits for the child to end, killing it
// at the deadline.
void drain(int outFd, int errFd, pid_t child, int childFd, const HelperRun& request,
           HelperResult& result) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                           std::chrono::duration<double>(request.killAfterSeconds));
  pollfd fds[3] = {{outFd, POLLIN, 0}, {errFd, POLLIN, 0}, {childFd, POLLIN, 0}};
  std::string* sinks[2] = {&result.out, &result.err};
  bool killed = false;
  bool signalled = false;
  while (fds[0].fd >= 0 || fds[1].fd >= 0 || fds[2].fd >= 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0 && !killed) {
      kill(child, SIGKILL);
      killed = true;
    }
    const int ready = poll(fds, 3, killed ? 1000 : static_cast<int>(left.count()) + 1);
    if (ready < 0 && errno == EINTR) continue;
    check(ready >= 0, "poll");
    if (fds[2].fd >= 0 && fds[2].revents != 0) {
      fds[2].fd = -1;  // the child has ended
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[65536];
      const ssize_t count = read(fds[i].fd, buffer, sizeof buffer);
      if (count > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(count));
        if (request.signalWhen && !signalled &&
            result.err.find(request.signalWhen->text) != std::string::npos) {
          kill(child, request.signalWhen->signal);
          signalled = true;
        }
      } else if (count == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
      }
    }
  }
}

// Fills the pipe behind `writeEnd` until it can take no more.
void fillPipe(int writeEnd) {
  const int flags = fcntl(writeEnd, F_GETFL);
  fcntl(writeEnd, F_SETFL, flags | O_NONBLOCK);
  const std::string filler(4096, 'x');
  while (write(writeEnd, filler.data(), filler.size()) > 0) {
  }
  // A byte at a time for whatever room is left.
  while (write(writeEnd, "x", 1) > 0) {
  }
  fcntl(writeEnd, F_SETFL, flags);
}

// Opens a new pseudo-terminal; returns the primary side and sets `secondary`.
// Call with descriptorsAndSpawns() held.
int openTerminal(int& secondary) {
  const int primary = posix_openpt(O_RDWR | O_NOCTTY);
  check(primary >= 0, "posix_openpt");
  closeOnExec(primary);
  check(grantpt(primary) == 0 && unlockpt(primary) == 0, "grantpt");
  secondary = open(ptsname(primary), O_RDWR | O_NOCTTY | O_CLOEXEC);
  check(secondary >= 0, "open terminal");
  return primary;
}

// ru_maxrss is in kilobytes on Linux and in bytes on macOS.
long kilobytesOfMaxResident(long maxResident) {
#ifdef __APPLE__
  return maxResident / 1024;
#else
  return maxResident;
#endif
}

}  // namespace

std::vector<std::string> HelperResult::errLines() const { return splitLines(err); }

std::vector<std::string> HelperResult::diagnostics() const {
  const std::string prefix = "[orvane-helper] ";
  std::vector<std::string> messages;
  for (const std::string& line : errLines()) {
    messages.push_back(line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line);
  }
  return messages;
}

bool HelperResult::diagnosesInOrder(const std::vector<std::string>& expected) const {
  const std::vector<std::string> messages = diagnostics();
  auto next = messages.begin();
  for (const std::string& message : expected) {
    next = std::find(next, messages.end(), message);
    if (next == messages.end()) return false;
    ++next;
  }
  return true;
}

std::vector<std::string> HelperResult::traces() const {
  const std::string prefix = "stand-in: ";
  std::vector<std::string> texts;
  for (const std::string& message : diagnostics()) {
    if (message.rfind(prefix, 0) == 0) texts.push_back(message.substr(prefix.size()));
  }
  return texts;
}

std::string executableUnderTest() {
  const char* named = std::getenv("ORVANE_HELPER_UNDER_TEST");
  return named != nullptr && *named != '\0' ? named : ORVANE_STANDIN_PATH;
}

std::string writeTemporaryFile(const std::string& text) {
  const char* base = std::getenv("TMPDIR");
  std::string path = std::string(base && *base ? base : "/tmp") + "/orvane-test-XXXXXX";
  const int fd = mkstemp(path.data());
  check(fd >= 0, "mkstemp");
  const ssize_t written = write(fd, text.data(), text.size());
  close(fd);
  check(written == static_cast<ssize_t>(text.size()), "write");
  return path;
}

bool pseudoTerminalsAvailable() {
  const int primary = posix_openpt(O_RDWR | O_NOCTTY);
  if (primary < 0) return false;
  const bool usable =
      grantpt(primary) == 0 && unlockpt(primary) == 0 && ptsname(primary) != nullptr;
  close(primary);
  return usable;
}

HelperResult run(const HelperRun& request) {
  const std::string executable =
      request.executable.empty() ? executableUnderTest() : request.executable;
  std::optional<std::string> scenarioPath;
  if (request.scenario) scenarioPath = writeTemporaryFile(*request.scenario);

  // The request's own entries replace inherited ones of the same name.
  auto overridden = [&request](const char* entry) {
    const std::string_view inherited(entry);
    if (inherited.starts_with("ORVANE_STANDIN_SCENARIO=")) return true;
    for (const std::string& own : request.environment) {
      const std::string_view name = std::string_view(own).substr(0, own.find('=') + 1);
      if (inherited.starts_with(name)) return true;
    }
    return false;
  };
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    if (!overridden(*entry)) environment.push_back(*entry);
  }
  if (scenarioPath) environment.push_back("ORVANE_STANDIN_SCENARIO=" + *scenarioPath);
  environment.insert(environment.end(), request.environment.begin(), request.environment.end());

  std::vector<char*> argv{const_cast<char*>(executable.c_str())};
  for (const std::string& argument : request.arguments) {
    argv.push_back(const_cast<char*>(argument.c_str()));
  }
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::unique_lock spawning(descriptorsAndSpawns());
  int outPipe[2];
  int errPipe[2];
  makePipe(outPipe);
  makePipe(errPipe);
  int terminalPrimary = -1;
  int terminalSecondary = -1;

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  switch (request.output) {
    case Output::closed:
      posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
      break;
    case Output::full:
      fillPipe(outPipe[1]);
      [[fallthrough]];
    case Output::pipe:
    case Output::readerGone:
      posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
      break;
  }
  if (request.errorOutput == ErrorOutput::closed) {
    posix_spawn_file_actions_addclose(&actions, STDERR_FILENO);
  } else {
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], STDERR_FILENO);
  }
  switch (request.input) {
    case Input::inherited:
      break;
    case Input::closed:
      posix_spawn_file_actions_addclose(&actions, STDIN_FILENO);
      break;
    case Input::terminal:
      terminalPrimary = openTerminal(terminalSecondary);
      posix_spawn_file_actions_adddup2(&actions, terminalSecondary, STDIN_FILENO);
      break;
  }
  // Pipes the test does not read are kept open, unread, until the child ends.
  int unreadOut = -1;
  int unreadErr = -1;
  if (request.output == Output::full) std::swap(unreadOut, outPipe[0]);
  if (request.output != Output::pipe && outPipe[0] >= 0) {
    close(outPipe[0]);
    outPipe[0] = -1;
  }
  if (request.errorOutput == ErrorOutput::neverRead) std::swap(unreadErr, errPipe[0]);
  if (request.errorOutput == ErrorOutput::closed) {
    close(errPipe[0]);
    errPipe[0] = -1;
  }

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (!request.blockedSignals.empty()) {
    sigset_t blocked;
    sigemptyset(&blocked);
    for (const int signal : request.blockedSignals) sigaddset(&blocked, signal);
    posix_spawnattr_setsigmask(&attributes, &blocked);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  }
  // Ignored here only while this child is spawned: no other spawn runs now.
  std::vector<struct sigaction> before(request.ignoredSignals.size());
  for (std::size_t i = 0; i < request.ignoredSignals.size(); ++i) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(request.ignoredSignals[i], &ignore, &before[i]);
  }

  HelperResult result;
  const auto started = std::chrono::steady_clock::now();
  pid_t child = -1;
  const int spawned =
      posix_spawn(&child, executable.c_str(), &actions, &attributes, argv.data(), envp.data());
  for (std::size_t i = 0; i < request.ignoredSignals.size(); ++i) {
    sigaction(request.ignoredSignals[i], &before[i], nullptr);
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  spawning.unlock();
  close(outPipe[1]);
  close(errPipe[1]);
  if (terminalSecondary >= 0) close(terminalSecondary);
  if (spawned != 0) {
    errno = spawned;
    check(false, "posix_spawn");
  }

  int status = 0;
  rusage usage{};
  {
    const ChildWatch watch(child);
    drain(outPipe[0], errPipe[0], child, watch.endedDescriptor(), request, result);
  }
  while (wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  result.peakResidentKilobytes = kilobytesOfMaxResident(usage.ru_maxrss);
  result.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  if (WIFEXITED(status)) result.exitStatus = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  for (const int fd : {unreadOut, unreadErr, terminalPrimary}) {
    if (fd >= 0) close(fd);
  }
  if (scenarioPath) unlink(scenarioPath->c_str());
  return result;
}

}  // namespace orvane::testing
