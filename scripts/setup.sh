#!/usr/bin/env bash
# Installs what the project needs on a fresh Debian machine and builds it.
# Usage: scripts/setup.sh [BUILD_DIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}

packages=(g++ cmake make binutils pkg-config libgtest-dev libspng-dev libdeflate-dev libcli11-dev zlib1g-dev console-data help2man dosbox xvfb xdotool qemu-system-x86 qemu-system-gui mtools clang libclang-rt-14-dev chromium man-db dpkg-dev file ansilove)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo=sudo
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)"
