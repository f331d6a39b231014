#!/usr/bin/env bash
# Builds what the system's main job runs and runs it on this machine: a generated signal through
# the engine, then the whole road (control service, effect library in the stand-in audio engine,
# a PulseAudio null sink as the output endpoint), with the page address printed. Only the Windows
# programs are built, no test and no benchmark (scripts/test.sh builds those).
# Arguments go to scripts/demo.sh (--detach leaves the road running; "scripts/demo.sh stop" ends it).
set -euo pipefail
cd "$(dirname "$0")/.."
# A port another program holds is said before a minute goes into building.
if [ "${1:-}" != stop ]; then
  bash tools/demo_road/road.sh check-port "$PWD/build/win64/demo" "${PELWARK_PORT:-17831}"
fi
bash scripts/install-deps.sh run

cmake --preset win64 >/dev/null
cmake --build --preset win64 -j "$(nproc)" --target pelwark_run

win=build/win64/bin
wine_run=build/win64/wine-run.sh
# The engine demo runs in the road's Wine prefix: a first run sets up one prefix, not two.
export PELWARK_WINEPREFIX="$PWD/build/win64/demo/wineprefix"

# The reference weights for the engine demo, beside nrx.dll in the build's bin directory (the road
# writes its own beside its copy of the effect library).
echo "== writing the reference weights file"
"$wine_run" "$win/make_weights.exe" "$win/model_weights.bin"

echo "== a generated test signal through the engine (nrx.dll under Wine)"
"$wine_run" "$win/engine_demo.exe" --weights "$win/model_weights.bin" --generate 10 \
  --output build/win64/engine_demo_out.wav

echo "== the whole road: control service, effect, stand-in audio engine, null sink"
exec bash scripts/demo.sh "$@"
