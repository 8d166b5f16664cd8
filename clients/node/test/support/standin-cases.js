// The stand-in runs of the client's tests, one table per function. The
// client tests check each outcome; the schema test runs the same scenarios
// and validates every line the stand-in writes.

/**
 * @typedef {object} LocationCase
 * @property {string} name
 * @property {string} scenario
 * @property {number} [wait]
 * @property {{latitude: number, longitude: number, accuracyMetres: number}} [position]
 * @property {"denied" | "timeout" | "protocol"} [code]
 */

/** @type {LocationCase[]} */
export const locationCases = [
  {
    name: 'a fresh fix gives its position',
    scenario: 'at 0.1 fixes 51.4778 -0.0015 35 0\n',
    position: { latitude: 51.4778, longitude: -0.0015, accuracyMetres: 35 },
  },
  {
    name: 'a southern and western position keeps its signs and digits',
    scenario: 'at 0 fixes -33.8688197 -70.6692655 12.5 2\n',
    position: { latitude: -33.8688197, longitude: -70.6692655, accuracyMetres: 12.5 },
  },
  {
    name: 'an accuracy of zero is a position',
    scenario: 'at 0 fixes 0 0 0 0\n',
    position: { latitude: 0, longitude: 0, accuracyMetres: 0 },
  },
  {
    name: 'only the last fix of a delivery counts',
    scenario: 'at 0.1 fixes 1 1 5 0 ; 2 2 5 0\n',
    position: { latitude: 2, longitude: 2, accuracyMetres: 5 },
  },
  {
    name: 'a permission granted after the question gives the position',
    scenario: 'location 0\nanswer 4 after 0.2\nat 0.3 fixes 10 20 30 0\n',
    position: { latitude: 10, longitude: 20, accuracyMetres: 30 },
  },
  { name: 'location services off are denied', scenario: 'services off\n', code: 'denied' },
  { name: 'a refused permission is denied', scenario: 'location 2\n', code: 'denied' },
  { name: 'a restricted permission is denied', scenario: 'location 1\n', code: 'denied' },
  { name: 'a question answered no is denied', scenario: 'location 0\nanswer 2 after 0.2\n', code: 'denied' },
  {
    name: 'no usable fix within the wait times out',
    scenario: 'at 0.1 fixes 1 1 -1 0 ; 2 2 5 0 ; 3 3 5 40\n',
    wait: 1,
    code: 'timeout',
  },
  { name: 'the wait reaches the helper', scenario: 'at 2.5 fixes 1 1 5 0\n', wait: 1, code: 'timeout' },
  {
    name: 'a fractional wait reaches the helper as a number',
    scenario: 'at 1.2 fixes 1 1 5 0\n',
    wait: 1.5,
    position: { latitude: 1, longitude: 1, accuracyMetres: 5 },
  },
  { name: 'an unusable scenario is off-contract', scenario: 'no-such-directive\n', code: 'protocol' },
];

/**
 * @typedef {object} PermissionCase
 * @property {string} name
 * @property {string} scenario
 * @property {{location: string, notifications: string}} [permissions]
 * @property {"protocol"} [code]
 */

/** @type {PermissionCase[]} */
export const permissionCases = [
  {
    name: 'both granted',
    scenario: 'location 3\nnotifications 2\n',
    permissions: { location: 'granted', notifications: 'granted' },
  },
  {
    name: 'both not yet asked',
    scenario: 'location 0\nnotifications 0\n',
    permissions: { location: 'not-determined', notifications: 'not-determined' },
  },
  {
    name: 'both denied',
    scenario: 'location 2\nnotifications 1\n',
    permissions: { location: 'denied', notifications: 'denied' },
  },
  {
    name: 'location restricted and notifications provisional',
    scenario: 'location 1\nnotifications 3\n',
    permissions: { location: 'denied', notifications: 'granted' },
  },
  {
    name: 'location services off',
    scenario: 'services off\nlocation 4\nnotifications 4\n',
    permissions: { location: 'denied', notifications: 'granted' },
  },
  {
    name: 'a late notification answer within the bound',
    scenario: 'location 4\nnotifications 2 after 1\n',
    permissions: { location: 'granted', notifications: 'granted' },
  },
  {
    name: 'no notification answer gives the fallback',
    scenario: 'location 4\nnotifications 2 never\n',
    permissions: { location: 'granted', notifications: 'unknown' },
  },
  {
    name: 'the fallback with location services off',
    scenario: 'services off\nnotifications 2 never\n',
    permissions: { location: 'denied', notifications: 'unknown' },
  },
  { name: 'an unusable scenario is off-contract', scenario: 'notifications maybe\n', code: 'protocol' },
];
