'use strict';

// Invalid options are reported as Node.js's own functions report invalid
// arguments: a TypeError or RangeError carrying Node.js's `code`, with a
// message of the same form, so that an application handles both alike.

const { inspect } = process.getBuiltinModule('node:util');

/**
 * What was given, in the words of Node.js's messages.
 *
 * @param {unknown} value
 */
function received(value) {
  if (value === null || value === undefined) return `Received ${value}`;
  if (typeof value === 'function') return `Received function ${value.name || '<anonymous>'}`;
  if (typeof value === 'object') {
    const constructorName = /** @type {{constructor?: {name?: unknown}}} */ (value).constructor?.name;
    if (typeof constructorName === 'string' && constructorName !== '') {
      return `Received an instance of ${constructorName}`;
    }
    return `Received ${inspect(value, { depth: -1 })}`;
  }
  let shown = inspect(value, { colors: false });
  if (shown.length > 28) shown = `${shown.slice(0, 25)}...`;
  return `Received type ${typeof value} (${shown})`;
}

/**
 * @param {string} message
 * @param {string} code
 * @param {ErrorConstructor} Kind
 */
function coded(message, code, Kind) {
  const error = new Kind(message);
  return Object.assign(error, { code });
}

/**
 * @param {string} name the option, as `options.NAME`, or `options` itself
 * @param {string} expected what it must be, after "must be "
 * @param {unknown} value
 */
function invalidType(name, expected, value) {
  const what = name.includes('.') ? 'property' : 'argument';
  return coded(`The "${name}" ${what} must be ${expected}. ${received(value)}`, 'ERR_INVALID_ARG_TYPE', TypeError);
}

/**
 * @param {string} name
 * @param {string} reason what is wrong with it
 * @param {unknown} value
 */
function invalidValue(name, reason, value) {
  return coded(`The property '${name}' ${reason}. Received ${inspect(value)}`, 'ERR_INVALID_ARG_VALUE', TypeError);
}

/**
 * @param {string} name
 * @param {string} range what it must be, after "It must be "
 * @param {unknown} value
 */
function outOfRange(name, range, value) {
  return coded(
    `The value of "${name}" is out of range. It must be ${range}. Received ${inspect(value)}`,
    'ERR_OUT_OF_RANGE',
    RangeError,
  );
}

module.exports = { invalidType, invalidValue, outOfRange };
