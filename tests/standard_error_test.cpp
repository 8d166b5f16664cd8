// Standard error carries only the helper's own diagnostics, each behind the
// prefix: once the streams are prepared, whatever a library writes to
// descriptor 2 goes nowhere. Each case runs in a child process whose standard
// error is what the matcher reads.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>
#include <iostream>
#include <string>

#include "app/report.h"
#include "platform/posix/standard_streams.h"
#include "tests/named_rows.h"

namespace orvane::testing {
namespace {

struct LibraryWrite : Named {
  std::function<void()> write;
};

class WritesToDescriptorTwo : public ::testing::TestWithParam<LibraryWrite> {};

TEST_P(WritesToDescriptorTwo, NeverReachStandardError) {
  EXPECT_EXIT(
      {
        posix::prepareStandardStreams();
        note("before");
        GetParam().write();
        note("after");
        _exit(0);
      },
      ::testing::ExitedWithCode(0),
      ::testing::StrEq("[orvane-helper] before\n[orvane-helper] after\n"));
}

INSTANTIATE_TEST_SUITE_P(
    StandardError, WritesToDescriptorTwo,
    ::testing::Values(
        LibraryWrite{{"WholeLine"}, [] { (void)!write(STDERR_FILENO, "a library's line\n", 17); }},
        LibraryWrite{{"PartialLine"}, [] { (void)!write(STDERR_FILENO, "no line feed", 12); }},
        LibraryWrite{{"StandardErrorStream"},
                     [] { std::fprintf(stderr, "WARNING: from C's stderr\n"); }},
        LibraryWrite{{"Perror"},
                     [] {
                       errno = ENOENT;
                       std::perror("a library");
                     }},
        LibraryWrite{{"CxxErrorStream"}, [] { std::cerr << "from std::cerr" << std::endl; }},
        LibraryWrite{{"CxxLogStream"}, [] { std::clog << "from std::clog\n"
                                                      << std::flush; }},
        LibraryWrite{{"ForgedPrefix"},
                     [] { std::fprintf(stderr, "[orvane-helper] status changed: 2\n"); }}),
    RowName());

TEST(StandardError, PreparingTwiceKeepsTheDiagnostics) {
  // Nothing is lost should a platform prepare the streams more than once.
  EXPECT_EXIT(
      {
        posix::prepareStandardStreams();
        posix::prepareStandardStreams();
        (void)!write(STDERR_FILENO, "lost\n", 5);
        note("kept");
        _exit(0);
      },
      ::testing::ExitedWithCode(0), ::testing::StrEq("[orvane-helper] kept\n"));
}

TEST(StandardError, DiagnosticsDescriptorIsClosedOnExec) {
  // A process a library starts must not keep the caller's pipe open.
  EXPECT_EXIT(
      {
        posix::prepareStandardStreams();
        const int flags = fcntl(posix::diagnosticDescriptor(), F_GETFD);
        _exit(posix::diagnosticDescriptor() != STDERR_FILENO && flags >= 0 &&
                      (flags & FD_CLOEXEC) != 0
                  ? 0
                  : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace orvane::testing
