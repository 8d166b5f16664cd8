'use strict';

// Where the helper is in each layout that the packaging guides describe,
// from what an Electron main process knows: app.isPackaged,
// app.getAppPath() and process.execPath.

const fs = process.getBuiltinModule('node:fs');
const path = process.getBuiltinModule('node:path');

const { invalidType, invalidValue } = require('./option-errors.cjs');

const helperName = 'orvane-helper';

// Where a Flatpak manifest module installs the helper (the prefix of an
// application is /app), while the Electron application itself lives
// elsewhere in /app: /app/main in the Flatpak documentation's Electron
// guide, /app/lib/ID for electron-builder's and Forge's Flatpak targets.
const flatpakModuleHelper = '/app/bin/orvane-helper';

// Electron's other processes on macOS (renderers, the GPU process, utility
// processes) run from helper applications inside the bundle,
// Contents/Frameworks/NAME Helper.app (or "NAME Helper (Plugin).app" and
// the like), so their process.execPath is not in the bundle's
// Contents/MacOS. The lazy match finds the outermost bundle that holds one.
const macosHelperApplication = /^(.+?\.app)\/Contents\/Frameworks\/[^/]+\.app\/Contents\/MacOS\/[^/]+$/;

/**
 * @typedef {object} Surroundings what the process can find out about where it runs
 * @property {string} platform process.platform
 * @property {boolean} flatpak whether it runs inside a Flatpak (/.flatpak-info exists)
 * @property {string | undefined} snap the folder of a snap it runs in ($SNAP)
 * @property {(file: string) => boolean} exists
 */

/**
 * The places the helper may be for this process, the most likely first.
 *
 * @param {{isPackaged: boolean, appPath: string, execPath: string}} where
 * @param {Surroundings} surroundings
 * @returns {string[]}
 */
function helperCandidates({ isPackaged, appPath, execPath }, surroundings) {
  // During development the helper you built, in helper/ of the application's
  // folder, where the packagers take it from too.
  if (!isPackaged) return [path.join(appPath, 'helper', helperName)];
  if (surroundings.platform === 'darwin') {
    const outer = macosHelperApplication.exec(execPath);
    const macos = outer !== null ? path.join(outer[1], 'Contents', 'MacOS') : path.dirname(execPath);
    return [path.join(macos, helperName)];
  }
  // Beside the executable: electron-builder's extraFiles and the Forge hook
  // put it there, for every Linux target of either, their Flatpak targets
  // included.
  const beside = path.join(path.dirname(execPath), helperName);
  if (surroundings.flatpak) return [beside, flatpakModuleHelper];
  if (surroundings.snap !== undefined && surroundings.snap !== '') {
    return [beside, path.join(surroundings.snap, 'usr', 'bin', helperName)];
  }
  return [beside];
}

/**
 * @param {unknown} options
 * @returns {{isPackaged: boolean, appPath: string, execPath: string}}
 */
function checkWhere(options) {
  if (options === null || typeof options !== 'object') throw invalidType('options', 'of type object', options);
  const { isPackaged, appPath, execPath } = /** @type {Record<string, unknown>} */ (options);
  if (typeof isPackaged !== 'boolean') throw invalidType('options.isPackaged', 'of type boolean', isPackaged);
  for (const [name, value] of /** @type {const} */ ([
    ['appPath', appPath],
    ['execPath', execPath],
  ])) {
    if (typeof value !== 'string') throw invalidType(`options.${name}`, 'of type string', value);
    if (!path.isAbsolute(value)) throw invalidValue(`options.${name}`, 'must be an absolute path', value);
  }
  return { isPackaged, appPath: /** @type {string} */ (appPath), execPath: /** @type {string} */ (execPath) };
}

/**
 * The first candidate that exists; where none does, the first, so that a
 * run fails with "not-started" naming the place the helper should be.
 *
 * @param {unknown} options
 * @param {Surroundings} surroundings
 * @returns {string}
 */
function locateHelperIn(options, surroundings) {
  const candidates = helperCandidates(checkWhere(options), surroundings);
  return candidates.find((candidate) => surroundings.exists(candidate)) ?? /** @type {string} */ (candidates[0]);
}

/** @returns {Surroundings} */
function thisProcess() {
  return {
    platform: process.platform,
    // The file the helper itself reads to know that it runs in a Flatpak.
    flatpak: fs.existsSync('/.flatpak-info'),
    snap: process.env.SNAP,
    exists: (file) => fs.existsSync(file),
  };
}

/**
 * @param {{isPackaged: boolean, appPath: string, execPath: string}} options
 * @returns {string}
 */
function locateHelper(options) {
  return locateHelperIn(options, thisProcess());
}

module.exports = { locateHelper, locateHelperIn };
