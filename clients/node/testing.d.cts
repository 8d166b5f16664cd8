// Declarations for the client's testing double (testing.cjs), and through
// testing.d.ts of its ES module entry.
import type { PermissionWord, ProtocolReason, ServicesOffReason } from './index.cjs';

/** Seconds the double waits before it answers, 0 to 3600: time to abort, or to show a spinner. */
interface Delayed {
  delaySeconds?: number | undefined;
}

/** A protocol failure the double plays: "not-started" makes it a path with no file, for both calls. */
export interface FakeProtocolOutcome extends Delayed {
  outcome: 'protocol';
  /**
   * "time-limit": it hangs until the client's `timeout` kills it; "killed":
   * it ends itself with SIGTERM; "bad-output": exit status 1 with no line.
   */
  reason: ProtocolReason;
}

/** What the double answers a location run, that is getLocation(), with. */
export type FakeLocationOutcome =
  | (Delayed & {
      outcome: 'position';
      /** The demo position's 51.4778, -0.0015 and 35 m where not given. */
      latitude?: number | undefined;
      longitude?: number | undefined;
      accuracyMetres?: number | undefined;
    })
  | (Delayed & { outcome: 'refused' })
  | (Delayed & {
      outcome: 'services-off';
      /** "switch-off" where not given. */
      reason?: ServicesOffReason | undefined;
      /** The helper's words for the cause; one the Linux helper writes for `reason` where not given. */
      cause?: string | undefined;
    })
  | (Delayed & { outcome: 'timeout' })
  | FakeProtocolOutcome;

/** What the double answers a status run, that is getPermissions(), with. */
export type FakeStatusOutcome =
  | (Delayed & {
      outcome: 'permissions';
      /** "granted" where not given. */
      location?: PermissionWord | undefined;
      /** "granted" where not given; "unknown" is the fallback line. */
      notifications?: PermissionWord | 'unknown' | undefined;
    })
  | FakeProtocolOutcome;

export interface FakeHelperOptions {
  /** By default the demo position. */
  location?: FakeLocationOutcome | undefined;
  /** By default both permissions granted. */
  status?: FakeStatusOutcome | undefined;
}

export interface FakeHelper {
  /** The double's absolute path, to pass as `helperPath`. */
  helperPath: string;
  /** This process's environment and the double's variables, to pass as `env`. */
  env: Record<string, string | undefined>;
  /** The double's variables alone, for code that starts the helper with `process.env`. */
  variables: Record<string, string>;
}

/**
 * A double of the helper that answers as `options` say, for an
 * application's own tests: `getLocation({ ...fakeHelper(options) })`. Runs
 * with `/bin/sh`. Throws a TypeError or RangeError, coded as Node.js codes
 * them, for an outcome the real helper could not give.
 */
export function fakeHelper(options?: FakeHelperOptions): FakeHelper;
