#!/usr/bin/env bash
# Builds and runs the tests with CTest.
#   tools/test.sh [ctest flags]        every test, in the sanitizer build
#   tools/test.sh tsan [ctest flags]   the tests labelled `threads`, under
#                                      ThreadSanitizer
set -euo pipefail
cd "$(dirname "$0")/.."
export SDL_VIDEODRIVER=${SDL_VIDEODRIVER:-offscreen}
if [ "${1:-}" = "tsan" ]; then
  shift
  tools/build.sh tsan
  # Reports from inside libraries we do not build are listed, with their
  # reasons, in tools/tsan.supp.
  export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:suppressions=$PWD/tools/tsan.supp}
  cd build/tsan
  ctest --output-on-failure -j "${ORV_JOBS:-$(nproc)}" --timeout 600 -L threads "$@"
  exit
fi
tools/build.sh test
# The sanitizer runtime can take a malloc'd dynamic TLS block (Mesa's, loaded at
# run time) for an old glibc header and read a bogus range, which kills the
# leak checker's tracer at exit; the blocks stay reachable through the heap.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:intercept_tls_get_addr=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
cd build/test
ctest --output-on-failure -j "${ORV_JOBS:-$(nproc)}" --timeout 300 "$@"
