'use strict';

// The main process's side of the helper: it answers the renderer's two
// questions over IPC, each with a plain object that says what happened (an
// Error does not cross IPC whole: the renderer would get its message and
// nothing else), logs what the helper said where the answer is no answer,
// and abandons every run still going when the application quits.
const { getLocation, getPermissions, HelperError, locateHelper } = require('orvane-helper-client');

const channels = { locate: 'orvane:locate', permissions: 'orvane:permissions' };

/**
 * What the renderer is told of a location run. Every outcome the client
 * knows has its own `outcome`, so that the renderer can choose its words
 * (and translate them) without reading English.
 *
 * @typedef {{outcome: 'position', latitude: number, longitude: number, accuracyMetres: number}
 *   | {outcome: 'refused'}
 *   | {outcome: 'switched-off', reason: import('orvane-helper-client').SwitchOffReason}
 *   | {outcome: 'unavailable', reason: import('orvane-helper-client').SetupOffReason}
 *   | {outcome: 'timeout'}
 *   | {outcome: 'failed', reason: import('orvane-helper-client').ProtocolReason}
 *   | {outcome: 'cancelled'}} LocationAnswer
 */

/**
 * What the renderer is told of a status run.
 *
 * @typedef {{outcome: 'permissions', location: import('orvane-helper-client').PermissionWord,
 *            notifications: import('orvane-helper-client').PermissionWord | 'unknown'}
 *   | {outcome: 'failed', reason: import('orvane-helper-client').ProtocolReason}
 *   | {outcome: 'cancelled'}} PermissionsAnswer
 */

/**
 * What this module needs of a logger: console has it, and so have
 * electron-log and most others.
 *
 * @typedef {{info: (...args: unknown[]) => void, warn: (...args: unknown[]) => void,
 *            error: (...args: unknown[]) => void}} Log
 */

/**
 * The helper's diagnostics, one log line each: the reason for a failure is
 * there, in the helper's words.
 *
 * @param {Log} log
 * @param {import('orvane-helper-client').HelperError} error
 */
function logDiagnostics(log, error) {
  for (const line of error.stderr.split('\n')) {
    if (line !== '') log.info(`orvane-helper said: ${line}`);
  }
}

/**
 * A run that gave no answer of the contract: a broken installation or a
 * system service that does not answer. The user can do nothing about it;
 * the logs must say what it was.
 *
 * @param {import('orvane-helper-client').ProtocolHelperError} error
 * @param {Log} log
 * @returns {{outcome: 'failed', reason: import('orvane-helper-client').ProtocolReason}}
 */
function failed(error, log) {
  log.error(`orvane-helper gave no answer (${error.reason}): ${error.message}`);
  logDiagnostics(log, error);
  return { outcome: 'failed', reason: error.reason };
}

/**
 * Sets up the two IPC handlers and gives back what main.js needs of them.
 *
 * @param {{app: Pick<import('electron').App, 'isPackaged' | 'getAppPath'>,
 *          ipcMain: Pick<import('electron').IpcMain, 'handle'>, log?: Log}} electron
 */
function serveOrvane({ app, ipcMain, log = console }) {
  // Where the packagers put the helper, or helper/ during development;
  // computed once, in the main process, where app is.
  const helperPath = locateHelper({ isPackaged: app.isPackaged, appPath: app.getAppPath(), execPath: process.execPath });
  log.info(`orvane-helper at ${helperPath}`);

  /** @type {Set<AbortController>} */
  const running = new Set();

  /**
   * @template T
   * @param {(signal: AbortSignal) => Promise<T>} run
   * @returns {Promise<T>}
   */
  async function withAbort(run) {
    const controller = new AbortController();
    running.add(controller);
    try {
      return await run(controller.signal);
    } finally {
      running.delete(controller);
    }
  }

  /**
   * @param {unknown} request what the renderer sent: `{ wait }`, seconds
   * @returns {Promise<LocationAnswer>}
   */
  async function locate(request) {
    const asked = /** @type {{wait?: unknown} | null | undefined} */ (request)?.wait;
    // What comes over IPC is the renderer's to choose: only a number of
    // seconds is passed on, the helper's own default otherwise.
    const wait = typeof asked === 'number' && Number.isFinite(asked) ? asked : undefined;
    return withAbort((signal) => locateWithin(signal, wait));
  }

  /**
   * @param {AbortSignal} signal
   * @param {number | undefined} wait
   * @returns {Promise<LocationAnswer>}
   */
  async function locateWithin(signal, wait) {
    try {
      const { latitude, longitude, accuracyMetres } = await getLocation({ helperPath, wait, signal });
      return { outcome: 'position', latitude, longitude, accuracyMetres };
    } catch (error) {
      // An abort rejects with the signal's reason itself, never a
      // HelperError: ask the signal, not the error.
      if (signal.aborted) return { outcome: 'cancelled' };
      // Anything else that is no HelperError is a bug here.
      if (!(error instanceof HelperError)) throw error;
      switch (error.code) {
        case 'protocol':
          return failed(error, log);
        case 'timeout':
          return { outcome: 'timeout' };
        case 'denied':
          if (!error.servicesOff) return { outcome: 'refused' };
          if (error.servicesOffKind === 'switch') return { outcome: 'switched-off', reason: error.servicesOffReason };
          // Not the user's doing: the logs must say what is missing.
          log.warn(`location services are not available here (${error.servicesOffReason}): ${error.cause}`);
          return { outcome: 'unavailable', reason: error.servicesOffReason };
      }
    }
  }

  /**
   * @param {AbortSignal} signal
   * @returns {Promise<PermissionsAnswer>}
   */
  async function permissionsWithin(signal) {
    try {
      const { location, notifications } = await getPermissions({ helperPath, signal });
      return { outcome: 'permissions', location, notifications };
    } catch (error) {
      if (signal.aborted) return { outcome: 'cancelled' };
      // A status run has no answer but the permission words: any other
      // rejection is a bug here.
      if (!(error instanceof HelperError) || error.code !== 'protocol') throw error;
      return failed(error, log);
    }
  }

  ipcMain.handle(channels.locate, (_event, request) => locate(request));
  ipcMain.handle(channels.permissions, () => withAbort(permissionsWithin));

  return {
    helperPath,
    // From app.on('will-quit'): every run still going is killed now, not
    // left to its own watchdog.
    abandonAll() {
      for (const controller of running) controller.abort();
    },
  };
}

module.exports = { channels, serveOrvane };
