#!/usr/bin/env bash
# The whole road on this machine, in a Wine prefix of its own: a PulseAudio null sink as the
# output endpoint, the effect library registered through COM (a .reg file, as its installer
# would write it) with nrx.dll and model_weights.bin beside it, the control service, and the
# stand-in audio engine host as the service "Audiosrv" that launches the engine process
# "audiodg.exe", so that the service's restart route restarts it (also after the engine process
# died) and the engine loads the render effect once the endpoint's effect chain holds it.
#
#   road.sh start WORK BIN [--port N] [--token T] [--sink NAME] [--sink-description TEXT]
#                          [--pulse-dir DIR] [--signal WAV]
#   road.sh stop WORK
#   road.sh check-port WORK PORT
#
# WORK holds everything of one road (the prefix, the effect files, logs); BIN is build/win64/bin.
# After start, WORK/road.env holds PORT, TOKEN, URL, PULSE_SERVER, PELWARK_WINEPREFIX, WINE_RUN
# (the build's Wine runner, which takes the prefix from PELWARK_WINEPREFIX) and
# RENDER_ENDPOINT_ID (the default render endpoint, which the host plays into), one VAR=value a
# line, and the page address is printed. WORK, road.env and the service's log (service.log), which
# hold the session token, are readable by this user alone. A second start on the same WORK stops
# the first. Stop says what it ended, or that nothing ran. check-port ends with 3, naming the
# program and a free port, when another program than WORK's own road listens on 127.0.0.1:PORT
# (start checks the same).
set -eEuo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
pulse_fixture="$root/tests/support/pulse_fixture.sh"

usage() { sed -n '9,12p' "$0" | sed 's/^# *//' >&2; exit 2; }
say() { echo "road: $*" >&2; }
fail() { say "$*"; exit 1; }

[ $# -ge 2 ] || usage
action=$1
work=$(mkdir -p "$2" && cd "$2" && pwd)
shift 2

# Ends a process this road started, by the pid it recorded, when it still runs that program;
# fails when there was none to end.
stop_pid() {
  local file="$1" name="$2" pid
  [ -f "$file" ] || return 1
  pid=$(tr -dc '0-9' < "$file")
  rm -f "$file"
  [ -n "$pid" ] && [ -d "/proc/$pid" ] || return 1
  grep -q "$name" "/proc/$pid/cmdline" 2>/dev/null || return 1
  kill -INT "$pid" 2>/dev/null || true
  for _ in $(seq 100); do [ -d "/proc/$pid" ] || return 0; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
}

# Stops whatever of WORK's road still runs and says what that was; fails when nothing ran.
stop_road() {
  local prefix="$work/wineprefix" pulse_dir="" port="" stopped=()
  port=$(sed -n 's/^PORT=//p' "$work/road.env" 2>/dev/null || true)
  if stop_pid "$work/service.pid" pelwark_control_demo; then
    stopped+=("the control service${port:+ on port $port}")
  fi
  # The prefix is this road's own: ending its server ends the stand-in audio service and engine.
  if [ -d "$prefix" ] && WINEPREFIX="$prefix" "$wineserver" -k 2>/dev/null; then
    WINEPREFIX="$prefix" "$wineserver" -w 2>/dev/null || true
    stopped+=("the Wine processes of its prefix: the stand-in audio service and engine")
  fi
  [ -f "$work/pulse.dir" ] && pulse_dir=$(cat "$work/pulse.dir")
  if [ -n "$pulse_dir" ]; then
    if [ -f "$pulse_dir/pid" ] && [ -d "/proc/$(tr -dc '0-9' < "$pulse_dir/pid")" ]; then
      stopped+=("the PulseAudio server of the output endpoint ($pulse_dir)")
    fi
    bash "$pulse_fixture" stop "$pulse_dir"
  fi
  rm -f "$work/road.env" "$work/pulse.dir"
  [ ${#stopped[@]} -gt 0 ] || return 1
  say "stopped the road in $work:"
  local what
  for what in "${stopped[@]}"; do echo "        $what" >&2; done
}

# Whether a program listens on 127.0.0.1:PORT, tried as the service will: by binding it.
port_in_use() {
  python3 - "$1" <<'PY'
import socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
try:
    s.bind(("127.0.0.1", int(sys.argv[1])))
except OSError:
    sys.exit(0)
sys.exit(1)
PY
}

# Ends the script with 3 when another program than WORK's own road holds the port, naming it (when
# this user may see it) and a free port to take instead.
check_port() {
  local port="$1" holder="" free="" pid=""
  [[ "$port" =~ ^[0-9]+$ ]] || fail "not a port number: $port"
  port_in_use "$port" || return 0
  if [ "$(sed -n 's/^PORT=//p' "$work/road.env" 2>/dev/null)" = "$port" ]; then
    pid=$(tr -dc '0-9' < "$work/service.pid" 2>/dev/null || true)
    [ -n "$pid" ] && [ -d "/proc/$pid" ] && return 0  # this road's own service: a start replaces it
  fi
  holder=$(ss -Hltnp "sport = :$port" 2>/dev/null | grep -o 'users:(("[^"]*",pid=[0-9]*' | head -1 |
           sed 's/users:(("\([^"]*\)",pid=\([0-9]*\)/\1, pid \2/' || true)
  for candidate in $(seq $((port + 1)) $((port + 100))); do
    port_in_use "$candidate" || { free=$candidate; break; }
  done
  say "port $port on 127.0.0.1 is taken by another program${holder:+ ($holder)}:"
  echo "      the control service cannot listen on it." >&2
  echo "      Start the road on a free port with the variable PELWARK_PORT, for example:" >&2
  echo "        PELWARK_PORT=${free:-18000} bash scripts/run.sh" >&2
  exit 3
}

# Creates PATH anew as a file that only this user may read or write: it will hold the session token.
# A file rewritten in place would keep the mode an earlier run gave it.
private_file() { rm -f "$1"; (umask 077 && : >"$1"); }

wineserver=/usr/lib/wine/wineserver
[ -x "$wineserver" ] || wineserver=$(command -v wineserver || echo wineserver)

case "$action" in
  stop) stop_road || say "nothing of a road was running in $work"; exit 0 ;;
  check-port) [ $# -eq 1 ] || usage; check_port "$1"; exit 0 ;;
  start) ;;
  *) usage ;;
esac

[ $# -ge 1 ] || usage
bin=$(cd "$1" && pwd)
shift
port=17831
token=""
sink=pelwark_road
sink_description="Pelwark Road"
pulse_dir="/tmp/pelwark-road-$(echo "$work" | md5sum | cut -c1-10)"
signal=""
while [ $# -gt 0 ]; do
  case "$1" in
    --port) port=$2 ;;
    --token) token=$2 ;;
    --sink) sink=$2 ;;
    --sink-description) sink_description=$2 ;;
    --pulse-dir) pulse_dir=$2 ;;
    --signal) signal=$2 ;;
    *) usage ;;
  esac
  shift 2
done

wine_run="$bin/../wine-run.sh"
for f in "$wine_run" "$bin/pelwark_control_demo.exe" "$bin/pelwark_windows_apo.dll" "$bin/nrx.dll" \
         "$bin/make_weights.exe" "$bin/audio_engine_host.exe" "$bin/web/index.html"; do
  [ -e "$f" ] || fail "missing $f (build the win64 preset first)"
done
command -v curl >/dev/null || fail "curl is needed"

stop_road || true
check_port "$port"
# road.env and the service's log hold the session token: WORK is this user's alone.
chmod 700 "$work"
trap 'say "start failed; see the logs in $work"; stop_road || true' ERR

# 1. The output endpoint: a null sink at 48 kHz, the rate at which the engine runs behind the
#    rate adapter and all four capture points are fed. The server runs until the road stops,
#    without the time limit that the test fixtures put on theirs.
echo "$pulse_dir" >"$work/pulse.dir"
PELWARK_PULSE_MAX_SECONDS=0 bash "$pulse_fixture" start "$pulse_dir" "$sink:48000:2:float32le=$sink_description" >"$work/pulse.log"
export PULSE_SERVER="unix:$pulse_dir/native"
export PELWARK_WINEPREFIX="$work/wineprefix"
wine() { "$wine_run" "$@"; }
winpath() { wine winepath -w "$1" 2>/dev/null | tr -d '\r'; }

# 2. The effect library as installed: the engine and its weights beside it, the classes
#    registered, the directory of the trace log and of the captures present.
mkdir -p "$work/effect" "$work/engine"
cp "$bin/pelwark_windows_apo.dll" "$bin/nrx.dll" "$work/effect/"
wine "$bin/make_weights.exe" "$(winpath "$work/effect")\\model_weights.bin" >"$work/make_weights.log"
apo_dll="$(winpath "$work/effect/pelwark_windows_apo.dll")"
python3 - "$here/pelwark-effect.reg.in" "$apo_dll" >"$work/pelwark-effect.reg" <<'PY'
import sys
text = open(sys.argv[1], encoding="ascii").read()
sys.stdout.write(text.replace("@APO_DLL@", sys.argv[2].replace("\\", "\\\\")))
PY
wine regedit /S "$(winpath "$work/pelwark-effect.reg")"
mkdir -p "$PELWARK_WINEPREFIX/drive_c/ProgramData/Pelwark/wav"

# 3. The control service; it keeps the prefix's server (and with it the host service) alive.
service_args=(--port "$port")
[ -n "$token" ] && service_args+=(--token "$token")
private_file "$work/service.log"
setsid "$wine_run" "$bin/pelwark_control_demo.exe" "${service_args[@]}" \
  </dev/null >"$work/service.log" 2>&1 &
echo $! >"$work/service.pid"
for _ in $(seq 600); do
  grep -q "Press Ctrl+C to stop." "$work/service.log" 2>/dev/null && break
  [ -d "/proc/$(cat "$work/service.pid")" ] || break
  sleep 0.1
done
grep -q "Press Ctrl+C to stop." "$work/service.log" || { cat "$work/service.log" >&2; false; }
url=$(sed -n 's/^ *Open: //p' "$work/service.log" | tr -d '\r' | head -1)
token=${url##*token=}
api() { curl -sf -H "x-pelwark-token: $token" "http://127.0.0.1:$port$1"; }

# 4. The FxProperties key of every render endpoint the service lists (Wine's default device and
#    the sink), which an audio driver's installation creates on Windows. Every start begins
#    unbound: a binding left by an earlier run goes with the keys.
devices=$(api /api/v1/devices)
endpoint=$(python3 -c 'import json,sys; print(json.load(sys.stdin)["default_render_endpoint_id"])' <<<"$devices")
[ -n "$endpoint" ] || fail "no default render endpoint"
render_keys="HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Render"
wine reg delete 'HKLM\SOFTWARE\Pelwark\DevBinding' /f /reg:64 >/dev/null 2>&1 || true
while read -r id; do
  guid=${id##*.}
  [[ "$guid" =~ ^\{[0-9A-Fa-f-]{36}\}$ ]] || fail "unexpected render endpoint id: $id"
  fx_key="$render_keys\\$guid\\FxProperties"
  wine reg delete "$fx_key" /f /reg:64 >/dev/null 2>&1 || true
  wine reg add "$fx_key" /f /reg:64 >/dev/null
done < <(python3 -c 'import json,sys; print("\n".join(e["id"] for e in json.load(sys.stdin)["render"]))' <<<"$devices")

# 5. The stand-in audio service "Audiosrv" ("audiosrv.exe") and the engine process "audiodg.exe" it
#    launches (both the host program): the engine plays the demo signal into the default endpoint
#    and loads the render effect when the endpoint's chain holds it; the service runs on when the
#    engine process dies, and a restart of the service starts a new one.
cp "$bin/audio_engine_host.exe" "$work/engine/audiosrv.exe"
cp "$bin/audio_engine_host.exe" "$work/engine/audiodg.exe"
: >"$work/engine/audiodg.log"  # the log of this road only
host_args="--service --engine-image $(winpath "$work/engine/audiodg.exe")"
host_args="$host_args --endpoint default --when-bound --seconds 0 --log $(winpath "$work/engine")\\audiodg.log"
if [ -n "$signal" ]; then
  cp "$signal" "$work/engine/signal.wav"
  host_args="$host_args --input $(winpath "$work/engine/signal.wav")"
else
  host_args="$host_args --signal noise --level 0.05"
fi
wine sc delete Audiosrv >/dev/null 2>&1 || true
wine sc create Audiosrv binPath= "$(winpath "$work/engine/audiosrv.exe") $host_args" start= demand >/dev/null
wine sc start Audiosrv >/dev/null

private_file "$work/road.env"
cat >"$work/road.env" <<EOF
PORT=$port
TOKEN=$token
URL=$url
PULSE_DIR=$pulse_dir
PULSE_SERVER=$PULSE_SERVER
PELWARK_WINEPREFIX=$PELWARK_WINEPREFIX
WINE_RUN=$wine_run
RENDER_ENDPOINT_ID=$endpoint
EOF
trap - ERR
echo "$url"
