import assert from 'node:assert/strict';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';

import { HelperError, getLocation, getPermissions } from '../index.js';
import { runHelper } from '../internal/run.js';
import { killMarginSeconds, locationBoundSeconds } from '../internal/time-limits.js';

const fakeHelper = fileURLToPath(new URL('./support/fake-helper.sh', import.meta.url));
const workDirectory = mkdtempSync(join(tmpdir(), 'orvane-client-fake-'));
after(() => rmSync(workDirectory, { recursive: true, force: true }));

const fix = '{"latitude":1.0000000,"longitude":2.0000000,"accuracyMetres":3.0}\n';
const permission = '{"location":"granted","notifications":"granted"}\n';
const fallback = '{"location":"granted","notifications":"unknown"}\n';

/**
 * @param {string} stdout
 * @param {string | number} [end]
 */
function fake(stdout, end = 0) {
  return { helperPath: fakeHelper, env: { FAKE_STDOUT: stdout, FAKE_END: String(end) } };
}

/** @param {(error: HelperError) => void} [more] */
function isProtocolError(more) {
  return (/** @type {unknown} */ error) => {
    assert.ok(error instanceof HelperError);
    assert.equal(error.code, 'protocol');
    more?.(error);
    return true;
  };
}

const locationOffContract = [
  ['no output with exit status 0', '', 0],
  ['no output with exit status 1', '', 1],
  ['two lines', '{"error":"denied"}\n{"error":"denied"}\n', 1],
  ['bad JSON', '{"latitude":\n', 0],
  ['a line without its line feed', '{"error":"timeout"}', 1],
  ['a line ended by a carriage return and a line feed', '{"error":"timeout"}\r\n', 1],
  ['white space in the line', '{"error": "denied"}\n', 1],
  ['keys in another order', '{"longitude":2.0000000,"latitude":1.0000000,"accuracyMetres":3.0}\n', 0],
  ['numbers not in fixed-point form', '{"latitude":1,"longitude":2,"accuracyMetres":3}\n', 0],
  ['a fix line with exit status 1', fix, 1],
  ['the denied line with exit status 0', '{"error":"denied"}\n', 0],
  ['an error word of no report', '{"error":"busy"}\n', 1],
  ['a permission line from a location run', permission, 0],
  ['exit status 2, as the stand-in gives for an unusable scenario', '', 2],
  ['the denied line with exit status 3', '{"error":"denied"}\n', 3],
  ['a fix line and then a signal', fix, 'signal TERM'],
  ['no output and a kill signal', '', 'signal KILL'],
  ['more output than any report', '', 'flood'],
];

const permissionsOffContract = [
  ['no output', '', 0],
  ['the fallback line with exit status 0', fallback, 0],
  ['a permission line with exit status 1', permission, 1],
  ['a permission word of no report', '{"location":"maybe","notifications":"granted"}\n', 0],
  ['unknown in the location place', '{"location":"unknown","notifications":"unknown"}\n', 1],
  ['a fix line from a status run', fix, 0],
  ['a permission line and then a signal', permission, 'signal TERM'],
];

describe('getLocation with a helper that breaks the contract', { concurrency: true }, () => {
  for (const [name, stdout, end] of locationOffContract) {
    it(`rejects ${name} as protocol`, async () => {
      await assert.rejects(getLocation(fake(stdout, end)), isProtocolError());
    });
  }
});

describe('getPermissions with a helper that breaks the contract', { concurrency: true }, () => {
  for (const [name, stdout, end] of permissionsOffContract) {
    it(`rejects ${name} as protocol`, async () => {
      await assert.rejects(getPermissions(fake(stdout, end)), isProtocolError());
    });
  }
});

describe('what the client tells about a broken run', () => {
  it('keeps the exit status and output of an unexpected line', async () => {
    const helper = fake('{"error":"busy"}\n', 1);
    await assert.rejects(
      getLocation(helper),
      isProtocolError((error) => {
        assert.equal(error.exitCode, 1);
        assert.equal(error.signal, null);
        assert.equal(error.stdout, '{"error":"busy"}\n');
        assert.match(error.message, /busy/);
      }),
    );
  });

  it('names the signal that ended the helper', async () => {
    await assert.rejects(
      getLocation(fake(fix, 'signal TERM')),
      isProtocolError((error) => {
        assert.equal(error.signal, 'SIGTERM');
        assert.equal(error.exitCode, null);
      }),
    );
  });

  it('rejects a helper that does not exist, with the cause', async () => {
    await assert.rejects(
      getLocation({ helperPath: join(workDirectory, 'missing-helper') }),
      isProtocolError((error) => assert.equal(/** @type {any} */ (error.cause).code, 'ENOENT')),
    );
  });

  it('rejects a helper that is not executable, with the cause', async () => {
    const notExecutable = join(workDirectory, 'not-executable');
    writeFileSync(notExecutable, '#!/bin/sh\n', { mode: 0o644 });
    await assert.rejects(
      getPermissions({ helperPath: notExecutable }),
      isProtocolError((error) => assert.equal(/** @type {any} */ (error.cause).code, 'EACCES')),
    );
  });
});

describe('how the helper is started', () => {
  /** @param {Record<string, string>} env */
  function recordingArguments(env) {
    const argsFile = join(workDirectory, `args-${Math.random().toString(36).slice(2)}`);
    return {
      env: { ...env, FAKE_ARGS_FILE: argsFile },
      read: () => readFileSync(argsFile, 'utf8').split('\n').slice(0, -1),
    };
  }

  const argumentCases = [
    ['the location mode word alone without a wait', undefined, ['location']],
    ['a whole wait as the second argument', 30, ['location', '30']],
    ['a fractional wait as the second argument', 0.5, ['location', '0.5']],
    ['a not-a-number wait as a word the helper reads', Number.NaN, ['location', 'NaN']],
  ];
  for (const [name, wait, expected] of argumentCases) {
    it(`passes ${name}`, async () => {
      const recording = recordingArguments({ FAKE_STDOUT: fix });
      await getLocation({ helperPath: fakeHelper, wait: /** @type {number | undefined} */ (wait), env: recording.env });
      assert.deepEqual(recording.read(), expected);
    });
  }

  it('passes the status mode word alone for the permissions', async () => {
    const recording = recordingArguments({ FAKE_STDOUT: permission });
    await getPermissions({ helperPath: fakeHelper, env: recording.env });
    assert.deepEqual(recording.read(), ['status']);
  });

  it('runs the executable without a shell, whatever its path holds', async () => {
    const directory = join(workDirectory, 'app $(exit 9) & more; too');
    mkdirSync(directory);
    const helperPath = join(directory, "orvane-helper 'quoted' `tick`");
    symlinkSync(fakeHelper, helperPath);
    assert.deepEqual(await getLocation({ helperPath, env: { FAKE_STDOUT: fix } }), {
      latitude: 1,
      longitude: 2,
      accuracyMetres: 3,
    });
  });
});

describe('the kill timer', () => {
  it('kills a helper that outlives it and rejects as protocol', async () => {
    await assert.rejects(
      runHelper({ helperPath: fakeHelper, args: ['location'], env: { FAKE_END: 'hang' }, killAfterMs: 200 }),
      isProtocolError((error) => {
        assert.equal(error.signal, 'SIGKILL');
        assert.match(error.message, /killed/);
      }),
    );
  });

  it('kills a helper that wrote a report line and then hung', async () => {
    await assert.rejects(
      runHelper({
        helperPath: fakeHelper,
        args: ['location'],
        env: { FAKE_STDOUT: fix, FAKE_END: 'hang' },
        killAfterMs: 200,
      }),
      isProtocolError((error) => assert.equal(error.stdout, fix)),
    );
  });

  it('leaves a helper alone that exits before it fires', async () => {
    const env = { FAKE_STDOUT: fix };
    const exit = await runHelper({ helperPath: fakeHelper, args: ['location'], env, killAfterMs: 60_000 });
    assert.deepEqual(exit, { stdout: fix, stderr: '', exitCode: 0 });
  });

  // The longest wait the helper can choose for each request, which the kill
  // timer exceeds by the margin: 90 s while the permission is undetermined,
  // otherwise the request brought into 1 to 120 s.
  const boundCases = [
    ['no wait', undefined, 90],
    ['a short wait', 5, 90],
    ['a wait of 90', 90, 90],
    ['a wait between 90 and 120', 100.5, 100.5],
    ['a wait of 120', 120, 120],
    ['a wait beyond 120', 500, 120],
    ['an infinite wait', Number.POSITIVE_INFINITY, 120],
    ['a wait below 1', 0.5, 90],
    ['a negative infinite wait', Number.NEGATIVE_INFINITY, 90],
    ['a not-a-number wait', Number.NaN, 90],
  ];
  for (const [name, wait, bound] of boundCases) {
    it(`allows the longest wait for ${name}`, () => {
      assert.equal(locationBoundSeconds(/** @type {number | undefined} */ (wait)), bound);
    });
  }

  it('has a margin of a few seconds', () => {
    assert.ok(killMarginSeconds > 0 && killMarginSeconds <= 10);
  });
});

describe('options', () => {
  const invalid = [
    ['no options at all', () => getLocation(/** @type {any} */ (undefined))],
    ['no helper path', () => getLocation(/** @type {any} */ ({}))],
    ['an empty helper path', () => getPermissions({ helperPath: '' })],
    ['a wait that is text', () => getLocation({ helperPath: fakeHelper, wait: /** @type {any} */ ('30') })],
    ['a null environment', () => getPermissions({ helperPath: fakeHelper, env: /** @type {any} */ (null) })],
  ];
  for (const [name, call] of invalid) {
    it(`rejects ${name} with a TypeError`, async () => {
      await assert.rejects(/** @type {() => Promise<unknown>} */ (call)(), TypeError);
    });
  }
});
