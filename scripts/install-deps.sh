#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the run command need, when missing.
# The run command needs no benchmark reference library; the test command needs everything.
# Usage: scripts/install-deps.sh [--list] [build|test|run]...   (--list prints the packages only)
set -euo pipefail

list_only=false
if [ "${1:-}" = "--list" ]; then list_only=true; shift; fi

build_pkgs=(cmake ninja-build g++ googletest mingw-w64 g++-mingw-w64-x86-64-posix wine64 wine)
test_pkgs=(pulseaudio pulseaudio-utils sox unzip python3 chromium curl)
run_pkgs=(pulseaudio pulseaudio-utils sox curl python3)
bench_pkgs=(libopenblas-dev libfftw3-dev)

want=()
for group in "${@:-build}"; do
  case "$group" in
    build) want+=("${build_pkgs[@]}") ;;
    test) want+=("${build_pkgs[@]}" "${test_pkgs[@]}" "${bench_pkgs[@]}") ;;
    run) want+=("${build_pkgs[@]}" "${run_pkgs[@]}") ;;
    *) echo "unknown package group: $group" >&2; exit 2 ;;
  esac
done

# Drop duplicates, keep order.
readarray -t want < <(printf '%s\n' "${want[@]}" | awk '!seen[$0]++')
if $list_only; then printf '%s\n' "${want[@]}"; exit 0; fi

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
