#!/usr/bin/env bash
# What a cold CI run costs: builds the CI's configurations from a clean clone
# of a commit with the compiler cache off, runs their tests on 2 jobs, and
# prints the build seconds per kind of step and the projected time of the
# whole run on a 2-core machine.
#   tools/ci-cost.sh [JOBS] [COMMIT]      (default: 6 jobs, HEAD)
# Other builds on a shared machine stretch wall-clock step times, so every
# compiler and linker call goes through a wrapper that records the CPU time
# (user + system) of its processes; the projection is built on those seconds,
# the ninja log's wall times stand beside them.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${1:-6}
commit=$(git rev-parse --verify "${2:-HEAD}^{commit}")
tools/install-deps.sh

work=$(mktemp -d "${TMPDIR:-/tmp}/ci-cost.XXXXXX")
git clone -q --no-checkout . "$work/src"
git -C "$work/src" checkout -q --detach "$commit"

# Compiler wrappers first on PATH: CMake picks them up as the compilers.
mkdir "$work/wrap"
for cc in cc c++ gcc g++ clang clang++; do
  real=$(command -v "$cc") || continue
  cat >"$work/wrap/$cc" <<EOF
#!/usr/bin/env bash
"$real" "\$@"
rc=\$?
out=
prev=
for a in "\$@"; do [ "\$prev" = -o ] && out=\$a; prev=\$a; done
if [ -n "\${ORV_CPU_LOG:-}" ] && [ -n "\$out" ]; then
  # times counts the children only in this shell, not in a pipe's.
  times >"\$ORV_CPU_LOG.\$\$"
  { read -r _; read -r user system; } <"\$ORV_CPU_LOG.\$\$"
  rm -f "\$ORV_CPU_LOG.\$\$"
  case \$out in /*) ;; *) out=\$PWD/\$out ;; esac
  echo "\$user \$system \$out" >>"\$ORV_CPU_LOG"
fi
exit \$rc
EOF
  chmod +x "$work/wrap/$cc"
done
export PATH=$work/wrap:$PATH
export CCACHE_DISABLE=1

# phase NAME COMMAND...: wall, user and system seconds into $work/NAME.time.
phase() {
  local name=$1
  shift
  echo "ci-cost: $name: $*" >&2
  local TIMEFORMAT='%R %U %S'
  { time "$@" >"$work/$name.out" 2>&1; } 2>"$work/$name.time" || {
    tail -n 40 "$work/$name.out" >&2
    echo "ci-cost: $name failed; everything is in $work" >&2
    exit 1
  }
}

configs=(test tsan)
# The clang compile check, where the CI has one.
if grep -q '^  clang)' "$work/src/tools/build.sh"; then configs+=(clang); fi
for c in "${configs[@]}"; do
  ORV_CPU_LOG=$work/$c.cpu ORV_JOBS=$jobs phase "$c.build" "$work/src/tools/build.sh" "$c"
  case $c in
    test) ORV_JOBS=2 phase test.tests "$work/src/tools/test.sh" ;;
    tsan) ORV_JOBS=2 phase tsan.tests "$work/src/tools/test.sh" tsan ;;
  esac
  # Only the ninja log is read later: a shared machine's disk need not hold
  # every configuration's build at once.
  cp "$work/src/build/$c/.ninja_log" "$work/$c.ninja_log"
  rm -rf "$work/src/build/$c"
done

python3 - "$work" "$jobs" "$commit" "${configs[@]}" <<'EOF'
import os, re, sys

work, jobs, commit, configs = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
KINDS = ["test sources", "libraries", "generated bindings", "fuzz replays", "links"]

def kind(path):
    if "tolua_" in os.path.basename(path):
        return "generated bindings"
    if path.endswith((".o", ".gch")):
        if path.startswith("fuzz/"):
            return "fuzz replays"
        return "test sources" if path.startswith("tests/") else "libraries"
    return "links"

def seconds(text):  # bash `times`: 1m2.345s
    m, s = re.fullmatch(r"(\d+)m([\d.]+)s", text).groups()
    return int(m) * 60 + float(s)

def timed(name):
    path = f"{work}/{name}.time"
    if not os.path.exists(path):
        return None
    return [float(x) for x in open(path).read().split()[-3:]]

def step_table(config):
    build = f"{work}/src/build/{config}"
    cpu = {}
    if os.path.exists(f"{work}/{config}.cpu"):
        for line in open(f"{work}/{config}.cpu"):
            user, system, out = line.split(maxsplit=2)
            out = os.path.relpath(os.path.normpath(out.strip()), build)
            cpu[out] = cpu.get(out, 0) + seconds(user) + seconds(system)
    rows = {k: [0, 0.0, 0.0] for k in KINDS}
    commands = set()
    for line in open(f"{work}/{config}.ninja_log"):
        if line.startswith("#"):
            continue
        start, end, _, out, digest = line.split("\t")
        if out == "build.ninja":
            continue
        row = rows[kind(out)]
        row[2] += cpu.get(out, 0)
        # Commands with several outputs are logged once per output.
        if (start, end, digest) in commands:
            continue
        commands.add((start, end, digest))
        row[0] += 1
        row[1] += (int(end) - int(start)) / 1000
    return rows

print(f"Cold CI cost of {commit[:12]}: {jobs} build jobs, compiler cache off, tests on 2 jobs")
build_cpu = tests_wall = tests_cpu = 0.0
for config in configs:
    rows = step_table(config)
    wall, user, system = timed(f"{config}.build")
    build_cpu += user + system
    print(f"\n{config} build                steps   ninja wall s   CPU s")
    for k in KINDS:
        steps, w, c = rows[k]
        print(f"  {k:22} {steps:6}   {w:12.0f}   {c:5.0f}")
    steps = sum(r[0] for r in rows.values())
    w = sum(r[1] for r in rows.values())
    c = sum(r[2] for r in rows.values())
    print(f"  {'all steps':22} {steps:6}   {w:12.0f}   {c:5.0f}")
    print(f"  whole build: {wall:.0f} s wall, {user + system:.0f} s CPU"
          f" ({user + system - c:.0f} s outside the compiler: configure, test discovery, archives)")
    t = timed(f"{config}.tests")
    if t:
        tests_wall += t[0]
        tests_cpu += t[1] + t[2]
        print(f"  test run on 2 jobs: {t[0]:.0f} s wall, {t[1] + t[2]:.0f} s CPU")
print(f"\nbuild CPU {build_cpu:.0f} s / 2 + test runs {tests_wall:.0f} s wall")
print(f"projected cold CI run on 2 cores: {(build_cpu / 2 + tests_wall) / 60:.0f} min")
# The test runs' wall time stretches with the machine's load too; their CPU
# time does not, but leaves out what they wait for.
print(f"  (with the test runs at CPU seconds / 2: {(build_cpu + tests_cpu) / 2 / 60:.0f} min)")
EOF
rm -rf "$work"
