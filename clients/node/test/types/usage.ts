// Compiled by `tsc -p test/types` (never run): the declarations describe
// what an application writes against the client, and wrong uses fail. No
// Node.js types are loaded: the declarations stand on their own.
import { HelperError, getLocation, getPermissions } from 'orvane-helper-client';
import type {
  AbortSignalLike,
  Environment,
  HelperErrorCode,
  PermissionWord,
  Permissions,
  Position,
  ProtocolReason,
  URLLike,
} from 'orvane-helper-client';

export async function positionOrReason(helperPath: string, signal: AbortSignalLike): Promise<Position | HelperErrorCode> {
  try {
    const position: Position = await getLocation({ helperPath, wait: 30, env: { PATH: '/usr/bin' }, signal });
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
  const permissions: Permissions = await getPermissions({ helperPath, timeout: 30_000 });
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

// A signal of one's own making, with what the client uses of one.
const listeners: (() => void)[] = [];
export const handMadeSignal: AbortSignalLike = {
  aborted: false,
  addEventListener: (_type, listener) => listeners.push(listener),
  removeEventListener: () => undefined,
};

// @ts-expect-error helperPath is required
getLocation({ wait: 30 });
// @ts-expect-error wait is a number of seconds
getLocation({ helperPath: 'h', wait: '30' });
// @ts-expect-error the status report takes no wait
getPermissions({ helperPath: 'h', wait: 30 });
// @ts-expect-error timeout is a number of milliseconds
getPermissions({ helperPath: 'h', timeout: '20s' });
// @ts-expect-error a signal is an AbortSignal, not a flag
getLocation({ helperPath: 'h', signal: true });
// @ts-expect-error a position has no altitude
getLocation({ helperPath: 'h' }).then((position) => position.altitude);
// @ts-expect-error no such error code
const wrongCode: HelperErrorCode = 'busy';
export { wrongCode };

// What an application shows for each outcome: the fields that tell the
// denials apart, and why a run gave no answer. `cause` is declared on
// HelperError itself, so this compiles for targets whose Error has none.
export function wordsFor(error: HelperError): string {
  if (error.code === 'denied') {
    const off: boolean = error.servicesOff;
    return off ? `Turn on location services (${String(error.cause)})` : 'Allow Orvane to use your location';
  }
  const reason: ProtocolReason | null = error.reason;
  const cause: unknown = error.cause;
  switch (reason) {
    case 'not-started':
      return `The helper is missing: ${String(cause)}`;
    case 'time-limit':
    case 'killed':
    case 'bad-output':
    case null:
      return error.code;
  }
}

// Options that an application may hold as undefined are taken as not given,
// also under exactOptionalPropertyTypes.
export function locate(
  helperPath: string,
  wait: number | undefined,
  signal: AbortSignalLike | undefined,
  timeout: number | undefined,
  env: Environment | undefined,
): Promise<Position> {
  return getLocation({ helperPath, wait, signal, timeout, env });
}

// A file: URL as the helper's path.
export const helperUrl: URLLike = { href: 'file:///opt/Orvane/orvane-helper' };
export const fromUrl: Promise<Permissions> = getPermissions({ helperPath: helperUrl });

// @ts-expect-error no such reason
const wrongReason: ProtocolReason = 'crashed';
// @ts-expect-error servicesOff is read only
getLocation({ helperPath: 'h' }).catch((error: HelperError) => (error.servicesOff = true));
export { wrongReason };
