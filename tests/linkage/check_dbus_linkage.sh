#!/bin/sh
# check_dbus_linkage.sh HELPER static|shared
#
# The Linux helper links libdbus as it was configured to (ORVANE_STATIC_DBUS),
# and the notices file beside it holds what every copy must carry: the
# helper's own licence, and libdbus's notices exactly where libdbus is inside.
set -eu
helper=$1
linkage=$2
notices=$(dirname "$helper")/orvane-helper-notices.txt

fail() {
  echo "check_dbus_linkage: $*" >&2
  exit 1
}

[ -f "$notices" ] || fail "no $notices beside the helper"
grep -q '^MIT License$' "$notices" || fail "the helper's licence is not in $notices"
needed=$(readelf --dynamic "$helper" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
shared_dbus=no
if printf '%s\n' "$needed" | grep -q '^libdbus-1\.so'; then shared_dbus=yes; fi
carries_notices=no
if grep -q '^The Academic Free License v. 2.1$' "$notices" &&
  grep -q 'this notice is included verbatim in any' "$notices"; then
  carries_notices=yes
fi

case $linkage in
  static)
    [ "$shared_dbus" = no ] || fail "the helper needs the shared libdbus: $needed"
    [ "$carries_notices" = yes ] || fail "libdbus's notices are missing from $notices"
    ;;
  shared)
    [ "$shared_dbus" = yes ] || fail "the helper does not need the shared libdbus: $needed"
    [ "$carries_notices" = no ] || fail "$notices holds libdbus's notices, but libdbus is not inside"
    ;;
  *) fail "usage: check_dbus_linkage.sh HELPER static|shared" ;;
esac
echo "libdbus linked $linkage; $notices holds what this build carries"
