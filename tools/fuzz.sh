#!/usr/bin/env bash
# Fuzzes one target with clang's libFuzzer under AddressSanitizer.
#   tools/fuzz.sh TARGET SECONDS
set -euo pipefail
cd "$(dirname "$0")/.."
if [ $# -ne 2 ]; then echo "usage: $0 TARGET SECONDS" >&2; exit 2; fi
target=$1; seconds=$2
# Runs at once share build/fuzz: one configures and builds at a time.
mkdir -p build
flock build/fuzz.lock tools/build.sh fuzz "$target"
# Absolute paths: some targets change their working folder while they run.
work=$PWD/build/fuzz/corpus/$target
mkdir -p "$work"
cp -n fuzz/"$target"/corpus/* "$work"/ 2>/dev/null || true
exe=$(find "$PWD/build/fuzz/fuzz" -name "fuzz_$target" -type f | head -n 1)
# Seeds the build writes (films, Bullet files) start the run too.
cp -n "$(dirname "$exe")"/seeds/* "$work"/ 2>/dev/null || true
# libFuzzer's own per-input limit is 20 minutes, polled every 10, and
# -max_total_time is only checked between inputs: without -timeout a stuck
# input holds the run far past its time and is never saved.
# Crash inputs go beside the corpus, whatever folder the target is in.
artifacts=$PWD/build/fuzz/artifacts/$target
mkdir -p "$artifacts"
"$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
  -artifact_prefix="$artifacts/" "$work"
