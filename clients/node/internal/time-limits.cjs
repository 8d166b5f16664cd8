'use strict';

// How long the client lets the helper run, by default, before it kills it:
// the longest the helper's own watchdog can wait, plus an allowance for what
// comes before the watchdog is armed. That is the process start-up (the
// system checks a signed executable at its first launch) and the questions
// the helper asks first: on Linux each bounded to 1 s, at most 3 s in a
// location run and 4 s in a status run; on macOS round trips to the system's
// location service with no bound of their own, which the helper's start
// guard ends 10 s after it started. A default that covered less would throw
// away answers the helper still gives: with the stand-in's queries taking
// 3 s each, a status run answers with its fallback line at about 11 s.
const startAllowanceSeconds = 15;

// The status report's fallback fires 5 s after its watchdog is armed.
const statusBoundSeconds = 5;

const defaultWaitSeconds = 20;
const shortestWaitSeconds = 1;
const longestWaitSeconds = 120;
// Chosen by the helper, whatever was requested, while the user has not yet
// answered the location permission question; the client cannot know that in
// advance.
const undeterminedWaitSeconds = 90;

// setTimeout fires at once for a delay above this (and warns).
const longestTimeoutMs = 2 ** 31 - 1;

/**
 * The longest a location run can wait for a fix when `wait` is requested:
 * the helper brings the request into 1 to 120 s (not-a-number gives 1) and
 * waits 90 s instead while the permission is undetermined.
 *
 * @param {number | undefined} wait
 * @returns {number} seconds
 */
function locationBoundSeconds(wait) {
  return Math.max(undeterminedWaitSeconds, requestedWaitSeconds(wait));
}

/**
 * The wait the helper takes from a request of `wait`, where the permission
 * has been answered: brought into 1 to 120 s, 20 when not given.
 *
 * @param {number | undefined} wait
 * @returns {number} seconds
 */
function requestedWaitSeconds(wait) {
  const requested = wait === undefined ? defaultWaitSeconds : wait;
  // In the helper's order: from above, then from below, so that
  // not-a-number, failing both comparisons, gives the shortest wait.
  const fromAbove = requested > longestWaitSeconds ? longestWaitSeconds : requested;
  return fromAbove >= shortestWaitSeconds ? fromAbove : shortestWaitSeconds;
}

/**
 * @param {number | undefined} wait
 * @returns {number} milliseconds
 */
function defaultLocationTimeoutMs(wait) {
  return (locationBoundSeconds(wait) + startAllowanceSeconds) * 1000;
}

const defaultStatusTimeoutMs = (statusBoundSeconds + startAllowanceSeconds) * 1000;

/** @param {unknown} timeout */
function isValidTimeout(timeout) {
  return typeof timeout === 'number' && timeout >= 1 && timeout <= longestTimeoutMs;
}

module.exports = {
  startAllowanceSeconds,
  locationBoundSeconds,
  requestedWaitSeconds,
  defaultLocationTimeoutMs,
  defaultStatusTimeoutMs,
  isValidTimeout,
  longestTimeoutMs,
};
