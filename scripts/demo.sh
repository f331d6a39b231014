#!/usr/bin/env bash
# Starts the whole road on this machine from the win64 build and prints the page address with its
# session token: a PulseAudio null sink as the output endpoint, the effect library registered in a
# Wine prefix of its own, the control service, and the stand-in audio engine (the service
# "Audiosrv" and the engine process "audiodg.exe" it launches) playing footsteps over a low rumble
# into the endpoint.
#
#   scripts/demo.sh            start, print the address, run until Ctrl+C, then stop everything
#   scripts/demo.sh --detach   start, print the address and leave everything running
#   scripts/demo.sh stop       stop what --detach left running
#
# The port is 17831 unless PELWARK_PORT says otherwise; when another program holds it, the script
# says which and names a free one. Open the address in a browser on this machine (it is also kept in
# build/win64/demo/road.env, the line URL=); "Bind" on the overview page puts the effect into the
# endpoint and restarts the stand-in.
set -euo pipefail
cd "$(dirname "$0")/.."
work="$PWD/build/win64/demo"
bin="$PWD/build/win64/bin"
road=tools/demo_road/road.sh

port=${PELWARK_PORT:-17831}
case "${1:-}" in
  stop) exec "$road" stop "$work" ;;
  --detach|"") ;;
  *) sed -n '8,10p' "$0" | sed 's/^# *//' >&2; exit 2 ;;
esac
"$road" check-port "$work" "$port"

# The demo signal, looped by the stand-in: footsteps (short band-limited bursts, two a second)
# over a low rumble, at the endpoint's 48 kHz stereo float format.
mkdir -p "$work"
signal="$work/footsteps-over-rumble.wav"
signal_args=()
if command -v sox >/dev/null; then
  f=(-r 48000 -b 32 -e floating-point)
  sox -n "${f[@]}" -c 2 "$work/rumble.wav" synth 8 brownnoise lowpass 150 vol 0.4
  sox -n "${f[@]}" -c 1 "$work/step.wav" synth 0.08 whitenoise bandpass 1500 1000h \
    fade q 0.005 0.08 0.06 pad 0.1 0.32
  sox "$work/step.wav" "${f[@]}" -c 2 "$work/steps.wav" repeat 15 remix 1v0.7 1v0.3
  sox -m "$work/rumble.wav" "$work/steps.wav" "${f[@]}" -c 2 "$signal"
  signal_args=(--signal "$signal")
fi

url=$("$road" start "$work" "$bin" --port "$port" --sink pelwark_demo \
        --sink-description "Pelwark Demo Speakers" "${signal_args[@]}")
echo "Pelwark is running. Open this address in a browser on this machine:"
echo "  $url"
echo "(The address is also kept in ${work#"$PWD"/}/road.env, the line URL=, while the road runs.)"
if [ "${1:-}" = "--detach" ]; then
  echo "Stop it with: bash scripts/demo.sh stop"
  exit 0
fi
trap '"$road" stop "$work"' EXIT
trap 'exit 0' INT TERM
echo "Press Ctrl+C to stop."
while :; do sleep 1; done
