// The client as an application gets it: `npm pack`, installed from the
// tarball into a scratch application (offline: the client has no runtime
// dependencies), loaded by package name from CommonJS, from an ES module and
// from TypeScript compiled in a CommonJS package with the settings below, each
// run against the stand-in.
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { after, before, describe, it } from 'node:test';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

import { standinPath } from './support/standin.js';

const run = promisify(execFile);
const clientDirectory = fileURLToPath(new URL('..', import.meta.url));
const tsc = join(clientDirectory, 'node_modules/typescript/bin/tsc');

// npm as `npm test` runs it, or the one on the PATH.
const npmCli = process.env.npm_execpath?.endsWith('.js') ? process.env.npm_execpath : undefined;

/**
 * @param {string[]} args
 * @param {string} cwd
 */
function npm(args, cwd) {
  return npmCli === undefined ? run('npm', args, { cwd }) : run(process.execPath, [npmCli, ...args], { cwd });
}

/**
 * Runs a script of the scratch application with this Node.js and gives back
 * what it printed, parsed.
 *
 * @param {string} script
 */
async function runScript(script) {
  const { stdout } = await run(process.execPath, [script, standinPath], { cwd: appDirectory });
  return JSON.parse(stdout);
}

const workDirectory = mkdtempSync(join(tmpdir(), 'orvane-client-pack-'));
const appDirectory = join(workDirectory, 'app');
after(() => rmSync(workDirectory, { recursive: true, force: true }));

// What every consumer script prints: an answer of each kind.
const expected = {
  position: { latitude: 51.4778, longitude: -0.0015, accuracyMetres: 35 },
  permissions: { location: 'granted', notifications: 'granted' },
  code: 'protocol',
};

const commonJsConsumer = `'use strict';
const { HelperError, getLocation, getPermissions } = require('orvane-helper-client');

async function main() {
  const helperPath = process.argv[2];
  const position = await getLocation({ helperPath, env: {} });
  const permissions = await getPermissions({ helperPath, env: {} });
  const code = await getPermissions({ helperPath: '/nonexistent/orvane-helper' }).catch((error) =>
    error instanceof HelperError ? error.code : 'not a HelperError',
  );
  console.log(JSON.stringify({ position, permissions, code }));
}
main();
`;

const esModuleConsumer = `import { createRequire } from 'node:module';
import { HelperError, getLocation, getPermissions } from 'orvane-helper-client';

const helperPath = process.argv[2];
const position = await getLocation({ helperPath, env: {} });
const permissions = await getPermissions({ helperPath, env: {} });
const code = await getPermissions({ helperPath: '/nonexistent/orvane-helper' }).catch((error) =>
  error instanceof HelperError ? error.code : 'not a HelperError',
);
const sameClass = createRequire(import.meta.url)('orvane-helper-client').HelperError === HelperError;
console.log(JSON.stringify({ position, permissions, code, sameClass }));
`;

// An application's own test, with the double the package ships, through the
// default export.
const doubleConsumer = `import client from 'orvane-helper-client';
import { fakeHelper } from 'orvane-helper-client/testing';

const double = fakeHelper({
  location: { outcome: 'services-off', reason: 'no-geoclue-agent' },
  status: { outcome: 'permissions', location: 'denied', notifications: 'unknown' },
});
const error = await client.getLocation(double).catch((rejection) => rejection);
const permissions = await client.getPermissions(double);
const { code, servicesOffKind, servicesOffReason } = error;
console.log(JSON.stringify({ code, servicesOffKind, servicesOffReason, permissions }));
`;

// TypeScript of an application: typed options and results, and the signal
// and timeout options with Node.js's own AbortSignal.
const typeScriptBody = `
const helperPath: string = process.argv[2] ?? '';
const wait: number | undefined = undefined;
const options: LocationOptions = { helperPath, env: {}, wait, signal: AbortSignal.timeout(60_000), timeout: 60_000 };
async function main(): Promise<void> {
  const position: Position = await getLocation(options);
  const permissions: Permissions = await getPermissions({ helperPath, env: {} });
  const code: HelperErrorCode | string = await getPermissions({ helperPath: '/nonexistent/orvane-helper' }).then(
    () => 'resolved',
    (error: unknown) => {
      if (!(error instanceof HelperError)) return 'not a HelperError';
      const cause: unknown = error.cause;
      return error.reason === 'not-started' && cause instanceof Error ? error.code : 'another failure';
    },
  );
  console.log(JSON.stringify({ position, permissions, code }));
}
void main();
`;
const typeScriptImports = `import { HelperError, getLocation, getPermissions } from 'orvane-helper-client';
import type { HelperErrorCode, LocationOptions, Permissions, Position } from 'orvane-helper-client';
`;

// The settings of applications seen in use: each with
// exactOptionalPropertyTypes, and targets whose Error has no `cause`.
const typeScriptSettings = [
  { name: 'node16', module: 'node16', moduleResolution: 'node16', target: 'es2022', esModule: true },
  { name: 'nodenext', module: 'nodenext', moduleResolution: 'nodenext', target: 'es2022', esModule: true },
  { name: 'node16-es2019', module: 'node16', moduleResolution: 'node16', target: 'es2019', esModule: true },
  { name: 'commonjs-es2020', module: 'commonjs', moduleResolution: 'node10', target: 'es2020', esModule: false },
];

describe('the packed client in a scratch application', { concurrency: true }, () => {
  /** @type {string[]} */
  let packedFiles;

  before(async () => {
    const { stdout } = await npm(['pack', '--json', '--pack-destination', workDirectory], clientDirectory);
    const [packed] = JSON.parse(stdout);
    packedFiles = packed.files.map((/** @type {{path: string}} */ file) => file.path);
    mkdirSync(appDirectory);
    const app = { name: 'scratch-app', version: '1.0.0', private: true, type: 'commonjs' };
    writeFileSync(join(appDirectory, 'package.json'), JSON.stringify(app));
    // Vendored inside the application, as its README recommends.
    mkdirSync(join(appDirectory, 'vendor'));
    renameSync(join(workDirectory, packed.filename), join(appDirectory, 'vendor', packed.filename));
    const tarball = `./vendor/${packed.filename}`;
    await npm(['install', '--offline', '--no-audit', '--no-fund', '--ignore-scripts', tarball], appDirectory);
    writeFileSync(join(appDirectory, 'consumer.cjs'), commonJsConsumer);
    writeFileSync(join(appDirectory, 'consumer.mjs'), esModuleConsumer);
    writeFileSync(join(appDirectory, 'double.mjs'), doubleConsumer);
    writeFileSync(join(appDirectory, 'consumer.ts'), typeScriptImports + typeScriptBody);
    writeFileSync(join(appDirectory, 'consumer-esm.mts'), typeScriptImports + typeScriptBody);
    for (const { name, module, moduleResolution, target, esModule } of typeScriptSettings) {
      const config = {
        compilerOptions: {
          strict: true,
          exactOptionalPropertyTypes: true,
          module,
          moduleResolution,
          target,
          outDir: `out-${name}`,
          // The Node.js types of the client's own lockfile.
          typeRoots: [join(clientDirectory, 'node_modules/@types')],
          types: ['node'],
        },
        files: esModule ? ['consumer.ts', 'consumer-esm.mts'] : ['consumer.ts'],
      };
      writeFileSync(join(appDirectory, `tsconfig.${name}.json`), JSON.stringify(config));
    }
  });

  it('holds exactly what an application needs', () => {
    assert.deepEqual(packedFiles.sort(), [
      'LICENSE',
      'README.md',
      'bin/orvane-helper-stamp.cjs',
      'index.cjs',
      'index.d.cts',
      'index.d.ts',
      'index.js',
      'internal/fake-helper.sh',
      'internal/helper-error.cjs',
      'internal/helper-file.cjs',
      'internal/helper-identity.cjs',
      'internal/live-helpers.cjs',
      'internal/locate-helper.cjs',
      'internal/one-location-run.cjs',
      'internal/option-errors.cjs',
      'internal/report-lines.cjs',
      'internal/run.cjs',
      'internal/services-off-causes.json',
      'internal/services-off.cjs',
      'internal/time-limits.cjs',
      'package.json',
      'testing.cjs',
      'testing.d.cts',
      'testing.d.ts',
      'testing.js',
    ]);
  });

  it('has a README whose every relative link leads to a file of the package', () => {
    const installed = join(appDirectory, 'node_modules', 'orvane-helper-client');
    const readme = readFileSync(join(installed, 'README.md'), 'utf8');
    const targets = [...readme.matchAll(/\]\(([^)#\s]+)(?:#[^)]*)?\)/g)].map((match) => match[1]);
    for (const target of targets.filter((link) => !/^[a-z]+:/.test(link))) {
      assert.ok(existsSync(join(installed, target)), `README.md links to ${target}, which the package lacks`);
    }
  });

  it('gives its testing double from the installed package, and the default export', async () => {
    assert.deepEqual(await runScript('double.mjs'), {
      code: 'denied',
      servicesOffKind: 'setup',
      servicesOffReason: 'no-geoclue-agent',
      permissions: { location: 'denied', notifications: 'unknown' },
    });
  });

  it("carries the project's licence, as its license field says", () => {
    const installed = join(appDirectory, 'node_modules', 'orvane-helper-client');
    const rootLicence = readFileSync(join(clientDirectory, '..', '..', 'LICENSE'), 'utf8');
    assert.equal(readFileSync(join(installed, 'LICENSE'), 'utf8'), rootLicence);
    assert.match(rootLicence, /^MIT License\n/);
    assert.equal(JSON.parse(readFileSync(join(installed, 'package.json'), 'utf8')).license, 'MIT');
  });

  it('is recorded in the application as a file: path relative to it', () => {
    const app = JSON.parse(readFileSync(join(appDirectory, 'package.json'), 'utf8'));
    assert.match(app.dependencies['orvane-helper-client'], /^file:vendor\/orvane-helper-client-[0-9.]+\.tgz$/);
  });

  it('is required by name from CommonJS and answers', async () => {
    assert.deepEqual(await runScript('consumer.cjs'), expected);
  });

  it('is imported by name from an ES module and answers, with the same HelperError as require', async () => {
    assert.deepEqual(await runScript('consumer.mjs'), { ...expected, sameClass: true });
  });

  for (const { name, module, moduleResolution, target, esModule } of typeScriptSettings) {
    describe(`from TypeScript with module ${module}, resolution ${moduleResolution}, target ${target}`, () => {
      before(async () => {
        await run(process.execPath, [tsc, '-p', `tsconfig.${name}.json`], { cwd: appDirectory });
      });

      it('compiles to require() and answers', async () => {
        const compiled = join(appDirectory, `out-${name}`, 'consumer.js');
        assert.match(readFileSync(compiled, 'utf8'), /require\("orvane-helper-client"\)/);
        assert.deepEqual(await runScript(compiled), expected);
      });

      if (esModule) {
        it('compiles its .mts file to import and answers', async () => {
          const compiled = join(appDirectory, `out-${name}`, 'consumer-esm.mjs');
          assert.match(readFileSync(compiled, 'utf8'), /from 'orvane-helper-client'/);
          assert.deepEqual(await runScript(compiled), expected);
        });
      }
    });
  }
});
