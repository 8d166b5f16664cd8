#!/usr/bin/env bash
# A private GeoClue world for end-to-end runs: its own system bus (never the
# machine's), GeoClue on it with a configuration of ours, an agent (GeoClue's
# demo agent, or agent.py, whose switch the world can turn), a loopback trap
# for GeoClue's GeoIP request and an NMEA feeder on a Unix socket, or instead
# of both a loopback geolocation service for GeoClue's web source. GeoClue's
# configuration is the world's own, DIR/etc-geoclue, bound over /etc/geoclue
# for GeoClue and for whatever DIR/host runs. Every process it starts is
# recorded in DIR/pids, every bus in DIR/buses and every process group it
# makes in DIR/groups, and `down` ends them all, whatever is still on those
# buses and whatever is in those groups: it waits until each has ended and
# fails, naming them, when some outlive even SIGKILL.
#
#   world.sh check                 exit 0 when this machine can run a world
#   world.sh up DIR TOOLS [OPTION...]
#   world.sh env DIR [NAME=VALUE...] COMMAND [ARG...]
#                                  runs COMMAND as the world runs its services
#   world.sh start DIR [NAME=VALUE...] COMMAND [ARG...]
#                                  starts COMMAND so, in the background, as a
#                                  process of the world, and prints the first
#                                  line it writes, which means it is ready
#   world.sh demo-client DIR [ARG...]
#                                  runs GeoClue's demo client where-am-i on the
#                                  world's bus, as the world runs its services
#   world.sh switch DIR on|off     turns the switchable agent's location switch;
#                                  GeoClue has been told when it returns
#   world.sh await-in-use DIR true|false
#                                  returns once GeoClue's InUse is that (a
#                                  client of an application runs, or none)
#   world.sh restart-agent DIR     ends the switchable agent and starts it
#                                  anew, its switch on, as a desktop's shell
#                                  that restarts does; returns once GeoClue
#                                  has taken the new one
#   world.sh down DIR
#
# TOOLS is the folder with the built nmea_feeder, geolocate_service,
# name_service and await_exit.
# Options:
#   --position LAT LON   the position the feeder sends, or the geolocation
#                        service answers (default 48.1173 11.5167)
#   --silent             a feeder that never sends a sentence
#   --source KIND        nmea (default): GeoClue's NMEA source reads the feeder;
#                        web: no NMEA source, and GeoClue's Wi-Fi source asks
#                        the loopback geolocation service, which answers the
#                        position with an accuracy of 40 m and logs each
#                        request line to DIR/geolocate.log. Its address is a
#                        name, as every real service's is, which GeoClue looks
#                        up with the world's own resolver (name_service,
#                        bound over /etc/resolv.conf for GeoClue alone), and
#                        each lookup is logged to DIR/lookups.log
#   --lookup-delay S     the web source's resolver answers S seconds after
#                        each query (0.2, a desktop's resolver on a good day)
#   --answer-delay S     the web source's service answers S seconds after
#                        each request (0)
#   --refuse ID          configure the desktop id ID with allowed=false
#   --only-users ID UIDS configure ID as allowed for the users UIDS alone
#                        (GeoClue's users= list, ';' between them)
#   --agent KIND         demo (default): GeoClue's demo agent;
#                        switchable: agent.py, its switch on unless --switch off;
#                        none: no agent, so GeoClue never answers GetClient
#   --no-agent           the same as --agent none
#   --switch on|off      the switchable agent's switch at the start
#   --geoclue MODE       running (default): started and its agent registered;
#                        none: the bus has no GeoClue service at all;
#                        broken: the service is there but cannot start;
#                        hung: the service starts and never takes its name;
#                        on-demand: the bus starts it at the first question,
#                        and the agent (--agent switchable or none)
#                        registers only once it has appeared, --agent-delay
#                        S seconds later (0)
#
# After `up`, DIR/address holds the bus address for DBUS_SYSTEM_BUS_ADDRESS,
# and DIR/host PROGRAM [ARG...] runs PROGRAM as a process of the world's
# machine: in a mount namespace of its own where /etc/geoclue is the world's.
set -euo pipefail

geoclue=/usr/libexec/geoclue
agent=/usr/libexec/geoclue-2.0/demos/agent
demo_client=/usr/libexec/geoclue-2.0/demos/where-am-i
config=/etc/geoclue
python=/usr/bin/python3
here=$(cd "$(dirname "$0")" && pwd)

say() { echo "world.sh: $*" >&2; }

# Why this machine cannot run a world, or nothing when it can.
obstacle() {
  if [[ $(id -u) -ne 0 ]]; then echo "not root (a bind mount over $config needs it)"; return; fi
  if ! command -v unshare >/dev/null; then echo "no unshare"; return; fi
  if ! unshare --mount --propagation private true 2>/dev/null; then
    echo "unshare cannot make a mount namespace here"; return
  fi
  local tool
  for tool in dbus-daemon dbus-send "$geoclue" "$agent" "$config" "$python"; do
    if ! command -v "$tool" >/dev/null && [[ ! -e $tool ]]; then echo "missing $tool"; return; fi
  done
  if ! "$python" -c 'from gi.repository import Gio' 2>/dev/null; then
    echo "$python has no GObject introspection for Gio (python3-gi)"; return
  fi
}

record() { echo "$1" >>"$dir/pids"; }

# Becomes a command in the environment of the world's services: nothing of
# the caller's, and home, cache and runtime folders inside DIR, so that
# nothing is kept outside it (GeoClue's HTTP stack reads proxy settings
# through dconf, which otherwise touches ~/.cache/dconf). It replaces the
# shell it runs in, so that a process started with it in the background is
# the command itself: only ever in a subshell.
service_env() {
  exec env -i PATH=/usr/bin:/bin LANG=C.UTF-8 HOME="$dir/home" \
    XDG_DATA_HOME="$dir/home/.local/share" XDG_CONFIG_HOME="$dir/home/.config" \
    XDG_CACHE_HOME="$dir/home/.cache" XDG_RUNTIME_DIR="$dir/runtime" \
    GSETTINGS_BACKEND=memory GIO_USE_VFS=local "$@"
}

# Starts a program whose first line on standard output means it is ready,
# records its pid and prints that line.
start_ready() {
  local fifo
  fifo=$(mktemp -u "$dir/ready.XXXXXX")
  mkfifo "$fifo"
  "$@" >"$fifo" 2>>"$dir/world.log" &
  record $!
  local line=""
  read -r line <"$fifo" || true
  rm -f "$fifo"
  [[ -n $line ]] || { say "$1 did not start"; return 1; }
  echo "$line"
}

bus_call() {
  dbus-send --bus="$(cat "$dir/address")" --print-reply=literal --reply-timeout=10000 \
    --dest=org.freedesktop.DBus /org/freedesktop/DBus "org.freedesktop.DBus.$1" "${@:2}"
}

agent_call() {
  dbus-send --bus="$(cat "$dir/address")" --print-reply=literal --reply-timeout=10000 \
    --dest=org.orvane.test.Agent /org/orvane/test/Agent "org.orvane.test.Agent.$1" "${@:2}"
}

up() {
  dir=$1 tools=$2
  shift 2
  local latitude=48.1173 longitude=11.5167 silent=0 refuse="" mode=running agent_kind=demo
  local switch=on only_users=() source=nmea agent_delay=0 lookup_delay=0.2 answer_delay=0
  while (($#)); do
    case $1 in
      --position) latitude=$2 longitude=$3; shift 3 ;;
      --silent) silent=1; shift ;;
      --refuse) refuse=$2; shift 2 ;;
      --only-users) only_users=("$2" "$3"); shift 3 ;;
      --agent) agent_kind=$2; shift 2 ;;
      --no-agent) agent_kind=none; shift ;;
      --switch) switch=$2; shift 2 ;;
      --agent-delay) agent_delay=$2; shift 2 ;;
      --geoclue) mode=$2; shift 2 ;;
      --source) source=$2; shift 2 ;;
      --lookup-delay) lookup_delay=$2; shift 2 ;;
      --answer-delay) answer_delay=$2; shift 2 ;;
      *) say "unknown option $1"; return 2 ;;
    esac
  done
  case $agent_kind in demo | switchable | none) ;; *) say "unknown agent $agent_kind"; return 2 ;; esac
  if [[ $mode == on-demand && $agent_kind == demo ]]; then
    say "a GeoClue started on demand takes --agent switchable or none"; return 2
  fi
  case $switch in on | off) ;; *) say "the switch is on or off, not $switch"; return 2 ;; esac
  local why
  why=$(obstacle)
  [[ -z $why ]] || { say "cannot run a GeoClue world: $why"; return 1; }
  mkdir -p "$dir/services" "$dir/etc-geoclue" "$dir/home/.local/share" "$dir/home/.config" "$dir/home/.cache" \
    "$dir/runtime"
  chmod 700 "$dir/runtime"
  : >"$dir/pids"
  : >"$dir/buses"
  echo "$tools" >"$dir/tools"

  local port nmea=true wifi=false geoclue_env="" service_host=127.0.0.1 resolver_binds=""
  local geoclue_namespaces=""
  case $source in
    nmea)
      port=$(start_ready "$tools/geolocate_service" unavailable)
      if ((silent)); then
        start_ready "$tools/nmea_feeder" "$dir/nmea.sock" silent >/dev/null
      else
        start_ready "$tools/nmea_feeder" "$dir/nmea.sock" "$latitude" "$longitude" >/dev/null
      fi ;;
    web)
      port=$(start_ready "$tools/geolocate_service" "$latitude" "$longitude" 40 \
        "$dir/geolocate.log" "$answer_delay")
      nmea=false wifi=true
      # GeoClue counts the web source as a source only once it has found
      # the service reachable, which for a name takes a lookup
      # (on_network_changed() in gclue-web-source.c): the world's resolver
      # knows the one name, and GeoClue sees its own hosts, resolver and
      # name service switch, which send the name to it.
      service_host=geolocate.orvane.test
      local resolver
      resolver=$(start_ready "$tools/name_service" "$service_host" "$lookup_delay" \
        "$dir/lookups.log")
      mkdir -p "$dir/etc-resolver"
      printf 'nameserver %s\noptions timeout:2 attempts:2\n' "$resolver" \
        >"$dir/etc-resolver/resolv.conf"
      printf '127.0.0.1 localhost\n::1 localhost\n' >"$dir/etc-resolver/hosts"
      printf '%s\n' 'passwd: files' 'group: files' 'shadow: files' 'hosts: files dns' \
        >"$dir/etc-resolver/nsswitch.conf"
      local file
      for file in resolv.conf hosts nsswitch.conf; do
        resolver_binds+="mount --bind $dir/etc-resolver/$file /etc/$file && "
      done
      # With no Wi-Fi device the source asks by IP alone, and only while
      # GLib's network monitor reports full connectivity, which on its own it
      # reads from the machine's routes; the base monitor always reports it.
      geoclue_env="env GIO_USE_NETWORK_MONITOR=base " ;;
    offline)
      # No NMEA source, and GeoClue in a network namespace of its own, with
      # no network at all, as on a machine without a GPS that is offline:
      # GeoClue runs, and its available accuracy stays none, its web source
      # having no network to reach its service with.
      port=$(start_ready "$tools/geolocate_service" unavailable)
      nmea=false geoclue_namespaces=--net ;;
    *) say "unknown source $source"; return 2 ;;
  esac

  # Every key is mandatory in GeoClue 2.6. One source is on: NMEA, or Wi-Fi;
  # with NMEA the Wi-Fi URLs point at the trap because GeoClue asks GeoIP all
  # the same. The agents are the demo agent, agent.py or, in the GNOME world,
  # GNOME Shell.
  local conf=$dir/etc-geoclue/geoclue.conf
  cat >"$conf" <<CONF
[agent]
whitelist=geoclue-demo-agent;orvane-test-agent;gnome-shell
[network-nmea]
enable=$nmea
nmea-socket=$dir/nmea.sock
[3g]
enable=false
[cdma]
enable=false
[modem-gps]
enable=false
[wifi]
enable=$wifi
url=http://$service_host:$port/v1/geolocate
submit-data=false
submission-url=http://127.0.0.1:$port/v2/geosubmit
submission-nick=geoclue
[compass]
enable=false
CONF
  if [[ -n $refuse ]]; then
    printf '[%s]\nallowed=false\nsystem=false\nusers=\n' "$refuse" >>"$conf"
  fi
  if ((${#only_users[@]})); then
    printf '[%s]\nallowed=true\nsystem=false\nusers=%s\n' "${only_users[@]}" >>"$conf"
  fi
  {
    echo '#!/bin/sh'
    echo '# Runs PROGRAM [ARG...] with /etc/geoclue as GeoClue sees it in this world.'
    # shellcheck disable=SC2016 # expanded when it runs
    printf 'exec /usr/bin/unshare --mount --propagation private /bin/sh -c %s %q "$@"\n' \
      "'mount --bind \"\$0\" $config && exec \"\$@\"'" "$dir/etc-geoclue"
  } >"$dir/host"
  chmod +x "$dir/host"

  # GeoClue reads only its compiled-in path: it starts in a mount namespace
  # of its own where our file covers that path, and /etc stays as it is.
  case $mode in
    running | on-demand)
      printf '%s\n' '[D-BUS Service]' 'Name=org.freedesktop.GeoClue2' \
        "Exec=/usr/bin/unshare --mount $geoclue_namespaces --propagation private /bin/sh -c 'mount --bind $dir/etc-geoclue $config && ${resolver_binds}exec $geoclue_env$geoclue --timeout=0'" "User=$(id -un)" \
        >"$dir/services/org.freedesktop.GeoClue2.service" ;;
    broken)
      printf '%s\n' '[D-BUS Service]' 'Name=org.freedesktop.GeoClue2' 'Exec=/bin/false' "User=$(id -un)" \
        >"$dir/services/org.freedesktop.GeoClue2.service" ;;
    hung)
      # Started by the bus on demand, so it records its own process id.
      printf '%s\n' '[D-BUS Service]' 'Name=org.freedesktop.GeoClue2' \
        "Exec=/bin/sh -c 'echo \$\$ >$dir/hung.pid && exec sleep 600'" "User=$(id -un)" \
        >"$dir/services/org.freedesktop.GeoClue2.service" ;;
    none) ;;
    *) say "unknown GeoClue mode $mode"; return 2 ;;
  esac

  cat >"$dir/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$dir/bus</listen>
  <auth>EXTERNAL</auth>
  <servicedir>$dir/services</servicedir>
  <policy context="default">
    <allow user="*"/>
    <allow own="*"/>
    <allow send_destination="*" eavesdrop="true"/>
    <allow receive_sender="*"/>
  </policy>
</busconfig>
CONF
  local printed
  # What the bus starts inherits its environment.
  printed=$(service_env dbus-daemon --config-file="$dir/bus.conf" --fork --print-pid --print-address)
  record "$(sed -n 2p <<<"$printed")"
  sed -n 1p <<<"$printed" >"$dir/address"
  cat "$dir/address" >>"$dir/buses"

  if [[ $mode == running ]]; then
    bus_call StartServiceByName string:org.freedesktop.GeoClue2 uint32:0 >/dev/null
    record "$(bus_call GetConnectionUnixProcessID string:org.freedesktop.GeoClue2 | awk '{print $2}')"
  fi
  # Run as the same user as the helper: GeoClue answers a client only once
  # an agent of its user is registered.
  : >"$dir/agent-records"
  if [[ $mode == running && $agent_kind == demo ]]; then
    service_env DBUS_SYSTEM_BUS_ADDRESS="$(cat "$dir/address")" "$agent" >"$dir/agent.log" 2>&1 &
    record $!
    # GeoClue holds GetClient until an agent of the caller's user is there,
    # so its answer says that the demo agent has registered.
    dbus-send --bus="$(cat "$dir/address")" --print-reply=literal --reply-timeout=10000 \
      --dest=org.freedesktop.GeoClue2 /org/freedesktop/GeoClue2/Manager \
      org.freedesktop.GeoClue2.Manager.GetClient >/dev/null
  elif [[ $mode == running && $agent_kind == switchable ]]; then
    start_ready service_env DBUS_SYSTEM_BUS_ADDRESS="$(cat "$dir/address")" \
      "$python" "$here/agent.py" "$dir" orvane-test-agent "$switch" >/dev/null
  elif [[ $mode == on-demand && $agent_kind == switchable ]]; then
    start_ready service_env DBUS_SYSTEM_BUS_ADDRESS="$(cat "$dir/address")" \
      "$python" "$here/agent.py" "$dir" orvane-test-agent "$switch" \
      --once-geoclue-appears "$agent_delay" >/dev/null
  fi
}

# The processes on the world's buses (DIR/buses). A bus double-forks the
# services it starts, so they are not our children, and some start only when
# first asked for: what is still connected is ended with the world.
connected() {
  local address name
  [[ -f $dir/buses ]] || return 0
  while read -r address; do
    for name in $(dbus-send --bus="$address" --print-reply=literal --reply-timeout=2000 \
      --dest=org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.ListNames \
      2>/dev/null | grep -o ':[0-9]*\.[0-9]*'); do
      # Names that left in between, this script's own among them, have no pid.
      dbus-send --bus="$address" --print-reply=literal --reply-timeout=2000 \
        --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.GetConnectionUnixProcessID "string:$name" 2>/dev/null |
        awk '{print $2}'
    done
  done <"$dir/buses"
}

# The members of the process groups in DIR/groups, which the world's
# programs lead: what they fork is ended with them.
grouped() {
  local groups stat line fields
  [[ -s $dir/groups ]] || return 0
  groups=" $(tr '\n' ' ' <"$dir/groups") "
  for stat in /proc/[0-9]*/stat; do
    read -r line 2>/dev/null <"$stat" || continue
    # After the command's name in parentheses: state, parent, group.
    read -r -a fields <<<"${line##*) }"
    if [[ $groups == *" ${fields[2]} "* ]]; then
      line=${stat#/proc/}
      echo "${line%/stat}"
    fi
  done
}

down() {
  dir=$1
  [[ -f $dir/pids ]] || { rm -rf "$dir"; return 0; }
  local pids left tools
  pids=$({ cat "$dir/hung.pid" 2>/dev/null; connected; grouped; tac "$dir/pids"; } |
    awk 'NF && !seen[$0]++')
  # shellcheck disable=SC2086
  kill -TERM $pids 2>/dev/null || true
  tools=$(cat "$dir/tools")
  # shellcheck disable=SC2086
  if ! left=$("$tools/await_exit" 3000 $pids); then
    # shellcheck disable=SC2086
    kill -KILL $left 2>/dev/null || true
    # shellcheck disable=SC2086
    if left=$("$tools/await_exit" 2000 $left); then left=""; fi
  fi
  rm -rf "$dir"
  [[ -z $left ]] || { say "still running after SIGKILL:" "${left//$'\n'/ }"; return 1; }
}

case ${1:-} in
  check) why=$(obstacle); [[ -z $why ]] || { echo "$why"; exit 1; } ;;
  up) up "${@:2}" ;;
  env) dir=$2; service_env "${@:3}" ;;
  start) dir=$2; start_ready service_env "${@:3}" ;;
  demo-client)
    dir=$2
    [[ -x $demo_client ]] || { say "missing $demo_client (Debian: geoclue-2-demo)"; exit 1; }
    service_env DBUS_SYSTEM_BUS_ADDRESS="$(cat "$dir/address")" "$demo_client" "${@:3}" ;;
  switch)
    dir=$2
    case ${3:-} in on) agent_call Switch boolean:true >/dev/null ;; off) agent_call Switch boolean:false >/dev/null ;;
      *) say "switch DIR on|off"; exit 2 ;; esac ;;
  await-in-use) dir=$2; agent_call AwaitInUse "boolean:$3" >/dev/null ;;
  restart-agent)
    dir=$2
    agent=$(bus_call GetConnectionUnixProcessID string:org.orvane.test.Agent | awk '{print $2}')
    [[ -n $agent ]] || { say "no switchable agent runs"; exit 1; }
    kill -TERM "$agent"
    "$(cat "$dir/tools")/await_exit" 3000 "$agent" >/dev/null ||
      { say "the agent did not end"; exit 1; }
    start_ready service_env DBUS_SYSTEM_BUS_ADDRESS="$(cat "$dir/address")" \
      "$python" "$here/agent.py" "$dir" orvane-test-agent on >/dev/null ;;
  down) down "$2" ;;
  *)
    say "usage: world.sh check | up DIR TOOLS [OPTION...] | env DIR COMMAND... |" \
      "start DIR COMMAND... | demo-client DIR [ARG...] | switch DIR on|off |" \
      "await-in-use DIR true|false | restart-agent DIR | down DIR"
    exit 2
    ;;
esac
