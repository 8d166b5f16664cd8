#!/bin/sh
# A helper that breaks the contract on request, for the client's tests.
# When FAKE_WATCH names a FIFO, opens it for writing on descriptor 3 and
# writes its process id there first; descriptor 3 stays open for the rest of
# its life, so the reader sees the end of the FIFO when this process has gone.
# Writes FAKE_STDERR to standard error and FAKE_STDOUT to standard output as
# they are, records its arguments one per line in FAKE_ARGS_FILE when set,
# then ends as FAKE_END says: an exit status (default 0), "signal NAME",
# "hang", or "flood" (more output than any report).
if [ -n "${FAKE_WATCH-}" ]; then
  exec 3>"$FAKE_WATCH"
  echo $$ >&3
fi
if [ -n "${FAKE_ARGS_FILE-}" ]; then printf '%s\n' "$@" >"$FAKE_ARGS_FILE"; fi
printf '%s' "${FAKE_STDERR-}" >&2
printf '%s' "${FAKE_STDOUT-}"
end=${FAKE_END:-0}
case "$end" in
  signal\ *) kill -s "${end#signal }" $$ ;;
  hang) exec sleep 600 ;;
  flood) exec head -c 4000000 /dev/zero ;;
  *) exit "$end" ;;
esac
