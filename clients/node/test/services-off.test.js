// The kinds and reasons of services off: the client's one table
// (internal/services-off-causes.json), read from what the helper writes, and
// the contract's promise of it in docs/contract.md, held to each other.
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { describe, it } from 'node:test';

import { HelperError, getLocation } from 'orvane-helper-client';
import { fakeHelper } from 'orvane-helper-client/testing';

const table = createRequire(import.meta.url)('../internal/services-off-causes.json');
const contract = readFileSync(new URL('../../../docs/contract.md', import.meta.url), 'utf8');

/** @type {{reason: string, kind: string, prefixes: string[], example: string}[]} */
const entries = table.reasons;

/**
 * The denied error of a run whose helper wrote this cause.
 *
 * @param {string} cause
 * @returns {Promise<HelperError>}
 */
async function deniedFor(cause) {
  const error = await getLocation(fakeHelper({ location: { outcome: 'services-off', cause } })).then(
    () => assert.fail('resolved'),
    (rejection) => rejection,
  );
  assert.ok(error instanceof HelperError);
  assert.equal(error.code, 'denied');
  assert.equal(error.servicesOff, true);
  assert.equal(error.cause, cause);
  return error;
}

describe('the kind and reason of each cause the helper writes', { concurrency: true }, () => {
  for (const { reason, kind, prefixes, example } of entries) {
    it(`${reason} (${kind}): the helper's own words`, async () => {
      assert.ok(prefixes.some((prefix) => example.startsWith(prefix)), 'the example begins with a prefix of its row');
      const error = await deniedFor(example);
      assert.equal(error.servicesOffReason, reason);
      assert.equal(error.servicesOffKind, kind);
    });
    for (const prefix of prefixes) {
      it(`${reason} (${kind}): a cause that begins "${prefix}"`, async () => {
        const error = await deniedFor(`${prefix} (some detail: 42)`);
        assert.equal(error.servicesOffReason, reason);
        assert.equal(error.servicesOffKind, kind);
      });
    }
  }

  const unknown = [
    ['a cause no prefix begins', 'the moon is in the way'],
    ['a prefix inside the cause, not at its start', "because the desktop's location switch is off"],
    ['a prefix in other letters', "The desktop's location switch is off"],
  ];
  for (const [name, cause] of unknown) {
    it(`is unrecognised, of the system's setup, for ${name}`, async () => {
      const error = await deniedFor(cause);
      assert.equal(error.servicesOffReason, 'unrecognised');
      assert.equal(error.servicesOffKind, 'setup');
    });
  }

  it('gives each prefix one reason only', () => {
    const prefixes = entries.flatMap((entry) => entry.prefixes);
    assert.equal(new Set(prefixes).size, prefixes.length);
    for (const prefix of prefixes) {
      const others = prefixes.filter((other) => other !== prefix && prefix.startsWith(other));
      assert.deepEqual(others, [], `${prefix} begins with another prefix`);
    }
  });
});

describe('the contract', () => {
  // The rows of the table under its heading: | `PREFIX` | `REASON` | `KIND` |
  const section = contract.split(/^### /m).find((part) => part.startsWith('The causes of services off'));
  const rows = [...(section ?? '').matchAll(/^\| `([^`]+)` \| `([^`]+)` \| `([^`]+)` \|$/gm)].map((match) => ({
    prefix: match[1],
    reason: match[2],
    kind: match[3],
  }));

  it('promises exactly the prefixes, reasons and kinds of the client, in its order', () => {
    const expected = entries.flatMap(({ reason, kind, prefixes }) => prefixes.map((prefix) => ({ prefix, reason, kind })));
    assert.deepEqual(rows, expected);
  });

  it('names the reason of a cause it does not list', () => {
    assert.match(section ?? '', /begins with none of these is `unrecognised`, of kind `setup`/);
  });
});
