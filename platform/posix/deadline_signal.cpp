// The deadline on Linux: a POSIX timer on CLOCK_MONOTONIC whose signal's
// handler makes the call. A thread that waits would do as well, but starting
// one, and having the kernel end it at the exit, costs every run about a
// tenth of a millisecond, a sixth of what starting /bin/true costs
// (docs/benchmarks.md); a timer costs three system calls. The signal goes to
// the process, and the kernel hands it to a thread that does not block it,
// interrupting that thread wherever it is, a held main thread included:
// hence the call's async-signal-safety.
//
// The timer is made with the system calls themselves: before glibc 2.34,
// timer_create() lives in librt, which the helper would then load at every
// start on the older systems it supports.
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <utility>

#include "platform/posix/deadline.h"
#include "platform/posix/monotonic_time.h"

namespace orvane::posix {
namespace {

// The signal that POSIX names for a timer that has run out.
constexpr int deadlineSignal = SIGALRM;

// The kernel's itimerspec: 64-bit seconds and nanoseconds everywhere, which
// 32-bit systems reach through timer_settime64 (Linux 5.1 and later).
struct KernelTimespec {
  long long seconds;
  long long nanoseconds;
};
struct KernelTimerSpec {
  KernelTimespec interval;
  KernelTimespec value;
};
#ifdef SYS_timer_settime64
constexpr long setTimerCall = SYS_timer_settime64;
#else
constexpr long setTimerCall = SYS_timer_settime;
#endif

// A deadline once armed. Never freed: its signal may still be on its way.
struct Armed {
  MainLoop::Clock::time_point due;
  std::function<void()> expire;
  int timer = -1;  // the kernel's timer id
  std::atomic<bool> expired{false};
  Armed* next = nullptr;
};

// Every deadline armed, newest first. The handler looks up the one whose
// timer fired here, and trusts the signal's value only as one of these:
// another process of the same user can queue this signal with any value.
std::atomic<Armed*> armedDeadlines{nullptr};

// Whether the signal was ignored before the helper took it: the caller may
// have started the helper so, and a signal it sends is then ignored still.
std::atomic<bool> ignoredBefore{false};

bool setTimer(int timer, MainLoop::Clock::time_point due) {
  timespec moment{};
  if (!monotonicMomentOf(due, moment)) return false;
  KernelTimerSpec expiry{};
  expiry.value = {moment.tv_sec, moment.tv_nsec};
  return syscall(setTimerCall, timer, TIMER_ABSTIME, &expiry, nullptr) == 0;
}

// Every call here is async-signal-safe, and so is the expiry.
void onDeadlineSignal(int signal, siginfo_t* info, void*) {
  const int savedErrno = errno;
  if (info->si_code != SI_TIMER) {
    // Sent by another process: what the signal would have done without the
    // helper's handler. Raised again with the default action, it waits until
    // the handler returns, and then ends the process.
    if (!ignoredBefore.load()) {
      struct sigaction fallback {};
      fallback.sa_handler = SIG_DFL;
      sigemptyset(&fallback.sa_mask);
      sigaction(signal, &fallback, nullptr);
      raise(signal);
    }
    errno = savedErrno;
    return;
  }
  for (Armed* armed = armedDeadlines.load(); armed != nullptr; armed = armed->next) {
    if (armed != info->si_value.sival_ptr) continue;
    // The timer's own signal comes once its moment has passed; a signal
    // queued early by someone else is not the deadline, which stays armed.
    if (MainLoop::Clock::now() < armed->due) {
      setTimer(armed->timer, armed->due);
    } else if (!armed->expired.exchange(true)) {
      armed->expire();
    }
    break;
  }
  errno = savedErrno;
}

bool takeTheSignal() {
  struct sigaction action {};
  action.sa_sigaction = onDeadlineSignal;
  // Interrupted system calls go on where they can, should the expiry return.
  action.sa_flags = SA_SIGINFO | SA_RESTART;
  sigemptyset(&action.sa_mask);
  struct sigaction previous {};
  if (sigaction(deadlineSignal, &action, &previous) != 0) return false;
  ignoredBefore.store(previous.sa_handler == SIG_IGN);
  // A caller may start the helper with the signal blocked, and a blocked
  // signal would never reach the handler. Threads started from here on
  // inherit the mask.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, deadlineSignal);
  return pthread_sigmask(SIG_UNBLOCK, &signals, nullptr) == 0;
}

bool startTimer(Armed& armed) {
  sigevent event{};
  event.sigev_notify = SIGEV_SIGNAL;
  event.sigev_signo = deadlineSignal;
  event.sigev_value.sival_ptr = &armed;
  int timer = -1;
  if (syscall(SYS_timer_create, CLOCK_MONOTONIC, &event, &timer) != 0) return false;
  armed.timer = timer;
  if (setTimer(timer, armed.due)) return true;
  syscall(SYS_timer_delete, timer);
  return false;
}

}  // namespace

void callAtDeadline(double seconds, std::function<void()> expire) {
  const MainLoop::Clock::time_point due = MainLoop::Clock::now() + durationOf(seconds);
  static const bool signalTaken = takeTheSignal();
  if (signalTaken) {
    auto* armed = new Armed{due, expire};
    // Published before its timer exists, so that the handler finds it.
    armed->next = armedDeadlines.load();
    while (!armedDeadlines.compare_exchange_weak(armed->next, armed)) {
    }
    if (startTimer(*armed)) return;
    armed->expired.store(true);
  }
  // No timer to be had (the limit of pending signals, say): a thread waits.
  callOnOwnThreadAt(due, std::move(expire));
}

}  // namespace orvane::posix
