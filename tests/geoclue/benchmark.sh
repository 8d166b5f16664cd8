#!/usr/bin/env bash
# The first fix through GeoClue: orvane-helper against GeoClue's demo client
# where-am-i, side by side in one private world (see world.sh), from the
# start of each process to its first position line. Prints every round, the
# medians and their ratio (orvane-helper / where-am-i). A measurement, not a
# test: nothing here passes or fails on speed.
#
#   tests/geoclue/benchmark.sh [BUILD_DIR [ROUNDS]]     (defaults: build, 15)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build}" && pwd)
rounds=${2:-15}
where_am_i=/usr/libexec/geoclue-2.0/demos/where-am-i

if ! why=$("$here/world.sh" check); then
  echo "benchmark.sh: cannot build a GeoClue world here: $why" >&2
  exit 1
fi
[[ -x $where_am_i ]] || { echo "benchmark.sh: $where_am_i is missing (geoclue-2-demo)" >&2; exit 1; }

world=$(mktemp -d /tmp/orvane-benchmark-XXXXXX)
trap '"$here/world.sh" down "$world"' EXIT
"$here/world.sh" up "$world" "$build/tests/geoclue"
export DBUS_SYSTEM_BUS_ADDRESS
DBUS_SYSTEM_BUS_ADDRESS=$(cat "$world/address")

echo "first fix through GeoClue $(dpkg-query -W -f='${Version}' geoclue-2.0 2>/dev/null), $rounds rounds, GeoClue already running"
"$build/first_fix_benchmark" "$rounds" "$build/orvane-helper" "$where_am_i"
