#!/usr/bin/env bash
# Sets everything up on Debian 12, builds the game with its tests and runs
# the whole suite, then runs it again under the sanitizers and fuzzes the
# JPEG decoder, the match log's decoder and the network message decoder for a
# minute each. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DWEXA_WERROR=ON
cmake --build build-test -j "$jobs"
ctest --test-dir build-test --output-on-failure -j "$jobs"

# The same suite under AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer; every report ends its test with a failure. The
# real-window test drives the program the normal build made and adds nothing
# here.
cmake -S . -B build-asan -G Ninja -DWEXA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DWEXA_BENCH=OFF -DWEXA_WERROR=ON
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs" -E realwindow

# Each decoder of outside input under libFuzzer: first every input that once
# broke it, then a minute of fresh inputs grown from its seed corpus. A
# crash, a sanitizer report, a hang or a runaway allocation fails the run
# and leaves the input in build-fuzz/.
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DWEXA_FUZZ=ON -DWEXA_TESTS=OFF -DWEXA_BENCH=OFF -DWEXA_WERROR=ON
cmake --build build-fuzz -j "$jobs" --target fuzz_jpeg fuzz_match_log fuzz_net
fuzz_opts=(-timeout=10 -rss_limit_mb=2048 -artifact_prefix=build-fuzz/)
fuzzed=0
# fuzz TARGET SEEDS REGRESSIONS SCRATCH
fuzz() {
  local regressions
  shopt -s nullglob
  regressions=("$3"/*)
  shopt -u nullglob
  if [ "${#regressions[@]}" -gt 0 ]; then
    "build-fuzz/fuzz/$1" "${fuzz_opts[@]}" "${regressions[@]}"
  fi
  rm -rf "$4"
  mkdir -p "$4"
  "build-fuzz/fuzz/$1" "${fuzz_opts[@]}" -max_total_time=60 -print_final_stats=1 "$4" "$2"
  fuzzed=$((fuzzed + 1))
}
# The JPEG decoder, grown from our own pictures.
fuzz fuzz_jpeg fuzz/corpus fuzz/regressions build-fuzz/corpus
# The match log's decoder, grown from the kept matches.
fuzz fuzz_match_log fuzz/corpus_match_log fuzz/regressions_match_log build-fuzz/corpus_match_log
# The decoder of network messages, grown from one message of each kind.
fuzz fuzz_net fuzz/corpus_net fuzz/regressions_net build-fuzz/corpus_net

# One plain closing line for whoever reads only the end of the log: every
# stage above has passed, or this line is never reached.
normal=$(ctest --test-dir build-test -N | awk '/Total Tests:/ {print $3}')
sanitized=$(ctest --test-dir build-asan -N -E realwindow | awk '/Total Tests:/ {print $3}')
echo "suite: $((normal + sanitized + fuzzed)) passed, 0 failed"
