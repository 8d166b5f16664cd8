// readHelperIdentity() and stamping (stampHelper() and orvane-helper-stamp)
// on the executables the build makes: the Linux helper and the stand-in
// (ELF), and Mach-O files, thin and universal, linked with the macOS build's
// own section arguments (tests/identity/).
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { copyFileSync, existsSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { readHelperIdentity, stampHelper } from 'orvane-helper-client';

import { standinPath } from './support/standin.js';

const run = promisify(execFile);
const build = fileURLToPath(new URL('../../../build/', import.meta.url));
const stampCommand = fileURLToPath(new URL('../bin/orvane-helper-stamp.cjs', import.meta.url));
const { version } = JSON.parse(readFileSync(new URL('../package.json', import.meta.url), 'utf8'));
// The identifier the test build is made with.
const builtId = /<key>CFBundleIdentifier<\/key>\s*<string>([^<]*)</.exec(
  readFileSync(join(build, 'packaging', 'Info.plist'), 'latin1'),
)?.[1];

const machO = join(build, 'tests', 'identity', 'identity-macho');
const universal = join(build, 'tests', 'identity', 'identity-universal');
const noMachO = existsSync(machO) ? false : 'no Mach-O files in the build (clang, ld64.lld, llvm-lipo)';

/** Each helper file the build makes, and what it is. */
const helpers = [
  { name: 'the Linux helper', path: join(build, 'orvane-helper'), format: 'elf', skip: false },
  { name: 'the stand-in', path: standinPath, format: 'elf', skip: false },
  { name: 'a thin Mach-O file', path: machO, format: 'mach-o', architectures: ['x86_64'], skip: noMachO },
  {
    name: 'a universal Mach-O file',
    path: universal,
    format: 'mach-o',
    architectures: ['x86_64', 'arm64'],
    skip: noMachO,
  },
].map((helper) => ({ ...helper, skip: helper.skip || (existsSync(helper.path) ? false : `${helper.path} not built`) }));

const work = mkdtempSync(join(tmpdir(), 'orvane-identity-'));
after(() => rmSync(work, { recursive: true, force: true }));
let copies = 0;

/** A copy of `path` to stamp. */
function copyOf(/** @type {string} */ path) {
  copies += 1;
  const copy = join(work, `${copies}-helper`);
  copyFileSync(path, copy);
  return copy;
}

/**
 * orvane-helper-stamp with `args`: its exit status and what it wrote.
 *
 * @param {string[]} args
 */
async function stamp(args) {
  try {
    const { stdout, stderr } = await run(process.execPath, [stampCommand, ...args]);
    return { status: 0, stdout, stderr };
  } catch (error) {
    const failed = /** @type {{code: number, stdout: string, stderr: string}} */ (error);
    return { status: failed.code, stdout: failed.stdout, stderr: failed.stderr };
  }
}

/** The bytes at which two files differ. */
function differingBytes(/** @type {string} */ a, /** @type {string} */ b) {
  const left = readFileSync(a);
  const right = readFileSync(b);
  assert.equal(left.length, right.length);
  const at = [];
  for (let index = 0; index < left.length; index += 1) if (left[index] !== right[index]) at.push(index);
  return at;
}

describe('readHelperIdentity', () => {
  for (const helper of helpers) {
    it(`reads the identifier and the version of ${helper.name}`, { skip: helper.skip }, async () => {
      const identity = await readHelperIdentity(helper.path);
      assert.equal(identity.bundleId, builtId);
      assert.equal(identity.version, version);
      assert.equal(identity.format, helper.format);
      if (helper.architectures) assert.deepEqual(identity.architectures, helper.architectures);
      else assert.equal(identity.architectures.length, 1);
    });
  }

  it('rejects files that are not helpers, saying why', async () => {
    const script = join(work, 'script');
    writeFileSync(script, '#!/bin/sh\necho hello\n');
    const empty = join(work, 'empty');
    writeFileSync(empty, '');
    const cases = {
      'a shell script': [script, /neither an ELF nor a Mach-O executable/],
      'an empty file': [empty, /too short to be an executable/],
      'an ELF program of another project': ['/bin/true', /has no __info_plist section/],
    };
    for (const [name, [path, reason]] of Object.entries(cases)) {
      await assert.rejects(readHelperIdentity(path), (error) => {
        assert.equal(/** @type {{code?: unknown}} */ (error).code, 'ERR_ORVANE_NOT_A_HELPER', name);
        assert.match(/** @type {Error} */ (error).message, new RegExp(`^${path} is not an orvane-helper executable: `));
        assert.match(/** @type {Error} */ (error).message, reason, name);
        return true;
      });
    }
    await assert.rejects(readHelperIdentity(join(work, 'absent')), { code: 'ENOENT' });
  });
});

describe('stamping', () => {
  for (const helper of helpers) {
    it(`rewrites only the identifier of ${helper.name}, in every image`, { skip: helper.skip }, async () => {
      const copy = copyOf(helper.path);
      const result = await stamp(['--id', 'com.acme.Wayfinder', copy]);
      assert.equal(result.stderr, '');
      assert.equal(result.status, 0);
      assert.match(result.stdout, /^orvane-helper-stamp: .* is com\.acme\.Wayfinder \(orvane-helper [^)]*\)\n$/);
      const identity = await readHelperIdentity(copy);
      assert.equal(identity.bundleId, 'com.acme.Wayfinder');
      assert.equal(identity.version, version);
      // Each image's value, with its end tag moved along: nothing outside the
      // identifier's line changes.
      const changed = differingBytes(helper.path, copy);
      const images = identity.architectures.length;
      assert.ok(changed.length > 0 && changed.length <= images * (255 + '</string>'.length), String(changed.length));

      // Stamped back, the file is the build's again, byte for byte.
      assert.equal((await stampHelper(copy, /** @type {string} */ (builtId))).bundleId, builtId);
      assert.deepEqual(differingBytes(helper.path, copy), []);
    });
  }

  it('takes an identifier as long as the list has room for, 255 characters', async () => {
    const copy = copyOf(standinPath);
    const longest = `a.${'b'.repeat(253)}`;
    assert.equal((await stampHelper(copy, longest)).bundleId, longest);
  });

  it('the stamped stand-in still runs', async () => {
    const copy = copyOf(standinPath);
    await stampHelper(copy, 'org.example.Stamped');
    const { stdout } = await run(copy, ['status'], { env: {} });
    assert.equal(stdout, '{"location":"granted","notifications":"granted"}\n');
  });

  // A list whose spaces after the identifier have gone into a comment: room
  // for the identifier it holds and no more.
  function withoutRoom(/** @type {string} */ path) {
    const bytes = readFileSync(path);
    const text = bytes.toString('latin1');
    const found = /(<string>[^<]*<\/string>)( +)\n/.exec(text.slice(text.indexOf('<key>CFBundleIdentifier</key>')));
    assert.ok(found);
    const at = text.indexOf(found[0]);
    const filler = `<!--${'x'.repeat(/** @type {string} */ (found[2]).length - 7)}-->`;
    bytes.write(`${found[1]}${filler}\n`, at, 'latin1');
    writeFileSync(path, bytes);
    return path;
  }

  // The arm64 image's ad hoc signature of its linker made into one that a
  // person made: the CodeDirectory's flags lose CS_LINKER_SIGNED.
  function signed(/** @type {string} */ path) {
    const bytes = readFileSync(path);
    const directory = bytes.indexOf(Buffer.from([0xfa, 0xde, 0x0c, 0x02]));
    assert.ok(directory > 0, 'no CodeDirectory in the universal file');
    bytes.writeUInt32BE(bytes.readUInt32BE(directory + 12) & ~0x20000, directory + 12);
    writeFileSync(path, bytes);
    return path;
  }

  const tooLong = `com.${'a'.repeat(252)}`;
  const refusals = [
    { name: 'an identifier of one part', args: (/** @type {string} */ p) => ['--id', 'orvane', p], reason: /reverse-DNS/ },
    { name: 'an empty part', args: (p) => ['--id', 'com..acme', p], reason: /reverse-DNS/ },
    { name: 'markup', args: (p) => ['--id', 'com.acme.<b>', p], reason: /reverse-DNS/ },
    { name: 'an underscore', args: (p) => ['--id', 'com.acme.my_app', p], reason: /reverse-DNS/ },
    { name: '256 characters', args: (p) => ['--id', tooLong, p], reason: /at most 255 characters/ },
    { name: 'no --id', args: (p) => [p], reason: /no --id given; usage: / },
    { name: 'no path', args: () => ['--id', 'com.acme.App'], reason: /no PATH given; usage: / },
    { name: 'two paths', args: (p) => ['--id', 'com.acme.App', p, p], reason: /more than one PATH given/ },
    { name: 'an unknown option', args: (p) => ['--force', '--id', 'com.acme.App', p], reason: /unknown option --force/ },
    {
      name: 'a list without room',
      args: (p) => ['--id', 'com.acme.WayfinderPro', withoutRoom(p)],
      reason: /com\.acme\.WayfinderPro does not fit in .*: its list has room for \d+ characters/,
    },
    {
      name: 'a file that is not a helper',
      args: () => ['--id', 'com.acme.App', copyOf('/bin/true')],
      reason: /is not an orvane-helper executable: it has no __info_plist section/,
    },
    {
      name: 'a signed helper',
      args: () => ['--id', 'com.acme.App', signed(copyOf(universal))],
      reason: /is signed \(arm64\), and its signature covers the list: stamp it before signing/,
      skip: noMachO,
    },
  ];
  for (const refusal of refusals) {
    it(`refuses ${refusal.name} with one line, leaving the file as it was`, { skip: refusal.skip ?? false }, async () => {
      const path = copyOf(standinPath);
      const args = refusal.args(path);
      const target = /** @type {string} */ (args.at(-1));
      const before = existsSync(target) ? readFileSync(target) : undefined;
      const result = await stamp(args);
      assert.equal(result.status, 1);
      assert.equal(result.stdout, '');
      assert.match(result.stderr, /^orvane-helper-stamp: [^\n]+\n$/);
      assert.match(result.stderr, refusal.reason);
      if (before !== undefined) assert.deepEqual(readFileSync(target), before);
    });
  }

  it('rejects as the command refuses, with codes', async () => {
    await assert.rejects(stampHelper(copyOf(standinPath), 'orvane'), { name: 'TypeError', code: 'ERR_INVALID_ARG_VALUE' });
    await assert.rejects(stampHelper(withoutRoom(copyOf(standinPath)), 'com.acme.WayfinderPro'), {
      code: 'ERR_ORVANE_NO_ROOM',
    });
    await assert.rejects(stampHelper(copyOf('/bin/true'), 'com.acme.App'), { code: 'ERR_ORVANE_NOT_A_HELPER' });
  });
});

it('the changelog has a section for the version helper and client carry', () => {
  const changelog = readFileSync(new URL('../../../CHANGELOG.md', import.meta.url), 'utf8');
  assert.match(changelog, new RegExp(`^## ${version.replaceAll('.', '\\.')}( |$)`, 'm'));
});
