#!/usr/bin/env bash
# Sets everything up on Debian 12, builds the game (Release) and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --game
cmake -S . -B build-release -G Ninja -DCMAKE_BUILD_TYPE=Release -DWEXA_TESTS=OFF -DWEXA_BENCH=OFF
cmake --build build-release --target wexa
exec ./build-release/wexa
