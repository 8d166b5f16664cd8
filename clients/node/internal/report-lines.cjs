'use strict';

const { HelperError } = require('./helper-error.cjs');
const { classifyServicesOff } = require('./services-off.cjs');

// The helper writes its lines from fixed texts with no white space, keys in a
// fixed order and printf-style fixed-point numbers, so they are matched as
// exact texts: anything else is not a line of the contract.
const fixLinePattern = /^\{"latitude":(-?\d+\.\d{7}),"longitude":(-?\d+\.\d{7}),"accuracyMetres":(-?\d+\.\d)\}$/;
const deniedLine = '{"error":"denied"}';
const timeoutLine = '{"error":"timeout"}';
const permissionLinePattern =
  /^\{"location":"(granted|denied|not-determined)","notifications":"(granted|denied|not-determined|unknown)"\}$/;

// Where the helper knows that the denied line means "there is no location
// service to ask" rather than "the user refused", it says so first, in a
// diagnostic of its own; the rest of the line is its cause, with control
// characters escaped by the helper.
const servicesOffPattern = /^\[orvane-helper\] location services off: (.*)$/m;

// Enough of an off-contract output to recognise it in a message.
const quotedLength = 120;

/** @param {string} text */
function quote(text) {
  return JSON.stringify(text.length > quotedLength ? `${text.slice(0, quotedLength)}...` : text);
}

/**
 * @param {import('./run.cjs').HelperExit} exit
 * @param {string} message
 */
function protocolError(exit, message) {
  return new HelperError('protocol', message, { ...exit, reason: 'bad-output' });
}

/**
 * The single line on standard output, without its line feed.
 *
 * @param {import('./run.cjs').HelperExit} exit
 * @returns {string}
 */
function reportLine(exit) {
  const { stdout, exitCode } = exit;
  if (stdout === '') throw protocolError(exit, `helper wrote no report line (exit status ${exitCode})`);
  const end = stdout.indexOf('\n');
  if (end === -1) throw protocolError(exit, `helper's report line has no line feed: ${quote(stdout)}`);
  if (end !== stdout.length - 1) throw protocolError(exit, `helper wrote more than one line: ${quote(stdout)}`);
  return stdout.slice(0, end);
}

/**
 * @param {import('./run.cjs').HelperExit} exit
 * @param {string} line
 */
function unexpected(exit, line) {
  return protocolError(exit, `unexpected report line with exit status ${exit.exitCode}: ${quote(line)}`);
}

/**
 * The outcome of a location run: the fix, or a thrown HelperError.
 *
 * @param {import('./run.cjs').HelperExit} exit
 * @returns {{latitude: number, longitude: number, accuracyMetres: number}}
 */
function readLocationReport(exit) {
  const line = reportLine(exit);
  if (exit.exitCode === 0) {
    const fix = fixLinePattern.exec(line);
    if (fix !== null) {
      return { latitude: Number(fix[1]), longitude: Number(fix[2]), accuracyMetres: Number(fix[3]) };
    }
  } else if (exit.exitCode === 1) {
    if (line === deniedLine) {
      const off = servicesOffPattern.exec(exit.stderr);
      if (off !== null) {
        const cause = off[1];
        const { kind, reason } = classifyServicesOff(cause);
        throw new HelperError('denied', `location services off: ${cause}`, {
          ...exit,
          servicesOff: true,
          servicesOffKind: kind,
          servicesOffReason: reason,
          cause,
        });
      }
      throw new HelperError('denied', 'location permission refused or location services off', exit);
    }
    if (line === timeoutLine) throw new HelperError('timeout', 'no usable position within the wait', exit);
  }
  throw unexpected(exit, line);
}

/**
 * The outcome of a status run: the permission line (exit status 0) or the
 * fallback line (exit status 1, notifications "unknown").
 *
 * @param {import('./run.cjs').HelperExit} exit
 * @returns {{location: "granted" | "denied" | "not-determined",
 *            notifications: "granted" | "denied" | "not-determined" | "unknown"}}
 */
function readPermissionReport(exit) {
  const line = reportLine(exit);
  const words = permissionLinePattern.exec(line);
  if (words !== null) {
    const location = /** @type {"granted" | "denied" | "not-determined"} */ (words[1]);
    const notifications = /** @type {"granted" | "denied" | "not-determined" | "unknown"} */ (words[2]);
    const fallback = notifications === 'unknown';
    if (exit.exitCode === (fallback ? 1 : 0)) return { location, notifications };
  }
  throw unexpected(exit, line);
}

module.exports = { readLocationReport, readPermissionReport };
