'use strict';

// For an application's own tests: a double of the helper that gives any
// outcome the client knows, services off of each reason and every protocol
// reason among them, on any machine with a POSIX shell, without the helper
// or its platform. `fakeHelper()` gives the path and the environment to run
// it with; the client treats it as it treats the helper.
const path = process.getBuiltinModule('node:path');

const { invalidType, invalidValue, outOfRange } = require('./internal/option-errors.cjs');
const { exampleCause, servicesOffReasons } = require('./internal/services-off.cjs');

const fakePath = path.join(__dirname, 'internal', 'fake-helper.sh');
// Where no file is: a helper that cannot be started.
const missingPath = path.join(__dirname, 'internal', 'no-such-helper');

const prefix = '[orvane-helper] ';
const deniedLine = '{"error":"denied"}\n';
const timeoutLine = '{"error":"timeout"}\n';
const permissionWords = ['granted', 'denied', 'not-determined'];
const protocolReasons = ['not-started', 'time-limit', 'killed', 'bad-output'];
// The demo position of the stand-in: made up, as every position here.
const demoPosition = { latitude: 51.4778, longitude: -0.0015, accuracyMetres: 35 };

/**
 * @typedef {{delaySeconds?: number | undefined}} Delay
 * @typedef {{err: string, out: string, end: string, delaySeconds: number | undefined}} Script
 */

/**
 * @param {string} name
 * @param {unknown} value
 * @param {number} low
 * @param {number} high
 */
function numberWithin(name, value, low, high) {
  if (typeof value !== 'number') throw invalidType(name, 'of type number', value);
  if (!(value >= low && value <= high)) throw outOfRange(name, `>= ${low} && <= ${high}`, value);
  return value;
}

/** @param {string} name @param {unknown} delay */
function checkDelay(name, delay) {
  return delay === undefined ? undefined : numberWithin(name, delay, 0, 3600);
}

/**
 * @param {string} name
 * @param {unknown} outcome
 * @returns {Record<string, unknown>}
 */
function checkOutcome(name, outcome) {
  if (outcome === null || typeof outcome !== 'object') throw invalidType(name, 'of type object', outcome);
  return /** @type {Record<string, unknown>} */ (outcome);
}

/**
 * What the fake does for a protocol reason; "not-started" has no script.
 *
 * @param {string} name
 * @param {unknown} reason
 * @param {number | undefined} delaySeconds
 * @returns {Script}
 */
function protocolScript(name, reason, delaySeconds) {
  switch (reason) {
    case 'time-limit':
      return { err: '', out: '', end: 'hang', delaySeconds };
    case 'killed':
      return { err: '', out: '', end: 'signal TERM', delaySeconds };
    case 'bad-output':
      // What the macOS helper gives when an exception ends a run before any
      // line is known: exit status 1 and no line.
      return { err: '', out: '', end: '1', delaySeconds };
    default:
      throw invalidValue(`${name}.reason`, `must be one of ${protocolReasons.join(', ')}`, reason);
  }
}

/**
 * @param {unknown} given
 * @returns {Script | 'not-started'}
 */
function locationScript(given) {
  const outcome = checkOutcome('options.location', given);
  const delaySeconds = checkDelay('options.location.delaySeconds', outcome.delaySeconds);
  switch (outcome.outcome) {
    case 'position': {
      const latitude = numberWithin('options.location.latitude', outcome.latitude ?? demoPosition.latitude, -90, 90);
      const longitude = numberWithin(
        'options.location.longitude',
        outcome.longitude ?? demoPosition.longitude,
        -180,
        180,
      );
      const accuracy = numberWithin(
        'options.location.accuracyMetres',
        outcome.accuracyMetres ?? demoPosition.accuracyMetres,
        0,
        Number.MAX_VALUE,
      );
      const line =
        `{"latitude":${latitude.toFixed(7)},"longitude":${longitude.toFixed(7)},` +
        `"accuracyMetres":${accuracy.toFixed(1)}}\n`;
      return { err: `${prefix}status at start: 4\n`, out: line, end: '0', delaySeconds };
    }
    case 'refused':
      return { err: `${prefix}status at start: 2\n`, out: deniedLine, end: '1', delaySeconds };
    case 'services-off': {
      const reason = servicesOffReasons.find((known) => known === (outcome.reason ?? 'switch-off'));
      if (reason === undefined) {
        throw invalidValue(
          'options.location.reason',
          `must be one of ${servicesOffReasons.join(', ')}`,
          outcome.reason,
        );
      }
      const cause = outcome.cause ?? exampleCause(reason) ?? 'a cause that this client does not know';
      // The helper escapes control characters, so a cause is one line.
      if (typeof cause !== 'string' || cause === '' || /[\u0000-\u001f\u007f\u2028\u2029]/.test(cause)) {
        throw invalidValue('options.location.cause', 'must be one line of text without control characters', cause);
      }
      return { err: `${prefix}location services off: ${cause}\n`, out: deniedLine, end: '1', delaySeconds };
    }
    case 'timeout':
      return { err: `${prefix}status at start: 4\n`, out: timeoutLine, end: '1', delaySeconds };
    case 'protocol':
      if (outcome.reason === 'not-started') return 'not-started';
      return protocolScript('options.location', outcome.reason, delaySeconds);
    default:
      throw invalidValue(
        'options.location.outcome',
        'must be one of position, refused, services-off, timeout, protocol',
        outcome.outcome,
      );
  }
}

/**
 * @param {unknown} given
 * @returns {Script | 'not-started'}
 */
function statusScript(given) {
  const outcome = checkOutcome('options.status', given);
  const delaySeconds = checkDelay('options.status.delaySeconds', outcome.delaySeconds);
  switch (outcome.outcome) {
    case 'permissions': {
      const location = outcome.location ?? 'granted';
      const notifications = outcome.notifications ?? 'granted';
      if (typeof location !== 'string' || !permissionWords.includes(location)) {
        throw invalidValue('options.status.location', `must be one of ${permissionWords.join(', ')}`, location);
      }
      if (typeof notifications !== 'string' || ![...permissionWords, 'unknown'].includes(notifications)) {
        throw invalidValue(
          'options.status.notifications',
          `must be one of ${permissionWords.join(', ')}, unknown`,
          notifications,
        );
      }
      // "unknown" is the fallback line, with its own exit status.
      const end = notifications === 'unknown' ? '1' : '0';
      return { err: '', out: `{"location":"${location}","notifications":"${notifications}"}\n`, end, delaySeconds };
    }
    case 'protocol':
      if (outcome.reason === 'not-started') return 'not-started';
      return protocolScript('options.status', outcome.reason, delaySeconds);
    default:
      throw invalidValue('options.status.outcome', 'must be one of permissions, protocol', outcome.outcome);
  }
}

/**
 * A double of the helper that answers as `options` say: `location` for
 * getLocation() (by default the demo position), `status` for
 * getPermissions() (by default both granted). Gives the `helperPath` to
 * pass, the `env` to pass (this process's environment and the double's
 * variables), and those `variables` alone, for an application that starts
 * the helper with `process.env`.
 *
 * @param {{location?: object, status?: object}} [options]
 * @returns {{helperPath: string, env: Record<string, string | undefined>, variables: Record<string, string>}}
 */
function fakeHelper(options = {}) {
  if (options === null || typeof options !== 'object') throw invalidType('options', 'of type object', options);
  const { location, status } = /** @type {{location?: unknown, status?: unknown}} */ (options);
  const locationRun = locationScript(location ?? { outcome: 'position' });
  const statusRun = statusScript(status ?? { outcome: 'permissions' });
  if (locationRun === 'not-started' || statusRun === 'not-started') {
    // One path serves both calls: a helper that cannot be started answers
    // neither, so the other mode may only say the same, or nothing.
    const [other, otherRun] = locationRun === 'not-started' ? [status, statusRun] : [location, locationRun];
    if (other !== undefined && otherRun !== 'not-started') {
      throw invalidValue('options', 'cannot give "not-started" for one mode and an answer for the other', options);
    }
    return { helperPath: missingPath, env: { ...process.env }, variables: {} };
  }
  /** @type {Record<string, string>} */
  const variables = {};
  for (const [mode, script] of /** @type {const} */ ([
    ['LOCATION', locationRun],
    ['STATUS', statusRun],
  ])) {
    variables[`ORVANE_FAKE_${mode}_ERR`] = script.err;
    variables[`ORVANE_FAKE_${mode}_OUT`] = script.out;
    variables[`ORVANE_FAKE_${mode}_END`] = script.end;
    // Fixed-point, which every sleep(1) reads.
    if (script.delaySeconds !== undefined) variables[`ORVANE_FAKE_${mode}_DELAY`] = script.delaySeconds.toFixed(3);
  }
  return { helperPath: fakePath, env: { ...process.env, ...variables }, variables };
}

module.exports = { fakeHelper };
