#!/usr/bin/env bash
# A private portal world for end-to-end runs, built on the GeoClue world
# (tests/geoclue/world.sh: its own system bus, GeoClue, agent, GeoIP trap and
# NMEA feeder). On top of it: a session bus of its own (never the machine's),
# the real xdg-permission-store and xdg-desktop-portal on it, and a dialog
# backend (backend.py, scripted, or GNOME's own). Every service is recorded in
# DIR/pids and ended from there.
#
# A Flatpak application is simulated as `flatpak run` lays one out: each run
# is an instance of its own, with an instance id, /.flatpak-info,
# bwrapinfo.json under the runtime folder the portal shares, and its own
# xdg-dbus-proxy with Flatpak's filter in front of the session bus.
#
#   world.sh check                       exit 0 when this machine can run a world
#   world.sh up DIR TOOLS [OPTION...]    `session`, then `start`
#   world.sh session DIR TOOLS [OPTION...]
#                                        the GeoClue world and the session bus,
#                                        with nothing started on it yet
#   world.sh start DIR                   the backend, the permission store and
#                                        the portal, and DIR/app
#   world.sh env DIR COMMAND [ARG...]    runs COMMAND as the session's services
#                                        run, with both buses
#   world.sh app DIR [--bind PATH]... PROGRAM [ARG...]
#                                        runs PROGRAM as an instance of the
#                                        Flatpak application (PROGRAM, this
#                                        folder and each PATH are bound into
#                                        its sandbox, read-only)
#   world.sh answer DIR ANSWER           the dialog's answer from now on
#   world.sh switch DIR on|off           turns the desktop's location switch:
#                                        the agent and the Lockdown together,
#                                        as GNOME's one key does
#   world.sh await-in-use DIR true|false as the GeoClue world's
#   world.sh restart-agent DIR           as the GeoClue world's (--switch on)
#   world.sh store DIR get|set|delete TABLE ID APP [PERMISSION...]
#   world.sh records DIR                 what the backend recorded since `up`,
#                                        once every run in between has ended
#   world.sh down DIR
#
# Options (any other goes to the GeoClue world, for example --geoclue none):
#   --app ID           the application's Flatpak id (default net.example.Orvane)
#   --backend KIND     scripted (default): backend.py, whose dialog answers as
#                      told and which records what the portal is asked;
#                      gnome: GNOME's own backends (xdg-desktop-portal-gnome and
#                      -gtk, with their installed .portal files) and dconf as
#                      the settings backend, in a GNOME Wayland session on
#                      DIR/runtime/wayland-0, where a compositor must be
#                      listening before `start` (tests/gnome/world.sh runs
#                      GNOME Shell there)
#   --answer ANSWER    the dialog's answer: grant (default), deny, cancel, error
#                      or never (see backend.py)
#   --portal MODE      running (default); none: the session bus has no portal;
#                      no-access: the only backend lists no Access interface,
#                      so the portal has no Location interface
#   --lockdown         the backend's Lockdown says disable-location
#   --switch on|off    the desktop's location switch at the start, for the
#                      GeoClue world's switchable agent and the Lockdown alike
#   --lock-after-first-session
#                      the Lockdown turns to disable-location between the
#                      application's first CreateSession and the Start after
#                      it (relay.py, at DIR/app-bus in front of the proxy)
#   --store-access     the sandbox may talk to the permission store (Flatpak's
#                      --talk-name=org.freedesktop.impl.portal.PermissionStore)
# --answer, --portal no-access, --lockdown, --switch and
# --lock-after-first-session are the scripted backend's, and so are `answer`,
# `switch` and `records`.
#
# After `up`: DIR/address is the system bus, DIR/session-address the session
# bus, DIR/session-environment what the session's services run with besides
# the world's own environment (VAR=VALUE, one a line), DIR/runtime the
# XDG_RUNTIME_DIR of every service (and of `flatpak run` in this world),
# DIR/host PROGRAM [ARG...] runs PROGRAM on the world's machine (see the
# GeoClue world), and DIR/app PROGRAM [ARG...] is `world.sh app DIR`. During
# a run, DIR/filter-bus links to the socket of that run's proxy. A world built
# on this one may put a socket of its own at DIR/app-bus: the application
# then has that as its session bus instead of the proxy (a front that passes
# on to DIR/filter-bus, for example).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
geoclue_world=$here/../geoclue/world.sh
portal=/usr/libexec/xdg-desktop-portal
store=/usr/libexec/xdg-permission-store
python=/usr/bin/python3
backend_name=org.freedesktop.impl.portal.desktop.orvanetest
desktop=orvanetest
# GNOME's session services, NAME=PROGRAM, and the portal backends among them.
gnome_services=(
  org.freedesktop.impl.portal.desktop.gnome=/usr/libexec/xdg-desktop-portal-gnome
  org.freedesktop.impl.portal.desktop.gtk=/usr/libexec/xdg-desktop-portal-gtk
  ca.desrt.dconf=/usr/libexec/dconf-service)
gnome_backends=(org.freedesktop.impl.portal.desktop.gnome org.freedesktop.impl.portal.desktop.gtk)

say() { echo "portal world.sh: $*" >&2; }

# Why this machine cannot run a world, or nothing when it can.
obstacle() {
  local why
  if ! why=$("$geoclue_world" check); then echo "$why"; return; fi
  local tool
  for tool in "$portal" "$store" bwrap xdg-dbus-proxy "$python"; do
    if ! command -v "$tool" >/dev/null; then echo "missing $tool"; return; fi
  done
  if ! "$python" -c 'from gi.repository import Gio' 2>/dev/null; then
    echo "$python has no GObject introspection for Gio (python3-gi)"; return
  fi
  if ! bwrap --tmpfs / --ro-bind /usr /usr --symlink usr/lib64 /lib64 --symlink usr/lib /lib \
    /usr/bin/true 2>/dev/null; then
    echo "bwrap cannot make a sandbox here"; return
  fi
}

record() { echo "$1" >>"$dir/pids"; }

session_call() {
  dbus-send --bus="$(cat "$dir/session-address")" --print-reply=literal --reply-timeout=10000 \
    --dest=org.freedesktop.DBus /org/freedesktop/DBus "org.freedesktop.DBus.$1" "${@:2}"
}

# Starts a service of the session bus by name and records the process that
# owns the name.
start_service() {
  local why
  why=$(session_call StartServiceByName "string:$1" uint32:0 2>&1 >/dev/null) ||
    { say "$1 did not start: $why"; return 1; }
  record "$(session_call GetConnectionUnixProcessID "string:$1" | awk '{print $2}')"
}

backend_call() {
  dbus-send --bus="$(cat "$dir/session-address")" --print-reply=literal --reply-timeout=10000 \
    --dest="$backend_name" /org/orvane/test/Recorder "org.orvane.test.Recorder.$1" "${@:2}"
}

tool() {
  DBUS_SESSION_BUS_ADDRESS=$(cat "$dir/session-address") "$python" "$here/portal_tool.py" "$@"
}

# What every Flatpak process here shares: a tmpfs root, the machine's /usr
# and /etc read-only, and the application's identity in /.flatpak-info, read
# from descriptor 3.
sandbox=(bwrap --tmpfs / --ro-bind /usr /usr --ro-bind /etc /etc
  --symlink usr/bin /bin --symlink usr/sbin /sbin --symlink usr/lib /lib
  --symlink usr/lib64 /lib64 --proc /proc --dev /dev --tmpfs /tmp
  --ro-bind-data 3 /.flatpak-info)

session() {
  dir=$1 tools=$2
  shift 2
  local app=net.example.Orvane answer=grant mode=running lockdown=0 store_access=0 lock_later=0
  local backend=scripted switched=0
  local geoclue_options=()
  while (($#)); do
    case $1 in
      --app) app=$2; shift 2 ;;
      --backend) backend=$2; shift 2 ;;
      --answer) answer=$2; shift 2 ;;
      --portal) mode=$2; shift 2 ;;
      --lockdown) lockdown=1; shift ;;
      --switch)
        geoclue_options+=(--agent switchable --switch "$2")
        [[ $2 != off ]] || lockdown=1
        switched=1
        shift 2
        ;;
      --lock-after-first-session) lock_later=1; shift ;;
      --store-access) store_access=1; shift ;;
      --position) geoclue_options+=("$1" "$2" "$3"); shift 3 ;;
      --refuse | --geoclue | --agent) geoclue_options+=("$1" "$2"); shift 2 ;;
      --only-users) geoclue_options+=("$1" "$2" "$3"); shift 3 ;;
      *) geoclue_options+=("$1"); shift ;;
    esac
  done
  case $mode in running | none | no-access) ;; *) say "unknown portal mode $mode"; return 2 ;; esac
  case $backend in
    scripted) ;;
    gnome)
      if [[ $answer != grant || $mode == no-access || $lockdown == 1 || $switched == 1 ||
        $lock_later == 1 ]]; then
        say "--answer, --portal no-access, --lockdown, --switch and --lock-after-first-session" \
          "are the scripted backend's"
        return 2
      fi ;;
    *) say "unknown backend $backend"; return 2 ;;
  esac
  local why
  why=$(obstacle)
  [[ -z $why ]] || { say "cannot run a portal world: $why"; return 1; }

  # The system side: GeoClue behind the portal.
  "$geoclue_world" up "$dir" "$tools" "${geoclue_options[@]}"

  mkdir -p "$dir/session" "$dir/session-services" "$dir/portals"
  echo "$answer" >"$dir/answer"
  : >"$dir/records"
  echo "$app" >"$dir/app-id"
  echo "$backend" >"$dir/backend"
  echo "$mode" >"$dir/portal-mode"
  echo "$store_access" >"$dir/store-access"
  echo "$lock_later" >"$dir/lock-later"

  # What the session's services run with, besides the world's own
  # environment: our system bus (the portal opens it by itself), and where
  # the portal finds its backends.
  local environment=("DBUS_SYSTEM_BUS_ADDRESS=$(cat "$dir/address")")
  if [[ $backend == scripted ]]; then
    local interfaces="org.freedesktop.impl.portal.Access;org.freedesktop.impl.portal.Lockdown;"
    [[ $mode != no-access ]] || interfaces="org.freedesktop.impl.portal.Lockdown;"
    printf '[portal]\nDBusName=%s\nInterfaces=%s\nUseIn=%s\n' \
      "$backend_name" "$interfaces" "$desktop" >"$dir/portals/orvanetest.portal"
    local backend_options=""
    ((lockdown == 0)) || backend_options=" --disable-location"
    printf '%s\n' '[D-BUS Service]' "Name=$backend_name" \
      "Exec=$python $here/backend.py $dir $backend_name$backend_options" \
      >"$dir/session-services/$backend_name.service"
    environment+=("XDG_DESKTOP_PORTAL_DIR=$dir/portals" "XDG_CURRENT_DESKTOP=$desktop")
  else
    # As a GNOME session on Wayland has it. The portal reads its own
    # installed .portal files; dconf keeps the settings in DIR/home.
    local name
    for name in "${gnome_services[@]}"; do
      printf '%s\n' '[D-BUS Service]' "Name=${name%%=*}" "Exec=${name#*=}" \
        >"$dir/session-services/${name%%=*}.service"
    done
    environment+=(XDG_CURRENT_DESKTOP=GNOME XDG_SESSION_TYPE=wayland WAYLAND_DISPLAY=wayland-0
      GSETTINGS_BACKEND=dconf)
  fi
  printf '%s\n' "${environment[@]}" >"$dir/session-environment"
  printf '%s\n' '[D-BUS Service]' 'Name=org.freedesktop.impl.portal.PermissionStore' \
    "Exec=$store" >"$dir/session-services/org.freedesktop.impl.portal.PermissionStore.service"
  if [[ $mode != none ]]; then
    printf '%s\n' '[D-BUS Service]' 'Name=org.freedesktop.portal.Desktop' "Exec=$portal" \
      >"$dir/session-services/org.freedesktop.portal.Desktop.service"
  fi

  cat >"$dir/session.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path=$dir/session/bus</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$dir/session-services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  # Everything the bus starts inherits the world's service environment,
  # nothing of the machine's session (the permission store keeps its tables
  # in DIR/home).
  local printed
  printed=$(session_env dbus-daemon --config-file="$dir/session.conf" --fork --print-pid \
    --print-address)
  record "$(sed -n 2p <<<"$printed")"
  sed -n 1p <<<"$printed" >"$dir/session-address"
  cat "$dir/session-address" >>"$dir/buses"
}

# Runs a command in the environment of the session's services; with the
# session bus once there is one. Only ever in a subshell or as the last
# command, as the GeoClue world's `env`.
session_env() {
  local environment
  mapfile -t environment <"$dir/session-environment"
  [[ ! -s $dir/session-address ]] ||
    environment+=("DBUS_SESSION_BUS_ADDRESS=$(cat "$dir/session-address")")
  exec "$geoclue_world" env "$dir" "${environment[@]}" "$@"
}

start() {
  dir=$1
  local backend mode store_access lock_later
  backend=$(cat "$dir/backend")
  mode=$(cat "$dir/portal-mode")
  store_access=$(cat "$dir/store-access")
  lock_later=$(cat "$dir/lock-later")

  # The backends first: the scripted one watches the bus from then on, and
  # the portal finds them there.
  if [[ $backend == scripted ]]; then
    start_service "$backend_name"
  else
    local name
    for name in "${gnome_backends[@]}"; do start_service "$name"; done
  fi
  start_service org.freedesktop.impl.portal.PermissionStore
  [[ $mode == none ]] || start_service org.freedesktop.portal.Desktop

  local talk=""
  ((store_access == 0)) || talk=org.freedesktop.impl.portal.PermissionStore
  echo "$talk" >"$dir/talk-names"
  printf '#!/bin/sh\nexec %q app %q "$@"\n' "$here/world.sh" "$dir" >"$dir/app"
  # Where the switch is to turn between CreateSession and Start, the
  # application's bus goes through relay.py, which holds the portal's answer.
  if ((lock_later)); then
    "$geoclue_world" start "$dir" "$python" "$here/relay.py" "$dir/app-bus" "$dir/filter-bus" \
      "$(cat "$dir/session-address")" "$backend_name" >/dev/null
  fi
  chmod +x "$dir/app"

  [[ $backend != scripted ]] || tool mark "$backend_name"
}

# Writes /.flatpak-info for instance ID of APP, with the keys that
# xdg-desktop-portal reads (src/xdp-app-info-flatpak.c): the application's
# name and, since 1.19, the instance id it finds bwrapinfo.json by; the rest
# says what this sandbox is (the machine's /usr as the runtime, the network
# shared, the session bus behind a proxy).
flatpak_info() {
  printf '%s\n' '[Application]' "name=$1" '' '[Instance]' "instance-id=$2" 'runtime-path=/usr' \
    "arch=$(uname -m)" 'session-bus-proxy=true' '' '[Context]' 'shared=network;ipc;'
}

# One run of the application, laid out as `flatpak run` lays it out
# (flatpak's common/flatpak-run.c): an instance folder named by a random id
# under $XDG_RUNTIME_DIR/.flatpak, its info file, a proxy of the session bus
# for this instance alone, and the application's sandbox, whose --info-fd
# writes bwrapinfo.json with the sandboxed process's pid. The portal finds
# the caller by the proxy, its peer: the proxy's /.flatpak-info names the
# instance, and the instance's bwrapinfo.json the process behind it.
app() {
  dir=$1
  shift
  local binds=()
  while [[ ${1:-} == --bind ]]; do
    binds+=(--ro-bind "$2" "$2")
    shift 2
  done
  local app talk instances id
  app=$(cat "$dir/app-id")
  talk=$(cat "$dir/talk-names")
  instances=$dir/runtime/.flatpak
  mkdir -p "$instances"
  # A fresh id, taken by an atomic mkdir as flatpak takes it.
  while id=$(od -An -N4 -tu4 /dev/urandom | tr -d ' ') && ! mkdir "$instances/$id" 2>/dev/null; do
    :
  done
  local instance=$instances/$id private=$instances/$id-private
  mkdir -m 700 "$private"
  flatpak_info "$app" "$id" >"$instance/info"

  local filter=(--filter "--own=$app.*" "--own=org.mpris.MediaPlayer2.$app.*"
    '--call=org.freedesktop.portal.*=*'
    '--broadcast=org.freedesktop.portal.*=@/org/freedesktop/portal/*')
  [[ -z $talk ]] || filter+=("--talk=$talk")
  # Descriptor 7 holds the fifo open for reading and writing: the proxy
  # writes its ready byte into it, and ends once the application's sandbox,
  # which keeps descriptor 7 as its --sync-fd, has ended and closed the last
  # reader. --die-with-parent does the same should the sandbox be killed:
  # this shell becomes that sandbox.
  mkfifo "$private/sync"
  exec 7<>"$private/sync"
  "${sandbox[@]}" --bind "$dir/session" "$dir/session" --bind "$private" "$private" \
    --die-with-parent \
    -- xdg-dbus-proxy --fd=4 "$(cat "$dir/session-address")" "$private/bus" "${filter[@]}" \
    3<"$instance/info" 4>"$private/sync" 7>&- >>"$dir/world.log" 2>&1 &
  local byte=""
  read -r -n 1 -t 10 -u 7 byte || true
  [[ $byte == x ]] || { say "xdg-dbus-proxy did not start"; exit 1; }
  ln -sfn "$private/bus" "$dir/filter-bus"
  local bus=$private/bus
  [[ ! -S $dir/app-bus ]] || bus=$dir/app-bus

  # The application's own sandbox, as Flatpak lays it out: the proxy's
  # socket is its session bus, and it has no system bus at all.
  # A program of the machine's /usr is there already (and bwrap 0.12 will
  # not bind over a link such as /usr/bin/python3).
  local uid program=()
  uid=$(id -u)
  [[ $1 == /usr/* ]] || program=(--ro-bind "$1" "$1")
  # A sanitizer build writes its reports where its options' log_path says:
  # that folder is bound in, or a report from inside would be lost.
  local options folder
  for options in "${ASAN_OPTIONS:-}" "${UBSAN_OPTIONS:-}" "${TSAN_OPTIONS:-}"; do
    folder=$(sed -n 's/.*\(^\|:\)log_path=\([^:]*\)\/[^/:]*.*/\2/p' <<<"$options")
    [[ ! -d $folder ]] || program+=(--bind "$folder" "$folder")
  done
  exec "${sandbox[@]}" --dir "/run/user/$uid" --bind "$bus" "/run/user/$uid/bus" \
    --ro-bind "$here" "$here" "${program[@]}" "${binds[@]}" --die-with-parent --sync-fd 7 --info-fd 8 \
    --setenv DBUS_SESSION_BUS_ADDRESS "unix:path=/run/user/$uid/bus" \
    --unsetenv DBUS_SYSTEM_BUS_ADDRESS --setenv XDG_RUNTIME_DIR "/run/user/$uid" \
    --setenv FLATPAK_ID "$app" --setenv container flatpak \
    -- "$@" 3<"$instance/info" 8>"$instance/bwrapinfo.json"
}

case ${1:-} in
  check) why=$(obstacle); [[ -z $why ]] || { echo "$why"; exit 1; } ;;
  up) session "${@:2}" && start "$2" ;;
  session) session "${@:2}" ;;
  start) start "$2" ;;
  env) dir=$2; session_env "${@:3}" ;;
  app) app "${@:2}" ;;
  answer) echo "$3" >"$2/answer" ;;
  switch)
    dir=$2
    case ${3:-} in on | off) ;; *) say "switch DIR on|off"; exit 2 ;; esac
    "$geoclue_world" switch "$dir" "$3"
    backend_call Switch "boolean:$([[ $3 == on ]] && echo true || echo false)" >/dev/null
    ;;
  await-in-use) "$geoclue_world" await-in-use "$2" "$3" ;;
  restart-agent) "$geoclue_world" restart-agent "$2" ;;
  store) dir=$2; tool store "${@:3}" ;;
  records) dir=$2; tool settle "$backend_name" && cat "$dir/records" ;;
  down) "$geoclue_world" down "$2" ;;
  *)
    say "usage: world.sh check | up|session DIR TOOLS [OPTION...] | start DIR |" \
      "env DIR COMMAND... | app DIR [--bind PATH]... PROGRAM [ARG...] | answer DIR ANSWER |" \
      "switch DIR on|off | await-in-use DIR true|false | restart-agent DIR |" \
      "store DIR ACTION TABLE ID APP [PERMISSION...] | records DIR | down DIR"
    exit 2
    ;;
esac
