import assert from 'node:assert/strict';
import childProcess from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, it } from 'node:test';
import { fileURLToPath, pathToFileURL } from 'node:url';

import { HelperError, getLocation, getPermissions } from 'orvane-helper-client';
import timeLimits from '../internal/time-limits.cjs';

const fakeHelper = fileURLToPath(new URL('./support/fake-helper.sh', import.meta.url));
const workDirectory = mkdtempSync(join(tmpdir(), 'orvane-client-fake-'));
after(() => rmSync(workDirectory, { recursive: true, force: true }));

const fix = '{"latitude":1.0000000,"longitude":2.0000000,"accuracyMetres":3.0}\n';
const permission = '{"location":"granted","notifications":"granted"}\n';
const fallback = '{"location":"granted","notifications":"unknown"}\n';

/**
 * @param {string} stdout
 * @param {string | number} [end]
 * @param {string} [stderr]
 */
function fake(stdout, end = 0, stderr = '') {
  return { helperPath: fakeHelper, env: { FAKE_STDOUT: stdout, FAKE_END: String(end), FAKE_STDERR: stderr } };
}

/**
 * @param {import('orvane-helper-client').ProtocolReason} reason
 * @param {(error: HelperError) => void} [more]
 */
function isProtocolError(reason, more) {
  return (/** @type {unknown} */ error) => {
    assert.ok(error instanceof HelperError);
    assert.equal(error.code, 'protocol');
    assert.equal(error.reason, reason);
    assert.equal(error.servicesOff, false);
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
  ['more output than any report', '', 'flood'],
];

const permissionsOffContract = [
  ['no output', '', 0],
  ['the fallback line with exit status 0', fallback, 0],
  ['a permission line with exit status 1', permission, 1],
  ['a permission word of no report', '{"location":"maybe","notifications":"granted"}\n', 0],
  ['unknown in the location place', '{"location":"unknown","notifications":"unknown"}\n', 1],
  ['a fix line from a status run', fix, 0],
];

// Ended by a signal that the client did not send: no answer, whatever was
// written before.
const signalled = [
  ['getLocation', 'a fix line and then a terminate signal', getLocation, fix, 'TERM'],
  ['getLocation', 'no output and a kill signal', getLocation, '', 'KILL'],
  ['getPermissions', 'a permission line and then a terminate signal', getPermissions, permission, 'TERM'],
];

describe('getLocation with a helper that breaks the contract', { concurrency: true }, () => {
  for (const [name, stdout, end] of locationOffContract) {
    it(`rejects ${name} as protocol, bad output`, async () => {
      await assert.rejects(getLocation(fake(stdout, end)), isProtocolError('bad-output'));
    });
  }
});

describe('getPermissions with a helper that breaks the contract', { concurrency: true }, () => {
  for (const [name, stdout, end] of permissionsOffContract) {
    it(`rejects ${name} as protocol, bad output`, async () => {
      await assert.rejects(getPermissions(fake(stdout, end)), isProtocolError('bad-output'));
    });
  }
});

describe('a helper ended by a signal', { concurrency: true }, () => {
  for (const [call, name, run, stdout, signal] of signalled) {
    it(`${call} rejects ${name} as protocol, killed, naming the signal`, async () => {
      const outcome = /** @type {typeof getLocation} */ (run)(fake(String(stdout), `signal ${signal}`));
      await assert.rejects(
        outcome,
        isProtocolError('killed', (error) => {
          assert.equal(error.signal, `SIG${signal}`);
          assert.equal(error.exitCode, null);
        }),
      );
    });
  }
});

// What the Linux helper writes before the denied line where there is no
// location service to ask, and what it writes where the application was
// refused. The stand-in writes neither, so a fake helper plays them.
const servicesOff = '[orvane-helper] location services off: ';
const denials = [
  {
    name: 'the cause of services found off',
    stderr: `${servicesOff}GeoClue is not on the system bus (org.freedesktop.DBus.Error.ServiceUnknown: none)\n`,
    cause: 'GeoClue is not on the system bus (org.freedesktop.DBus.Error.ServiceUnknown: none)',
    kind: 'setup',
    reason: 'no-geoclue',
  },
  {
    name: 'the cause of services switched off during the run, after other diagnostics',
    stderr:
      '[orvane-helper] status at start: 4\n' +
      `${servicesOff}the desktop switched location off during the run (Active)\n`,
    cause: 'the desktop switched location off during the run (Active)',
    kind: 'switch',
    reason: 'switched-off-during-run',
  },
  {
    name: 'a cause with escaped control characters, as the helper wrote them',
    stderr: `${servicesOff}the bus said \\n"no" \\x1b[0m\n`,
    cause: 'the bus said \\n"no" \\x1b[0m',
    kind: 'setup',
    reason: 'unrecognised',
  },
  { name: 'no diagnostic at all, as on macOS', stderr: '' },
  {
    name: "a refusal by GeoClue's configuration",
    stderr:
      '[orvane-helper] status at start: 4\n' +
      '[orvane-helper] error: org.freedesktop.DBus.Error.AccessDenied: not allowed\n' +
      '[orvane-helper] status changed: 2\n',
  },
  { name: 'the words inside another diagnostic', stderr: '[orvane-helper] error: location services off: no\n' },
  { name: 'the words without the prefix of the helper', stderr: 'location services off: no\n' },
];

describe('the denied error says whether location services are off', { concurrency: true }, () => {
  for (const { name, stderr, cause, kind = null, reason = null } of denials) {
    const off = cause !== undefined;
    it(`${off ? 'off' : 'not off'}: ${name}`, async () => {
      await assert.rejects(getLocation(fake('{"error":"denied"}\n', 1, stderr)), (error) => {
        assert.ok(error instanceof HelperError);
        assert.equal(error.code, 'denied');
        assert.equal(error.servicesOff, off);
        assert.equal(error.servicesOffKind, kind);
        assert.equal(error.servicesOffReason, reason);
        assert.equal(error.cause, cause);
        assert.equal('cause' in error, off);
        assert.equal(error.reason, null);
        assert.equal(error.stderr, stderr);
        return true;
      });
    });
  }

  it('is only for the denied line: a timeout after the diagnostic is a timeout', async () => {
    await assert.rejects(getLocation(fake('{"error":"timeout"}\n', 1, `${servicesOff}gone\n`)), (error) => {
      assert.ok(error instanceof HelperError);
      assert.equal(error.code, 'timeout');
      assert.equal(error.servicesOff, false);
      assert.ok(!('cause' in error));
      return true;
    });
  });
});

describe('what the client tells about a broken run', () => {
  it('keeps the exit status and output of an unexpected line', async () => {
    const helper = fake('{"error":"busy"}\n', 1);
    await assert.rejects(
      getLocation(helper),
      isProtocolError('bad-output', (error) => {
        assert.equal(error.exitCode, 1);
        assert.equal(error.signal, null);
        assert.equal(error.stdout, '{"error":"busy"}\n');
        assert.match(error.message, /busy/);
      }),
    );
  });

  it('rejects a helper that does not exist as not started, with the cause', async () => {
    await assert.rejects(
      getLocation({ helperPath: join(workDirectory, 'missing-helper') }),
      isProtocolError('not-started', (error) => assert.equal(/** @type {any} */ (error.cause).code, 'ENOENT')),
    );
  });

  it('rejects more output than any report as bad output, with the cause', async () => {
    await assert.rejects(
      getPermissions(fake('', 'flood')),
      isProtocolError('bad-output', (error) => {
        assert.equal(/** @type {any} */ (error.cause).code, 'ERR_CHILD_PROCESS_STDIO_MAXBUFFER');
      }),
    );
  });

  it('rejects a helper that is not executable as not started, with the cause', async () => {
    const notExecutable = join(workDirectory, 'not-executable');
    writeFileSync(notExecutable, '#!/bin/sh\n', { mode: 0o644 });
    await assert.rejects(
      getPermissions({ helperPath: notExecutable }),
      isProtocolError('not-started', (error) => assert.equal(/** @type {any} */ (error.cause).code, 'EACCES')),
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
    ['an infinite wait as a word the helper reads', Number.POSITIVE_INFINITY, ['location', 'Infinity']],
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

  it('has the shell run a script without a #! line, as execvp does', async () => {
    const script = join(workDirectory, 'no-interpreter-line');
    writeFileSync(script, `printf '%s\\n' '${permission.trim()}'\n`, { mode: 0o755 });
    assert.deepEqual(await getPermissions({ helperPath: script, env: {} }), {
      location: 'granted',
      notifications: 'granted',
    });
  });

  it('takes a file: URL as the helper path', async () => {
    const helperPath = pathToFileURL(fakeHelper);
    assert.deepEqual(await getPermissions({ helperPath, env: { FAKE_STDOUT: permission } }), {
      location: 'granted',
      notifications: 'granted',
    });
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
  it('kills a helper that outlives the timeout and rejects as protocol, time limit', async () => {
    await assert.rejects(
      getLocation({ helperPath: fakeHelper, env: { FAKE_END: 'hang' }, timeout: 200 }),
      isProtocolError('time-limit', (error) => {
        assert.equal(error.signal, 'SIGKILL');
        assert.match(error.message, /killed/);
      }),
    );
  });

  it('kills a helper that wrote a report line and then hung', async () => {
    await assert.rejects(
      getPermissions({ helperPath: fakeHelper, env: { FAKE_STDOUT: permission, FAKE_END: 'hang' }, timeout: 200 }),
      isProtocolError('time-limit', (error) => assert.equal(error.stdout, permission)),
    );
  });

  it('leaves alone a helper that exits before it fires', async () => {
    const position = await getLocation({ helperPath: fakeHelper, env: { FAKE_STDOUT: fix }, timeout: 60_000 });
    assert.deepEqual(position, { latitude: 1, longitude: 2, accuracyMetres: 3 });
  });

  // The longest wait the helper can choose for each request, which the
  // default timeout exceeds by the start allowance: 90 s while the permission
  // is undetermined, otherwise the request brought into 1 to 120 s.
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
    it(`allows the longest wait and 15 s more by default for ${name}`, () => {
      const requested = /** @type {number | undefined} */ (wait);
      assert.equal(timeLimits.locationBoundSeconds(requested), bound);
      assert.equal(timeLimits.defaultLocationTimeoutMs(requested), (Number(bound) + 15) * 1000);
    });
  }

  it('allows a status run its 5 s and 15 s more by default', () => {
    assert.equal(timeLimits.defaultStatusTimeoutMs, 20_000);
  });
});

describe('options', () => {
  const helperPath = fakeHelper;
  /** @type {any} */
  const wrong = undefined;
  const typeCode = 'ERR_INVALID_ARG_TYPE';
  const rangeCode = 'ERR_OUT_OF_RANGE';
  /** @type {[string, () => Promise<unknown>, string][]} */
  const invalid = [
    ['no options at all', () => getLocation(wrong), typeCode],
    ['options that are text', () => getPermissions(/** @type {any} */ ('h')), typeCode],
    ['no helper path', () => getLocation(/** @type {any} */ ({})), typeCode],
    ['a helper path that is a number', () => getLocation(/** @type {any} */ ({ helperPath: 7 })), typeCode],
    ['an empty helper path', () => getPermissions({ helperPath: '' }), 'ERR_INVALID_ARG_VALUE'],
    // A bare name would be looked up on the PATH, a relative path against
    // the current folder: neither is where the application shipped it.
    ['a bare helper name', () => getPermissions({ helperPath: 'orvane-helper' }), 'ERR_INVALID_ARG_VALUE'],
    ['a relative helper path', () => getLocation({ helperPath: 'helper/orvane-helper' }), 'ERR_INVALID_ARG_VALUE'],
    ['a helper path relative to this folder', () => getLocation({ helperPath: './orvane-helper' }), 'ERR_INVALID_ARG_VALUE'],
    [
      'a helper path that is no file: URL',
      () => getPermissions({ helperPath: new URL('https://example.com/h') }),
      'ERR_INVALID_URL_SCHEME',
    ],
    ['a wait that is text', () => getLocation({ helperPath, wait: /** @type {any} */ ('30') }), typeCode],
    ['a not-a-number wait', () => getLocation({ helperPath, wait: Number.NaN }), rangeCode],
    ['a null environment', () => getPermissions({ helperPath, env: /** @type {any} */ (null) }), typeCode],
    ['an environment that is text', () => getPermissions({ helperPath, env: /** @type {any} */ ('A=1') }), typeCode],
    ['a timeout that is text', () => getPermissions({ helperPath, timeout: /** @type {any} */ ('10') }), typeCode],
    ['a timeout of zero', () => getPermissions({ helperPath, timeout: 0 }), rangeCode],
    ['a negative timeout', () => getLocation({ helperPath, timeout: -1 }), rangeCode],
    ['a not-a-number timeout', () => getLocation({ helperPath, timeout: Number.NaN }), rangeCode],
    ['an infinite timeout', () => getLocation({ helperPath, timeout: Number.POSITIVE_INFINITY }), rangeCode],
    ['a timeout beyond what a timer takes', () => getPermissions({ helperPath, timeout: 2 ** 31 }), rangeCode],
    ['a signal that is a flag', () => getPermissions({ helperPath, signal: /** @type {any} */ (true) }), typeCode],
    ['a null signal', () => getLocation({ helperPath, signal: /** @type {any} */ (null) }), typeCode],
    [
      'a signal without listener methods',
      () => getLocation({ helperPath, signal: /** @type {any} */ ({ aborted: false }) }),
      typeCode,
    ],
  ];
  for (const [name, call, code] of invalid) {
    // Node.js's own kinds: a value out of range is a RangeError.
    const kind = code === rangeCode ? RangeError : TypeError;
    it(`rejects ${name} with a ${kind.name} coded ${code}, and starts nothing`, async (t) => {
      const execFile = t.mock.method(childProcess, 'execFile');
      await assert.rejects(call(), (error) => {
        assert.ok(error instanceof kind);
        assert.equal(error.name, kind.name);
        assert.equal(/** @type {{code?: unknown}} */ (error).code, code);
        return true;
      });
      assert.equal(execFile.mock.callCount(), 0);
    });
  }

  it('names the option and what it was given, as Node.js does', async () => {
    await assert.rejects(getLocation({ helperPath, wait: /** @type {any} */ ('30') }), {
      message: `The "options.wait" property must be of type number. Received type string ('30')`,
    });
    await assert.rejects(getPermissions({ helperPath, timeout: 0 }), {
      message:
        'The value of "options.timeout" is out of range. ' +
        'It must be >= 1 && <= 2147483647 (milliseconds). Received 0',
    });
  });

  const accepted = [
    ['the optional options given as undefined', { wait: undefined, signal: undefined, timeout: undefined }],
    ['an infinite wait', { wait: Number.POSITIVE_INFINITY }],
  ];
  for (const [name, options] of accepted) {
    it(`takes ${name}`, async () => {
      const env = { FAKE_STDOUT: fix };
      assert.deepEqual(await getLocation({ helperPath, env, .../** @type {object} */ (options) }), {
        latitude: 1,
        longitude: 2,
        accuracyMetres: 3,
      });
    });
  }
});
