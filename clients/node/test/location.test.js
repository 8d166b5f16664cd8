import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { HelperError, getLocation } from 'orvane-helper-client';
import { locationCases } from './support/standin-cases.js';
import { scenarioEnv, standinPath } from './support/standin.js';

describe('getLocation against the stand-in helper', { concurrency: true }, () => {
  for (const { name, scenario, wait, position, code } of locationCases) {
    it(name, async () => {
      const outcome = getLocation({ helperPath: standinPath, wait, env: scenarioEnv(scenario) });
      if (position !== undefined) {
        assert.deepEqual(await outcome, position);
      } else {
        await assert.rejects(outcome, (error) => {
          assert.ok(error instanceof HelperError);
          assert.equal(error.code, code);
          return true;
        });
      }
    });
  }

  // The stand-in, like the macOS helper, writes no cause where location
  // services are off: the two denials cannot be told apart there.
  const denials = [
    ['location services off', 'services off\n'],
    ['a refused permission', 'location 2\n'],
  ];
  for (const [name, scenario] of denials) {
    it(`rejects ${name} as denied, not saying that services are off`, async () => {
      await assert.rejects(getLocation({ helperPath: standinPath, env: scenarioEnv(scenario) }), (error) => {
        assert.ok(error instanceof HelperError);
        assert.equal(error.code, 'denied');
        assert.equal(error.servicesOff, false);
        assert.ok(!('cause' in error));
        assert.equal(error.reason, null);
        return true;
      });
    });
  }

  it('hands the diagnostics to the error', async () => {
    await assert.rejects(getLocation({ helperPath: standinPath, env: scenarioEnv('location 2\n') }), (error) => {
      assert.ok(error instanceof HelperError);
      assert.equal(error.exitCode, 1);
      assert.equal(error.stdout, '{"error":"denied"}\n');
      assert.match(error.stderr, /^\[orvane-helper\] status at start: 2$/m);
      return true;
    });
  });
});

describe('the environment of the helper', () => {
  const refused = scenarioEnv('location 2\n');

  it('is the client process environment when env is not given', async (t) => {
    process.env.ORVANE_STANDIN_SCENARIO = refused.ORVANE_STANDIN_SCENARIO;
    t.after(() => delete process.env.ORVANE_STANDIN_SCENARIO);
    await assert.rejects(getLocation({ helperPath: standinPath }), { code: 'denied' });
  });

  it('is env alone when it is given', async (t) => {
    process.env.ORVANE_STANDIN_SCENARIO = refused.ORVANE_STANDIN_SCENARIO;
    t.after(() => delete process.env.ORVANE_STANDIN_SCENARIO);
    // No scenario in env: the stand-in runs its built-in demo.
    const position = await getLocation({ helperPath: standinPath, env: {} });
    assert.deepEqual(position, { latitude: 51.4778, longitude: -0.0015, accuracyMetres: 35 });
  });
});
