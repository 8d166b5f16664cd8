// The Flatpak manifest module of docs/shipping-linux.md, its config-opts
// read from the page itself, built and installed as flatpak-builder's
// cmake-ninja build system does it (configure with Ninja and the prefix
// /app, build, install; here into a DESTDIR): what lands where, and that
// the stand-in is not built. flatpak-builder itself cannot run here: its
// runtimes cannot be fetched.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { promisify } from 'node:util';

import { filesUnder, repository } from './support.js';

const run = promisify(execFile);
const guide = readFileSync(join(repository, 'docs', 'shipping-linux.md'), 'utf8');

/** The module's block of the guide, and the options and id it names. */
function moduleOfTheGuide() {
  const block = [...guide.matchAll(/```yaml\n([\s\S]*?)```/g)]
    .map((match) => match[1] ?? '')
    .find((text) => text.includes('buildsystem: cmake-ninja'));
  assert.ok(block !== undefined, 'the guide has a cmake-ninja module');
  const options = [...block.matchAll(/^ {4}- (-D\S+)$/gm)].map((match) => match[1] ?? '');
  const id = /\(id: ([\w.-]+)\)/.exec(block)?.[1];
  assert.ok(id !== undefined, "the module's comment names the manifest's id");
  return { options, id };
}

describe("the guide's Flatpak manifest module, built as flatpak-builder builds it", () => {
  const workDirectory = mkdtempSync(join(tmpdir(), 'orvane-flatpak-module-'));
  after(() => rmSync(workDirectory, { recursive: true, force: true }));
  const build = join(workDirectory, 'build');
  const destination = join(workDirectory, 'destination');
  const { options, id } = moduleOfTheGuide();

  before(async () => {
    await run('cmake', ['-S', repository, '-B', build, '-G', 'Ninja', '-DCMAKE_INSTALL_PREFIX=/app', ...options]);
    await run('cmake', ['--build', build]);
    await run('cmake', ['--install', build], { env: { ...process.env, DESTDIR: destination } });
  });

  it('installs the helper into /app/bin and its notices into /app/share/licenses/ID, and nothing else', () => {
    assert.deepEqual(filesUnder(destination).sort(), [
      'app/bin/orvane-helper',
      `app/share/licenses/${id}/orvane-helper-notices.txt`,
    ]);
    assert.equal(statSync(join(destination, 'app', 'bin', 'orvane-helper')).mode & 0o777, 0o755);
    assert.match(
      readFileSync(join(destination, 'app', 'share', 'licenses', id, 'orvane-helper-notices.txt'), 'utf8'),
      /MIT License/,
    );
  });

  it("builds the helper for the manifest's id", () => {
    const helper = readFileSync(join(destination, 'app', 'bin', 'orvane-helper'));
    assert.ok(helper.includes(`<string>${id}</string>`), `the helper does not embed ${id}`);
  });

  it('builds neither the stand-in nor the tests', () => {
    assert.ok(!existsSync(join(build, 'orvane-helper-standin')));
    assert.ok(!existsSync(join(build, 'tests')));
  });
});
