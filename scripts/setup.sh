#!/usr/bin/env bash
# Installs whatever the build, the game and the test suite need on Debian 12;
# with --game only what building and playing the game needs.
# Safe to run again: packages already present are not fetched twice.
set -euo pipefail

# What building and playing the game needs.
GAME=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-translations-l10n qt6-wayland libjpeg62-turbo-dev libcanberra-dev sound-theme-freedesktop
  libxcb1-dev libevdev-dev libudev-dev libfontconfig-dev libenet-dev
  libnice-dev libmosquitto-dev libsodium-dev
  fonts-liberation fonts-dejavu-core
)
# What the test suite needs beside it: its X servers and window managers,
# the sanitizers and the fuzzer, the packaging checks, and the servers and
# routers of the network tests. A player's machine gets none of these.
TESTS=(
  libgtest-dev
  xvfb xauth xdotool x11-apps x11-utils x11-xkb-utils imagemagick openbox xclip
  weston xwayland
  desktop-file-utils appstream
  clang libclang-rt-14-dev
  dpkg-dev file groff-base
  iproute2 mosquitto coturn nftables conntrack vde2
)

case "${1:-}" in
  --game) PACKAGES=("${GAME[@]}") ;;
  "") PACKAGES=("${GAME[@]}" "${TESTS[@]}") ;;
  *)
    echo "Aufruf: setup.sh [--game]" >&2
    exit 2
    ;;
esac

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
