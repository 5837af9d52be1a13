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
  while IFS= read -r b; do names+=("$(basename "$b" | sed 's/^bench_//')"); done \
    < <(find build/release/bench -type f -name 'bench_*' -perm -u+x | sort)
fi
for n in "${names[@]}"; do
  echo "== bench_$n"
  exe=$(find build/release/bench -type f -name "bench_$n" -perm -u+x | head -n 1)
  if [ -z "$exe" ]; then echo "no benchmark named $n" >&2; exit 2; fi
  "$exe" "$@"
done
