#!/usr/bin/env bash
# A private portal world for end-to-end runs, built on the GeoClue world
# (tests/geoclue/world.sh: its own system bus, GeoClue, agent, GeoIP trap and
# NMEA feeder). On top of it: a session bus of its own (never the machine's),
# the real xdg-permission-store and xdg-desktop-portal on it, a dialog
# backend, and xdg-dbus-proxy with Flatpak's filter in front of the session
# bus, as a Flatpak application sees it. Every process is recorded in
# DIR/pids and ended from there.
#
#   world.sh check                       exit 0 when this machine can run a world
#   world.sh up DIR TOOLS [OPTION...]    `session`, then `start`
#   world.sh session DIR TOOLS [OPTION...]
#                                        the GeoClue world and the session bus,
#                                        with nothing started on it yet
#   world.sh start DIR                   the backend, the permission store, the
#                                        portal, the proxy and the application
#   world.sh env DIR COMMAND [ARG...]    runs COMMAND as the session's services
#                                        run, with both buses
#   world.sh answer DIR ANSWER           the dialog's answer from now on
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
#   --store-access     the sandbox may talk to the permission store (Flatpak's
#                      --talk-name=org.freedesktop.impl.portal.PermissionStore)
# --answer, --portal no-access and --lockdown are the scripted backend's.
#
# After `up`: DIR/address is the system bus, DIR/session-address the session
# bus, and DIR/app PROGRAM [ARG...] runs PROGRAM as the Flatpak application
# behind the proxy (PROGRAM and this folder are bound into its sandbox).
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
  local app=net.example.Orvane answer=grant mode=running lockdown=0 store_access=0
  local backend=scripted
  local geoclue_options=()
  while (($#)); do
    case $1 in
      --app) app=$2; shift 2 ;;
      --backend) backend=$2; shift 2 ;;
      --answer) answer=$2; shift 2 ;;
      --portal) mode=$2; shift 2 ;;
      --lockdown) lockdown=1; shift ;;
      --store-access) store_access=1; shift ;;
      --position) geoclue_options+=("$1" "$2" "$3"); shift 3 ;;
      --refuse | --geoclue) geoclue_options+=("$1" "$2"); shift 2 ;;
      *) geoclue_options+=("$1"); shift ;;
    esac
  done
  case $mode in running | none | no-access) ;; *) say "unknown portal mode $mode"; return 2 ;; esac
  case $backend in
    scripted) ;;
    gnome)
      if [[ $answer != grant || $mode == no-access || $lockdown == 1 ]]; then
        say "--answer, --portal no-access and --lockdown are the scripted backend's"; return 2
      fi ;;
    *) say "unknown backend $backend"; return 2 ;;
  esac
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
  echo "$backend" >"$dir/backend"
  echo "$mode" >"$dir/portal-mode"
  echo "$store_access" >"$dir/store-access"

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
  local app backend mode store_access
  app=$(cat "$dir/app-id")
  backend=$(cat "$dir/backend")
  mode=$(cat "$dir/portal-mode")
  store_access=$(cat "$dir/store-access")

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
  local launch=("${sandbox[@]}" --dir "/run/user/$uid" --bind "$dir/proxy/bus" "/run/user/$uid/bus"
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

  [[ $backend != scripted ]] || tool mark "$backend_name"
}

case ${1:-} in
  check) why=$(obstacle); [[ -z $why ]] || { echo "$why"; exit 1; } ;;
  up) session "${@:2}" && start "$2" ;;
  session) session "${@:2}" ;;
  start) start "$2" ;;
  env) dir=$2; session_env "${@:3}" ;;
  answer) echo "$3" >"$2/answer" ;;
  store) dir=$2; tool store "${@:3}" ;;
  records) dir=$2; tool settle "$backend_name" && cat "$dir/records" ;;
  down) "$geoclue_world" down "$2" ;;
  *)
    say "usage: world.sh check | up|session DIR TOOLS [OPTION...] | start DIR |" \
      "env DIR COMMAND... | answer DIR ANSWER |" \
      "store DIR ACTION TABLE ID APP [PERMISSION...] | records DIR | down DIR"
    exit 2
    ;;
esac
