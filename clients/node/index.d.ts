// Declarations for the orvane-helper client (index.js).

/** A permission word of the helper's report lines. */
export type PermissionWord = 'granted' | 'denied' | 'not-determined';

/** The position of one valid fix, less than 30 s old when it was taken. */
export interface Position {
  /** Degrees, seven digits after the point; negative south of the equator. */
  latitude: number;
  /** Degrees, seven digits after the point; negative west of Greenwich. */
  longitude: number;
  /** Horizontal accuracy in metres, one digit after the point; zero or more. */
  accuracyMetres: number;
}

/** The application's permissions as the system records them. */
export interface Permissions {
  location: PermissionWord;
  /** "unknown" when the notification service did not answer within 5 s. */
  notifications: PermissionWord | 'unknown';
}

/** The helper's whole environment, as `child_process` takes it. */
export type Environment = Record<string, string | undefined>;

export interface LocationOptions {
  /** The helper executable. */
  helperPath: string;
  /**
   * The wait in seconds, passed as the helper's second argument; the helper
   * brings it into 1 to 120 and uses 20 when it is not given.
   */
  wait?: number;
  /** The helper's whole environment; the client's own when not given. */
  env?: Environment;
}

export interface PermissionsOptions {
  /** The helper executable. */
  helperPath: string;
  /** The helper's whole environment; the client's own when not given. */
  env?: Environment;
}

/**
 * What the client rejects with when the helper gives no answer:
 * - "denied": the location permission is refused, or location services are off;
 * - "timeout": no usable fix within the wait;
 * - "protocol": the helper could not be run, was ended by a signal or killed
 *   past its time limit, or wrote anything but one report line of the contract
 *   with its exit status.
 */
export type HelperErrorCode = 'denied' | 'timeout' | 'protocol';

export class HelperError extends Error {
  constructor(
    code: HelperErrorCode,
    message: string,
    details?: { exitCode?: number | null; signal?: string | null; stdout?: string; stderr?: string; cause?: unknown },
  );
  readonly name: 'HelperError';
  readonly code: HelperErrorCode;
  /** The helper's exit status; null when it did not exit by itself or did not start. */
  readonly exitCode: number | null;
  /** The signal that ended the helper, if one did. */
  readonly signal: string | null;
  /** What the helper wrote to standard output. */
  readonly stdout: string;
  /** The helper's diagnostics: lines starting with "[orvane-helper] ". */
  readonly stderr: string;
}

/**
 * Gets the device's position once. Rejects with a HelperError coded "denied",
 * "timeout" or "protocol", and with a TypeError for invalid options.
 * Takes at most the wait (at most 120 s; 90 s while the permission question is
 * unanswered); a helper still running 5 s past that is killed ("protocol").
 */
export function getLocation(options: LocationOptions): Promise<Position>;

/**
 * Gets the location and notification permission words, also from the
 * fallback line (notifications "unknown" after 5 s). Rejects with a
 * HelperError coded "protocol", and with a TypeError for invalid options.
 * A helper still running after 10 s is killed ("protocol").
 */
export function getPermissions(options: PermissionsOptions): Promise<Permissions>;
