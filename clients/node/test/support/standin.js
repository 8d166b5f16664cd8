// The stand-in build of the helper, and scenario files for it.
import { existsSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';

/** The executable under test; ORVANE_STANDIN_PATH overrides the build tree's. */
export const standinPath =
  process.env.ORVANE_STANDIN_PATH || fileURLToPath(new URL('../../../../build/orvane-helper-standin', import.meta.url));

if (!existsSync(standinPath)) {
  throw new Error(`no stand-in helper at ${standinPath}: build it first (cmake --workflow --preset test)`);
}

const scenarioDirectory = mkdtempSync(join(tmpdir(), 'orvane-client-test-'));
process.on('exit', () => rmSync(scenarioDirectory, { recursive: true, force: true }));
let scenarioCount = 0;

/**
 * A scenario file with `text` in it, and the environment that hands it to
 * the stand-in.
 *
 * @param {string} text
 * @returns {Record<string, string>}
 */
export function scenarioEnv(text) {
  scenarioCount += 1;
  const path = join(scenarioDirectory, `${scenarioCount}.scenario`);
  writeFileSync(path, text);
  return { ORVANE_STANDIN_SCENARIO: path };
}
