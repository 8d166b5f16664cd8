// A copy of the example application, as its developer has it after the
// README's steps: its own files, the client packed into vendor/ and
// installed from there (offline: the client has no dependencies), and a
// helper in helper/.
import { execFile } from 'node:child_process';
import { chmodSync, copyFileSync, cpSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { promisify } from 'node:util';

const run = promisify(execFile);

export const exampleDirectory = fileURLToPath(new URL('..', import.meta.url));
export const repository = join(exampleDirectory, '..', '..');
export const clientDirectory = join(repository, 'clients', 'node');
export const toolsDirectory = fileURLToPath(new URL('.', import.meta.url));

// npm as `npm test` runs it, or the one on the PATH.
const npmCli = process.env.npm_execpath?.endsWith('.js') ? process.env.npm_execpath : undefined;

/**
 * @param {string[]} args
 * @param {string} cwd
 */
export function npm(args, cwd) {
  return npmCli === undefined ? run('npm', args, { cwd }) : run(process.execPath, [npmCli, ...args], { cwd });
}

// What is the developer's and not the application's: never copied.
const notOfTheApplication = new Set(['test', 'node_modules', 'dist', 'out', 'vendor']);

/**
 * Makes the copy in `directory`, with `helper` (a path) as helper/orvane-helper
 * and `notices`, where given, beside it.
 *
 * @param {string} directory
 * @param {{helper: string, notices?: string}} files
 * @returns {Promise<string>} the copy's folder
 */
export async function makeApplication(directory, { helper, notices }) {
  const app = join(directory, 'app');
  cpSync(exampleDirectory, app, {
    recursive: true,
    filter: (source) => {
      const [top] = relative(exampleDirectory, source).split('/');
      return top === undefined || !notOfTheApplication.has(top);
    },
  });
  mkdirSync(join(app, 'vendor'));
  const { stdout } = await npm(['pack', '--json', '--pack-destination', join(app, 'vendor')], clientDirectory);
  const [{ filename }] = JSON.parse(stdout);
  // The example names the tarball of the client's version when it was
  // written; the copy takes the one just packed.
  const manifest = JSON.parse(readFileSync(join(app, 'package.json'), 'utf8'));
  manifest.dependencies['orvane-helper-client'] = `file:vendor/${filename}`;
  // The developer's tools are not installed: the packagers come from this
  // folder, and of Electron only its version is wanted, which Forge reads
  // from package.json and node_modules/electron (provideElectron()).
  const { electron } = manifest.devDependencies;
  delete manifest.devDependencies;
  writeFileSync(join(app, 'package.json'), `${JSON.stringify(manifest, null, 2)}\n`);
  await npm(['install', '--offline', '--no-audit', '--no-fund', '--ignore-scripts'], app);
  manifest.devDependencies = { electron };
  writeFileSync(join(app, 'package.json'), `${JSON.stringify(manifest, null, 2)}\n`);
  copyFileSync(helper, join(app, 'helper', 'orvane-helper'));
  chmodSync(join(app, 'helper', 'orvane-helper'), 0o755);
  if (notices !== undefined) copyFileSync(notices, join(app, 'helper', 'orvane-helper-notices.txt'));
  return app;
}

/**
 * Puts a package at node_modules/electron of the copy: the fake module, or
 * Electron's own package.json alone (what the packagers read of it).
 *
 * @param {string} app
 * @param {'fake' | 'manifest'} kind
 */
export function provideElectron(app, kind) {
  const target = join(app, 'node_modules', 'electron');
  if (kind === 'fake') {
    cpSync(join(toolsDirectory, 'fake-electron'), target, { recursive: true });
    return;
  }
  mkdirSync(target, { recursive: true });
  const { name, version } = JSON.parse(readFileSync(join(toolsDirectory, 'node_modules', 'electron', 'package.json'), 'utf8'));
  writeFileSync(join(target, 'package.json'), JSON.stringify({ name, version }));
}

/** The Electron version of the tools, which the example asks for too. */
export function electronVersion() {
  return JSON.parse(readFileSync(join(toolsDirectory, 'node_modules', 'electron', 'package.json'), 'utf8')).version;
}

/**
 * Every file under `directory`, relative to it.
 *
 * @param {string} directory
 */
export function filesUnder(directory) {
  return readdirSync(directory, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile())
    .map((entry) => relative(directory, join(entry.parentPath, entry.name)));
}
