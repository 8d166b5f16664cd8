// The client bundled into an application's main-process file by esbuild (the
// version of the lockfile), imported by package name as an application has
// it in node_modules, into an ES module and into CommonJS; each bundle then
// runs on its own against the stand-in.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { build } from 'esbuild';

import { standinPath } from './support/standin.js';

const run = promisify(execFile);
const clientDirectory = fileURLToPath(new URL('..', import.meta.url));
const workDirectory = mkdtempSync(join(tmpdir(), 'orvane-client-bundle-'));
after(() => rmSync(workDirectory, { recursive: true, force: true }));

const entry = `import { HelperError, getLocation, getPermissions } from 'orvane-helper-client';

async function main() {
  const helperPath = process.argv[2];
  const position = await getLocation({ helperPath, env: {} });
  const permissions = await getPermissions({ helperPath, env: {} });
  const failure = await getPermissions({ helperPath: '/nonexistent/orvane-helper' }).catch((error) =>
    error instanceof HelperError ? { code: error.code, reason: error.reason } : 'not a HelperError',
  );
  console.log(JSON.stringify({ position, permissions, failure }));
}
main();
`;

const expected = {
  position: { latitude: 51.4778, longitude: -0.0015, accuracyMetres: 35 },
  permissions: { location: 'granted', notifications: 'granted' },
  failure: { code: 'protocol', reason: 'not-started' },
};

const formats = [
  ['esm', 'mjs'],
  ['cjs', 'cjs'],
];

describe('the client bundled by esbuild', { concurrency: true }, () => {
  const entryPath = join(workDirectory, 'main.mjs');
  // The bundles go where no node_modules is found: they run on what is in
  // them alone.
  const outDirectory = join(workDirectory, 'out');

  before(() => {
    mkdirSync(join(workDirectory, 'node_modules'));
    mkdirSync(outDirectory);
    symlinkSync(clientDirectory, join(workDirectory, 'node_modules', 'orvane-helper-client'));
    writeFileSync(entryPath, entry);
  });

  for (const [format, extension] of formats) {
    it(`as ${format} for Node.js runs on its own and answers`, async () => {
      const outfile = join(outDirectory, `main.${extension}`);
      const result = await build({
        entryPoints: [entryPath],
        bundle: true,
        platform: 'node',
        format: /** @type {'esm' | 'cjs'} */ (format),
        target: 'node22',
        outfile,
        logLevel: 'silent',
      });
      assert.deepEqual(result.warnings, []);
      const { stdout } = await run(process.execPath, [outfile, standinPath], { cwd: outDirectory });
      assert.deepEqual(JSON.parse(stdout), expected);
    });
  }
});
