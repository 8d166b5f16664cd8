// The example's main process and preload under Node.js, with a fake of the
// electron module (fake-electron/) and the client's testing double as the
// helper in helper/: the page's two questions asked through the preload's
// bridge, each outcome the client knows answered as the page is told it,
// and every run abandoned on will-quit.
import assert from 'node:assert/strict';
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, beforeEach, describe, it } from 'node:test';
import { pathToFileURL } from 'node:url';

import { clientDirectory, makeApplication, provideElectron } from './support.js';

const workDirectory = mkdtempSync(join(tmpdir(), 'orvane-example-main-'));
after(() => rmSync(workDirectory, { recursive: true, force: true }));

/** @type {string} */
let app;
/** @type {any} */
let electron;
/** @type {any} */
let bridge;
/** @type {(options: object) => {variables: Record<string, string>}} */
let fakeHelper;
/** @type {(answer: object, language?: string) => string} */
let wordsFor;
/** @type {string[]} */
const logged = [];
/** @type {string[]} */
let startupLog = [];

// The double reads its outcome from the environment, which the example's
// main process hands the helper whole, as an application does.
/** @param {object} outcomes */
function helperWillAnswer(outcomes) {
  for (const name of Object.keys(process.env)) if (name.startsWith('ORVANE_FAKE_')) delete process.env[name];
  Object.assign(process.env, fakeHelper(outcomes).variables);
}

before(async () => {
  app = await makeApplication(workDirectory, { helper: join(clientDirectory, 'internal', 'fake-helper.sh') });
  provideElectron(app, 'fake');
  const require = createRequire(join(app, 'main.js'));
  electron = require('electron');
  electron.app.appPath = app;
  ({ fakeHelper } = require('orvane-helper-client/testing'));
  for (const level of /** @type {const} */ (['info', 'warn', 'error'])) {
    const original = console[level];
    console[level] = (...args) => {
      logged.push(`${level}: ${args.join(' ')}`);
      if (!String(args[0]).startsWith('orvane')) original(...args);
    };
  }
  require('./main.js');
  require('./preload.js');
  electron.fake.ready();
  // main.js opens its window once it has served the questions.
  while (electron.fake.windows.length === 0 || electron.fake.windows[0].file === undefined) {
    await new Promise((resolve) => setImmediate(resolve));
  }
  bridge = electron.fake.exposed.orvane;
  startupLog = [...logged];
  ({ wordsFor } = await import(pathToFileURL(join(app, 'renderer', 'messages.mjs')).href));
});

beforeEach(() => {
  logged.length = 0;
});

describe('the example main process', () => {
  it('opens one isolated, sandboxed window with the preload and the page', () => {
    const [window] = electron.fake.windows;
    assert.equal(electron.fake.windows.length, 1);
    assert.equal(window.options.webPreferences.preload, join(app, 'preload.js'));
    assert.equal(window.options.webPreferences.contextIsolation, true);
    assert.equal(window.options.webPreferences.sandbox, true);
    assert.equal(window.options.webPreferences.nodeIntegration, false);
    assert.equal(window.file, join(app, 'renderer', 'index.html'));
  });

  it('serves exactly the channels the preload asks on', () => {
    assert.deepEqual([...electron.fake.handlers.keys()].sort(), ['orvane:locate', 'orvane:permissions']);
    assert.deepEqual(Object.keys(bridge).sort(), ['locate', 'permissions']);
  });

  it('runs the helper from helper/ during development, and logs where it is', () => {
    assert.ok(startupLog.includes(`info: orvane-helper at ${join(app, 'helper', 'orvane-helper')}`), startupLog.join('\n'));
  });

  const locations = [
    {
      name: 'a position',
      helper: { location: { outcome: 'position', latitude: 48.8583701, longitude: 2.2944813, accuracyMetres: 12 } },
      answer: { outcome: 'position', latitude: 48.8583701, longitude: 2.2944813, accuracyMetres: 12 },
    },
    { name: 'a refusal', helper: { location: { outcome: 'refused' } }, answer: { outcome: 'refused' } },
    {
      name: "the user's switch off",
      helper: { location: { outcome: 'services-off', reason: 'switch-off' } },
      answer: { outcome: 'switched-off', reason: 'switch-off' },
    },
    {
      name: 'the switch turned off during the run',
      helper: { location: { outcome: 'services-off', reason: 'switched-off-during-run' } },
      answer: { outcome: 'switched-off', reason: 'switched-off-during-run' },
    },
    {
      name: 'no GeoClue agent, which the logs must name',
      helper: { location: { outcome: 'services-off', reason: 'no-geoclue-agent' } },
      answer: { outcome: 'unavailable', reason: 'no-geoclue-agent' },
      logs: /^warn: location services are not available here \(no-geoclue-agent\): no GeoClue agent serves this user/m,
    },
    { name: 'a timeout', helper: { location: { outcome: 'timeout' } }, answer: { outcome: 'timeout' } },
    {
      name: 'a helper that breaks the contract, whose words go to the logs',
      helper: { location: { outcome: 'protocol', reason: 'bad-output' } },
      answer: { outcome: 'failed', reason: 'bad-output' },
      logs: /^error: orvane-helper gave no answer \(bad-output\): helper wrote no report line \(exit status 1\)$/m,
    },
  ];
  for (const { name, helper, answer, logs } of locations) {
    it(`tells the page ${name}, in words of its own`, async () => {
      helperWillAnswer(helper);
      assert.deepEqual(await bridge.locate(5), answer);
      if (logs !== undefined) assert.match(logged.join('\n'), logs);
      const words = wordsFor(answer);
      assert.equal(typeof words, 'string');
      assert.notEqual(words, '');
      assert.doesNotMatch(words, /undefined/);
    });
  }

  const permissions = [
    { location: 'granted', notifications: 'granted' },
    { location: 'denied', notifications: 'unknown' },
    { location: 'not-determined', notifications: 'denied' },
  ];
  for (const words of permissions) {
    it(`tells the page the permissions ${words.location} and ${words.notifications}`, async () => {
      helperWillAnswer({ status: { outcome: 'permissions', ...words } });
      const answer = await bridge.permissions();
      assert.deepEqual(answer, { outcome: 'permissions', ...words });
      assert.doesNotMatch(wordsFor(answer), /undefined/);
    });
  }

  it('passes on only a number of seconds from the page', async () => {
    helperWillAnswer({ location: { outcome: 'position' } });
    assert.equal((await electron.fake.invoke('orvane:locate', { wait: 'rm -rf /' })).outcome, 'position');
    assert.equal((await electron.fake.invoke('orvane:locate', null)).outcome, 'position');
  });

  it('abandons every run still going on will-quit, and the page is told so', async () => {
    helperWillAnswer({
      location: { outcome: 'position', delaySeconds: 60 },
      status: { outcome: 'permissions', delaySeconds: 60 },
    });
    const started = Date.now();
    // Each call has started its helper by the time it returns its promise.
    const answers = Promise.all([bridge.locate(30), bridge.permissions()]);
    electron.app.emit('will-quit');
    assert.deepEqual(await answers, [{ outcome: 'cancelled' }, { outcome: 'cancelled' }]);
    assert.ok(Date.now() - started < 30_000);
  });
});
