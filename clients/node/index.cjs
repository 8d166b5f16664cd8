'use strict';

// Client for orvane-helper, for Node.js 22.14 or later (an Electron 35 or later
// main process, for example). Starts the helper as a child process, never
// through a shell, and turns its one report line and exit status into a value
// or a HelperError. This is the one implementation; index.js is the ES module
// entry and hands out these same objects.
const { HelperError } = require('./internal/helper-error.cjs');
const { locateHelper } = require('./internal/locate-helper.cjs');
const { readHelperIdentity, stampHelper } = require('./internal/helper-identity.cjs');
const { invalidType, invalidValue, outOfRange } = require('./internal/option-errors.cjs');
const { readLocationReport, readPermissionReport } = require('./internal/report-lines.cjs');
const { oneLocationRunAtATime } = require('./internal/one-location-run.cjs');
const { runHelper } = require('./internal/run.cjs');
const {
  defaultLocationTimeoutMs,
  defaultStatusTimeoutMs,
  isValidTimeout,
  longestTimeoutMs,
  requestedWaitSeconds,
} = require('./internal/time-limits.cjs');

/**
 * @typedef {"granted" | "denied" | "not-determined"} PermissionWord
 * @typedef {{latitude: number, longitude: number, accuracyMetres: number}} Position
 * @typedef {{location: PermissionWord, notifications: PermissionWord | "unknown"}} Permissions
 * @typedef {Record<string, string | undefined>} Environment
 * @typedef {import('./internal/run.cjs').Signal} Signal
 * @typedef {{readonly href: string}} URLLike
 */

const { fileURLToPath } = process.getBuiltinModule('node:url');
const { isAbsolute } = process.getBuiltinModule('node:path');

/**
 * The helper's path as execFile takes it: a string as it is, a `file:` URL
 * (a URL object, or anything with its `href`) as the path it names. Only an
 * absolute path: execFile would look a bare name up on the PATH, and run
 * whatever comes first there, and resolve a relative one against the
 * current folder, which is wherever the application was started from.
 *
 * @param {unknown} helperPath
 * @returns {string}
 */
function checkHelperPath(helperPath) {
  if (typeof helperPath === 'string') {
    if (helperPath === '') throw invalidValue('options.helperPath', 'must not be empty', helperPath);
    if (!isAbsolute(helperPath)) throw invalidValue('options.helperPath', 'must be an absolute path', helperPath);
    return helperPath;
  }
  const href = /** @type {{href?: unknown} | null | undefined} */ (helperPath)?.href;
  if (typeof helperPath === 'object' && typeof href === 'string') {
    // Throws Node.js's own ERR_INVALID_URL or ERR_INVALID_URL_SCHEME.
    return fileURLToPath(href);
  }
  throw invalidType('options.helperPath', 'of type string or an instance of URL', helperPath);
}

/**
 * Checks the options both calls take and gives back the path and the signal.
 *
 * @param {unknown} options
 * @returns {{helperPath: string, env: Environment | undefined, timeout: number | undefined,
 *            signal: Signal | undefined}}
 */
function checkCommonOptions(options) {
  if (options === null || typeof options !== 'object') {
    throw invalidType('options', 'of type object', options);
  }
  const { helperPath, env, timeout, signal } = /** @type {Record<string, unknown>} */ (options);
  const path = checkHelperPath(helperPath);
  if (env !== undefined && (env === null || typeof env !== 'object')) {
    throw invalidType('options.env', 'of type object', env);
  }
  if (timeout !== undefined) {
    if (typeof timeout !== 'number') throw invalidType('options.timeout', 'of type number', timeout);
    if (!isValidTimeout(timeout)) {
      throw outOfRange('options.timeout', `>= 1 && <= ${longestTimeoutMs} (milliseconds)`, timeout);
    }
  }
  const checked = {
    helperPath: path,
    env: /** @type {Environment | undefined} */ (env),
    timeout: /** @type {number | undefined} */ (timeout),
  };
  if (signal === undefined) return { ...checked, signal: undefined };
  // What Node.js itself accepts as a signal: an object with `aborted` (and
  // the listener methods this client uses).
  const candidate = /** @type {{aborted?: unknown, addEventListener?: unknown, removeEventListener?: unknown}} */ (
    signal
  );
  if (
    candidate === null ||
    typeof candidate !== 'object' ||
    !('aborted' in candidate) ||
    typeof candidate.addEventListener !== 'function' ||
    typeof candidate.removeEventListener !== 'function'
  ) {
    throw invalidType('options.signal', 'an instance of AbortSignal', signal);
  }
  return { ...checked, signal: /** @type {Signal} */ (signal) };
}

/**
 * Gets the device's position once.
 *
 * Resolves to the position of a valid fix less than 30 s old. Rejects with a
 * HelperError whose `code` is "denied" (the location permission is refused
 * or location services are off; where the helper said it was the latter,
 * `servicesOff`, its `servicesOffKind` and `servicesOffReason`, and its
 * words as `cause`), "timeout" (no usable fix within the wait) or
 * "protocol" (`reason` says which: the helper could not be run, was ended by
 * a signal or at the time limit, or its output was not a report line of the
 * contract); with the reason of `signal` when it aborts first; with a
 * TypeError or RangeError, coded as Node.js codes them, for invalid options.
 *
 * The helper waits `wait` seconds brought into 1 to 120 (20 when not given),
 * or 90 s while the user has not yet answered the permission question. The
 * client kills a helper still running after `timeout` milliseconds, by
 * default the longest wait the helper could have chosen plus 15 s, and
 * rejects with "protocol".
 *
 * @param {object} options
 * @param {string | URLLike} options.helperPath the helper executable, an absolute path or a `file:` URL
 * @param {number} [options.wait] the wait in seconds, passed as the helper's second argument
 * @param {Environment} [options.env] the helper's whole environment; the client's own when not given
 * @param {Signal} [options.signal] ends the helper and rejects with the signal's reason when it aborts
 * @param {number} [options.timeout] the client's limit in milliseconds
 * @returns {Promise<Position>}
 */
async function getLocation(options) {
  const { helperPath, env, timeout, signal } = checkCommonOptions(options);
  const { wait } = /** @type {{wait?: unknown}} */ (options);
  if (wait !== undefined) {
    if (typeof wait !== 'number') throw invalidType('options.wait', 'of type number', wait);
    // The helper would read it, and wait 1 s: a mistake, not a request.
    if (Number.isNaN(wait)) throw outOfRange('options.wait', 'a number of seconds, not NaN', wait);
  }
  // String(wait) is JavaScript's shortest round-trip form ("30", "0.5",
  // "1e-7", "Infinity"), all of which the helper's number reader takes.
  const args = wait === undefined ? ['location'] : ['location', String(wait)];
  const timeoutMs = timeout ?? defaultLocationTimeoutMs(wait);
  const key = `${helperPath}\0${(env ?? process.env).DBUS_SESSION_BUS_ADDRESS ?? ''}`;
  const waitMs = requestedWaitSeconds(wait) * 1000;
  return oneLocationRunAtATime({ key, waitMs, timeoutMs, signal }, async (left) =>
    readLocationReport(await runHelper({ helperPath, args, env, timeoutMs: left, signal })),
  );
}

/**
 * Gets the location and notification permission words without asking the
 * user anything.
 *
 * Resolves to the words of the permission line; also to those of the
 * fallback line, where `notifications` is "unknown" because the system's
 * notification service did not answer within 5 s. Rejects with a
 * HelperError whose `code` is "protocol" for anything else; with the reason
 * of `signal` when it aborts first; with a TypeError or RangeError for
 * invalid options.
 *
 * Answers at once in the usual case, 5 s after the helper's queries with the
 * fallback; the client kills a helper still running after `timeout`
 * milliseconds, 20 000 by default.
 *
 * @param {object} options
 * @param {string | URLLike} options.helperPath the helper executable, an absolute path or a `file:` URL
 * @param {Environment} [options.env] the helper's whole environment; the client's own when not given
 * @param {Signal} [options.signal] ends the helper and rejects with the signal's reason when it aborts
 * @param {number} [options.timeout] the client's limit in milliseconds
 * @returns {Promise<Permissions>}
 */
async function getPermissions(options) {
  const { helperPath, env, timeout, signal } = checkCommonOptions(options);
  const timeoutMs = timeout ?? defaultStatusTimeoutMs;
  const exit = await runHelper({ helperPath, args: ['status'], env, timeoutMs, signal });
  return readPermissionReport(exit);
}

module.exports = {
  HelperError,
  getLocation,
  getPermissions,
  locateHelper,
  // A helper executable's identity, read without running it, and stamped at
  // packaging time (internal/helper-identity.cjs).
  readHelperIdentity,
  stampHelper,
};
