#!/usr/bin/env bash
# Builds the sanitizer build and runs every test with CTest.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/build.sh test
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
cd build/test
ctest --output-on-failure -j "${ORV_JOBS:-$(nproc)}" --timeout 300 "$@"
