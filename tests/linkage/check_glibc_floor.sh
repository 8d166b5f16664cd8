#!/bin/sh
# check_glibc_floor.sh HELPER FLOOR
#
# The Linux helper starts on every C library from glibc FLOOR on (2.31:
# Debian 11, Ubuntu 20.04, RHEL 9 and newer): the loader refuses, before
# main(), a program that needs a symbol version its C library lacks. So no
# symbol version it needs may be newer than GLIBC_FLOOR, and it may load no
# shared library but glibc's own (libc, libm, and libpthread, which glibc
# kept apart before 2.34) and the dynamic loader: anything else would have to
# be on the user's machine, in a version that suits it. readelf reads any
# architecture's files.
set -eu
helper=$1
floor=$2

fail() {
  echo "check_glibc_floor: $*" >&2
  exit 1
}

[ -f "$helper" ] || fail "no $helper"
needed=$(readelf --dynamic "$helper" | sed -n 's/.*(NEEDED).*\[\(.*\)\]$/\1/p')
for library in $needed; do
  case $library in
    libc.so.6 | libm.so.6 | libpthread.so.0 | ld-linux-*.so.* | ld-linux.so.*) ;;
    *) fail "the helper loads $library, which is not glibc's" ;;
  esac
done
# The versions of the files named in .gnu.version_r: "Name: GLIBC_2.17".
versions=$(readelf --version-info --wide "$helper" |
  sed -n 's/.*Name: \([A-Z_]*[0-9][0-9.]*\) .*/\1/p' | sort -u)
for version in $versions; do
  case $version in
    GLIBC_PRIVATE) fail "the helper needs GLIBC_PRIVATE, which no other glibc build has" ;;
    GLIBC_[0-9]*) ;;
    *) fail "the helper needs $version, which is not glibc's" ;;
  esac
done
highest=$(printf '%s\n' "$versions" | sed 's/^GLIBC_//' | sort -V | tail -n 1)
newest=$(printf '%s\n%s\n' "$highest" "$floor" | sort -V | tail -n 1)
[ "$newest" = "$floor" ] || fail "the helper needs GLIBC_$highest, newer than glibc $floor"
echo "the helper needs glibc $highest at most (floor $floor) and loads only $(echo "$needed" | tr '\n' ' ')"
