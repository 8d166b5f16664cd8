import assert from 'node:assert/strict';
import { chmodSync, mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, describe, it } from 'node:test';

import { locateHelper } from 'orvane-helper-client';
import locating from '../internal/locate-helper.cjs';

// Each layout of the packaging guides, as Electron describes it to the main
// process (app.isPackaged, app.getAppPath(), process.execPath), with the
// files that the layout holds.
const layouts = [
  {
    name: 'development, the helper built into helper/ of the application',
    platform: 'linux',
    where: { isPackaged: false, appPath: '/home/dev/orvane', execPath: '/home/dev/orvane/node_modules/electron/dist/electron' },
    files: ['/home/dev/orvane/helper/orvane-helper'],
    helper: '/home/dev/orvane/helper/orvane-helper',
  },
  {
    name: 'development on macOS, Electron.app inside node_modules',
    platform: 'darwin',
    where: {
      isPackaged: false,
      appPath: '/Users/dev/orvane',
      execPath: '/Users/dev/orvane/node_modules/electron/dist/Electron.app/Contents/MacOS/Electron',
    },
    files: [],
    helper: '/Users/dev/orvane/helper/orvane-helper',
  },
  {
    name: 'macOS, the main process of the application bundle',
    platform: 'darwin',
    where: {
      isPackaged: true,
      appPath: '/Applications/Orvane.app/Contents/Resources/app.asar',
      execPath: '/Applications/Orvane.app/Contents/MacOS/Orvane',
    },
    files: ['/Applications/Orvane.app/Contents/MacOS/orvane-helper'],
    helper: '/Applications/Orvane.app/Contents/MacOS/orvane-helper',
  },
  {
    name: "macOS, a utility process of Electron's helper application",
    platform: 'darwin',
    where: {
      isPackaged: true,
      appPath: '/Applications/Orvane.app/Contents/Resources/app.asar',
      execPath: '/Applications/Orvane.app/Contents/Frameworks/Orvane Helper.app/Contents/MacOS/Orvane Helper',
    },
    files: ['/Applications/Orvane.app/Contents/MacOS/orvane-helper'],
    helper: '/Applications/Orvane.app/Contents/MacOS/orvane-helper',
  },
  {
    name: 'macOS, a process of the plugin helper, in a folder whose name ends in .app',
    platform: 'darwin',
    where: {
      isPackaged: true,
      appPath: '/Users/me/tools.app/Orvane.app/Contents/Resources/app',
      execPath: '/Users/me/tools.app/Orvane.app/Contents/Frameworks/Orvane Helper (Plugin).app/Contents/MacOS/Orvane Helper (Plugin)',
    },
    files: [],
    helper: '/Users/me/tools.app/Orvane.app/Contents/MacOS/orvane-helper',
  },
  {
    name: 'Linux, electron-builder or Forge (deb, rpm, a directory), beside the executable',
    platform: 'linux',
    where: { isPackaged: true, appPath: '/opt/Orvane/resources/app.asar', execPath: '/opt/Orvane/orvane' },
    files: ['/opt/Orvane/orvane-helper'],
    helper: '/opt/Orvane/orvane-helper',
  },
  {
    name: "Linux, an AppImage, beside the executable in the image's mount",
    platform: 'linux',
    where: {
      isPackaged: true,
      appPath: '/tmp/.mount_OrvaneXy12/resources/app.asar',
      execPath: '/tmp/.mount_OrvaneXy12/orvane',
    },
    files: ['/tmp/.mount_OrvaneXy12/orvane-helper'],
    helper: '/tmp/.mount_OrvaneXy12/orvane-helper',
  },
  {
    name: "a Flatpak of electron-builder's or Forge's target, the application in /app/lib/ID",
    platform: 'linux',
    flatpak: true,
    where: {
      isPackaged: true,
      appPath: '/app/lib/com.yourcompany.Orvane/resources/app.asar',
      execPath: '/app/lib/com.yourcompany.Orvane/orvane',
    },
    files: ['/app/lib/com.yourcompany.Orvane/orvane-helper'],
    helper: '/app/lib/com.yourcompany.Orvane/orvane-helper',
  },
  {
    name: 'a Flatpak whose manifest builds the helper as a module into /app/bin',
    platform: 'linux',
    flatpak: true,
    where: { isPackaged: true, appPath: '/app/main/resources/app.asar', execPath: '/app/main/orvane' },
    files: ['/app/bin/orvane-helper'],
    helper: '/app/bin/orvane-helper',
  },
  {
    name: 'a Flatpak with the helper in neither place: the place beside the executable',
    platform: 'linux',
    flatpak: true,
    where: { isPackaged: true, appPath: '/app/main/resources/app.asar', execPath: '/app/main/orvane' },
    files: [],
    helper: '/app/main/orvane-helper',
  },
  {
    name: "a snap of electron-builder's target, beside the executable",
    platform: 'linux',
    snap: '/snap/orvane/12',
    where: { isPackaged: true, appPath: '/snap/orvane/12/resources/app.asar', execPath: '/snap/orvane/12/orvane' },
    files: ['/snap/orvane/12/orvane-helper', '/snap/orvane/12/usr/bin/orvane-helper'],
    helper: '/snap/orvane/12/orvane-helper',
  },
  {
    name: 'a snap whose snapcraft part builds the helper into usr/bin',
    platform: 'linux',
    snap: '/snap/orvane/12',
    where: {
      isPackaged: true,
      appPath: '/snap/orvane/12/app/resources/app.asar',
      execPath: '/snap/orvane/12/app/orvane',
    },
    files: ['/snap/orvane/12/usr/bin/orvane-helper'],
    helper: '/snap/orvane/12/usr/bin/orvane-helper',
  },
  {
    name: 'outside a Flatpak, a helper in /app/bin is not looked for',
    platform: 'linux',
    where: { isPackaged: true, appPath: '/app/main/resources/app.asar', execPath: '/app/main/orvane' },
    files: ['/app/bin/orvane-helper'],
    helper: '/app/main/orvane-helper',
  },
];

describe('locateHelper in each layout of the guides', () => {
  for (const { name, platform, flatpak = false, snap, where, files, helper } of layouts) {
    it(name, () => {
      const present = new Set(files);
      const surroundings = { platform, flatpak, snap, exists: (/** @type {string} */ file) => present.has(file) };
      assert.equal(locating.locateHelperIn(where, surroundings), helper);
    });
  }
});

describe('locateHelper on this machine', () => {
  const root = mkdtempSync(join(tmpdir(), 'orvane-locate-'));
  after(() => rmSync(root, { recursive: true, force: true }));

  it('finds the helper beside a packaged executable, as electron-builder lays it out', (t) => {
    if (process.platform !== 'linux') return t.skip('the Linux layout');
    const executable = join(root, 'linux-unpacked', 'orvane');
    const helper = join(root, 'linux-unpacked', 'orvane-helper');
    mkdirSync(dirname(helper), { recursive: true });
    writeFileSync(helper, '#!/bin/sh\n');
    chmodSync(helper, 0o755);
    const appPath = join(root, 'linux-unpacked', 'resources', 'app.asar');
    assert.equal(locateHelper({ isPackaged: true, appPath, execPath: executable }), helper);
  });

  it('gives the development helper in helper/ of the application folder', () => {
    const appPath = join(root, 'app');
    assert.equal(
      locateHelper({ isPackaged: false, appPath, execPath: process.execPath }),
      join(appPath, 'helper', 'orvane-helper'),
    );
  });
});

describe('locateHelper with what Electron does not give', () => {
  const where = { isPackaged: true, appPath: '/opt/Orvane/resources/app.asar', execPath: '/opt/Orvane/orvane' };
  /** @type {[string, unknown, string][]} */
  const invalid = [
    ['no options', undefined, 'ERR_INVALID_ARG_TYPE'],
    ['isPackaged as text', { ...where, isPackaged: 'true' }, 'ERR_INVALID_ARG_TYPE'],
    ['no appPath', { ...where, appPath: undefined }, 'ERR_INVALID_ARG_TYPE'],
    ['no execPath', { isPackaged: false, appPath: '/home/dev/orvane' }, 'ERR_INVALID_ARG_TYPE'],
    ['a relative appPath', { ...where, appPath: 'resources/app.asar' }, 'ERR_INVALID_ARG_VALUE'],
    ['a bare execPath', { ...where, execPath: 'orvane' }, 'ERR_INVALID_ARG_VALUE'],
  ];
  for (const [name, options, code] of invalid) {
    it(`throws a TypeError coded ${code} for ${name}`, () => {
      assert.throws(() => locateHelper(/** @type {any} */ (options)), (error) => {
        assert.ok(error instanceof TypeError);
        assert.equal(/** @type {{code?: unknown}} */ (error).code, code);
        return true;
      });
    });
  }
});
