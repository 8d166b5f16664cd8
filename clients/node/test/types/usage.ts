// Compiled by `tsc -p test/types` (never run): the declarations describe
// what an application writes against the client, and wrong uses fail. No
// Node.js types are loaded: the declarations stand on their own.
import { HelperError, getLocation, getPermissions, locateHelper } from 'orvane-helper-client';
import type {
  AbortSignalLike,
  Environment,
  HelperErrorCode,
  PermissionWord,
  Permissions,
  Position,
  ProtocolReason,
  ServicesOffKind,
  ServicesOffReason,
  SetupOffReason,
  SwitchOffReason,
  URLLike,
} from 'orvane-helper-client';
import { fakeHelper } from 'orvane-helper-client/testing';
import type { FakeHelper } from 'orvane-helper-client/testing';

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

// What an application shows for each outcome: the union is discriminated by
// `code`, and for services off by `servicesOff` and `servicesOffKind`, so
// each branch sees exactly its own fields. `cause` is declared on
// HelperError itself, so this compiles for targets whose Error has none.
export function wordsFor(error: HelperError): string {
  switch (error.code) {
    case 'denied': {
      if (!error.servicesOff) {
        const none: null = error.servicesOffKind;
        return `Allow Orvane to use your location${none ?? ''}`;
      }
      const cause: string = error.cause;
      const kind: ServicesOffKind = error.servicesOffKind;
      if (error.servicesOffKind === 'switch') {
        const reason: SwitchOffReason = error.servicesOffReason;
        return `Turn on Location Services (${reason}, ${kind})`;
      }
      const reason: SetupOffReason = error.servicesOffReason;
      return `Location is not available on this computer (${reason}: ${cause})`;
    }
    case 'timeout': {
      const none: null = error.reason;
      return `No position yet${none ?? ''}`;
    }
    case 'protocol': {
      const reason: ProtocolReason = error.reason;
      const cause: unknown = error.cause;
      switch (reason) {
        case 'not-started':
          return `The helper is missing: ${String(cause)}`;
        case 'time-limit':
        case 'killed':
        case 'bad-output':
          return reason;
      }
    }
  }
}

// `instanceof` narrows an unknown rejection to the union.
export function reasonOf(error: unknown): ServicesOffReason | ProtocolReason | null {
  if (!(error instanceof HelperError)) return null;
  if (error.code === 'protocol') return error.reason;
  return error.servicesOffReason;
}

export function notNarrowed(error: HelperError): void {
  // @ts-expect-error a HelperError of any code may have no reason
  const reason: ProtocolReason = error.reason;
  if (error.code === 'denied') {
    // @ts-expect-error a denial may be a refusal, with no cause
    const cause: string = error.cause;
    void cause;
  }
  if (error.code === 'denied' && error.servicesOff) {
    // @ts-expect-error services off may be the system's setup, not the switch
    const switchReason: SwitchOffReason = error.servicesOffReason;
    void switchReason;
  }
  void reason;
}

// The helper's path from what Electron knows.
export const located: string = locateHelper({
  isPackaged: true,
  appPath: '/opt/Orvane/resources/app.asar',
  execPath: '/opt/Orvane/orvane',
});
// @ts-expect-error locateHelper needs all three of what Electron knows
locateHelper({ isPackaged: true, execPath: '/opt/Orvane/orvane' });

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

// The testing double: each outcome as an application's test asks for it,
// and outcomes the helper could not give refused at compile time.
export const doubles: FakeHelper[] = [
  fakeHelper(),
  fakeHelper({ location: { outcome: 'position', latitude: -33.8688197, longitude: 151.2092955, accuracyMetres: 12 } }),
  fakeHelper({ location: { outcome: 'services-off', reason: 'no-geoclue-agent' } }),
  fakeHelper({ location: { outcome: 'protocol', reason: 'time-limit', delaySeconds: 1 } }),
  fakeHelper({ status: { outcome: 'permissions', location: 'denied', notifications: 'unknown' } }),
];
export const fromDouble: Promise<Position> = getLocation({ ...fakeHelper({ location: { outcome: 'timeout' } }), wait: 5 });
// @ts-expect-error no such reason for services off
fakeHelper({ location: { outcome: 'services-off', reason: 'gone' } });
// @ts-expect-error a status run gives no position
fakeHelper({ status: { outcome: 'position' } });
