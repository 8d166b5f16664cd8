// A validator for the part of JSON Schema (2020-12) that
// docs/report-lines.schema.json uses, and no more. A keyword outside that
// part makes it throw instead of passing a value it never looked at, so the
// schema cannot grow past what the tests really check.

const annotations = new Set(['$schema', 'title', 'description']);
const assertions = new Set([
  'type',
  'properties',
  'required',
  'additionalProperties',
  'const',
  'enum',
  'minimum',
  'oneOf',
]);
const types = new Set(['object', 'string', 'number']);

/** @param {unknown} value */
function isObject(value) {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

/** @param {unknown} value */
function isPrimitive(value) {
  return value === null || ['string', 'number', 'boolean'].includes(typeof value);
}

/**
 * @param {unknown} value
 * @param {string} type
 */
function hasType(value, type) {
  if (type === 'object') return isObject(value);
  if (type === 'number') return typeof value === 'number' && Number.isFinite(value);
  return typeof value === type;
}

/**
 * Throws unless `schema` and every schema inside it use only the keywords
 * implemented here.
 *
 * @param {Record<string, any>} schema
 */
export function checkSupported(schema) {
  for (const keyword of Object.keys(schema)) {
    if (!annotations.has(keyword) && !assertions.has(keyword)) throw new Error(`unsupported keyword ${keyword}`);
  }
  for (const subschema of Object.values(schema.properties ?? {})) checkSupported(subschema);
  for (const subschema of schema.oneOf ?? []) checkSupported(subschema);
}

/**
 * The reasons `value` fails `schema`; empty when it is valid.
 *
 * @param {Record<string, any>} schema
 * @param {unknown} value
 * @param {string} [at] where in the value, for messages
 * @returns {string[]}
 */
export function validate(schema, value, at = '(line)') {
  checkSupported(schema);
  const errors = [];
  if ('type' in schema) {
    if (!types.has(schema.type)) throw new Error(`unsupported type ${JSON.stringify(schema.type)}`);
    if (!hasType(value, schema.type)) errors.push(`${at} is not of type ${schema.type}`);
  }
  if ('const' in schema) {
    if (!isPrimitive(schema.const)) throw new Error('const supported for primitive values only');
    if (value !== schema.const) errors.push(`${at} is not ${JSON.stringify(schema.const)}`);
  }
  if ('enum' in schema) {
    if (!schema.enum.every(isPrimitive)) throw new Error('enum supported for primitive values only');
    if (!schema.enum.includes(value)) errors.push(`${at} is not one of ${JSON.stringify(schema.enum)}`);
  }
  if ('minimum' in schema && typeof value === 'number' && !(value >= schema.minimum)) {
    errors.push(`${at} is less than ${schema.minimum}`);
  }
  if (isObject(value)) {
    const object = /** @type {Record<string, unknown>} */ (value);
    const properties = schema.properties ?? {};
    for (const [name, subschema] of Object.entries(properties)) {
      if (Object.hasOwn(object, name)) errors.push(...validate(subschema, object[name], `${at}.${name}`));
    }
    for (const name of schema.required ?? []) {
      if (!Object.hasOwn(object, name)) errors.push(`${at} lacks ${name}`);
    }
    if ('additionalProperties' in schema) {
      if (schema.additionalProperties !== false) throw new Error('additionalProperties supported as false only');
      for (const name of Object.keys(object)) {
        if (!Object.hasOwn(properties, name)) errors.push(`${at} has unexpected ${name}`);
      }
    }
  }
  if ('oneOf' in schema) {
    const matching = matchingBranches(schema, value, at);
    if (matching.length !== 1) errors.push(`${at} matches ${matching.length} of the oneOf branches, not exactly one`);
  }
  return errors;
}

/**
 * The branches of `schema.oneOf` that `value` is valid against.
 *
 * @param {Record<string, any>} schema
 * @param {unknown} value
 * @param {string} [at]
 * @returns {Record<string, any>[]}
 */
export function matchingBranches(schema, value, at = '(line)') {
  return schema.oneOf.filter((/** @type {Record<string, any>} */ branch) => validate(branch, value, at).length === 0);
}
