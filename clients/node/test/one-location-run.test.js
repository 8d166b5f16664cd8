// Inside a sandbox, one location run at a time: the queue's rules, with runs
// that the test ends by hand, and the sandbox told by the helper's own rules.
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { describe, it } from 'node:test';

import { HelperError } from 'orvane-helper-client';

const require = createRequire(import.meta.url);
const { queued, sandboxedBy } = require('../internal/one-location-run.cjs');

const position = { latitude: 48.1173, longitude: 11.5167, accuracyMetres: 40 };

/**
 * Runs the test hands out and ends, counting how many run at once.
 */
function runs() {
  const started = [];
  let now = 0;
  let most = 0;
  return {
    started,
    get most() {
      return most;
    },
    /** @param {number} timeoutMs */
    run(timeoutMs) {
      let settle;
      const promise = new Promise((resolve, reject) => {
        settle = { resolve, reject };
      });
      now += 1;
      most = Math.max(most, now);
      const ended = () => {
        now -= 1;
      };
      promise.then(ended, ended);
      started.push({ timeoutMs, ...settle });
      return promise;
    },
  };
}

let keys = 0;
/** A call of a key of its own, so that the cases never share a queue. */
function call(key = `key ${++keys}`, options = {}) {
  return { key, waitMs: 20_000, timeoutMs: 105_000, ...options };
}

const tick = () => new Promise((resolve) => setImmediate(resolve));

describe('inside a sandbox, location runs of one helper and portal', () => {
  it('never run two at once: a call made while one runs takes its position', async () => {
    const helper = runs();
    const one = call();
    const first = queued(one, helper.run);
    const second = queued(one, helper.run);
    await tick();
    assert.equal(helper.started.length, 1);
    helper.started[0].resolve(position);
    assert.deepEqual(await first, position);
    assert.deepEqual(await second, position);
    assert.equal(helper.started.length, 1);
    assert.equal(helper.most, 1);
  });

  it('share a refusal', async () => {
    const helper = runs();
    const one = call();
    const first = queued(one, helper.run);
    const second = queued(one, helper.run);
    await tick();
    const refusal = new HelperError('denied', 'location permission refused or location services off');
    helper.started[0].reject(refusal);
    await assert.rejects(first, (error) => error === refusal);
    await assert.rejects(second, (error) => error === refusal);
    assert.equal(helper.started.length, 1);
  });

  for (const [name, failure] of [
    ['timed out', new HelperError('timeout', 'no usable position within the wait')],
    ['failed', new HelperError('protocol', 'helper ended by signal SIGKILL', { reason: 'killed' })],
    ['was aborted by its own caller', new DOMException('This operation was aborted', 'AbortError')],
  ]) {
    it(`run one after another where the first ${name}`, async () => {
      const helper = runs();
      const one = call();
      const first = queued(one, helper.run);
      const second = queued(one, helper.run);
      const third = queued(one, helper.run);
      await tick();
      helper.started[0].reject(failure);
      await assert.rejects(first, (error) => error === failure);
      await tick();
      // The second runs on its own; the third waits for it, and takes its
      // position.
      assert.equal(helper.started.length, 2);
      helper.started[1].resolve(position);
      assert.deepEqual(await second, position);
      assert.deepEqual(await third, position);
      assert.equal(helper.started.length, 2);
      assert.equal(helper.most, 1);
    });
  }

  it('wait for another run no longer than their own wait, and then say timeout', async () => {
    const helper = runs();
    const key = `key ${++keys}`;
    const first = queued(call(key), helper.run);
    const started = Date.now();
    await assert.rejects(queued(call(key, { waitMs: 50 }), helper.run), (error) => {
      assert.ok(error instanceof HelperError);
      assert.equal(error.code, 'timeout');
      return true;
    });
    assert.ok(Date.now() - started >= 50);
    assert.equal(helper.started.length, 1);
    helper.started[0].resolve(position);
    assert.deepEqual(await first, position);
  });

  it('wait no longer than their time limit where it is the shorter', async () => {
    const helper = runs();
    const key = `key ${++keys}`;
    const first = queued(call(key), helper.run);
    await assert.rejects(queued(call(key, { timeoutMs: 50 }), helper.run), (error) => {
      assert.ok(error instanceof HelperError);
      assert.equal(error.code, 'protocol');
      assert.equal(error.reason, 'time-limit');
      return true;
    });
    helper.started[0].resolve(position);
    await first;
  });

  it('run with what waiting left of their time limit', async () => {
    const helper = runs();
    const key = `key ${++keys}`;
    const first = queued(call(key), helper.run);
    const second = queued(call(key, { timeoutMs: 10_000 }), helper.run);
    await new Promise((resolve) => setTimeout(resolve, 30));
    helper.started[0].reject(new HelperError('timeout', 'no usable position within the wait'));
    await assert.rejects(first);
    await tick();
    assert.equal(helper.started.length, 2);
    assert.ok(helper.started[1].timeoutMs <= 10_000 - 30, `${helper.started[1].timeoutMs} ms left`);
    helper.started[1].resolve(position);
    await second;
  });

  it('stop waiting at their own signal, leaving the running one be', async () => {
    const helper = runs();
    const one = call();
    const first = queued(one, helper.run);
    const controller = new AbortController();
    const second = queued({ ...one, signal: controller.signal }, helper.run);
    const reason = { why: 'the window closed' };
    controller.abort(reason);
    await assert.rejects(second, (error) => error === reason);
    helper.started[0].resolve(position);
    assert.deepEqual(await first, position);
    assert.equal(helper.started.length, 1);
  });

  it('start nothing for a signal already aborted', async () => {
    const helper = runs();
    const one = call();
    const first = queued(one, helper.run);
    const reason = new Error('gone');
    await assert.rejects(queued({ ...one, signal: AbortSignal.abort(reason) }, helper.run), (error) => error === reason);
    helper.started[0].resolve(position);
    await first;
    assert.equal(helper.started.length, 1);
  });

  it('of other helpers or portals run side by side', async () => {
    const helper = runs();
    const first = queued(call(), helper.run);
    const second = queued(call(), helper.run);
    await tick();
    assert.equal(helper.started.length, 2);
    helper.started[0].resolve(position);
    helper.started[1].resolve(position);
    await Promise.all([first, second]);
  });
});

describe('the sandbox, by the helper rules', () => {
  const cases = [
    ['a Flatpak', { '/.flatpak-info': '[Application]\nname=org.example.App\nruntime=x\n' }, true],
    ['a Flatpak whose name comes later', { '/.flatpak-info': '[Application]\nruntime=x\nname = org.a.B\n' }, true],
    ['no application in the info file', { '/.flatpak-info': '[Runtime]\nname=org.example.Platform\n' }, false],
    ['a confined snap', { '/proc/self/attr/apparmor/current': 'snap.example.app (enforce)\n' }, true],
    ['a snap seen by the older file', { '/proc/self/attr/current': 'snap.example.app (enforce)\n' }, true],
    ['another AppArmor profile', { '/proc/self/attr/apparmor/current': 'unconfined\n' }, false],
    ['no sandbox at all', {}, false],
  ];
  for (const [name, files, inside] of cases) {
    it(`is ${inside ? '' : 'not '}there for ${name}`, () => {
      const readText = (/** @type {string} */ path) => {
        if (!(path in files)) throw Object.assign(new Error(`ENOENT: ${path}`), { code: 'ENOENT' });
        return files[path];
      };
      assert.equal(sandboxedBy(readText), inside);
    });
  }
});
