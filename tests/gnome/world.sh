#!/usr/bin/env bash
# A private GNOME desktop for end-to-end runs, built on the portal world
# (tests/portal/world.sh, itself on the GeoClue world): the real GNOME Shell,
# headless on a virtual monitor, as GeoClue's agent on the world's system bus
# and the compositor of its session; GNOME's own portal backends
# (xdg-desktop-portal-gnome and -gtk) behind the real portal; and dconf on
# the world's session bus as the settings backend, so that `gsettings set
# org.gnome.system.location enabled` switches location as on a desktop. The
# settings start from the installed defaults. Every process is ended with
# the world, and nothing is kept outside its folder.
#
#   world.sh check                       exit 0 when this machine can run a world
#   world.sh up DIR TOOLS [OPTION...]    options as the portal world's, without
#                                        the scripted backend's
#   world.sh switch DIR on|off [--when-in-use]
#                                        the location switch, as a user flips it,
#                                        once everyone following it has taken it;
#                                        with --when-in-use, only once GeoClue
#                                        serves a client
#   world.sh setting DIR                 the switch's value: true or false
#   world.sh env DIR COMMAND [ARG...]    runs COMMAND in the desktop's session
#   world.sh store|down DIR ...          as the portal world's
#
# After `up`: as the portal world (DIR/app, DIR/address, DIR/session-address,
# DIR/session-environment).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
portal_world=$here/../portal/world.sh
python=/usr/bin/python3
shell=/usr/bin/gnome-shell

say() { echo "gnome world.sh: $*" >&2; }

# Why this machine cannot run a world, or nothing when it can.
obstacle() {
  local why
  if ! why=$("$portal_world" check); then echo "$why"; return; fi
  local tool
  for tool in "$shell" /usr/libexec/xdg-desktop-portal-gnome /usr/libexec/xdg-desktop-portal-gtk \
    /usr/libexec/dconf-service gsettings; do
    if ! command -v "$tool" >/dev/null; then echo "missing $tool"; return; fi
  done
  if ! GSETTINGS_BACKEND=memory gsettings get org.gnome.system.location enabled >/dev/null 2>&1; then
    echo "no org.gnome.system.location schema"; return
  fi
  # dconf as GIO's settings backend (dconf-gsettings-backend).
  if ! ls /usr/lib/*/gio/modules/libdconfsettings.so >/dev/null 2>&1; then
    echo "no dconf module for GIO"; return
  fi
}

tool() { "$portal_world" env "$dir" "$python" "$here/desktop_tool.py" "$@"; }

up() {
  dir=$1
  local why
  why=$(obstacle)
  [[ -z $why ]] || { say "cannot run a GNOME world: $why"; return 1; }
  # GeoClue runs before the shell, which only watches for it, and with no
  # other agent: the shell is the agent.
  "$portal_world" session "$@" --backend gnome --no-agent

  # Without --no-x11 the shell starts Xwayland, which wants the machine's
  # /tmp/.X11-unix; without a virtual monitor it never finishes starting. It
  # leads a process group of its own, which is ended with the world, the
  # children it forks among them. A shell caught in the hang that
  # desktop_tool.py describes is ended and started again.
  local attempt status
  for attempt in 1 2 3; do
    # It may crash as it ends: no core file.
    (ulimit -c 0 && exec setsid "$portal_world" env "$dir" "$shell" --headless --no-x11 \
      --virtual-monitor 1280x720 --wayland-display wayland-0 </dev/null >>"$dir/shell.log" 2>&1) &
    disown
    echo $! >>"$dir/pids"
    echo $! >>"$dir/groups"
    echo $! >"$dir/shell-pid"
    status=0
    tool agent "$(cat "$dir/shell-pid")" >&2 || status=$?
    ((status == 3)) || break
    kill -KILL -- "-$(cat "$dir/shell-pid")"
  done
  if ((status != 0)); then
    say "GNOME Shell did not become GeoClue's agent (attempt $attempt); its log:"
    tail -n 20 "$dir/shell.log" >&2
    return 1
  fi

  # The backends draw on the shell's display.
  if ! "$portal_world" start "$dir"; then
    say "the portal and its backends did not start; GNOME Shell's log:"
    tail -n 20 "$dir/shell.log" >&2
    return 1
  fi
}

switch() {
  dir=$1
  shift
  case ${1:-} in on | off) ;; *) say "switch on|off [--when-in-use]"; return 2 ;; esac
  tool switch "$1" "$(cat "$dir/shell-pid")" "${@:2}"
}

case ${1:-} in
  check) why=$(obstacle); [[ -z $why ]] || { echo "$why"; exit 1; } ;;
  up) up "${@:2}" ;;
  switch) switch "${@:2}" ;;
  setting) dir=$2; "$portal_world" env "$dir" gsettings get org.gnome.system.location enabled ;;
  env | store | down) "$portal_world" "$@" ;;
  *)
    say "usage: world.sh check | up DIR TOOLS [OPTION...] | switch DIR on|off [--when-in-use] |" \
      "setting DIR | env DIR COMMAND... | store DIR ... | down DIR"
    exit 2
    ;;
esac
