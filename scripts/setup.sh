#!/usr/bin/env bash
# Installs whatever the build, the game and the test suite need on Debian 12.
# Safe to run again: packages already present are not fetched twice.
set -euo pipefail

PACKAGES=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-translations-l10n libjpeg62-turbo-dev libcanberra-dev sound-theme-freedesktop libxcb1-dev
  libevdev-dev libudev-dev libfontconfig-dev libenet-dev
  libgtest-dev
  fonts-liberation fonts-dejavu-core
  xvfb xauth xdotool x11-apps x11-utils x11-xkb-utils imagemagick openbox
  weston xwayland qt6-wayland
  desktop-file-utils appstream
  clang libclang-rt-14-dev
  dpkg-dev file groff-base
  iproute2
  libnice-dev libmosquitto-dev libsodium-dev mosquitto coturn nftables conntrack
  xclip
  vde2
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ "${#missing[@]}" -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
