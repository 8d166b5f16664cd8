import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { describe, it } from 'node:test';
import { promisify } from 'node:util';

import { checkSupported, matchingBranches, validate } from './support/json-schema-subset.js';
import { locationCases, permissionCases } from './support/standin-cases.js';
import { scenarioEnv, standinPath } from './support/standin.js';

const schema = JSON.parse(readFileSync(new URL('../../../docs/report-lines.schema.json', import.meta.url), 'utf8'));
const run = promisify(execFile);

// The exit status that goes with each line, as the schema's descriptions say.
const exitStatusOf = {
  'fix line': 0,
  'denied line': 1,
  'timeout line': 1,
  'permission line': 0,
  'fallback line': 1,
};

/**
 * Runs the stand-in directly, without the client, and gives back its
 * standard output and exit status.
 *
 * @param {string[]} args
 * @param {string} scenario
 */
async function runStandin(args, scenario) {
  try {
    const { stdout } = await run(standinPath, args, { env: scenarioEnv(scenario) });
    return { stdout, exitCode: 0 };
  } catch (error) {
    const failed = /** @type {{stdout: string, code: unknown}} */ (error);
    assert.equal(typeof failed.code, 'number', `the stand-in did not exit by itself: ${error}`);
    return { stdout: failed.stdout, exitCode: /** @type {number} */ (failed.code) };
  }
}

const standinRuns = [
  ...locationCases.map((c) => ({ ...c, args: c.wait === undefined ? ['location'] : ['location', String(c.wait)] })),
  ...permissionCases.map((c) => ({ ...c, args: ['status'] })),
];

describe('every line the stand-in writes in these tests', { concurrency: true }, () => {
  for (const { name, args, scenario, code } of standinRuns) {
    it(`${args[0]}: ${name}`, async () => {
      const { stdout, exitCode } = await runStandin(args, scenario);
      if (code === 'protocol') {
        // An unusable scenario: the stand-in's own exit status 2, no line.
        assert.deepEqual({ stdout, exitCode }, { stdout: '', exitCode: 2 });
        return;
      }
      assert.match(stdout, /^[^\n]*\n$/);
      const line = JSON.parse(stdout);
      assert.deepEqual(validate(schema, line), []);
      const [branch] = matchingBranches(schema, line);
      assert.equal(exitCode, exitStatusOf[branch.title], `exit status of the ${branch.title}`);
    });
  }
});

describe('the schema', () => {
  const valid = [
    ['the fix line', '{"latitude":-33.8688197,"longitude":151.2092955,"accuracyMetres":35.0}', 'fix line'],
    [
      'a fix line with a negative zero accuracy',
      '{"latitude":0.0000000,"longitude":0.0000000,"accuracyMetres":-0.0}',
      'fix line',
    ],
    ['the denied line', '{"error":"denied"}', 'denied line'],
    ['the timeout line', '{"error":"timeout"}', 'timeout line'],
    ['a permission line', '{"location":"not-determined","notifications":"denied"}', 'permission line'],
    ['a fallback line', '{"location":"denied","notifications":"unknown"}', 'fallback line'],
  ];
  for (const [name, text, title] of valid) {
    it(`accepts ${name} as the ${title}`, () => {
      const line = JSON.parse(text);
      assert.deepEqual(validate(schema, line), []);
      assert.deepEqual(
        matchingBranches(schema, line).map((branch) => branch.title),
        [title],
      );
    });
  }

  const invalid = [
    ['an unknown error word', '{"error":"busy"}'],
    ['an error line with another key', '{"error":"denied","detail":"x"}'],
    ['a fix line without its accuracy', '{"latitude":1,"longitude":2}'],
    ['a fix line with a negative accuracy', '{"latitude":1,"longitude":2,"accuracyMetres":-1}'],
    ['a fix line with numbers as text', '{"latitude":"1","longitude":"2","accuracyMetres":"3"}'],
    ['a fix line with another key', '{"latitude":1,"longitude":2,"accuracyMetres":3,"altitude":4}'],
    ['a permission word of no report', '{"location":"maybe","notifications":"granted"}'],
    ['unknown in the location place', '{"location":"unknown","notifications":"unknown"}'],
    ['a permission line without notifications', '{"location":"granted"}'],
    ['an array', '["denied"]'],
    ['a bare word', '"denied"'],
    ['null', 'null'],
  ];
  for (const [name, text] of invalid) {
    it(`rejects ${name}`, () => {
      assert.notDeepEqual(validate(schema, JSON.parse(text)), []);
    });
  }

  it('names the exit status of each line in its description', () => {
    for (const branch of schema.oneOf) {
      assert.match(branch.description, new RegExp(`Exit status ${exitStatusOf[branch.title]}\\.$`));
    }
  });

  it('uses only keywords that the test validator checks', () => {
    assert.doesNotThrow(() => checkSupported(schema));
    assert.throws(
      () => checkSupported({ oneOf: [{ properties: { a: { pattern: '^a' } } }] }),
      /unsupported keyword pattern/,
    );
  });
});
