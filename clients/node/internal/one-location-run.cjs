'use strict';

// Inside a sandbox (a Flatpak, or a confined snap) the helper gets positions
// from the desktop portal, and the portal gives every sandboxed session the
// one GeoClue client of its own connection: GeoClue hands the same client
// out again for the same peer (complete_get_client() in GeoClue's
// gclue-service-manager.c), answers Start at once for a client already
// started, with no new position for the second session until the location
// changes, and the first session to close calls Stop on it for all of them
// (location_session_start() and location_session_close() in the portal's
// src/location.c; flatpak/xdg-desktop-portal#50). Two location runs of one
// application at once would take each other's positions away. So inside a
// sandbox a location run starts only when no other runs: a call made while
// one runs waits for it and takes its answer where that answer holds for it
// too (a position, or a refusal), or else runs on its own once it has ended;
// each call within its own wait, time limit and signal.

const fs = process.getBuiltinModule('node:fs');

const { HelperError } = require('./helper-error.cjs');

/**
 * Whether this process runs inside a sandbox, by the helper's own rules
 * (platform/linux/sandbox.cpp): a Flatpak has /.flatpak-info, a confined snap
 * an AppArmor label that begins with "snap.". The helper is this process's
 * child, in the same sandbox.
 *
 * @param {(path: string) => string} readText reads a whole file, throwing where it cannot
 * @returns {boolean}
 */
function sandboxedBy(readText) {
  const read = (/** @type {string} */ path) => {
    try {
      return readText(path);
    } catch {
      return null;
    }
  };
  const info = read('/.flatpak-info');
  if (info !== null && /^\[Application\][^[]*^[ \t]*name[ \t]*=[ \t]*\S/m.test(info)) return true;
  for (const path of ['/proc/self/attr/apparmor/current', '/proc/self/attr/current']) {
    const label = read(path);
    if (label !== null && label !== '') return label.startsWith('snap.');
  }
  return false;
}

/** @type {boolean | undefined} */
let sandboxed;

function insideSandbox() {
  sandboxed ??= process.platform === 'linux' && sandboxedBy((path) => fs.readFileSync(path, 'utf8'));
  return sandboxed;
}

/** @type {Map<string, Promise<unknown>>} the run of each key under way */
const running = new Map();

/**
 * An answer of one run that holds for a call that waited for it: a position,
 * or the helper's denied line. A timeout, a failure of the run, or its own
 * caller's abort says nothing of the next run.
 *
 * @param {PromiseSettledResult<unknown>} outcome
 */
function holdsForOthers(outcome) {
  return (
    outcome.status === 'fulfilled' || (outcome.reason instanceof HelperError && outcome.reason.code === 'denied')
  );
}

/**
 * Starts `run` at once outside a sandbox. Inside one, only where no run of
 * the same `key` (the helper and the portal it reaches) runs; else waits for
 * that run, at most `waitMs` from now (the call's own wait, past which its
 * helper would have said timeout), and takes its answer where it holds, or
 * runs once it has ended. `run` gets the milliseconds left of `timeoutMs`
 * (the call's time limit, which waiting uses up); where none are left the
 * call rejects as a run killed at its limit would. An abort of `signal`
 * while waiting rejects with its reason and starts nothing.
 *
 * @template T
 * @param {{key: string, waitMs: number, timeoutMs: number, signal?: import('./run.cjs').Signal}} call
 * @param {(timeoutMs: number) => Promise<T>} run
 * @returns {Promise<T>}
 */
async function oneLocationRunAtATime({ key, waitMs, timeoutMs, signal }, run) {
  if (!insideSandbox()) return run(timeoutMs);
  return queued({ key, waitMs, timeoutMs, signal }, run);
}

/** @param {number} timeoutMs */
function timeLimitPassed(timeoutMs) {
  const message = `no report within ${timeoutMs / 1000} s: another location run held the portal`;
  return new HelperError('protocol', message, { reason: 'time-limit' });
}

/**
 * oneLocationRunAtATime() inside a sandbox.
 *
 * @template T
 * @param {{key: string, waitMs: number, timeoutMs: number, signal?: import('./run.cjs').Signal}} call
 * @param {(timeoutMs: number) => Promise<T>} run
 * @returns {Promise<T>}
 */
async function queued({ key, waitMs, timeoutMs, signal }, run) {
  const started = Date.now();
  for (;;) {
    const other = running.get(key);
    if (other === undefined) {
      const left = timeoutMs - (Date.now() - started);
      if (left <= 0) throw timeLimitPassed(timeoutMs);
      const promise = run(left);
      running.set(key, promise);
      const ended = () => {
        if (running.get(key) === promise) running.delete(key);
      };
      promise.then(ended, ended);
      return promise;
    }
    const outcome = await waitFor(other, started + Math.min(waitMs, timeoutMs), signal);
    if (outcome === 'waited' && timeoutMs <= waitMs) throw timeLimitPassed(timeoutMs);
    if (outcome === 'waited') {
      throw new HelperError('timeout', 'no usable position within the wait: another location run held the portal');
    }
    if (holdsForOthers(outcome)) {
      if (outcome.status === 'fulfilled') return /** @type {T} */ (outcome.value);
      throw outcome.reason;
    }
  }
}

/**
 * How `other` ended, or "waited" where `until` (a Date.now() time) came
 * first; rejects with the reason of `signal` where it aborts first.
 *
 * @param {Promise<unknown>} other
 * @param {number} until
 * @param {import('./run.cjs').Signal} [signal]
 * @returns {Promise<PromiseSettledResult<unknown> | 'waited'>}
 */
function waitFor(other, until, signal) {
  return new Promise((resolve, reject) => {
    if (signal?.aborted) {
      reject(signal.reason);
      return;
    }
    const onAbort = () => {
      clearTimeout(timer);
      reject(signal?.reason);
    };
    const timer = setTimeout(
      () => {
        signal?.removeEventListener('abort', onAbort);
        resolve('waited');
      },
      Math.max(0, until - Date.now()),
    );
    signal?.addEventListener('abort', onAbort, { once: true });
    Promise.allSettled([other]).then(([outcome]) => {
      clearTimeout(timer);
      signal?.removeEventListener('abort', onAbort);
      resolve(outcome);
    });
  });
}

module.exports = { oneLocationRunAtATime, queued, sandboxedBy };
