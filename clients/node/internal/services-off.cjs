'use strict';

// What a cause of the helper's `location services off: ` diagnostic means, so
// that an application acts on a kind and a reason, never on English. The
// table is data (services-off-causes.json), so that the helper's own tests
// can check their causes against it.
const table = require('./services-off-causes.json');

/**
 * @typedef {"switch" | "setup"} ServicesOffKind
 * @typedef {"switch-off" | "switched-off-during-run" | "no-system-bus" | "no-session-bus" | "no-geoclue"
 *   | "no-position-source" | "no-geoclue-agent" | "no-portal" | "unrecognised"} ServicesOffReason
 * @typedef {{reason: ServicesOffReason, kind: ServicesOffKind, prefixes: string[], example: string}} CauseEntry
 */

/** @type {CauseEntry[]} */
const entries = /** @type {CauseEntry[]} */ (table.reasons);

// A cause of a helper newer than this client, or worded otherwise: still no
// location service to ask, and nothing a user can switch that the client
// knows of.
const unrecognised = /** @type {const} */ ({ reason: 'unrecognised', kind: 'setup' });

/**
 * The kind and reason of a cause, as the helper wrote it.
 *
 * @param {string} cause
 * @returns {{reason: ServicesOffReason, kind: ServicesOffKind}}
 */
function classifyServicesOff(cause) {
  for (const { reason, kind, prefixes } of entries) {
    if (prefixes.some((prefix) => cause.startsWith(prefix))) return { reason, kind };
  }
  return unrecognised;
}

/**
 * A cause the helper writes for a reason, word for word.
 *
 * @param {ServicesOffReason} reason
 * @returns {string | undefined}
 */
function exampleCause(reason) {
  return entries.find((entry) => entry.reason === reason)?.example;
}

/** Every reason, in the table's order, and the one for a cause it does not know. */
/** @type {ServicesOffReason[]} */
const servicesOffReasons = [...entries.map((entry) => entry.reason), unrecognised.reason];

module.exports = { classifyServicesOff, exampleCause, servicesOffReasons };
