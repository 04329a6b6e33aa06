#!/usr/bin/env bash
# Sets everything up on Debian 12, builds the game with its tests and runs
# the whole suite, then runs it again under the sanitizers and fuzzes the
# JPEG decoder, the match log's decoder and the network message decoder for a
# minute each. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

cmake -S . -B build-test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build-test -j "$jobs"
ctest --test-dir build-test --output-on-failure -j "$jobs"

# The same suite under AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer; every report ends its test with a failure. The
# real-window test drives the program the normal build made and adds nothing
# here.
cmake -S . -B build-asan -G Ninja -DWEXA_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug -DWEXA_BENCH=OFF
cmake --build build-asan -j "$jobs"
ctest --test-dir build-asan --output-on-failure -j "$jobs" -E realwindow

# The JPEG decoder under libFuzzer: first every input that once broke it,
# then a minute of fresh inputs grown from our own pictures. A crash, a
# sanitizer report, a hang or a runaway allocation fails the run and leaves
# the input in build-fuzz/.
cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DWEXA_FUZZ=ON -DWEXA_TESTS=OFF -DWEXA_BENCH=OFF
cmake --build build-fuzz -j "$jobs" --target fuzz_jpeg fuzz_net
fuzz_opts=(-timeout=10 -rss_limit_mb=2048 -artifact_prefix=build-fuzz/)
shopt -s nullglob
regressions=(fuzz/regressions/*)
shopt -u nullglob
if [ "${#regressions[@]}" -gt 0 ]; then
  build-fuzz/fuzz/fuzz_jpeg "${fuzz_opts[@]}" "${regressions[@]}"
fi
rm -rf build-fuzz/corpus
mkdir -p build-fuzz/corpus
build-fuzz/fuzz/fuzz_jpeg "${fuzz_opts[@]}" -max_total_time=60 -print_final_stats=1 build-fuzz/corpus fuzz/corpus

# The match log's decoder the same way, grown from the kept matches.
cmake --build build-fuzz -j "$jobs" --target fuzz_match_log
shopt -s nullglob
regressions=(fuzz/regressions_match_log/*)
shopt -u nullglob
if [ "${#regressions[@]}" -gt 0 ]; then
  build-fuzz/fuzz/fuzz_match_log "${fuzz_opts[@]}" "${regressions[@]}"
fi
rm -rf build-fuzz/corpus_match_log
mkdir -p build-fuzz/corpus_match_log
build-fuzz/fuzz/fuzz_match_log "${fuzz_opts[@]}" -max_total_time=60 -print_final_stats=1 build-fuzz/corpus_match_log \
  fuzz/corpus_match_log

# The decoder of network messages the same way, grown from one message of
# each kind.
shopt -s nullglob
regressions=(fuzz/regressions_net/*)
shopt -u nullglob
if [ "${#regressions[@]}" -gt 0 ]; then
  build-fuzz/fuzz/fuzz_net "${fuzz_opts[@]}" "${regressions[@]}"
fi
rm -rf build-fuzz/corpus_net
mkdir -p build-fuzz/corpus_net
build-fuzz/fuzz/fuzz_net "${fuzz_opts[@]}" -max_total_time=60 -print_final_stats=1 build-fuzz/corpus_net fuzz/corpus_net

# One plain closing line for whoever reads only the end of the log: every
# stage above has passed, or this line is never reached.
normal=$(ctest --test-dir build-test -N | awk '/Total Tests:/ {print $3}')
sanitized=$(ctest --test-dir build-asan -N -E realwindow | awk '/Total Tests:/ {print $3}')
echo "suite: $((normal + sanitized + 2)) passed, 0 failed"
