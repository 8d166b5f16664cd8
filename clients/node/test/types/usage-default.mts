// Compiled by `tsc -p test/types` (never run): an ES module may take the
// client as its default export too, the same object as `require` gives.
import client from 'orvane-helper-client';
import type { Permissions } from 'orvane-helper-client';

export const fromDefault: Promise<Permissions> = client.getPermissions({ helperPath: '/opt/Orvane/orvane-helper' });
export const sameClass: boolean = new client.HelperError('timeout', 'no fix') instanceof client.HelperError;
