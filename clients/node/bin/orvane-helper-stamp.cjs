#!/usr/bin/env node
'use strict';

// orvane-helper-stamp --id BUNDLE_ID PATH
//
// Stamps the helper executable at PATH with the application's bundle
// identifier, in place, before the packager signs it. Exit status 0 when it
// is stamped (one line on standard output says so), 1 otherwise, with one
// line on standard error that says why.

const { stampHelper } = require('../internal/helper-identity.cjs');

const usage = 'usage: orvane-helper-stamp --id BUNDLE_ID PATH';

/**
 * The identifier and the path, or the reason the arguments are not those.
 *
 * @param {string[]} args
 * @returns {{bundleId: string, path: string} | {problem: string}}
 */
function readArguments(args) {
  /** @type {string | undefined} */
  let bundleId;
  /** @type {string[]} */
  const paths = [];
  for (let index = 0; index < args.length; index += 1) {
    const arg = /** @type {string} */ (args[index]);
    if (arg === '--id') {
      if (index + 1 >= args.length) return { problem: `--id needs a value; ${usage}` };
      bundleId = args[(index += 1)];
    } else if (arg.startsWith('--id=')) {
      bundleId = arg.slice('--id='.length);
    } else if (arg === '--') {
      paths.push(...args.slice(index + 1));
      break;
    } else if (arg.startsWith('-') && arg !== '-') {
      return { problem: `unknown option ${arg}; ${usage}` };
    } else {
      paths.push(arg);
    }
  }
  if (bundleId === undefined) return { problem: `no --id given; ${usage}` };
  if (paths.length !== 1) return { problem: `${paths.length === 0 ? 'no' : 'more than one'} PATH given; ${usage}` };
  return { bundleId, path: /** @type {string} */ (paths[0]) };
}

/** @param {string} text */
function oneLine(text) {
  return text.replace(/[\r\n]+/g, ' ');
}

async function main() {
  const read = readArguments(process.argv.slice(2));
  if ('problem' in read) {
    process.stderr.write(`orvane-helper-stamp: ${read.problem}\n`);
    return 1;
  }
  try {
    const identity = await stampHelper(read.path, read.bundleId);
    process.stdout.write(
      `orvane-helper-stamp: ${read.path} is ${identity.bundleId} (orvane-helper ${identity.version}, ` +
        `${identity.format} ${identity.architectures.join(' ')})\n`,
    );
    return 0;
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    process.stderr.write(`orvane-helper-stamp: ${oneLine(message)}\n`);
    return 1;
  }
}

main().then((status) => {
  process.exitCode = status;
});
