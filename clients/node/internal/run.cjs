'use strict';

// Node.js's built-in modules through process.getBuiltinModule() rather than
// require(): a bundler that turns this file into part of an ES module leaves
// a require() call to a function that ES modules do not have. Called through
// the module object, so that a test can see whether a process was started at
// all.
const childProcess = process.getBuiltinModule('node:child_process');

const { HelperError } = require('./helper-error.cjs');
const { track, untrack } = require('./live-helpers.cjs');

// A report line is under a hundred bytes and diagnostics are a few lines;
// anything near this is a helper gone wrong, not a report to wait for.
const outputLimitBytes = 1024 * 1024;

/**
 * @typedef {object} HelperExit
 * @property {string} stdout
 * @property {string} stderr
 * @property {number} exitCode
 */

/**
 * What the client uses of an AbortSignal.
 *
 * @typedef {object} Signal
 * @property {boolean} aborted
 * @property {unknown} reason
 * @property {(type: 'abort', listener: () => void, options?: {once?: boolean}) => void} addEventListener
 * @property {(type: 'abort', listener: () => void) => void} removeEventListener
 */

/**
 * Runs the helper once, without a shell, and resolves when it has exited with
 * a status, whatever that status is: judging the output is the caller's job.
 * Rejects with a "protocol" HelperError when the helper cannot be started
 * ("not-started"), ends through a signal ("killed"), writes far too much
 * ("bad-output"), or is still running after `timeoutMs`, in which case it is
 * killed ("time-limit"). When `signal` aborts first, the
 * helper is killed and the promise rejects with the signal's reason once the
 * helper has exited and been reaped; an already aborted signal starts nothing.
 *
 * @param {{helperPath: string, args: string[], env?: Record<string, string | undefined>, timeoutMs: number,
 *          signal?: Signal}} run
 * @returns {Promise<HelperExit>}
 */
function runHelper({ helperPath, args, env, timeoutMs, signal }) {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) {
      reject(signal.reason);
      return;
    }
    let settled = false;
    let timedOut = false;
    let aborted = false;

    /** @param {() => void} settle */
    const end = (settle) => {
      if (settled) return;
      settled = true;
      clearTimeout(killTimer);
      signal?.removeEventListener('abort', onAbort);
      untrack(child);
      settle();
    };

    const child = childProcess.execFile(
      helperPath,
      args,
      { env, encoding: 'utf8', maxBuffer: outputLimitBytes, killSignal: 'SIGKILL', windowsHide: true },
      (error, stdout, stderr) => {
        if (aborted) {
          end(() => reject(signal?.reason));
          return;
        }
        const seen = { stdout, stderr };
        // Only a kill that actually ended it: a helper that exited on its own
        // just as the timer fired is judged by its exit status.
        if (timedOut && error?.signal === 'SIGKILL') {
          const message = `helper gave no report within ${timeoutMs / 1000} s and was killed`;
          end(() => reject(new HelperError('protocol', message, { ...seen, signal: 'SIGKILL', reason: 'time-limit' })));
          return;
        }
        if (error === null) {
          end(() => resolve({ ...seen, exitCode: 0 }));
          return;
        }
        if (typeof error.code === 'number') {
          const exitCode = error.code;
          end(() => resolve({ ...seen, exitCode }));
          return;
        }
        if (error.code === 'ERR_CHILD_PROCESS_STDIO_MAXBUFFER') {
          const message = 'helper wrote more output than a report';
          end(() => reject(new HelperError('protocol', message, { ...seen, cause: error, reason: 'bad-output' })));
          return;
        }
        if (error.signal) {
          const message = `helper ended by signal ${error.signal}`;
          const details = { ...seen, signal: error.signal, reason: /** @type {const} */ ('killed') };
          end(() => reject(new HelperError('protocol', message, details)));
          return;
        }
        const message = `helper could not be run: ${error.message}`;
        end(() => reject(new HelperError('protocol', message, { ...seen, cause: error, reason: 'not-started' })));
      },
    );
    const killTimer = setTimeout(() => {
      timedOut = true;
      child.kill('SIGKILL');
    }, timeoutMs);
    const running = () => child.pid !== undefined && child.exitCode === null && child.signalCode === null;
    // A helper that could not be started has no process id and no 'exit'.
    if (child.pid !== undefined) track(child);

    // An aborted run is settled on 'exit', when the helper has been reaped,
    // not when its output closes: a process it left behind holding the pipes
    // must not hold up the rejection, nor keep this process alive through them.
    child.once('exit', () => {
      untrack(child);
      if (aborted) {
        child.stdout?.destroy();
        child.stderr?.destroy();
        end(() => reject(signal?.reason));
      }
    });

    function onAbort() {
      aborted = true;
      // Killed, it settles on 'exit'; never started, or already exited (and
      // so reaped), there is nothing to wait for.
      if (running()) child.kill('SIGKILL');
      else end(() => reject(signal?.reason));
    }
    signal?.addEventListener('abort', onAbort, { once: true });
    // The helper reads nothing; an open pipe on its standard input is of no use.
    child.stdin?.end();
  });
}

module.exports = { runHelper };
