import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { HelperError, getLocation, getPermissions } from 'orvane-helper-client';
import { scenarioEnv, standinPath } from './support/standin.js';

// Every location-services and permission query takes 3 s, as a slow system
// service would. The helper arms its watchdog only after its first queries,
// so a status run answers with its fallback line at about 11 s (two queries
// and the 5 s fallback), and a location run with a wait of 1 s ends in the
// timeout line at about 10 s (three queries before the watchdog and the
// wait: the watchdog's own thread does not wait for the main thread).
const slowQueries = scenarioEnv('query-delay 3\n');

describe("the client's time limit with a helper whose queries are slow", { concurrency: true }, () => {
  it('by default keeps the fallback line of a status run', async () => {
    const permissions = await getPermissions({ helperPath: standinPath, env: slowQueries });
    assert.deepEqual(permissions, { location: 'granted', notifications: 'unknown' });
  });

  it('by default keeps the timeout line of a location run', async () => {
    await assert.rejects(getLocation({ helperPath: standinPath, env: slowQueries, wait: 1 }), (error) => {
      assert.ok(error instanceof HelperError);
      assert.equal(error.code, 'timeout');
      return true;
    });
  });

  // 10 s, the limit the client once had for status runs.
  it('set shorter, kills a status run before its answer', async () => {
    await assert.rejects(getPermissions({ helperPath: standinPath, env: slowQueries, timeout: 10_000 }), (error) => {
      assert.ok(error instanceof HelperError);
      assert.equal(error.code, 'protocol');
      assert.equal(error.reason, 'time-limit');
      assert.equal(error.signal, 'SIGKILL');
      assert.equal(error.stdout, '');
      return true;
    });
  });

  it('set shorter, kills a location run before its answer', async () => {
    await assert.rejects(
      getLocation({ helperPath: standinPath, env: slowQueries, wait: 1, timeout: 5_000 }),
      (error) => {
        assert.ok(error instanceof HelperError);
        assert.equal(error.code, 'protocol');
        assert.equal(error.reason, 'time-limit');
        assert.match(error.message, /within 5 s and was killed/);
        return true;
      },
    );
  });
});
