#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Kalamo
# need. Does nothing when they are all there already.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config libacl1-dev
  qt6-base-dev qt6-base-dev-tools libgl-dev libx11-dev libxcb1-dev
  fonts-liberation
  libbenchmark-dev
  clang libclang-rt-14-dev clang-format
  xvfb xdotool openbox x11-utils
  poppler-utils
  git
  desktop-file-utils xdg-utils shared-mime-info libfile-mimeinfo-perl libglib2.0-bin man-db groff-base
  fpc-source-3.2.2
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
