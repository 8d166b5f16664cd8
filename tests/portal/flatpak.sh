#!/usr/bin/env bash
# The real `flatpak run` in a portal world (world.sh): the helper installed as
# the world's Flatpak application in a --user installation of the world's
# own (its HOME, where the permission store keeps its tables too), on a
# runtime of two files, this machine's C library and dynamic loader, from a
# local repository with no remote on the network.
#
#   flatpak.sh check                  exit 0 when this machine has flatpak
#   flatpak.sh install DIR HELPER     installs HELPER as the application
#                                     DIR/app-id of the world in DIR
#   flatpak.sh run DIR [RUN_OPTION...] -- [ARG...]
#                                     `flatpak run [RUN_OPTION...] APP ARG...`
#                                     with the world's buses, home and
#                                     runtime folder (the portal's: portal
#                                     1.19 and later read the instance's
#                                     bwrapinfo.json under it)
#
# HELPER may link only the C library dynamically: the runtime holds the
# libraries `ldd HELPER` names, and nothing else.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
geoclue_world=$here/../geoclue/world.sh
runtime_id=org.example.Platform
remote=orvane-local

say() { echo "flatpak.sh: $*" >&2; }

# flatpak with the world's service environment: its HOME and XDG folders,
# nothing of the caller's.
in_world() { "$geoclue_world" env "$dir" "$@"; }

install_app() {
  dir=$1
  local helper=$2 app arch build
  app=$(cat "$dir/app-id")
  arch=$(flatpak --default-arch)
  build=$dir/flatpak-build
  mkdir -p "$build/runtime/files/etc"

  # The runtime: each library the helper loads, at its own path under the
  # runtime's files (which the sandbox sees as /usr; flatpak links /lib and
  # /lib64 to /usr's).
  local library
  while read -r library; do
    library=${library#/usr}
    mkdir -p "$build/runtime/files$(dirname "$library")"
    cp -L "$library" "$build/runtime/files$library"
  done < <(ldd "$helper" | sed -n 's/.*=> \(\/[^ ]*\) .*/\1/p; s/^[[:space:]]*\(\/[^ ]*\) (0x.*/\1/p')
  printf '%s\n' '[Runtime]' "name=$runtime_id" "runtime=$runtime_id/$arch/1" \
    "sdk=$runtime_id/$arch/1" >"$build/runtime/metadata"

  in_world flatpak build-export --runtime --files=files "$build/repo" "$build/runtime" 1 >/dev/null
  in_world flatpak --user remote-add --no-gpg-verify "$remote" "$build/repo"
  in_world flatpak --user install -y --noninteractive "$remote" "runtime/$runtime_id/$arch/1" \
    >/dev/null

  # The application, on that runtime: the helper as the command of
  # app/APP/ARCH/master.
  in_world flatpak build-init "$build/app" "$app" "$runtime_id" "$runtime_id" 1 >/dev/null
  mkdir -p "$build/app/files/bin"
  cp "$helper" "$build/app/files/bin/orvane-helper"
  in_world flatpak build-finish "$build/app" --command=orvane-helper >/dev/null
  in_world flatpak build-export "$build/repo" "$build/app" >/dev/null
  in_world flatpak --user install -y --noninteractive "$remote" "app/$app/$arch/master" >/dev/null
}

run_app() {
  dir=$1
  shift
  local options=()
  while (($#)) && [[ $1 != -- ]]; do
    options+=("$1")
    shift
  done
  [[ ${1:-} == -- ]] || { say "run: no -- before the application's arguments"; return 2; }
  shift
  # A sanitizer build's options, as the test run sets them, reach the helper
  # (the world's environment starts from nothing), and so does the folder
  # where they have it write its reports.
  local name folder
  for name in ASAN_OPTIONS UBSAN_OPTIONS TSAN_OPTIONS; do
    [[ -n ${!name:-} ]] || continue
    options+=("--env=$name=${!name}")
    folder=$(sed -n 's/.*\(^\|:\)log_path=\([^:]*\)\/[^/:]*.*/\2/p' <<<"${!name}")
    [[ ! -d $folder ]] || options+=("--filesystem=$folder")
  done
  # The system bus is the world's too: flatpak asks it about parental
  # controls before it starts the application.
  in_world DBUS_SESSION_BUS_ADDRESS="$(cat "$dir/session-address")" \
    DBUS_SYSTEM_BUS_ADDRESS="$(cat "$dir/address")" \
    flatpak run "${options[@]}" "$(cat "$dir/app-id")" "$@"
}

case ${1:-} in
  check) command -v flatpak >/dev/null || { echo "missing flatpak"; exit 1; } ;;
  install) (($# == 3)) || { say "usage: flatpak.sh install DIR HELPER"; exit 2; }; install_app "$2" "$3" ;;
  run) run_app "${@:2}" ;;
  *) say "usage: flatpak.sh check | install DIR HELPER | run DIR [RUN_OPTION...] -- [ARG...]"; exit 2 ;;
esac
