// The example packed by each packager with its recipe (electron-builder.cjs,
// forge.config.js), for Linux, against a fake Electron distribution (no
// Electron binary can be fetched here): where the helper, its mode and its
// notices land, what stays out of the application's archive, and that
// locateHelper() finds the helper there and the client gets an answer of
// the contract from it.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { promisify } from 'node:util';

import { createPackage, listPackage } from '@electron/asar';

import { electronVersion, makeApplication, provideElectron, repository, toolsDirectory } from './support.js';

const run = promisify(execFile);
const build = join(repository, 'build');
const helper = process.env.ORVANE_HELPER_PATH || join(build, 'orvane-helper');
const notices = join(helper, '..', 'orvane-helper-notices.txt');
const executableName = 'orvane-example';

const workDirectory = mkdtempSync(join(tmpdir(), 'orvane-example-pack-'));
after(() => rmSync(workDirectory, { recursive: true, force: true }));

/**
 * A fake of Electron's Linux distribution, unpacked and zipped as
 * @electron/packager takes it: a script in place of the binary, and what the
 * packagers look at besides (a default_app.asar, which electron-builder
 * reads, and the version file).
 */
async function fakeElectronDistribution() {
  const unpacked = join(workDirectory, 'electron-dist');
  const defaultApp = join(workDirectory, 'default-app');
  mkdirSync(join(unpacked, 'resources'), { recursive: true });
  mkdirSync(defaultApp);
  writeFileSync(join(defaultApp, 'package.json'), '{"name":"default_app","main":"main.js"}\n');
  writeFileSync(join(defaultApp, 'main.js'), '\n');
  await createPackage(defaultApp, join(unpacked, 'resources', 'default_app.asar'));
  writeFileSync(join(unpacked, 'electron'), '#!/bin/sh\necho "a fake of electron" >&2\nexit 1\n', { mode: 0o755 });
  writeFileSync(join(unpacked, 'chrome-sandbox'), '');
  writeFileSync(join(unpacked, 'LICENSE'), 'MIT\n');
  writeFileSync(join(unpacked, 'version'), electronVersion());
  const zips = join(workDirectory, 'electron-zips');
  mkdirSync(zips);
  const zip = join(zips, `electron-v${electronVersion()}-linux-x64.zip`);
  // zip(1) is not everywhere; Python's zipfile keeps the modes too.
  const zipper = `import os, sys, zipfile
with zipfile.ZipFile(sys.argv[2], 'w') as archive:
    for root, _, files in os.walk(sys.argv[1]):
        for name in files:
            path = os.path.join(root, name)
            info = zipfile.ZipInfo(os.path.relpath(path, sys.argv[1]))
            info.create_system = 3
            info.external_attr = (os.stat(path).st_mode & 0xFFFF) << 16
            with open(path, 'rb') as source:
                archive.writestr(info, source.read())
`;
  await run('python3', ['-c', zipper, unpacked, zip]);
  return { unpacked, zips };
}

/**
 * Where a packed Linux application holds what the test looks at.
 *
 * @param {string} output the packed application's folder
 */
function packedPaths(output) {
  const packedHelper = join(output, 'orvane-helper');
  const packedNotices = join(output, 'orvane-helper-notices.txt');
  const archive = join(output, 'resources', 'app.asar');
  return { packedHelper, packedNotices, archive };
}

// Each packager with the example's recipe, and the folder it makes.
const packagers = [
  {
    name: 'electron-builder 26 (linux dir target, as every Linux target lays it out)',
    /** @param {string} app @param {{unpacked: string}} electron */
    async pack(app, electron) {
      const cli = join(toolsDirectory, 'node_modules', 'electron-builder', 'cli.js');
      await run(
        process.execPath,
        [
          cli,
          '--linux',
          'dir',
          '--projectDir',
          app,
          `-c.electronVersion=${electronVersion()}`,
          `-c.electronDist=${electron.unpacked}`,
        ],
        { cwd: app, env: { ...process.env, CI: 'true' } },
      );
      return join(app, 'dist', 'linux-unpacked');
    },
  },
  {
    name: 'Electron Forge 8 (@electron/packager)',
    /** @param {string} app @param {{zips: string}} electron */
    async pack(app, electron) {
      const { api, utils } = await import('@electron-forge/core');
      const recipe = createRequire(join(app, 'forge.config.js'))('./forge.config.js');
      // The recipe as it stands, told where the fake distribution is.
      utils.registerForgeConfigForDirectory(app, {
        ...recipe,
        packagerConfig: { ...recipe.packagerConfig, electronZipDir: electron.zips },
      });
      await api.package({ dir: app, interactive: false, platform: 'linux', arch: 'x64' });
      return join(app, 'out', 'Orvane Example-linux-x64');
    },
  },
];

describe('the example packed for Linux', { concurrency: true }, () => {
  /** @type {{unpacked: string, zips: string}} */
  let electron;

  before(async () => {
    assert.ok(existsSync(helper), `no Linux helper at ${helper}: build it first (cmake --workflow --preset test)`);
    electron = await fakeElectronDistribution();
  });

  packagers.forEach(({ name, pack }, index) => {
    describe(name, () => {
      /** @type {string} */
      let output;
      /** @type {string} */
      let app;

      before(async () => {
        app = await makeApplication(join(workDirectory, `app-${index}`), { helper, notices });
        provideElectron(app, 'manifest');
        output = await pack(app, electron);
      });

      it('puts the helper beside the executable, executable and unchanged', () => {
        const { packedHelper } = packedPaths(output);
        assert.ok(existsSync(join(output, executableName)), `no ${executableName} in ${output}`);
        assert.equal(statSync(packedHelper).mode & 0o777, 0o755);
        assert.ok(readFileSync(packedHelper).equals(readFileSync(helper)));
      });

      it('puts the notices beside the helper', () => {
        const { packedNotices } = packedPaths(output);
        assert.equal(readFileSync(packedNotices, 'utf8'), readFileSync(notices, 'utf8'));
        assert.equal(statSync(packedNotices).mode & 0o111, 0);
      });

      it('keeps helper/ and vendor/ out of the application archive, and the client in it', () => {
        const { archive } = packedPaths(output);
        const entries = listPackage(archive, { isPack: false });
        for (const folder of ['/helper', '/vendor', '/test']) {
          assert.deepEqual(
            entries.filter((entry) => entry === folder || entry.startsWith(`${folder}/`)),
            [],
            `${folder} is in ${archive}`,
          );
        }
        assert.ok(entries.includes('/node_modules/orvane-helper-client/index.cjs'));
        assert.ok(entries.includes('/main.js'));
      });

      it('has locateHelper() find the packed helper, which answers the client', async () => {
        const { packedHelper, archive } = packedPaths(output);
        const client = createRequire(join(app, 'main.js'))('orvane-helper-client');
        const located = client.locateHelper({ isPackaged: true, appPath: archive, execPath: join(output, executableName) });
        assert.equal(located, packedHelper);
        // With no system bus, the Linux helper says so, and the client reads
        // its cause as the system's setup.
        const error = await client
          .getLocation({ helperPath: located, env: { DBUS_SYSTEM_BUS_ADDRESS: 'unix:path=/nonexistent/bus' } })
          .then(
            () => assert.fail('resolved'),
            (/** @type {unknown} */ rejection) => rejection,
          );
        assert.equal(error.code, 'denied');
        assert.equal(error.servicesOffKind, 'setup');
        assert.equal(error.servicesOffReason, 'no-system-bus');
      });
    });
  });
});
