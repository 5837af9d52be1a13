#!/usr/bin/env bash
# Fuzzes one target with clang's libFuzzer under AddressSanitizer.
#   tools/fuzz.sh TARGET SECONDS
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -ne 2 ]; then echo "usage: $0 TARGET SECONDS" >&2; exit 2; fi
target=$1; seconds=$2
tools/install-deps.sh
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" \
  -DORV_SANITIZE=ON -DORV_FUZZ=ON -DORV_TESTS=OFF -DORV_BENCH=OFF >/dev/null
cmake --build build/fuzz --target "fuzz_$target"
work=build/fuzz/corpus/$target
mkdir -p "$work"
cp -n fuzz/"$target"/corpus/* "$work"/ 2>/dev/null || true
exe=$(find build/fuzz/fuzz -name "fuzz_$target" -type f | head -n 1)
# libFuzzer's own per-input limit is 20 minutes, polled every 10, and
# -max_total_time is only checked between inputs: without -timeout a stuck
# input holds the run far past its time and is never saved.
"$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 "$work"
