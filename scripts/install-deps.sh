#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the run command need, when missing.
# The run command needs no benchmark reference library; the test command needs everything, and
# also the web UI test's npm packages (tests/web_ui/package-lock.json) in tests/web_ui/node_modules.
# Usage: scripts/install-deps.sh [--list] [build|test|run]...   (--list prints the packages only)
set -euo pipefail

list_only=false
if [ "${1:-}" = "--list" ]; then list_only=true; shift; fi

build_pkgs=(cmake ninja-build g++ googletest mingw-w64 g++-mingw-w64-x86-64-posix wine64 wine)
test_pkgs=(pulseaudio pulseaudio-utils sox unzip python3 chromium curl)
run_pkgs=(pulseaudio pulseaudio-utils sox curl python3)
bench_pkgs=(libopenblas-dev libfftw3-dev)

want=()
web_test=false
for group in "${@:-build}"; do
  case "$group" in
    build) want+=("${build_pkgs[@]}") ;;
    test) want+=("${build_pkgs[@]}" "${test_pkgs[@]}" "${bench_pkgs[@]}"); web_test=true ;;
    run) want+=("${build_pkgs[@]}" "${run_pkgs[@]}") ;;
    *) echo "unknown package group: $group" >&2; exit 2 ;;
  esac
done

# The web UI test's npm packages as locked, unless installed from this very lock file already.
install_web_test_packages() {
  local dir
  dir="$(cd "$(dirname "$0")/.." && pwd)/tests/web_ui"
  cmp -s "$dir/package-lock.json" "$dir/node_modules/.installed-lock.json" && return 0
  if ! command -v npm >/dev/null; then
    echo "installing: nodejs npm"
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends nodejs npm
  fi
  echo "installing the web UI test's npm packages into $dir/node_modules"
  npm ci --prefix "$dir" --no-audit --no-fund --loglevel=error
  cp "$dir/package-lock.json" "$dir/node_modules/.installed-lock.json"
}

# Drop duplicates, keep order.
readarray -t want < <(printf '%s\n' "${want[@]}" | awk '!seen[$0]++')
if $list_only; then printf '%s\n' "${want[@]}"; exit 0; fi

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
export DEBIAN_FRONTEND=noninteractive

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
if $web_test; then install_web_test_packages; fi
