#!/usr/bin/env bash
# Runs the game client from a play folder beside the programs.
#   tools/play.sh ACCOUNT...   the launcher against the server game.cfg names
#                              (127.0.0.1:48000 by default); it asks for the
#                              password without echo
#   tools/play.sh --local      the local test servers and the account "guest"
# Options:
#   --bin DIR            the programs of DIR, without building (the play folder
#                        is DIR/../play); by default tools/build.sh release
#                        builds them in build/release/bin
#   --quit-after-login   ends the client with SIGTERM once it has logged in
# Without a display (neither DISPLAY nor WAYLAND_DISPLAY) the client runs
# offscreen.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

usage() {
  echo "usage: $0 [--bin DIR] [--quit-after-login] (--local | ACCOUNT...)" >&2
  exit 2
}

bin=""
local_servers=0
quit_after_login=0
while [ $# -gt 0 ]; do
  case "$1" in
    --bin)
      [ $# -ge 2 ] || usage
      bin="$2"
      shift 2
      ;;
    --local) local_servers=1; shift ;;
    --quit-after-login) quit_after_login=1; shift ;;
    --) shift; break ;;
    -*) usage ;;
    *) break ;;
  esac
done
if [ "$local_servers" = 1 ]; then
  [ $# -eq 0 ] || usage
  account=(guest)
else
  [ $# -gt 0 ] || usage
  account=("$@")
fi

if [ -z "$bin" ]; then
  ORV_JOBS="${ORV_JOBS:-4}" "$root/tools/build.sh" release
  bin="$root/build/release/bin"
fi
bin="$(cd "$bin" && pwd)"
play="$(dirname "$bin")/play"

# The play folder: the scripts archive and the data folder of the game's
# text table, made again each run so they follow the programs.
mkdir -p "$play"
cp -f "$bin/scripts.opk" "$play/scripts.opk"
"$bin/orvane_make_data" "$root/games/orvane_online/data/texts.tsv" "$play"
rm -f "$play/log.txt"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "no display: the client runs offscreen"
  export SDL_VIDEODRIVER=offscreen
fi

servers_pid=""
watcher_pid=""
servers_log="$play/servers.log"
stop_helpers() {
  if [ -n "$watcher_pid" ]; then
    kill "$watcher_pid" 2>/dev/null || true
    wait "$watcher_pid" 2>/dev/null || true
    watcher_pid=""
  fi
  if [ -n "$servers_pid" ]; then
    kill -TERM "$servers_pid" 2>/dev/null || true
    wait "$servers_pid" 2>/dev/null || true
    servers_pid=""
  fi
}
trap stop_helpers EXIT
# Ctrl+C reaches the client too, which quits cleanly; the script goes on to
# report and stop the servers.
trap 'echo "interrupted: waiting for the client"' INT

if [ "$local_servers" = 1 ]; then
  rm -f "$servers_log"
  "$bin/orvane_test_servers" --config "$play/game.cfg" >"$servers_log" 2>&1 &
  servers_pid=$!
  # The servers write game.cfg before their first line.
  until grep -q "^login server on" "$servers_log" 2>/dev/null; do
    if ! kill -0 "$servers_pid" 2>/dev/null; then
      cat "$servers_log" >&2
      echo "the local test servers did not start" >&2
      exit 1
    fi
    sleep 0.1
  done
  echo "local test servers: $(head -n 1 "$servers_log")"
fi

pid_file="$play/client.pid"
rm -f "$pid_file"
if [ "$quit_after_login" = 1 ]; then
  (
    until [ -s "$pid_file" ]; do sleep 0.1; done
    client=$(cat "$pid_file")
    while kill -0 "$client" 2>/dev/null; do
      if grep -q "splash: connected" "$play/log.txt" 2>/dev/null; then
        kill -TERM "$client" 2>/dev/null || true
        break
      fi
      sleep 0.2
    done
  ) &
  watcher_pid=$!
fi

# The subshell keeps its process id through both execs (launcher, then
# client), so the watcher can signal the client.
status=0
run_client() {
  cd "$play"
  echo "$BASHPID" >"$pid_file"
  exec "$bin/orvane_launcher" "${account[@]}"
}
if [ "$local_servers" = 1 ]; then
  # The test account's password goes over standard input, never an argument
  # list or the environment (printf is a builtin: no process gets it).
  (run_client < <(printf '%s\n' guest)) || status=$?
else
  (run_client) || status=$?
fi

if [ "$local_servers" = 1 ]; then
  # The servers end on their own when the client leaves; give them a moment.
  for _ in $(seq 50); do
    kill -0 "$servers_pid" 2>/dev/null || break
    sleep 0.1
  done
  stop_helpers
  echo "--- local test servers"
  cat "$servers_log"
fi
echo "--- client login"
grep -E "Client build|splash: connected|Entity system ready to shutdown|Forcing shutdown" "$play/log.txt" 2>/dev/null || true
stop_helpers
echo "client exit status: $status"
exit "$status"
