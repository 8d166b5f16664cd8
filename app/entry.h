// The process entry, shared by every platform's main().
#pragma once

namespace orvane {

// Reads the command line and performs the status report or the location run.
// It never returns: every run ends inside finish(), with its report line and
// that line's status. A platform's main() has prepared the standard streams
// (platform/posix/standard_streams.h) before it calls this, and before it
// opens a file or starts a framework.
[[noreturn]] void entry(int argc, const char* const* argv);

}  // namespace orvane
