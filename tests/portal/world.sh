#!/usr/bin/env bash
# A private portal world for end-to-end runs, built on the GeoClue world
# (tests/geoclue/world.sh: its own system bus, GeoClue, agent, GeoIP trap and
# NMEA feeder). On top of it: a session bus of its own (never the machine's),
# the real xdg-permission-store and xdg-desktop-portal on it, a scripted
# dialog backend (backend.py), and xdg-dbus-proxy with Flatpak's filter in
# front of the session bus, as a Flatpak application sees it. Every process
# is recorded in DIR/pids and ended from there.
#
#   world.sh check                       exit 0 when this machine can run a world
#   world.sh up DIR TOOLS [OPTION...]
#   world.sh answer DIR ANSWER           the dialog's answer from now on
#   world.sh switch DIR on|off           turns the desktop's location switch:
#                                        the agent and the Lockdown together,
#                                        as GNOME's one key does
#   world.sh await-in-use DIR true|false as the GeoClue world's
#   world.sh store DIR get|set|delete TABLE ID APP [PERMISSION...]
#   world.sh records DIR                 what the backend recorded since `up`,
#                                        once every run in between has ended
#   world.sh down DIR
#
# Options (any other goes to the GeoClue world, for example --geoclue none):
#   --app ID           the application's Flatpak id (default net.example.Orvane)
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
#                      it (relay.py, between the application and the proxy)
#   --store-access     the sandbox may talk to the permission store (Flatpak's
#                      --talk-name=org.freedesktop.impl.portal.PermissionStore)
#
# After `up`: DIR/address is the system bus, DIR/session-address the session
# bus, DIR/host PROGRAM [ARG...] runs PROGRAM on the world's machine (see the
# GeoClue world), and DIR/app PROGRAM [ARG...] runs PROGRAM as the Flatpak
# application behind the proxy (PROGRAM and this folder are bound into its
# sandbox).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
geoclue_world=$here/../geoclue/world.sh
portal=/usr/libexec/xdg-desktop-portal
store=/usr/libexec/xdg-permission-store
python=/usr/bin/python3
backend_name=org.freedesktop.impl.portal.desktop.orvanetest
desktop=orvanetest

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
  session_call StartServiceByName "string:$1" uint32:0 >/dev/null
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

up() {
  dir=$1 tools=$2
  shift 2
  local app=net.example.Orvane answer=grant mode=running lockdown=0 store_access=0 lock_later=0
  local geoclue_options=()
  while (($#)); do
    case $1 in
      --app) app=$2; shift 2 ;;
      --answer) answer=$2; shift 2 ;;
      --portal) mode=$2; shift 2 ;;
      --lockdown) lockdown=1; shift ;;
      --switch)
        geoclue_options+=(--agent switchable --switch "$2")
        [[ $2 != off ]] || lockdown=1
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
  local why
  why=$(obstacle)
  [[ -z $why ]] || { say "cannot run a portal world: $why"; return 1; }

  # The system side: GeoClue behind the portal.
  "$geoclue_world" up "$dir" "$tools" "${geoclue_options[@]}"

  mkdir -p "$dir/session" "$dir/session-services" "$dir/portals" "$dir/proxy"
  echo "$answer" >"$dir/answer"
  : >"$dir/records"
  printf '[Application]\nname=%s\n' "$app" >"$dir/flatpak-info"
  echo "$app" >"$dir/app-id"

  local interfaces="org.freedesktop.impl.portal.Access;org.freedesktop.impl.portal.Lockdown;"
  [[ $mode != no-access ]] || interfaces="org.freedesktop.impl.portal.Lockdown;"
  printf '[portal]\nDBusName=%s\nInterfaces=%s\nUseIn=%s\n' \
    "$backend_name" "$interfaces" "$desktop" >"$dir/portals/orvanetest.portal"

  local backend_options=""
  ((lockdown == 0)) || backend_options=" --disable-location"
  printf '%s\n' '[D-BUS Service]' "Name=$backend_name" \
    "Exec=$python $here/backend.py $dir $backend_name$backend_options" \
    >"$dir/session-services/$backend_name.service"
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
  # in DIR/home), and the portal finds our backend and our system bus.
  local printed
  printed=$("$geoclue_world" env "$dir" \
    XDG_DESKTOP_PORTAL_DIR="$dir/portals" XDG_CURRENT_DESKTOP="$desktop" \
    DBUS_SYSTEM_BUS_ADDRESS="$(cat "$dir/address")" \
    dbus-daemon --config-file="$dir/session.conf" --fork --print-pid --print-address)
  record "$(sed -n 2p <<<"$printed")"
  sed -n 1p <<<"$printed" >"$dir/session-address"

  # The backend first: it watches the bus from then on.
  start_service "$backend_name"
  start_service org.freedesktop.impl.portal.PermissionStore
  [[ $mode == none ]] || start_service org.freedesktop.portal.Desktop

  # Flatpak's session-bus filter, in a sandbox with the application's
  # identity: the portal takes the proxy, its peer, for the application.
  local filter=(--filter "--own=$app.*" "--own=org.mpris.MediaPlayer2.$app.*"
    '--call=org.freedesktop.portal.*=*'
    '--broadcast=org.freedesktop.portal.*=@/org/freedesktop/portal/*')
  ((store_access == 0)) || filter+=(--talk=org.freedesktop.impl.portal.PermissionStore)
  local ready info
  ready=$(mktemp -u "$dir/ready.XXXXXX")
  info=$(mktemp -u "$dir/info.XXXXXX")
  mkfifo "$ready"
  # The proxy writes a byte to descriptor 4 once it listens; it holds both
  # ends of the pipe, so it never sees it closed and runs until ended.
  "${sandbox[@]}" --bind "$dir/session" "$dir/session" --bind "$dir/proxy" "$dir/proxy" \
    --info-fd 5 \
    -- xdg-dbus-proxy --fd=4 "$(cat "$dir/session-address")" "$dir/proxy/bus" "${filter[@]}" \
    3<"$dir/flatpak-info" 4<>"$ready" 5>"$info" >>"$dir/world.log" 2>&1 &
  record $!
  local byte=""
  read -r -n 1 byte <"$ready" || true
  rm -f "$ready"
  [[ $byte == x ]] || { say "xdg-dbus-proxy did not start"; return 1; }
  record "$(sed -n 's/.*"child-pid": *\([0-9]*\).*/\1/p' "$info")"
  rm -f "$info"

  # The application's own sandbox, as Flatpak lays it out: the proxy's
  # socket is its session bus, and it has no system bus at all.
  local uid
  uid=$(id -u)
  # Where the switch is to turn between CreateSession and Start, the
  # application's bus goes through relay.py, which holds the answer.
  local app_bus=$dir/proxy/bus
  if ((lock_later)); then
    mkdir -p "$dir/relay"
    "$geoclue_world" start "$dir" "$python" "$here/relay.py" "$dir/relay/bus" "$dir/proxy/bus" \
      "$(cat "$dir/session-address")" "$backend_name" >/dev/null
    app_bus=$dir/relay/bus
  fi
  local launch=("${sandbox[@]}" --dir "/run/user/$uid" --bind "$app_bus" "/run/user/$uid/bus"
    --ro-bind "$here" "$here" --die-with-parent
    --setenv DBUS_SESSION_BUS_ADDRESS "unix:path=/run/user/$uid/bus"
    --unsetenv DBUS_SYSTEM_BUS_ADDRESS --setenv XDG_RUNTIME_DIR "/run/user/$uid"
    --setenv FLATPAK_ID "$app" --setenv container flatpak)
  {
    echo '#!/bin/sh'
    echo "# Runs PROGRAM [ARG...] as the Flatpak application $app behind the proxy."
    printf 'exec'
    printf ' %q' "${launch[@]}"
    # shellcheck disable=SC2016 # the launcher's own arguments, expanded when it runs
    printf ' --ro-bind "$1" "$1" -- "$@" 3<%q\n' "$dir/flatpak-info"
  } >"$dir/app"
  chmod +x "$dir/app"

  tool mark "$backend_name"
}

case ${1:-} in
  check) why=$(obstacle); [[ -z $why ]] || { echo "$why"; exit 1; } ;;
  up) up "${@:2}" ;;
  answer) echo "$3" >"$2/answer" ;;
  switch)
    dir=$2
    case ${3:-} in on | off) ;; *) say "switch DIR on|off"; exit 2 ;; esac
    "$geoclue_world" switch "$dir" "$3"
    backend_call Switch "boolean:$([[ $3 == on ]] && echo true || echo false)" >/dev/null
    ;;
  await-in-use) "$geoclue_world" await-in-use "$2" "$3" ;;
  store) dir=$2; tool store "${@:3}" ;;
  records) dir=$2; tool settle "$backend_name" && cat "$dir/records" ;;
  down) "$geoclue_world" down "$2" ;;
  *)
    say "usage: world.sh check | up DIR TOOLS [OPTION...] | answer DIR ANSWER |" \
      "switch DIR on|off | await-in-use DIR true|false |" \
      "store DIR ACTION TABLE ID APP [PERMISSION...] | records DIR | down DIR"
    exit 2
    ;;
esac
