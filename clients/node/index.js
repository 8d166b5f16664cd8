// Client for orvane-helper, for Node.js 20 (an Electron main process, for
// example). Starts the helper as a child process, never through a shell, and
// turns its one report line and exit status into a value or a HelperError.
import { HelperError } from './internal/helper-error.js';
import { readLocationReport, readPermissionReport } from './internal/report-lines.js';
import { runHelper } from './internal/run.js';
import { killMarginSeconds, locationBoundSeconds, statusBoundSeconds } from './internal/time-limits.js';

export { HelperError };

/**
 * @typedef {"granted" | "denied" | "not-determined"} PermissionWord
 * @typedef {{latitude: number, longitude: number, accuracyMetres: number}} Position
 * @typedef {{location: PermissionWord, notifications: PermissionWord | "unknown"}} Permissions
 * @typedef {Record<string, string | undefined>} Environment
 */

/**
 * @param {unknown} helperPath
 * @param {unknown} env
 */
function checkCommonOptions(helperPath, env) {
  if (typeof helperPath !== 'string' || helperPath === '') {
    throw new TypeError('helperPath must name the helper executable');
  }
  if (env !== undefined && (env === null || typeof env !== 'object')) {
    throw new TypeError('env must be an object of environment variables');
  }
}

/**
 * Gets the device's position once.
 *
 * Resolves to the position of a valid fix less than 30 s old. Rejects with a
 * HelperError whose `code` is "denied" (the location permission is refused
 * or location services are off), "timeout" (no usable fix within the wait)
 * or "protocol" (the helper could not be run, or its output was not a report
 * line of the contract). Invalid options reject with a TypeError.
 *
 * The helper waits `wait` seconds brought into 1 to 120 (20 when not given),
 * or 90 s while the user has not yet answered the permission question. The
 * client kills a helper still running 5 s after the longest wait it could
 * have chosen, and rejects with "protocol".
 *
 * @param {object} options
 * @param {string} options.helperPath the helper executable
 * @param {number} [options.wait] the wait in seconds, passed as the helper's second argument
 * @param {Environment} [options.env] the helper's whole environment; the client's own when not given
 * @returns {Promise<Position>}
 */
export async function getLocation(options) {
  const { helperPath, wait, env } = options ?? {};
  checkCommonOptions(helperPath, env);
  if (wait !== undefined && typeof wait !== 'number') throw new TypeError('wait must be a number of seconds');
  // String(wait) is JavaScript's shortest round-trip form ("30", "0.5",
  // "1e-7", "Infinity", "NaN"), all of which the helper's number reader takes.
  const args = wait === undefined ? ['location'] : ['location', String(wait)];
  const killAfterMs = (locationBoundSeconds(wait) + killMarginSeconds) * 1000;
  return readLocationReport(await runHelper({ helperPath, args, env, killAfterMs }));
}

/**
 * Gets the location and notification permission words without asking the
 * user anything.
 *
 * Resolves to the words of the permission line; also to those of the
 * fallback line, where `notifications` is "unknown" because the system's
 * notification service did not answer within 5 s. Rejects with a
 * HelperError whose `code` is "protocol" for anything else. Invalid options
 * reject with a TypeError.
 *
 * Answers at once in the usual case, after 5 s with the fallback; the client
 * kills a helper still running after 10 s.
 *
 * @param {object} options
 * @param {string} options.helperPath the helper executable
 * @param {Environment} [options.env] the helper's whole environment; the client's own when not given
 * @returns {Promise<Permissions>}
 */
export async function getPermissions(options) {
  const { helperPath, env } = options ?? {};
  checkCommonOptions(helperPath, env);
  const killAfterMs = (statusBoundSeconds + killMarginSeconds) * 1000;
  return readPermissionReport(await runHelper({ helperPath, args: ['status'], env, killAfterMs }));
}
