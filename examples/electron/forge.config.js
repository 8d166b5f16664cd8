// Electron Forge's configuration. Read at Forge 8.1.1 and @electron/packager
// 20.3.1; docs/shipping-linux.md and docs/shipping-macos.md say what each
// key does and where its source is.
const fs = require('node:fs/promises');
const path = require('node:path');

const identifier = 'net.example.OrvaneExample';

// Kept out of the application's archive: the helper (the hook below puts it
// beside the executable), the vendored client tarball (npm installed it
// into node_modules), the other packager's files, and what
// @electron/packager leaves out by default, which a function replaces.
const keptOut =
  /^\/(helper|vendor|test|dist|out|\.git)(\/|$)|^\/(electron-builder\.cjs|package-lock\.json)$|^\/node_modules\/\.bin(\/|$)/;

// Where the helper goes for each platform Forge packages for: beside the
// executable, which on macOS is Contents/MacOS of the bundle and on Linux
// the top of the staged directory, two levels above buildPath
// (resources/app).
/**
 * @param {string} buildPath
 * @param {string} platform
 */
function helperDirectory(buildPath, platform) {
  if (platform === 'darwin' || platform === 'mas') return path.resolve(buildPath, '..', '..', 'MacOS');
  if (platform === 'linux') return path.resolve(buildPath, '..', '..');
  return undefined;
}

/** @type {import('@electron-forge/shared-types').ForgeConfig} */
module.exports = {
  packagerConfig: {
    appBundleId: identifier,
    executableName: 'orvane-example',
    asar: true,
    // A function, not a list of regular expressions: see
    // docs/shipping-linux.md for Forge's Vite plugin.
    ignore: (file) => keptOut.test(file),
    extendInfo: {
      NSLocationUsageDescription: 'Orvane Example uses your location to show where you are.',
    },
  },
  hooks: {
    packageAfterCopy: async (config, buildPath, electronVersion, platform) => {
      const directory = helperDirectory(buildPath, platform);
      if (directory === undefined) return;
      // The notices go with the Linux helper, which carries libdbus.
      const names = platform === 'linux' ? ['orvane-helper', 'orvane-helper-notices.txt'] : ['orvane-helper'];
      for (const name of names) {
        await fs.copyFile(path.join(__dirname, 'helper', name), path.join(directory, name));
      }
      await fs.chmod(path.join(directory, 'orvane-helper'), 0o755);
    },
  },
};
