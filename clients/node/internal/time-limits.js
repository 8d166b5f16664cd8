// How long the client lets the helper run before it kills it: the longest
// wait the helper's own watchdog can choose, plus a margin. The margin covers
// what happens before the watchdog is armed: process start-up (a signed
// executable's first launch is checked by the system) and the permission
// queries the helper makes first, each a round trip to a system service.
export const killMarginSeconds = 5;

// The status report's fallback fires 5 s after it starts.
export const statusBoundSeconds = 5;

const defaultWaitSeconds = 20;
const shortestWaitSeconds = 1;
const longestWaitSeconds = 120;
// Chosen by the helper, whatever was requested, while the user has not yet
// answered the location permission question; the client cannot know that in
// advance.
const undeterminedWaitSeconds = 90;

/**
 * The longest a location run can wait for a fix when `wait` is requested:
 * the helper brings the request into 1 to 120 s (not-a-number gives 1) and
 * waits 90 s instead while the permission is undetermined.
 *
 * @param {number | undefined} wait
 * @returns {number} seconds
 */
export function locationBoundSeconds(wait) {
  const requested = wait === undefined ? defaultWaitSeconds : wait;
  // In the helper's order: from above, then from below, so that
  // not-a-number, failing both comparisons, gives the shortest wait.
  const fromAbove = requested > longestWaitSeconds ? longestWaitSeconds : requested;
  const limited = fromAbove >= shortestWaitSeconds ? fromAbove : shortestWaitSeconds;
  return Math.max(undeterminedWaitSeconds, limited);
}
