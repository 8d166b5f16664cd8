#!/usr/bin/env bash
# A hostile world for one case: a fake service that misbehaves in one
# scripted way (fake_service.py), on one of the helper's two paths.
#   geoclue  a fake GeoClue on the private system bus of a GeoClue world
#            (tests/geoclue/world.sh) that has no GeoClue of its own
#   portal   a fake desktop portal on the private session bus of a portal
#            world (tests/portal/world.sh) that has no portal of its own,
#            behind Flatpak's bus filter, for a Flatpak application
# A bus front (bus_front.py) may stand where the helper looks for its bus:
# frozen, with a full listen backlog, or passing the bus through until the
# fake freezes or ends it. Every process is recorded in DIR/pids and ended
# from there, as the worlds below do.
#
#   world.sh check [geoclue|portal] exit 0 when this machine can run a world on
#                                  that path (both paths where none is named)
#   world.sh up DIR TOOLS geoclue|portal MISBEHAVIOUR [--front relay|frozen|full]
#   world.sh down DIR
#
# TOOLS is the folder of the GeoClue world's built tools. After `up`,
# DIR/helper-bus is the address of the system bus for the helper on the
# geoclue path, and DIR/app PROGRAM [ARG...] runs PROGRAM as the Flatpak
# application on the portal path; either way the helper meets the front
# where there is one.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
geoclue_world=$here/../geoclue/world.sh
portal_world=$here/../portal/world.sh
python=/usr/bin/python3

say() { echo "hostile world.sh: $*" >&2; }

world_of() {
  case $1 in
    geoclue) echo "$geoclue_world" ;;
    portal) echo "$portal_world" ;;
    *) say "unknown path $1"; return 2 ;;
  esac
}

# Why this machine cannot run a world on PATH, or nothing when it can.
obstacle() {
  local world why
  world=$(world_of "$1")
  if ! why=$("$world" check); then echo "$why"; return; fi
  if ! "$python" -c 'from gi.repository import Gio' 2>/dev/null; then
    echo "$python has no GObject introspection for Gio (python3-gi)"
  fi
}

# Starts a program of ours in the world, recorded with its processes, and
# prints its ready line.
start() { "$geoclue_world" start "$dir" "$@"; }

up() {
  dir=$1 tools=$2 path=$3 misbehaviour=$4
  shift 4
  local front=""
  while (($#)); do
    case $1 in
      --front) front=$2; shift 2 ;;
      *) say "unknown option $1"; return 2 ;;
    esac
  done
  case $front in "" | relay | frozen | full) ;; *) say "unknown front $front"; return 2 ;; esac
  local why
  why=$(obstacle "$path")
  [[ -z $why ]] || { say "cannot run a hostile world: $why"; return 1; }
  echo "$path" >"$dir/path"

  local bus socket
  if [[ $path == geoclue ]]; then
    "$geoclue_world" up "$dir" "$tools" --geoclue none
    bus=$(cat "$dir/address")
    socket=$dir/bus
    start "$python" "$here/fake_service.py" geoclue "$bus" "$dir" "$misbehaviour" >/dev/null
    echo "$bus" >"$dir/helper-bus"
    if [[ -n $front ]]; then
      start "$python" "$here/bus_front.py" "$dir/front" "$front" "$socket" >"$dir/front.pid"
      echo "unix:path=$dir/front" >"$dir/helper-bus"
    fi
  else
    "$portal_world" up "$dir" "$tools" --portal none --geoclue none
    bus=$(cat "$dir/session-address")
    start "$python" "$here/fake_service.py" portal "$bus" "$dir" "$misbehaviour" >/dev/null
    if [[ -n $front ]]; then
      # The application's launcher binds DIR/app-bus, where it is there, as
      # the session bus: the front takes the place of Flatpak's filter and
      # passes on to it, the run's proxy at DIR/filter-bus.
      start "$python" "$here/bus_front.py" "$dir/app-bus" "$front" "$dir/filter-bus" \
        >"$dir/front.pid"
    fi
  fi
}

down() {
  local dir=$1
  [[ -f $dir/path ]] || { "$geoclue_world" down "$dir"; return; }
  "$(world_of "$(cat "$dir/path")")" down "$dir"
}

case ${1:-} in
  check) why=$(obstacle "${2:-portal}"); [[ -z $why ]] || { echo "$why"; exit 1; } ;;
  up) up "${@:2}" ;;
  down) down "$2" ;;
  *)
    say "usage: world.sh check geoclue|portal | up DIR TOOLS geoclue|portal MISBEHAVIOUR" \
      "[--front relay|frozen|full] | down DIR"
    exit 2
    ;;
esac
