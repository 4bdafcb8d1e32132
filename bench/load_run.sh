#!/usr/bin/env bash
# Load run: CLIENTS players update from update 1 to 2 at once, each `launcher-cli update --yes` on
# its own client copy, against one nginx on loopback. Every run must exit 0 and every client must
# match the publisher's (the soak's check). Reports the wall time and nginx's peak number of open
# connections (stub_status "Active connections", polled every 50 ms, minus the poll's own).
#
#   bench/load_run.sh BUILD [CLIENTS]
set -euo pipefail

BUILD=${1:-build}
CLIENTS=${2:-50}
HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/soak_lib.sh
. "$HERE/../scripts/soak_lib.sh"
soak_tools "$BUILD"

WORK=$BIN/load
RUN_TIMEOUT=${LOAD_RUN_TIMEOUT:-900}
rm -rf "$WORK"
mkdir -p "$WORK/logs"

POLLER=
cleanup() {
  [ -n "$POLLER" ] && kill "$POLLER" 2>/dev/null
  stop_nginx
}
trap cleanup EXIT
start_nginx "$WORK/server" "$WORK/nginx"
echo "load: $CLIENTS clients, server $URL, work folder $WORK"
echo "load: generating and publishing updates 1 and 2 (log: $WORK/logs/publish.log)"
prepare_world "$WORK" > "$WORK/logs/publish.log" 2>&1

for i in $(seq 1 "$CLIENTS"); do
  cp -a "$WORK/player1" "$WORK/c$i"
  # Each client stands for another player's machine: its own runtime folder, so that one
  # player's single-instance lock is not another's.
  mkdir -m 700 "$WORK/c$i.runtime"
done

# Polls with shell built-ins over one kept-alive connection: a curl per sample would not keep
# to 50 ms on two busy cores. The poll's own connection is counted out below.
poll_status() {
  local line len body
  trap '' PIPE  # a connection nginx closed: reconnect rather than die
  mkfifo "$WORK/tick" && exec 4<>"$WORK/tick"
  while :; do
    exec 3<>"/dev/tcp/127.0.0.1/$PORT" || return 1
    while printf 'GET /nginx_status HTTP/1.1\r\nHost: localhost\r\n\r\n' >&3 2>/dev/null; do
      len=0
      while IFS= read -r -t 5 -u 3 line; do
        line=${line%$'\r'}
        [ -z "$line" ] && break
        [[ $line =~ ^[Cc]ontent-[Ll]ength:\ *([0-9]+) ]] && len=${BASH_REMATCH[1]}
      done
      if [ "$len" = 0 ] || ! IFS= read -r -t 5 -N "$len" -u 3 body; then break; fi
      [[ $body =~ Active\ connections:\ *([0-9]+) ]] && echo "${BASH_REMATCH[1]}"
      read -r -t 0.04 -u 4 || true  # nobody writes the FIFO: a pause without a process
    done
    exec 3<&-
  done
}
poll_status > "$WORK/active.txt" 2>/dev/null &
POLLER=$!
# Ahead of the 50 clients where allowed, so that it keeps its pace.
renice -n -10 -p "$POLLER" > /dev/null 2>&1 || true

start=$(now_ms)
pids=()
for i in $(seq 1 "$CLIENTS"); do
  (
    t0=$(now_ms)
    status=0
    XDG_RUNTIME_DIR=$WORK/c$i.runtime timeout -k 5 "$RUN_TIMEOUT" \
      "$CLI" --root "$WORK/c$i" update --yes > "$WORK/logs/c$i.out" 2>&1 < /dev/null || status=$?
    echo "$status $(($(now_ms) - t0))" > "$WORK/logs/c$i.result"
  ) &
  pids+=($!)
done
wait "${pids[@]}"
wall=$(($(now_ms) - start))
sleep 0.2
kill "$POLLER" 2>/dev/null || true
wait "$POLLER" 2>/dev/null || true
POLLER=

completed=0 failed=0 unreadable=0 wrong=0 times=()
for i in $(seq 1 "$CLIENTS"); do
  read -r status took < "$WORK/logs/c$i.result"
  times+=("$took")
  : > "$WORK/logs/c$i.problems"
  if [ "$status" != 0 ]; then
    echo "exit $status" >> "$WORK/logs/c$i.problems"
  elif [ "$(player_version "$WORK/c$i")" != "$FINAL_VERSION" ]; then
    echo "exit 0 but Version=$(player_version "$WORK/c$i")" >> "$WORK/logs/c$i.problems"
  fi
  check_player "$WORK/c$i" "$WORK/logs/c$i.problems"
  unreadable=$((unreadable + CHECK_UNREADABLE))
  wrong=$((wrong + CHECK_WRONG))
  if [ -s "$WORK/logs/c$i.problems" ]; then
    failed=$((failed + 1))
    echo "load: client $i FAILED (output in $WORK/logs/c$i.out):"
    sed 's/^/load:   /' "$WORK/logs/c$i.problems"
  else
    completed=$((completed + 1))
  fi
done

samples=$(wc -l < "$WORK/active.txt")
peak=$(sort -n "$WORK/active.txt" | tail -1)
peak=$((${peak:-1} - 1))
mapfile -t sorted < <(printf '%s\n' "${times[@]}" | sort -n)
fastest=${sorted[0]} median=${sorted[$(((CLIENTS - 1) / 2))]} slowest=${sorted[$((CLIENTS - 1))]}
requests=$(grep -c . "$WORK/nginx/access.log" || true)
mbytes=$(awk '{s += $2} END {printf "%.1f", s / 1048576}' "$WORK/nginx/access.log")
errors=$(awk '$1 >= 400' "$WORK/nginx/access.log" | wc -l)

echo
echo "load figures"
echo "  clients:             $CLIENTS, completed and verified $completed, failed $failed"
echo "  unreadable archives: $unreadable, wrong files: $wrong"
echo "  wall time:           $(awk -v m="$wall" 'BEGIN {printf "%.2f", m / 1000}') s"
echo "  per client:          fastest $fastest ms, median $median ms, slowest $slowest ms"
echo "  nginx:               peak $peak connections (one sample per $((wall / (samples > 0 ? samples : 1))) ms)," \
  "$requests requests, $mbytes MiB sent, $errors error answers"
[ "$failed" = 0 ]
