'use strict';

// The identity of a helper executable: read without running it, and stamped
// with the application's identifier at packaging time, in place, before the
// packager signs it.

const { open } = process.getBuiltinModule('node:fs/promises');
const { inspect } = process.getBuiltinModule('node:util');
const { readHelperFile } = require('./helper-file.cjs');

// Apple's rule for bundle identifiers, which the build checks too; 255
// characters is the longest D-Bus name, and so Flatpak application id, and
// the room every helper's list keeps.
const BUNDLE_ID = /^[A-Za-z0-9-]+(\.[A-Za-z0-9-]+)+$/;
const LONGEST_BUNDLE_ID = 255;

/**
 * @typedef {{bundleId: string, version: string, format: 'elf' | 'mach-o', architectures: string[]}} HelperIdentity
 */

/**
 * @param {string} what
 * @param {unknown} value
 */
function checkPath(what, value) {
  if (typeof value !== 'string' || value === '') {
    throw Object.assign(new TypeError(`The "${what}" argument must be a non-empty string. Received ${inspect(value)}`), {
      code: 'ERR_INVALID_ARG_TYPE',
    });
  }
  return value;
}

/**
 * @param {string} path
 * @param {import('./helper-file.cjs').HelperFile} file
 * @returns {HelperIdentity}
 */
function identityOf(path, file) {
  const [first, ...others] = file.images;
  if (first === undefined) throw new Error(`${path} holds no executable image`);
  for (const other of others) {
    if (other.identifier.bundleId !== first.identifier.bundleId || other.version !== first.version) {
      throw Object.assign(
        new Error(
          `${path} is not one helper: its ${first.architecture} image is ${first.identifier.bundleId} ` +
            `${first.version}, its ${other.architecture} image ${other.identifier.bundleId} ${other.version}`,
        ),
        { code: 'ERR_ORVANE_NOT_A_HELPER' },
      );
    }
  }
  return {
    bundleId: first.identifier.bundleId,
    version: first.version,
    format: file.format,
    architectures: file.images.map((image) => image.architecture),
  };
}

/**
 * Reads the identity built into the helper executable at `path` (or stamped
 * into it since), without running it: the bundle identifier of its embedded
 * property list and its version, for ELF and for Mach-O, thin or universal.
 * Rejects with an Error coded ERR_ORVANE_NOT_A_HELPER for a file that is not
 * a helper (or whose images disagree), and with the file system's error where
 * the file cannot be read.
 *
 * @param {string} path
 * @returns {Promise<HelperIdentity>}
 */
async function readHelperIdentity(path) {
  checkPath('path', path);
  return identityOf(path, await readHelperFile(path));
}

/**
 * Rewrites, in place, the bundle identifier of the helper executable at
 * `path` with `bundleId`, in every image of it; nothing else in the file
 * changes. Refuses (a TypeError coded ERR_INVALID_ARG_VALUE) an identifier
 * that is not a reverse-DNS bundle identifier of at most 255 characters, and
 * rejects, leaving the file as it was, where the file is not a helper
 * (ERR_ORVANE_NOT_A_HELPER), where its list has no room for the identifier
 * (ERR_ORVANE_NO_ROOM) and where an image is already signed
 * (ERR_ORVANE_HELPER_SIGNED): a signature covers the list, so stamp before
 * signing. Resolves to the identity as it now stands in the file.
 *
 * @param {string} path
 * @param {string} bundleId
 * @returns {Promise<HelperIdentity>}
 */
async function stampHelper(path, bundleId) {
  checkPath('path', path);
  if (typeof bundleId !== 'string' || !BUNDLE_ID.test(bundleId) || bundleId.length > LONGEST_BUNDLE_ID) {
    throw Object.assign(
      new TypeError(
        `The argument 'bundleId' must be a reverse-DNS bundle identifier (letters, digits and hyphens, ` +
          `in at least two parts separated by periods, at most ${LONGEST_BUNDLE_ID} characters). ` +
          `Received ${inspect(bundleId)}`,
      ),
      { code: 'ERR_INVALID_ARG_VALUE' },
    );
  }
  const handle = await open(path, 'r+');
  try {
    const file = await readHelperFile(path, handle);
    identityOf(path, file);
    for (const image of file.images) {
      if (image.signed) {
        throw Object.assign(
          new Error(`${path} is signed (${image.architecture}), and its signature covers the list: stamp it before signing`),
          { code: 'ERR_ORVANE_HELPER_SIGNED' },
        );
      }
      if (bundleId.length > image.identifier.room) {
        throw Object.assign(
          new Error(
            `${bundleId} does not fit in ${path}: its list has room for ${image.identifier.room} characters`,
          ),
          { code: 'ERR_ORVANE_NO_ROOM' },
        );
      }
    }
    for (const image of file.images) {
      const { valueOffset, room } = image.identifier;
      // The value, its end tag, and the rest of the room in spaces after it.
      const field = Buffer.from(`${bundleId}</string>${' '.repeat(room - bundleId.length)}`, 'latin1');
      const { bytesWritten } = await handle.write(field, 0, field.length, valueOffset);
      if (bytesWritten !== field.length) throw new Error(`${path} could not be written whole`);
    }
    await handle.sync();
    return identityOf(path, await readHelperFile(path, handle));
  } finally {
    await handle.close();
  }
}

module.exports = { readHelperIdentity, stampHelper };
