#!/bin/sh
# A double of orvane-helper for an application's own tests, set up by
# fakeHelper() in testing.cjs: it answers a status run ("status") and a
# location run (any other word, as the real helper) as its variables say,
# with no platform behind it. For each mode (LOCATION, STATUS):
#   ORVANE_FAKE_<MODE>_DELAY  seconds to wait first (optional)
#   ORVANE_FAKE_<MODE>_ERR    what to write to standard error, as it is
#   ORVANE_FAKE_<MODE>_OUT    what to write to standard output, as it is
#   ORVANE_FAKE_<MODE>_END    an exit status, "signal NAME" or "hang"
if [ "${1-}" = status ]; then
  delay=${ORVANE_FAKE_STATUS_DELAY-}
  err=${ORVANE_FAKE_STATUS_ERR-}
  out=${ORVANE_FAKE_STATUS_OUT-}
  end=${ORVANE_FAKE_STATUS_END-}
else
  delay=${ORVANE_FAKE_LOCATION_DELAY-}
  err=${ORVANE_FAKE_LOCATION_ERR-}
  out=${ORVANE_FAKE_LOCATION_OUT-}
  end=${ORVANE_FAKE_LOCATION_END-}
fi
if [ -z "$end" ]; then
  echo "[orvane-helper] fake: no outcome set for this mode (use fakeHelper() of orvane-helper-client/testing)" >&2
  exit 2
fi
if [ -n "$delay" ]; then sleep "$delay"; fi
printf '%s' "$err" >&2
printf '%s' "$out"
case "$end" in
  signal\ *) kill -s "${end#signal }" $$ ;;
  hang) exec sleep 86400 ;;
  *) exit "$end" ;;
esac
