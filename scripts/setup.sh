#!/usr/bin/env bash
# Installs what building, testing and running Brisa needs on Debian 12. Idempotent: installs only
# the packages that are missing, never asks a question.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-serialport-dev qt6-charts-dev libqt6opengl6-dev libqt6sql6-sqlite libgl-dev
  libgtest-dev libgmock-dev
  libmodbus-dev mbpoll
  xvfb xauth x11-utils imagemagick
  fonts-dejavu-core
  qt6-translations-l10n
  openbox xdotool
  ccache
  help2man desktop-file-utils appstream dpkg-dev file
  poppler-utils
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
