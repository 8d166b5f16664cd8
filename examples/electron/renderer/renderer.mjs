// The page: asks through the preload's `orvane` and shows the answer in the
// user's words.
import { wordsFor } from './messages.mjs';

/**
 * What preload.js exposes.
 *
 * @typedef {{locate: (wait?: number) => Promise<import('../lib/orvane.js').LocationAnswer>,
 *            permissions: () => Promise<import('../lib/orvane.js').PermissionsAnswer>}} Orvane
 */

const orvane = /** @type {{orvane: Orvane}} */ (/** @type {unknown} */ (globalThis)).orvane;
const answer = /** @type {HTMLOutputElement} */ (document.getElementById('answer'));
const locateButton = /** @type {HTMLButtonElement} */ (document.getElementById('locate'));
const permissionsButton = /** @type {HTMLButtonElement} */ (document.getElementById('permissions'));

/** @param {() => Promise<import('../lib/orvane.js').LocationAnswer | import('../lib/orvane.js').PermissionsAnswer>} ask */
async function show(ask) {
  locateButton.disabled = permissionsButton.disabled = true;
  answer.textContent = '…';
  try {
    answer.textContent = wordsFor(await ask(), navigator.language);
  } finally {
    locateButton.disabled = permissionsButton.disabled = false;
  }
}

locateButton.addEventListener('click', () => show(() => orvane.locate(30)));
permissionsButton.addEventListener('click', () => show(() => orvane.permissions()));
