#!/usr/bin/env bash
# A private PulseAudio server with null sinks, for tests that need real audio endpoints.
# Under Wine (winepulse.drv) every sink is a render endpoint named after its description and
# every sink's monitor a capture endpoint "Monitor of <description>"; `parecord -d <sink>.monitor`
# records what was played into a sink.
#
#   pulse_fixture.sh start DIR [SINK...]   start a server whose runtime directory is DIR
#   pulse_fixture.sh stop DIR              stop that server and remove DIR
#
# SINK is NAME[:RATE[:CHANNELS[:FORMAT]]][=DESCRIPTION], e.g. "pw_tone:48000:2:float32le=Pelwark Tone"
# (defaults: 44100 Hz, 2 channels, s16le; the description defaults to NAME). The first sink is the
# default sink. Wine keys endpoint ids by sink name in the shared Wine prefix, so sink names must be
# unique across fixtures that may run at the same time.
#
# After start, DIR/env holds the client environment, one VAR=value a line:
#   PULSE_SERVER=unix:DIR/native
# Shell tests: `set -a; . DIR/env; set +a`. CTest: tests/support/pulse_fixture.cmake wires this
# script as FIXTURES_SETUP/FIXTURES_CLEANUP and gives the environment to put on each test.
# DIR must be short: a unix socket path holds at most 107 bytes.
#
# The server is started with -n (no default script), --daemonize=no in the background,
# --exit-idle-time=-1, and only module-native-protocol-unix (anonymous access, so no cookie) and
# the null sinks. It runs as root here: pulseaudio only warns ("not intended to be run as root")
# as long as --system is not given; HOME and the XDG directories point into DIR so nothing is
# written to the user's home. As a safety net against a cleanup that never runs, the server
# lives at most PELWARK_PULSE_MAX_SECONDS (default 1800) seconds; 0 lets it run until stopped
# (the demo road, which runs until its user stops it).
# The server's own log is DIR/server.log.
set -euo pipefail

usage() { echo "usage: $0 start DIR [SINK...] | stop DIR" >&2; exit 2; }
[ $# -ge 2 ] || usage
action=$1
dir=$2
shift 2
case "$dir" in /*) ;; *) echo "DIR must be an absolute path: $dir" >&2; exit 2 ;; esac

# Ends the server recorded in DIR, only when that pid still is a pulseaudio process.
stop_server() {
  local pidfile="$dir/pid" pid
  [ -f "$pidfile" ] || return 0
  pid=$(tr -dc '0-9' < "$pidfile")
  [ -n "$pid" ] || return 0
  if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "pulseaudio" ]; then
    kill -TERM "$pid" 2>/dev/null || true
    for _ in $(seq 50); do
      [ -d "/proc/$pid" ] || break
      sleep 0.1
    done
    [ -d "/proc/$pid" ] && kill -KILL "$pid" 2>/dev/null || true
  fi
  return 0
}

remove_dir() {
  # Only a directory this script made (it holds our marker) is removed.
  if [ -f "$dir/.pelwark-pulse" ]; then rm -rf -- "$dir"; fi
}

case "$action" in
  stop)
    stop_server
    remove_dir
    exit 0
    ;;
  start) ;;
  *) usage ;;
esac

command -v pulseaudio >/dev/null && command -v pactl >/dev/null || {
  echo "pulseaudio and pactl are needed (Debian: pulseaudio pulseaudio-utils)" >&2; exit 1; }
[ ${#dir} -le 90 ] || { echo "DIR is too long for a unix socket path: $dir" >&2; exit 2; }

# A leftover of an interrupted run goes first.
stop_server
remove_dir
if [ -e "$dir" ]; then echo "$dir exists and is not a fixture directory" >&2; exit 1; fi
mkdir -m 700 -p "$dir"
touch "$dir/.pelwark-pulse"
mkdir -m 700 "$dir/home" "$dir/state"

{
  echo "load-module module-native-protocol-unix auth-anonymous=1 socket=$dir/native"
  first=""
  for spec in "$@"; do
    desc=${spec#*=}
    [ "$desc" = "$spec" ] && desc=""
    IFS=: read -r name rate channels format <<< "${spec%%=*}"
    [ -n "$desc" ] || desc=$name
    if [[ ! "$name" =~ ^[A-Za-z0-9_.-]+$ ]] || [[ "$desc" == *[\"\'\\]* ]]; then
      echo "bad sink: $spec" >&2; exit 2
    fi
    args="sink_name=$name rate=${rate:-44100} channels=${channels:-2} format=${format:-s16le}"
    echo "load-module module-null-sink $args sink_properties='device.description=\"$desc\"'"
    [ -n "$first" ] || first=$name
  done
  if [ -n "$first" ]; then
    echo "set-default-sink $first"
    echo "set-default-source $first.monitor"
  fi
} > "$dir/default.pa"

export PULSE_RUNTIME_PATH="$dir" PULSE_STATE_PATH="$dir/state" HOME="$dir/home" \
       XDG_CONFIG_HOME="$dir/home" XDG_RUNTIME_DIR="$dir"
unset PULSE_SERVER
max_seconds=${PELWARK_PULSE_MAX_SECONDS:-1800}
[[ "$max_seconds" =~ ^[0-9]+$ ]] || { echo "PELWARK_PULSE_MAX_SECONDS must be a whole number" >&2; exit 2; }
# setsid: the server leaves CTest's process group; all streams point away from CTest's pipes.
# A limit of 0 is timeout's own "no limit".
setsid timeout -k 5 "$max_seconds" \
  pulseaudio -n -F "$dir/default.pa" --daemonize=no --exit-idle-time=-1 --system=no \
    --use-pid-file=yes --realtime=no --high-priority=no --log-target=stderr \
    </dev/null >"$dir/server.log" 2>&1 &

export PULSE_SERVER="unix:$dir/native"
for _ in $(seq 100); do
  if [ -S "$dir/native" ] && pactl info >/dev/null 2>&1; then break; fi
  sleep 0.1
done
if ! pactl info >/dev/null 2>&1; then
  echo "pulseaudio did not start; its log:" >&2
  cat "$dir/server.log" >&2
  stop_server
  exit 1
fi
for spec in "$@"; do
  IFS=: read -r name _ <<< "${spec%%=*}"
  pactl list short sinks | cut -f2 | grep -qx "$name" || {
    echo "sink $name is missing; server log:" >&2; cat "$dir/server.log" >&2; stop_server; exit 1; }
done
echo "PULSE_SERVER=unix:$dir/native" > "$dir/env"
echo "pulseaudio ready at unix:$dir/native (pid $(cat "$dir/pid"))"
pactl list short sinks
