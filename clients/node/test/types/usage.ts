// Compiled by `tsc -p test/types` (never run): the declarations describe
// what an application writes against the client, and wrong uses fail.
import { HelperError, getLocation, getPermissions } from '../../index.js';
import type { HelperErrorCode, PermissionWord, Permissions, Position } from '../../index.js';

export async function positionOrReason(helperPath: string): Promise<Position | HelperErrorCode> {
  try {
    const position: Position = await getLocation({ helperPath, wait: 30, env: { PATH: '/usr/bin' } });
    const sum: number = position.latitude + position.longitude + position.accuracyMetres;
    return sum > 0 ? position : position;
  } catch (error) {
    if (error instanceof HelperError) {
      const code: HelperErrorCode = error.code;
      const exitCode: number | null = error.exitCode;
      const signal: string | null = error.signal;
      const text: string = error.stdout + error.stderr + error.message;
      return exitCode === null && signal === null && text === '' ? code : code;
    }
    throw error;
  }
}

export async function notificationsAllowed(helperPath: string): Promise<boolean> {
  const permissions: Permissions = await getPermissions({ helperPath });
  const location: PermissionWord = permissions.location;
  switch (permissions.notifications) {
    case 'granted':
      return location !== 'denied';
    case 'denied':
    case 'not-determined':
    case 'unknown':
      return false;
  }
}

// @ts-expect-error helperPath is required
getLocation({ wait: 30 });
// @ts-expect-error wait is a number of seconds
getLocation({ helperPath: 'h', wait: '30' });
// @ts-expect-error the status report takes no wait
getPermissions({ helperPath: 'h', wait: 30 });
// @ts-expect-error a position has no altitude
getLocation({ helperPath: 'h' }).then((position) => position.altitude);
// @ts-expect-error no such error code
const wrongCode: HelperErrorCode = 'busy';
export { wrongCode };
