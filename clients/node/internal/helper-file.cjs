'use strict';

// Reads a helper executable as a file, without running it: an ELF file (the
// Linux helper) or a Mach-O file, thin or universal (the macOS helper), and
// in each of its images the two things the build puts there, the property
// list in `__info_plist` (Mach-O `__TEXT,__info_plist`) and the version in
// `__orvane_version`. Both the identity reader and the stamping tool read a
// helper through this, and only through it.
//
// Offsets and sizes follow the System V ABI's ELF header and section header
// table, and <mach-o/loader.h> and <mach-o/fat.h>.

const { open } = process.getBuiltinModule('node:fs/promises');

const ELF_MACHINES = new Map([
  [3, 'i386'],
  [40, 'armv7l'],
  [62, 'x86_64'],
  [183, 'aarch64'],
]);
const MACHO_CPU_TYPES = new Map([
  [0x01000007, 'x86_64'],
  [0x0100000c, 'arm64'],
]);
const FAT_MAGIC = 0xcafebabe;
const FAT_MAGIC_64 = 0xcafebabf;
const MH_MAGIC_64 = 0xfeedfacf;
const LC_SEGMENT_64 = 0x19;
const LC_CODE_SIGNATURE = 0x1d;
// <kern/cs_blobs.h>: the signature's SuperBlob, its CodeDirectory, and the
// flag of the ad hoc signature a linker makes (Apple's ld signs every arm64
// executable so), which nobody has signed yet in the sense that matters here.
const CSMAGIC_EMBEDDED_SIGNATURE = 0xfade0cc0;
const CSMAGIC_CODEDIRECTORY = 0xfade0c02;
const CSSLOT_CODEDIRECTORY = 0;
const CS_LINKER_SIGNED = 0x20000;
// A universal file holds a few architectures; a Java class file, which
// starts with the same magic number, has its version (45 or more) there.
const MOST_FAT_ARCHITECTURES = 16;
// Far more than the headers of any helper; a file that claims more is not one.
const LONGEST_HEADERS = 1 << 20;
const LONGEST_SECTION = 64 * 1024;

const PLIST_HEADER = '<?xml version="1.0" encoding="UTF-8"?>\n<!DOCTYPE plist ';
// The identifier's value and the spaces after it, which are its room.
const IDENTIFIER = /<key>CFBundleIdentifier<\/key>\s*<string>([^<]*)<\/string>( *)/;
const VERSION = /^[0-9]+\.[0-9]+\.[0-9]+(?:[-+][0-9A-Za-z.+-]+)?$/;

/** The error for a file that is not a helper, with the reason in its message. */
class NotAHelper extends Error {
  /** @param {string} message */
  constructor(message) {
    super(message);
    this.code = 'ERR_ORVANE_NOT_A_HELPER';
  }
}

/**
 * Positional reads of an open file that refuse to read past its end.
 */
class FileReader {
  /**
   * @param {import('node:fs/promises').FileHandle} handle
   * @param {number} size
   */
  constructor(handle, size) {
    this.handle = handle;
    this.size = size;
  }

  /**
   * @param {number} offset
   * @param {number} length
   * @param {string} what what the bytes are, for the error
   * @returns {Promise<Buffer>}
   */
  async read(offset, length, what) {
    if (!Number.isSafeInteger(offset) || !Number.isSafeInteger(length) || offset < 0 || length < 0 ||
        offset + length > this.size) {
      throw new NotAHelper(`its ${what} lies beyond the end of the file`);
    }
    const buffer = Buffer.alloc(length);
    const { bytesRead } = await this.handle.read(buffer, 0, length, offset);
    if (bytesRead !== length) throw new NotAHelper(`its ${what} could not be read whole`);
    return buffer;
  }
}

/**
 * @typedef {{offset: number, size: number}} Extent where a section's bytes are in the file
 * @typedef {{architecture: string, signed: boolean, infoPlist: Extent | undefined,
 *            version: Extent | undefined}} Image
 * @typedef {{format: 'elf' | 'mach-o', images: Image[]}} HelperLayout
 */

/**
 * @param {FileReader} file
 * @param {Buffer} start the file's first bytes
 * @returns {Promise<HelperLayout>}
 */
async function elfLayout(file, start) {
  const wide = start[4] === 2;
  const little = start[5] === 1;
  if ((start[4] !== 1 && !wide) || (!little && start[5] !== 2)) throw new NotAHelper('an ELF file of no known class');
  const header = await file.read(0, wide ? 64 : 52, 'ELF header');
  const u16 = (/** @type {Buffer} */ b, /** @type {number} */ at) => (little ? b.readUInt16LE(at) : b.readUInt16BE(at));
  const u32 = (/** @type {Buffer} */ b, /** @type {number} */ at) => (little ? b.readUInt32LE(at) : b.readUInt32BE(at));
  const word = (/** @type {Buffer} */ b, /** @type {number} */ at) =>
    wide ? Number(little ? b.readBigUInt64LE(at) : b.readBigUInt64BE(at)) : u32(b, at);
  const machine = u16(header, 18);
  const architecture = ELF_MACHINES.get(machine) ?? `ELF machine ${machine}`;
  const tableOffset = word(header, wide ? 0x28 : 0x20);
  const entrySize = u16(header, wide ? 0x3a : 0x2e);
  const count = u16(header, wide ? 0x3c : 0x30);
  const namesIndex = u16(header, wide ? 0x3e : 0x32);
  if (count === 0 || namesIndex >= count || entrySize < (wide ? 64 : 40) || count * entrySize > LONGEST_HEADERS) {
    throw new NotAHelper('an ELF file without the section table of a helper');
  }
  const table = await file.read(tableOffset, count * entrySize, 'section table');
  const extentAt = (/** @type {number} */ index) => {
    const at = index * entrySize;
    return {
      name: u32(table, at),
      offset: word(table, at + (wide ? 24 : 16)),
      size: word(table, at + (wide ? 32 : 20)),
    };
  };
  const names = extentAt(namesIndex);
  if (names.size > LONGEST_HEADERS) throw new NotAHelper('an ELF file with an oversized table of section names');
  const nameBytes = await file.read(names.offset, names.size, 'section names');
  const nameOf = (/** @type {number} */ at) => {
    const end = nameBytes.indexOf(0, at);
    return nameBytes.toString('latin1', at, end < 0 ? nameBytes.length : end);
  };
  /** @type {Image} */
  const image = { architecture, signed: false, infoPlist: undefined, version: undefined };
  for (let index = 0; index < count; index += 1) {
    const { name, offset, size } = extentAt(index);
    const sectionName = nameOf(name);
    if (sectionName === '__info_plist') image.infoPlist = { offset, size };
    if (sectionName === '__orvane_version') image.version = { offset, size };
  }
  return { format: 'elf', images: [image] };
}

/**
 * Whether the signature at `offset` in the image at `base` is only the ad hoc
 * one its linker made. Signatures are big-endian.
 *
 * @param {FileReader} file
 * @param {number} base
 * @param {number} offset
 * @param {number} length the image's length
 */
async function linkerSigned(file, base, offset, length) {
  if (offset + 12 > length) throw new NotAHelper('a Mach-O image whose signature lies beyond its end');
  const superBlob = await file.read(base + offset, 12, 'code signature');
  if (superBlob.readUInt32BE(0) !== CSMAGIC_EMBEDDED_SIGNATURE) return false;
  const count = superBlob.readUInt32BE(8);
  if (count > 64) return false;
  const index = await file.read(base + offset + 12, count * 8, 'code signature');
  for (let slot = 0; slot < count; slot += 1) {
    if (index.readUInt32BE(slot * 8) !== CSSLOT_CODEDIRECTORY) continue;
    const directory = await file.read(base + offset + index.readUInt32BE(slot * 8 + 4), 16, 'code directory');
    return directory.readUInt32BE(0) === CSMAGIC_CODEDIRECTORY && (directory.readUInt32BE(12) & CS_LINKER_SIGNED) !== 0;
  }
  return false;
}

/**
 * One 64-bit little-endian Mach-O image at `base` in the file.
 *
 * @param {FileReader} file
 * @param {number} base
 * @param {number} length the image's length (the whole file for a thin one)
 * @returns {Promise<Image>}
 */
async function machOImage(file, base, length) {
  const header = await file.read(base, 32, 'Mach-O header');
  if (header.readUInt32LE(0) !== MH_MAGIC_64) throw new NotAHelper('a Mach-O image that is not 64-bit');
  const cpuType = header.readUInt32LE(4);
  const architecture = MACHO_CPU_TYPES.get(cpuType) ?? `Mach-O CPU type 0x${cpuType.toString(16)}`;
  const commandCount = header.readUInt32LE(16);
  const commandsSize = header.readUInt32LE(20);
  if (commandsSize > LONGEST_HEADERS || 32 + commandsSize > length) {
    throw new NotAHelper('a Mach-O image whose load commands do not fit in it');
  }
  const commands = await file.read(base + 32, commandsSize, 'load commands');
  /** @type {Image} */
  const image = { architecture, signed: false, infoPlist: undefined, version: undefined };
  let at = 0;
  for (let index = 0; index < commandCount; index += 1) {
    if (at + 8 > commands.length) throw new NotAHelper('a Mach-O image with cut load commands');
    const command = commands.readUInt32LE(at);
    const size = commands.readUInt32LE(at + 4);
    if (size < 8 || at + size > commands.length) throw new NotAHelper('a Mach-O image with cut load commands');
    if (command === LC_CODE_SIGNATURE && size >= 16) {
      image.signed = !(await linkerSigned(file, base, commands.readUInt32LE(at + 8), length));
    }
    if (command === LC_SEGMENT_64 && size >= 72) {
      const sections = commands.readUInt32LE(at + 64);
      if (72 + sections * 80 > size) throw new NotAHelper('a Mach-O segment with cut sections');
      for (let section = 0; section < sections; section += 1) {
        const entry = at + 72 + section * 80;
        const sectionName = commands.toString('latin1', entry, entry + 16).replace(/\0+$/, '');
        const segmentName = commands.toString('latin1', entry + 16, entry + 32).replace(/\0+$/, '');
        if (segmentName !== '__TEXT') continue;
        const extent = {
          offset: base + commands.readUInt32LE(entry + 48),
          size: Number(commands.readBigUInt64LE(entry + 40)),
        };
        if (sectionName === '__info_plist') image.infoPlist = extent;
        if (sectionName === '__orvane_version') image.version = extent;
      }
    }
    at += size;
  }
  return image;
}

/**
 * @param {FileReader} file
 * @param {Buffer} start
 * @returns {Promise<HelperLayout>}
 */
async function machOLayout(file, start) {
  const magic = start.readUInt32BE(0);
  if (magic !== FAT_MAGIC && magic !== FAT_MAGIC_64) {
    return { format: 'mach-o', images: [await machOImage(file, 0, file.size)] };
  }
  const count = start.readUInt32BE(4);
  if (count === 0 || count > MOST_FAT_ARCHITECTURES) throw new NotAHelper('not a universal Mach-O file');
  const entrySize = magic === FAT_MAGIC ? 20 : 32;
  const entries = await file.read(8, count * entrySize, 'universal header');
  const images = [];
  for (let index = 0; index < count; index += 1) {
    const at = index * entrySize;
    const offset = magic === FAT_MAGIC ? entries.readUInt32BE(at + 8) : Number(entries.readBigUInt64BE(at + 8));
    const size = magic === FAT_MAGIC ? entries.readUInt32BE(at + 12) : Number(entries.readBigUInt64BE(at + 16));
    if (offset + size > file.size) throw new NotAHelper('a universal Mach-O file whose images lie beyond its end');
    images.push(await machOImage(file, offset, size));
  }
  return { format: 'mach-o', images };
}

/**
 * What a helper's embedded list says of the identifier, and where the value
 * begins in the file: the value, its "</string>" and the spaces after it take
 * `room` characters and the end tag's nine.
 *
 * @typedef {{bundleId: string, valueOffset: number, room: number}} IdentifierField
 */

/**
 * @param {Buffer} list the bytes of `__info_plist`
 * @param {number} offset where they are in the file
 * @returns {IdentifierField}
 */
function identifierField(list, offset) {
  // latin1 maps each byte to one character, so text offsets are file offsets.
  const text = list.toString('latin1');
  if (!text.startsWith(PLIST_HEADER)) throw new NotAHelper('its __info_plist is not an XML property list');
  const found = IDENTIFIER.exec(text);
  if (found === null) throw new NotAHelper('its property list has no CFBundleIdentifier string');
  const bundleId = /** @type {string} */ (found[1]);
  const room = bundleId.length + /** @type {string} */ (found[2]).length;
  const valueOffset = offset + found.index + found[0].length - room - '</string>'.length;
  return { bundleId, valueOffset, room };
}

/**
 * @typedef {{architecture: string, signed: boolean, identifier: IdentifierField,
 *            version: string}} HelperImage
 * @typedef {{format: 'elf' | 'mach-o', images: HelperImage[]}} HelperFile
 */

/**
 * Reads the helper at `path`: its format and, for each image, its
 * architecture, whether it is signed, its identifier's field and its
 * version. Rejects with an error coded ERR_ORVANE_NOT_A_HELPER, naming the
 * file and why, for anything that is not a helper of this project; with the
 * file system's error where the file cannot be opened.
 *
 * @param {string} path
 * @param {import('node:fs/promises').FileHandle} [handle] an open handle on it, to read through
 * @returns {Promise<HelperFile>}
 */
async function readHelperFile(path, handle) {
  const owned = handle === undefined;
  const fileHandle = handle ?? (await open(path, 'r'));
  try {
    const { size } = await fileHandle.stat();
    const file = new FileReader(fileHandle, size);
    if (size < 8) throw new NotAHelper('too short to be an executable');
    const start = await file.read(0, 8, 'first bytes');
    /** @type {HelperLayout} */
    let layout;
    if (start.readUInt32BE(0) === 0x7f454c46) layout = await elfLayout(file, start);
    else if ([FAT_MAGIC, FAT_MAGIC_64].includes(start.readUInt32BE(0)) || start.readUInt32LE(0) === MH_MAGIC_64) {
      layout = await machOLayout(file, start);
    } else throw new NotAHelper('neither an ELF nor a Mach-O executable');
    const images = [];
    for (const image of layout.images) {
      const where = layout.images.length > 1 ? ` (${image.architecture})` : '';
      if (image.infoPlist === undefined) throw new NotAHelper(`it has no __info_plist section${where}`);
      if (image.version === undefined) {
        throw new NotAHelper(`it has no __orvane_version section${where}: not a helper of 0.3.0 or later`);
      }
      if (image.infoPlist.size > LONGEST_SECTION || image.version.size > 64) {
        throw new NotAHelper(`its identity sections are too large for a helper's${where}`);
      }
      const list = await file.read(image.infoPlist.offset, image.infoPlist.size, '__info_plist section');
      const version = (await file.read(image.version.offset, image.version.size, '__orvane_version section')).toString(
        'latin1',
      );
      if (!VERSION.test(version)) throw new NotAHelper(`its __orvane_version is not a version${where}`);
      images.push({
        architecture: image.architecture,
        signed: image.signed,
        identifier: identifierField(list, image.infoPlist.offset),
        version,
      });
    }
    return { format: layout.format, images };
  } catch (error) {
    if (error instanceof NotAHelper) error.message = `${path} is not an orvane-helper executable: ${error.message}`;
    throw error;
  } finally {
    if (owned) await fileHandle.close();
  }
}

module.exports = { readHelperFile };
