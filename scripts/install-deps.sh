#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Kervia need.
# Safe to run again: apt-get skips what is already there.
set -euo pipefail
PKGS=(
  # toolchain and test tools
  build-essential cmake pkg-config libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  # desktop program
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libgl-dev libglu1-mesa-dev libgl1-mesa-dri
  fonts-wqy-microhei
  # Qt's own texts (file dialogs, standard buttons) in Chinese
  qt6-translations-l10n
  # the English translation of the interface: lrelease and its CMake functions
  qt6-l10n-tools qt6-tools-dev
  # GUI tests under a virtual X server
  xvfb xauth
  # USB library and its tests
  libusb-1.0-0-dev umockdev libumockdev-dev
  # install checks: desktop entry, MIME data, manual pages, the Debian package
  desktop-file-utils libxml2-utils shared-mime-info groff-base man-db file dpkg-dev
)
missing=()
for p in "${PKGS[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
