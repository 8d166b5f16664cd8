import { execFile } from 'node:child_process';

import { HelperError } from './helper-error.js';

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
 * Runs the helper once, without a shell, and resolves when it has exited with
 * a status, whatever that status is: judging the output is the caller's job.
 * Rejects with a "protocol" HelperError when the helper cannot be started,
 * ends through a signal, writes far too much, or is still running after
 * `killAfterMs`, in which case it is killed.
 *
 * @param {{helperPath: string, args: string[], env?: Record<string, string | undefined>, killAfterMs: number}} run
 * @returns {Promise<HelperExit>}
 */
export function runHelper({ helperPath, args, env, killAfterMs }) {
  return new Promise((resolve, reject) => {
    let killed = false;
    const child = execFile(
      helperPath,
      args,
      { env, encoding: 'utf8', maxBuffer: outputLimitBytes, killSignal: 'SIGKILL', windowsHide: true },
      (error, stdout, stderr) => {
        clearTimeout(killTimer);
        const seen = { stdout, stderr };
        // Only a kill that actually ended it: a helper that exited on its own
        // just as the timer fired is judged by its exit status.
        if (killed && error?.signal === 'SIGKILL') {
          reject(
            new HelperError('protocol', `helper gave no report within ${killAfterMs / 1000} s and was killed`, {
              ...seen,
              signal: 'SIGKILL',
            }),
          );
          return;
        }
        if (error === null) {
          resolve({ ...seen, exitCode: 0 });
          return;
        }
        if (typeof error.code === 'number') {
          resolve({ ...seen, exitCode: error.code });
          return;
        }
        if (error.code === 'ERR_CHILD_PROCESS_STDIO_MAXBUFFER') {
          reject(new HelperError('protocol', 'helper wrote more output than a report', { ...seen, cause: error }));
          return;
        }
        if (error.signal) {
          const message = `helper ended by signal ${error.signal}`;
          reject(new HelperError('protocol', message, { ...seen, signal: error.signal }));
          return;
        }
        reject(new HelperError('protocol', `helper could not be run: ${error.message}`, { ...seen, cause: error }));
      },
    );
    const killTimer = setTimeout(() => {
      killed = true;
      child.kill('SIGKILL');
    }, killAfterMs);
    // The helper reads nothing; an open pipe on its standard input is of no use.
    child.stdin?.end();
  });
}
