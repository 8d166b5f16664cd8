import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { it } from 'node:test';

import * as client from 'orvane-helper-client';
import * as testing from 'orvane-helper-client/testing';

const require = createRequire(import.meta.url);
const entries = [
  { name: 'orvane-helper-client', esModule: client, entry: 'index' },
  { name: 'orvane-helper-client/testing', esModule: testing, entry: 'testing' },
];

/** @param {string} file */
function declaredValues(file) {
  const declarations = readFileSync(new URL(file, import.meta.url), 'utf8');
  return [...declarations.matchAll(/^export (?:declare )?(?:function|class|const) (\w+)/gm)].map((m) => m[1]).sort();
}

for (const { name, esModule, entry } of entries) {
  const required = require(name);
  const declarations = `../${entry}.d.cts`;

  it(`${name}: declares exactly the values the module exports`, () => {
    assert.deepEqual(declaredValues(declarations), Object.keys(required).sort());
  });

  it(`${name}: hands out the same objects to import and to require`, () => {
    for (const [key, value] of Object.entries(required)) assert.equal(esModule[key], value, key);
  });

  it(`${name}: declares the ES module entry as the CommonJS one`, () => {
    const text = readFileSync(new URL(`../${entry}.d.ts`, import.meta.url), 'utf8');
    assert.ok(text.split('\n').includes(`export * from './${entry}.cjs';`));
  });
}

it("gives the CommonJS entry's own object as the default export", () => {
  assert.equal(client.default, require('orvane-helper-client'));
  assert.deepEqual(Object.keys(client).sort(), [...Object.keys(client.default), 'default'].sort());
});
