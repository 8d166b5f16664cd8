'use strict';

/**
 * @typedef {"not-started" | "time-limit" | "killed" | "bad-output"} ProtocolReason
 * @typedef {import('./services-off.cjs').ServicesOffKind} ServicesOffKind
 * @typedef {import('./services-off.cjs').ServicesOffReason} ServicesOffReason
 */

/**
 * The one error type the client rejects with for a run of the helper. `code`
 * says what happened: "denied" and "timeout" are the helper's own report
 * lines; "protocol" is everything that is not a report line of the contract,
 * and `reason` says which of those it was.
 */
class HelperError extends Error {
  /**
   * @param {"denied" | "timeout" | "protocol"} code
   * @param {string} message
   * @param {{exitCode?: number | null, signal?: string | null, stdout?: string, stderr?: string,
   *          cause?: unknown, reason?: ProtocolReason | null, servicesOff?: boolean,
   *          servicesOffKind?: ServicesOffKind | null, servicesOffReason?: ServicesOffReason | null}} [details]
   */
  constructor(code, message, details = {}) {
    super(message, 'cause' in details ? { cause: details.cause } : undefined);
    this.name = 'HelperError';
    /** @type {"denied" | "timeout" | "protocol"} */
    this.code = code;
    /** @type {ProtocolReason | null} */
    this.reason = details.reason ?? null;
    /** @type {boolean} */
    this.servicesOff = details.servicesOff ?? false;
    /** @type {ServicesOffKind | null} */
    this.servicesOffKind = details.servicesOffKind ?? null;
    /** @type {ServicesOffReason | null} */
    this.servicesOffReason = details.servicesOffReason ?? null;
    /** @type {number | null} */
    this.exitCode = details.exitCode ?? null;
    /** @type {string | null} */
    this.signal = details.signal ?? null;
    /** @type {string} */
    this.stdout = details.stdout ?? '';
    /** @type {string} */
    this.stderr = details.stderr ?? '';
  }
}

module.exports = { HelperError };
