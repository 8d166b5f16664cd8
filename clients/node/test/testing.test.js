// The testing double an application's tests get from the package: every
// outcome the client knows, as the client reports it. This is also the
// example of such a test that the README points to.
import assert from 'node:assert/strict';
import { describe, it } from 'node:test';

import { HelperError, getLocation, getPermissions } from 'orvane-helper-client';
import { fakeHelper } from 'orvane-helper-client/testing';

/**
 * @param {Promise<unknown>} call
 * @returns {Promise<HelperError>}
 */
async function rejection(call) {
  const error = await call.then(
    () => assert.fail('resolved'),
    (reason) => reason,
  );
  assert.ok(error instanceof HelperError, String(error));
  return error;
}

describe('the testing double for getLocation', { concurrency: true }, () => {
  it('gives the demo position by default', async () => {
    assert.deepEqual(await getLocation(fakeHelper()), { latitude: 51.4778, longitude: -0.0015, accuracyMetres: 35 });
  });

  it('gives the position asked for, in the helper digits', async () => {
    const double = fakeHelper({
      location: { outcome: 'position', latitude: -33.86881974, longitude: 151.2092955, accuracyMetres: 12.26 },
    });
    assert.deepEqual(await getLocation(double), { latitude: -33.8688197, longitude: 151.2092955, accuracyMetres: 12.3 });
  });

  it('refuses, as a user who said no', async () => {
    const error = await rejection(getLocation(fakeHelper({ location: { outcome: 'refused' } })));
    assert.equal(error.code, 'denied');
    assert.equal(error.servicesOff, false);
    assert.equal(error.servicesOffKind, null);
    assert.equal(error.servicesOffReason, null);
  });

  const servicesOff = [
    ['switch-off', 'switch'],
    ['switched-off-during-run', 'switch'],
    ['no-system-bus', 'setup'],
    ['no-session-bus', 'setup'],
    ['no-geoclue', 'setup'],
    ['no-position-source', 'setup'],
    ['no-geoclue-agent', 'setup'],
    ['no-portal', 'setup'],
    ['unrecognised', 'setup'],
  ];
  for (const [reason, kind] of servicesOff) {
    it(`has location services off for ${reason}, of kind ${kind}, with a cause to log`, async () => {
      const double = fakeHelper({ location: { outcome: 'services-off', reason: /** @type {any} */ (reason) } });
      const error = await rejection(getLocation(double));
      assert.equal(error.code, 'denied');
      assert.equal(error.servicesOff, true);
      assert.equal(error.servicesOffKind, kind);
      assert.equal(error.servicesOffReason, reason);
      assert.equal(typeof error.cause, 'string');
      assert.match(error.stderr, /^\[orvane-helper\] location services off: /);
    });
  }

  it('switches off by default when services are off', async () => {
    const error = await rejection(getLocation(fakeHelper({ location: { outcome: 'services-off' } })));
    assert.equal(error.servicesOffReason, 'switch-off');
  });

  it('times out', async () => {
    const error = await rejection(getLocation(fakeHelper({ location: { outcome: 'timeout' } })));
    assert.equal(error.code, 'timeout');
  });

  const protocol = [
    ['not-started', {}],
    ['time-limit', { timeout: 300 }],
    ['killed', {}],
    ['bad-output', {}],
  ];
  for (const [reason, options] of protocol) {
    it(`fails as protocol, ${reason}`, async () => {
      const double = fakeHelper({ location: { outcome: 'protocol', reason: /** @type {any} */ (reason) } });
      const error = await rejection(getLocation({ ...double, ...options }));
      assert.equal(error.code, 'protocol');
      assert.equal(error.reason, reason);
    });
  }

  it('answers after its delay, and an abort in the meantime wins', async () => {
    const double = fakeHelper({ location: { outcome: 'position', delaySeconds: 30 } });
    const controller = new AbortController();
    const call = getLocation({ ...double, signal: controller.signal });
    setImmediate(() => controller.abort());
    await assert.rejects(call, { name: 'AbortError' });
  });

  it('answers only the mode it is asked in: the status run still answers', async () => {
    const double = fakeHelper({ location: { outcome: 'refused' } });
    assert.deepEqual(await getPermissions(double), { location: 'granted', notifications: 'granted' });
  });
});

describe('the testing double for getPermissions', { concurrency: true }, () => {
  const words = [
    [{ location: 'granted', notifications: 'granted' }],
    [{ location: 'denied', notifications: 'not-determined' }],
    [{ location: 'not-determined', notifications: 'denied' }],
    [{ location: 'denied', notifications: 'unknown' }],
  ];
  for (const [permissions] of words) {
    it(`gives location ${permissions.location} and notifications ${permissions.notifications}`, async () => {
      const double = fakeHelper({ status: /** @type {any} */ ({ outcome: 'permissions', ...permissions }) });
      assert.deepEqual(await getPermissions(double), permissions);
    });
  }

  it('fails as protocol where asked to', async () => {
    const error = await rejection(getPermissions(fakeHelper({ status: { outcome: 'protocol', reason: 'killed' } })));
    assert.equal(error.reason, 'killed');
    assert.equal(error.signal, 'SIGTERM');
  });

  it('works from process.env, for code that passes no env', async (t) => {
    const { helperPath, variables } = fakeHelper({ status: { outcome: 'permissions', location: 'denied' } });
    Object.assign(process.env, variables);
    t.after(() => {
      for (const name of Object.keys(variables)) delete process.env[name];
    });
    assert.deepEqual(await getPermissions({ helperPath }), { location: 'denied', notifications: 'granted' });
  });
});

describe('the testing double refuses what the helper could not give', () => {
  /** @type {[string, unknown, string][]} */
  const invalid = [
    ['an outcome of no kind', { location: { outcome: 'maybe' } }, 'ERR_INVALID_ARG_VALUE'],
    ['a reason of no kind', { location: { outcome: 'services-off', reason: 'gone' } }, 'ERR_INVALID_ARG_VALUE'],
    ['a cause of two lines', { location: { outcome: 'services-off', cause: 'a\nb' } }, 'ERR_INVALID_ARG_VALUE'],
    ['a latitude beyond the pole', { location: { outcome: 'position', latitude: 91 } }, 'ERR_OUT_OF_RANGE'],
    ['a negative accuracy', { location: { outcome: 'position', accuracyMetres: -1 } }, 'ERR_OUT_OF_RANGE'],
    ['a negative delay', { status: { outcome: 'permissions', delaySeconds: -1 } }, 'ERR_OUT_OF_RANGE'],
    ['unknown in the location word', { status: { outcome: 'permissions', location: 'unknown' } }, 'ERR_INVALID_ARG_VALUE'],
    [
      'a helper that cannot start for one call and answers the other',
      { location: { outcome: 'protocol', reason: 'not-started' }, status: { outcome: 'permissions' } },
      'ERR_INVALID_ARG_VALUE',
    ],
  ];
  for (const [name, options, code] of invalid) {
    it(`throws for ${name}, coded ${code}`, () => {
      assert.throws(() => fakeHelper(/** @type {any} */ (options)), { code });
    });
  }
});
