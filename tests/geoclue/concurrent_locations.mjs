// Asks for the position many times at once through the Node.js client, as
// an application would that calls getLocation() from several places, and
// aborts some of the calls a moment after they began.
//
//   node concurrent_locations.mjs check CLIENT_DIR
//     prints why this Node.js cannot run the client (nothing when it can) and
//     exits 1 when it cannot
//   node concurrent_locations.mjs run CLIENT_DIR HELPER WAIT CALLS ABORTED ABORT_MS
//     makes CALLS calls of getLocation({helperPath: HELPER, wait: WAIT}) at
//     once, of which the first ABORTED are aborted ABORT_MS milliseconds after
//     they began (each 7 ms later than the one before), and writes
//     one JSON line for each call when it settles:
//     {"call":N,"outcome":"fix","latitude":...,"longitude":...,"accuracyMetres":...,"ms":...}
//     {"call":N,"outcome":"timeout"|"denied"|"protocol","stderr":"...","ms":...}
//     {"call":N,"outcome":"aborted","ms":...}
//     {"call":N,"outcome":"thrown","message":"...","ms":...}
import { readFileSync } from 'node:fs';
import path from 'node:path';
import { performance } from 'node:perf_hooks';
import { pathToFileURL } from 'node:url';

const [command, clientDir, ...rest] = process.argv.slice(2);

// The version as numbers, from "22.14.0" or "v22.14.0".
function version(text) {
  return text.replace(/^v/, '').split('.').map(Number);
}

function atLeast(have, floor) {
  for (let i = 0; i < floor.length; ++i) {
    if ((have[i] ?? 0) !== floor[i]) return (have[i] ?? 0) > floor[i];
  }
  return true;
}

if (command === 'check') {
  const manifest = JSON.parse(readFileSync(path.join(clientDir, 'package.json'), 'utf8'));
  const floor = manifest.engines.node.replace(/^>=/, '');
  if (!atLeast(version(process.version), version(floor))) {
    console.log(`Node.js ${process.version} is older than the client's floor ${floor}`);
    process.exit(1);
  }
  process.exit(0);
}

if (command !== 'run' || rest.length !== 5) {
  console.error('usage: concurrent_locations.mjs check CLIENT_DIR | run CLIENT_DIR HELPER WAIT CALLS ABORTED ABORT_MS');
  process.exit(2);
}

const [helperPath, wait, calls, aborted, abortMs] = [rest[0], ...rest.slice(1).map(Number)];
const { getLocation, HelperError } = await import(pathToFileURL(path.join(clientDir, 'index.js')).href);

const abortReason = new Error('aborted by the test');

async function one(call) {
  const controller = new AbortController();
  const began = performance.now();
  if (call < aborted) setTimeout(() => controller.abort(abortReason), abortMs + 7 * call);
  let line;
  try {
    const fix = await getLocation({ helperPath, wait, signal: controller.signal });
    line = { call, outcome: 'fix', ...fix };
  } catch (error) {
    if (error === abortReason) line = { call, outcome: 'aborted' };
    else if (error instanceof HelperError) line = { call, outcome: error.code, stderr: error.stderr };
    else line = { call, outcome: 'thrown', message: String(error) };
  }
  line.ms = Math.round(performance.now() - began);
  process.stdout.write(`${JSON.stringify(line)}\n`);
}

await Promise.all(Array.from({ length: calls }, (_, call) => one(call)));
