// What the user reads for each answer of the main process, keyed by its
// `outcome` and `reason`, never by the helper's English: a translation is
// another table of the same keys. `wordsFor` picks the table of the page's
// language, and English where there is none.

/** @typedef {import('../lib/orvane.js').LocationAnswer} LocationAnswer */
/** @typedef {import('../lib/orvane.js').PermissionsAnswer} PermissionsAnswer */

/**
 * @typedef {object} Words
 * @property {(latitude: string, longitude: string, metres: string) => string} position
 * @property {string} refused
 * @property {Record<import('orvane-helper-client').SwitchOffReason, string>} switchedOff
 * @property {string} unavailable
 * @property {string} timeout
 * @property {string} failed
 * @property {string} cancelled
 * @property {(location: string, notifications: string) => string} permissions
 * @property {Record<import('orvane-helper-client').PermissionWord | 'unknown', string>} word
 */

/** @type {Record<string, Words>} */
export const tables = {
  en: {
    position: (latitude, longitude, metres) => `You are at ${latitude}, ${longitude} (within ${metres} m).`,
    refused: 'Orvane may not use your location. Allow it in your system’s privacy settings, then try again.',
    switchedOff: {
      'switch-off': 'Location Services are off. Turn them on in your system’s settings (on GNOME: Settings, Privacy, Location Services), then try again.',
      'switched-off-during-run': 'Location Services were turned off. Turn them back on to find your position.',
    },
    unavailable: 'Location is not available on this computer.',
    timeout: 'No position could be found just now. Try again in a moment.',
    failed: 'Something went wrong while finding your position.',
    cancelled: '',
    permissions: (location, notifications) => `Location: ${location}. Notifications: ${notifications}.`,
    word: { granted: 'allowed', denied: 'not allowed', 'not-determined': 'not asked yet', unknown: 'unknown' },
  },
};

/**
 * @param {string} language a BCP 47 tag, such as navigator.language gives
 * @returns {Words}
 */
function tableFor(language) {
  const base = language.toLowerCase().split('-')[0] ?? 'en';
  return tables[base] ?? /** @type {Words} */ (tables.en);
}

/**
 * @param {LocationAnswer | PermissionsAnswer} answer
 * @param {string} [language]
 * @returns {string}
 */
export function wordsFor(answer, language = 'en') {
  const words = tableFor(language);
  switch (answer.outcome) {
    case 'position':
      return words.position(answer.latitude.toFixed(4), answer.longitude.toFixed(4), answer.accuracyMetres.toFixed(0));
    case 'refused':
      return words.refused;
    case 'switched-off':
      return words.switchedOff[answer.reason];
    case 'unavailable':
      return words.unavailable;
    case 'timeout':
      return words.timeout;
    case 'failed':
      return words.failed;
    case 'cancelled':
      return words.cancelled;
    case 'permissions':
      return words.permissions(words.word[answer.location], words.word[answer.notifications]);
  }
}
