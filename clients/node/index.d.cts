// Declarations for the orvane-helper client: of index.cjs, and through
// index.d.ts of the ES module entry, which hands out the same objects.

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

/**
 * What the client uses of a `URL` given as the helper's path: its `href`,
 * which must be a `file:` URL. A `URL` from `new URL(...)` or
 * `pathToFileURL(...)` has it.
 */
export interface URLLike {
  readonly href: string;
}

/** The helper's whole environment, as `child_process` takes it. */
export type Environment = Record<string, string | undefined>;

/**
 * What the client uses of an `AbortSignal`: Node.js's own (from
 * `AbortController` or `AbortSignal.timeout()`) has all of it.
 */
export interface AbortSignalLike {
  readonly aborted: boolean;
  readonly reason?: unknown;
  addEventListener(type: 'abort', listener: () => void, options?: { once?: boolean }): void;
  removeEventListener(type: 'abort', listener: () => void): void;
}

export interface PermissionsOptions {
  /**
   * The helper executable: an absolute path (a relative or bare one is
   * refused, ERR_INVALID_ARG_VALUE), or a `file:` URL. `locateHelper()`
   * gives it.
   */
  helperPath: string | URLLike;
  /**
   * The helper's whole environment; the client's own when not given. When
   * given, it replaces the whole environment: carry what the helper reads
   * (on Linux, the bus addresses) from `process.env`.
   */
  env?: Environment | undefined;
  /**
   * Ends the run when it aborts: the helper is killed, and the call rejects
   * with the signal's reason (an `AbortError` `DOMException` unless another
   * was given) once the helper has exited. An already aborted signal starts
   * no helper.
   */
  signal?: AbortSignalLike | undefined;
  /**
   * The client's own limit in milliseconds (1 to 2147483647): a helper still
   * running then is killed and the call rejects with "protocol". By default
   * the helper's own bound plus 15 s for its start and its permission queries.
   */
  timeout?: number | undefined;
}

export interface LocationOptions extends PermissionsOptions {
  /**
   * The wait in seconds, passed as the helper's second argument; the helper
   * brings it into 1 to 120 and uses 20 when it is not given. NaN is refused
   * (a RangeError); Infinity gives 120.
   */
  wait?: number | undefined;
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

/**
 * Why a run gave no answer of the contract (a "protocol" HelperError):
 * - "not-started": the helper could not be started (`cause` is the error of
 *   the start, for example ENOENT or EACCES);
 * - "time-limit": still running at the client's `timeout`, and killed;
 * - "killed": ended by a signal that the client did not send (`signal`);
 * - "bad-output": it exited, but not with one report line and its exit
 *   status (`stdout`, `exitCode`), or wrote far more than any report.
 */
export type ProtocolReason = 'not-started' | 'time-limit' | 'killed' | 'bad-output';

/**
 * Whose doing it is that location services are off:
 * - "switch": the user's own Location Services switch (on GNOME: Settings,
 *   Privacy, Location Services), which the user can turn back on;
 * - "setup": the system's setup (no GeoClue, no agent, no bus, no portal),
 *   which the user cannot switch: log `cause` and say that location is not
 *   available on this computer.
 */
export type ServicesOffKind = 'switch' | 'setup';

/** The reasons of kind "switch": off before the run, or turned off during it. */
export type SwitchOffReason = 'switch-off' | 'switched-off-during-run';

/**
 * The reasons of kind "setup": no usable system bus (GeoClue's) or session
 * bus (the portal's), no GeoClue, a GeoClue with no source of positions, no
 * GeoClue agent for the user, no desktop portal with a location service;
 * "unrecognised" for a cause this client does not know (a newer helper's).
 */
export type SetupOffReason =
  | 'no-system-bus'
  | 'no-session-bus'
  | 'no-geoclue'
  | 'no-position-source'
  | 'no-geoclue-agent'
  | 'no-portal'
  | 'unrecognised';

/** Why location services are off, one of the reasons of its kind. */
export type ServicesOffReason = SwitchOffReason | SetupOffReason;

/** What every HelperError carries, whatever its code. */
export interface HelperErrorFields extends Error {
  readonly name: 'HelperError';
  readonly code: HelperErrorCode;
  /** The helper's exit status; null when it did not exit by itself or did not start. */
  readonly exitCode: number | null;
  /** The signal that ended the helper, if one did. */
  readonly signal: string | null;
  /** What the helper wrote to standard output. */
  readonly stdout: string;
  /** The helper's diagnostics: lines starting with "[orvane-helper] ". Log them. */
  readonly stderr: string;
}

/** What a HelperError that is not "denied" for services off has in their place. */
interface NotServicesOff {
  readonly servicesOff: false;
  readonly servicesOffKind: null;
  readonly servicesOffReason: null;
}

/**
 * "denied" without `servicesOff`: the location permission is refused or
 * restricted for the application. On macOS, and from the stand-in, also
 * location services off: there the helper writes nothing that tells the two
 * apart.
 */
export interface RefusedHelperError extends HelperErrorFields, NotServicesOff {
  readonly code: 'denied';
  readonly reason: null;
  readonly cause?: undefined;
}

/** What a "denied" for services off has, of either kind. */
interface ServicesOffFields extends HelperErrorFields {
  readonly code: 'denied';
  readonly reason: null;
  /** There is no location service to ask, rather than a refusal of this application. Only the Linux helper says so. */
  readonly servicesOff: true;
  /**
   * The helper's own words for the cause, for logs (control characters
   * escaped as the helper wrote them); act on `servicesOffKind` and
   * `servicesOffReason` instead.
   */
  readonly cause: string;
}

/** "denied" because the user's own Location Services switch is off. */
export interface SwitchOffHelperError extends ServicesOffFields {
  readonly servicesOffKind: 'switch';
  readonly servicesOffReason: SwitchOffReason;
}

/** "denied" because the system has no location service to ask. */
export interface SetupOffHelperError extends ServicesOffFields {
  readonly servicesOffKind: 'setup';
  readonly servicesOffReason: SetupOffReason;
}

/** "denied" because location services are off, of either kind. */
export type ServicesOffHelperError = SwitchOffHelperError | SetupOffHelperError;

/** "timeout": no usable fix within the wait; try again later. */
export interface TimeoutHelperError extends HelperErrorFields, NotServicesOff {
  readonly code: 'timeout';
  readonly reason: null;
  readonly cause?: undefined;
}

/**
 * "protocol": no answer of the contract, for `reason`. A bug, a broken
 * installation or a system service that does not answer, not a user's
 * answer: log `stderr`.
 */
export interface ProtocolHelperError extends HelperErrorFields, NotServicesOff {
  readonly code: 'protocol';
  readonly reason: ProtocolReason;
  /**
   * For "not-started", the error of the start; for output beyond any
   * report, Node.js's ERR_CHILD_PROCESS_STDIO_MAXBUFFER error. Absent
   * otherwise.
   */
  readonly cause?: unknown;
}

/**
 * The one error type the client rejects with for a run of the helper,
 * discriminated by `code` (and, for services off, by `servicesOffKind`):
 * after `error.code === 'protocol'`, `error.reason` is a ProtocolReason;
 * after `error.servicesOff`, `error.cause` is the helper's text.
 */
export type HelperError =
  | RefusedHelperError
  | SwitchOffHelperError
  | SetupOffHelperError
  | TimeoutHelperError
  | ProtocolHelperError;

/** What the constructor of a HelperError takes besides its code and message. */
export interface HelperErrorDetails {
  exitCode?: number | null | undefined;
  signal?: string | null | undefined;
  stdout?: string | undefined;
  stderr?: string | undefined;
  cause?: unknown;
  reason?: ProtocolReason | null | undefined;
  servicesOff?: boolean | undefined;
  servicesOffKind?: ServicesOffKind | null | undefined;
  servicesOffReason?: ServicesOffReason | null | undefined;
}

/** The class of every HelperError: `error instanceof HelperError` narrows to the union above. */
export interface HelperErrorConstructor {
  new (code: HelperErrorCode, message: string, details?: HelperErrorDetails): HelperError;
  readonly prototype: HelperError;
}

export declare const HelperError: HelperErrorConstructor;

/** What Electron knows of where the application runs. */
export interface HelperLocation {
  /** `app.isPackaged`. */
  isPackaged: boolean;
  /** `app.getAppPath()`: the application's folder, absolute. */
  appPath: string;
  /** `process.execPath` of the main process: the application's executable, absolute. */
  execPath: string;
}

/**
 * The helper's absolute path in every layout of the packaging guides, from
 * what an Electron main process knows: not packaged, `helper/orvane-helper`
 * in the application's folder; on macOS, `Contents/MacOS/orvane-helper` of
 * the application bundle (also from a process of one of Electron's helper
 * applications); on Linux, beside the executable, and inside a Flatpak or a
 * snap whose helper is not there, where the Flatpak manifest module
 * (`/app/bin`) or the snapcraft part (`$SNAP/usr/bin`) installs it. Looks at
 * the file system (`/.flatpak-info`, and whether the helper is there) but
 * starts nothing. Throws a TypeError (ERR_INVALID_ARG_TYPE,
 * ERR_INVALID_ARG_VALUE) for options that are missing, of the wrong type or
 * relative paths.
 */
export function locateHelper(options: HelperLocation): string;

/**
 * Gets the device's position once. Rejects with a HelperError coded "denied",
 * "timeout" or "protocol", with the signal's reason when `signal` aborts, and
 * with a TypeError or RangeError (Node.js's codes ERR_INVALID_ARG_TYPE,
 * ERR_INVALID_ARG_VALUE, ERR_OUT_OF_RANGE) for invalid options. Takes at most the wait (at most
 * 120 s; 90 s while the permission question is unanswered) after the helper's
 * start; by default a helper still running 15 s past that is killed
 * ("protocol").
 */
export function getLocation(options: LocationOptions): Promise<Position>;

/**
 * Gets the location and notification permission words, also from the
 * fallback line (notifications "unknown" after 5 s). Rejects with a
 * HelperError coded "protocol", with the signal's reason when `signal`
 * aborts, and with a TypeError or RangeError for invalid options. By default a helper still
 * running after 20 s is killed ("protocol").
 */
export function getPermissions(options: PermissionsOptions): Promise<Permissions>;

/** What a helper executable says of itself (`readHelperIdentity`). */
export interface HelperIdentity {
  /** The `CFBundleIdentifier` of its embedded property list. */
  bundleId: string;
  /** Its version, as `orvane-helper` releases are numbered ("0.3.0"). */
  version: string;
  /** "elf" for the Linux helper, "mach-o" for the macOS one. */
  format: 'elf' | 'mach-o';
  /** The architecture of each image: one, or those of a universal file ("x86_64", "arm64"). */
  architectures: string[];
}

/**
 * Reads the identity built into the helper executable at `path`, or stamped
 * into it since, without running it. Rejects with an Error coded
 * "ERR_ORVANE_NOT_A_HELPER" for a file that is not a helper of 0.3.0 or
 * later, and with the file system's error where it cannot be read.
 */
export function readHelperIdentity(path: string): Promise<HelperIdentity>;

/**
 * Rewrites the helper's bundle identifier in place, in every image, before
 * it is signed; the `orvane-helper-stamp` command does the same. Throws a
 * TypeError coded "ERR_INVALID_ARG_VALUE" for an identifier that is not
 * reverse-DNS or is longer than 255 characters; rejects, leaving the file as
 * it was, with an Error coded "ERR_ORVANE_NOT_A_HELPER",
 * "ERR_ORVANE_NO_ROOM" or "ERR_ORVANE_HELPER_SIGNED". Resolves to the
 * identity the file now carries.
 */
export function stampHelper(path: string, bundleId: string): Promise<HelperIdentity>;
