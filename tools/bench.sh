#!/usr/bin/env bash
# Builds the release build and runs every benchmark (or those named).
#   tools/bench.sh [NAME ...] [-- benchmark flags]
set -euo pipefail
cd "$(dirname "$0")/.."
tools/build.sh release
names=()
while [ $# -gt 0 ] && [ "$1" != "--" ]; do names+=("$1"); shift; done
[ "${1:-}" = "--" ] && shift
if [ ${#names[@]} -eq 0 ]; then
  for b in build/release/bench/bench_*; do [ -x "$b" ] && names+=("$(basename "$b" | sed 's/^bench_//')"); done
fi
for n in "${names[@]}"; do
  echo "== bench_$n"
  "build/release/bench/bench_$n" "$@"
done
