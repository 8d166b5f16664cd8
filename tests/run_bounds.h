// How long a run may take, as the contract bounds it (docs/contract.md), for
// the tests that check a run ends in time. A run is bounded by what the
// helper promises, plus `lateness`, never by a guess at how fast the machine
// that runs the test is: CI may have two cores and run eight worlds at once.
// Whether the helper is quick is for bench/, which prints figures.
#pragma once

namespace orvane::testing {

// How late a line may come after the moment the contract names: the
// process's own start and exit, and a scheduler with other work to do.
inline constexpr double lateness = 0.75;

// The status report's fallback comes this long after it is armed.
inline constexpr double fallbackSeconds = 5;

// What each question the Linux helper asks a peer before its watchdog may
// take at most.
inline constexpr double questionBudget = 1;

// Everything a Linux run may ask before its watchdog is armed, on either
// path and in either mode.
inline constexpr double linuxQuestionsAtMost = 6;

// The latest a Linux location run with `wait` may end, and the latest a
// Linux status report may end: the questions, then the wait or the fallback.
constexpr double linuxLocationBound(double wait) { return linuxQuestionsAtMost + wait + lateness; }
inline constexpr double linuxStatusBound = linuxQuestionsAtMost + fallbackSeconds + lateness;

// The same for the stand-in, whose questions answer at once unless a
// scenario's query-delay holds them.
constexpr double standinLocationBound(double wait) { return wait + lateness; }
inline constexpr double standinStatusBound = fallbackSeconds + lateness;

}  // namespace orvane::testing
