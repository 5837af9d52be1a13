#!/usr/bin/env bash
# Installs missing packages, configures and builds.
#   tools/build.sh            the test build (sanitizers) in build/test
#   tools/build.sh release    the optimised build with benchmarks in build/release
#   tools/build.sh tsan       the ThreadSanitizer build in build/tsan: only the test
#                             binaries whose tests carry the `threads` label
#   tools/build.sh fuzz TARGET  the clang/libFuzzer build in build/fuzz: fuzz_TARGET
#   tools/build.sh clang      CI's clang compile check in build/clang
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh

# Let ccache share results between clones in different folders.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
# The test builds use precompiled headers: ccache caches the sources that load
# one only with this sloppiness (and -fpch-preprocess, which
# cmake/orvane.cmake adds). Each such source makes ccache hash the header
# (70 to 130 MB); the inode cache keeps that hash, so a cache hit stays cheap.
# The header is made in the same build, just before the sources that load it,
# so its times must not keep ccache from storing their results either.
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_INODECACHE=true

# The sanitizer builds use clang: it compiles the test sources in about half
# the time GCC takes and the libraries in five sixths, and its
# ThreadSanitizer build takes the precompiled headers. They keep line tables
# only (-g1): enough for file, line and inlined frames in sanitizer reports,
# at much less compile time than -g.
sanitizer_flags="-O1 -g1"

kind=${1:-test}
jobs=${ORV_JOBS:-$(nproc)}
case "$kind" in
  test)
    CC=clang CXX=clang++ cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_FLAGS_DEBUG="$sanitizer_flags" -DCMAKE_C_FLAGS_DEBUG="$sanitizer_flags" \
      -DORV_SANITIZE=ON -DORV_TESTS=ON -DORV_BENCH=OFF >/dev/null
    cmake --build build/test -j "$jobs"
    ;;
  tsan)
    CC=clang CXX=clang++ cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_FLAGS_DEBUG="$sanitizer_flags" -DCMAKE_C_FLAGS_DEBUG="$sanitizer_flags" \
      -DORV_SANITIZE=OFF -DORV_TSAN=ON -DORV_TESTS=ON -DORV_BENCH=OFF >/dev/null
    cmake --build build/tsan -j "$jobs" --target orv_thread_tests
    ;;
  fuzz)
    target=${2:?usage: $0 fuzz TARGET}
    CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DCMAKE_C_FLAGS_DEBUG="-O1 -g" \
      -DORV_SANITIZE=ON -DORV_FUZZ=ON -DORV_TESTS=OFF -DORV_BENCH=OFF >/dev/null
    cmake --build build/fuzz -j "$jobs" --target "fuzz_$target"
    ;;
  clang)
    # The libFuzzer configuration: CI builds this one fuzz target, the
    # smallest that takes in the entity system and the scripting core, so
    # an error in that configuration stops the run. Unoptimised and without
    # sanitizers: clang's errors and warnings do not depend on them.
    CC=clang CXX=clang++ cmake -S . -B build/clang -G Ninja -DCMAKE_BUILD_TYPE=Debug \
      -DCMAKE_CXX_FLAGS_DEBUG="-O0" -DCMAKE_C_FLAGS_DEBUG="-O0" \
      -DORV_SANITIZE=OFF -DORV_FUZZ=ON -DORV_TESTS=OFF -DORV_BENCH=OFF >/dev/null
    cmake --build build/clang -j "$jobs" --target fuzz_rgba_color_package
    ;;
  release)
    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" \
      -DORV_SANITIZE=OFF -DORV_TESTS=OFF -DORV_BENCH=ON >/dev/null
    cmake --build build/release -j "$jobs"
    ;;
  *)
    echo "usage: $0 [test|release|tsan|fuzz TARGET|clang]" >&2
    exit 2
    ;;
esac
