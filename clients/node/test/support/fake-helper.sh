#!/bin/sh
# A helper that breaks the contract on request, for the client's tests.
# Writes FAKE_STDOUT to standard output as it is, records its
# arguments one per line in FAKE_ARGS_FILE when set, then ends as FAKE_END
# says: an exit status (default 0), "signal NAME", "hang", or "flood" (more
# output than any report).
if [ -n "${FAKE_ARGS_FILE-}" ]; then printf '%s\n' "$@" >"$FAKE_ARGS_FILE"; fi
printf '%s' "${FAKE_STDOUT-}"
end=${FAKE_END:-0}
case "$end" in
  signal\ *) kill -s "${end#signal }" $$ ;;
  hang) exec sleep 600 ;;
  flood) exec head -c 4000000 /dev/zero ;;
  *) exit "$end" ;;
esac
