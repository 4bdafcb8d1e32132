#!/usr/bin/env bash
# Kill soak: updates a player's client from update 1 to 2 against nginx on loopback, RUNS times,
# each time from a fresh copy: one `launcher-cli update --yes` killed with SIGKILL after a random
# delay (0 to the length of an undisturbed run), then one unkilled run that must succeed, then
# every archive read and every file compared with the publisher's.
#
#   scripts/soak.sh BUILD [RUNS] [SEED]
#
# The seed is printed first; the same seed gives the same kill delays when the undisturbed run's
# length is fixed too (SOAK_SPAN_MS, printed as well). Failing runs keep their outputs in
# BUILD/soak/logs/run-N/. Exit status 0 only when every count is 0.
set -euo pipefail

BUILD=${1:-build}
RUNS=${2:-100}
SEED=${3:-$RANDOM}
HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/soak_lib.sh
. "$HERE/soak_lib.sh"
soak_tools "$BUILD"

WORK=$BIN/soak
LOGS=$WORK/logs
RUN_TIMEOUT=${SOAK_RUN_TIMEOUT:-300}
KEEP_PLAYERS=${SOAK_KEEP_PLAYERS:-3}  # failing players kept whole for a look

rm -rf "$WORK"
mkdir -p "$WORK" "$LOGS"
# A private runtime folder: the launcher's single-instance lock must not meet another session's.
export XDG_RUNTIME_DIR=$WORK/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

trap stop_nginx EXIT
start_nginx "$WORK/server" "$WORK/nginx"
echo "soak: seed $SEED, $RUNS runs, server $URL, work folder $WORK"

echo "soak: generating and publishing updates 1 and 2 (log: $LOGS/publish.log)"
prepare_world "$WORK" > "$LOGS/publish.log" 2>&1
grep '^Update' "$LOGS/publish.log" | sed 's/^/soak: /'

update_once() {  # player folder, output file; prints the exit status
  local status=0
  timeout -k 5 "$RUN_TIMEOUT" "$CLI" --root "$1" update --yes > "$2" 2>&1 < /dev/null || status=$?
  echo "$status"
}

# The span of the kill delays: an undisturbed run, the longer of two.
SPAN=${SOAK_SPAN_MS:-}
if [ -z "$SPAN" ]; then
  SPAN=0
  for i in 1 2; do
    rm -rf "$WORK/p" && cp -a "$WORK/player1" "$WORK/p"
    start=$(now_ms)
    status=$(update_once "$WORK/p" "$LOGS/undisturbed-$i.out")
    took=$(($(now_ms) - start))
    : > "$LOGS/undisturbed-$i.problems"
    check_player "$WORK/p" "$LOGS/undisturbed-$i.problems"
    if [ "$status" != 0 ] || [ "$(player_version "$WORK/p")" != "$FINAL_VERSION" ] ||
      [ $((CHECK_UNREADABLE + CHECK_WRONG)) != 0 ]; then
      echo "soak: the undisturbed run fails (exit $status); see $LOGS/undisturbed-$i.*" >&2
      cat "$LOGS/undisturbed-$i.problems" >&2
      exit 1
    fi
    [ "$took" -gt "$SPAN" ] && SPAN=$took
  done
fi
echo "soak: undisturbed run ${SPAN} ms (SOAK_SPAN_MS=$SPAN SEED=$SEED reproduces the delays)"

RANDOM=$SEED
killed=0 unreadable=0 wrong=0 failed=0 failing_runs=0 kept=0
declare -A phases=()
printf 'run\tdelay_ms\tkilled\tphase\tfirst_exit\tfollow_exit\tversion\tunreadable\twrong\n' > "$LOGS/runs.tsv"
for run in $(seq 1 "$RUNS"); do
  delay=$((((RANDOM << 15) | RANDOM) % (SPAN + 1)))
  p=$WORK/p
  rm -rf "$p" && cp -a "$WORK/player1" "$p"
  "$CLI" --root "$p" update --yes > "$WORK/first.out" 2>&1 < /dev/null &
  pid=$!
  sleep "$(printf '%d.%03d' $((delay / 1000)) $((delay % 1000)))"
  kill -KILL "$pid" 2>/dev/null || true
  first=0
  { wait "$pid"; } 2>/dev/null || first=$?
  phase=-
  if [ "$first" = 137 ]; then
    killed=$((killed + 1))
    # How far the killed run got, from its last stage message.
    phase=lists
    grep -q 'Проверка целостности архивов' "$WORK/first.out" && phase=archives
    grep -q 'Обновление файлов клиента' "$WORK/first.out" && phase=files
    grep -q 'Обработка .*\.pck' "$WORK/first.out" && phase=compaction
    phases[$phase]=$((${phases[$phase]:-0} + 1))
  fi

  follow=$(update_once "$p" "$WORK/follow.out")
  version=$(player_version "$p")
  : > "$WORK/problems.txt"
  if [ "$follow" != 0 ]; then
    failed=$((failed + 1))
    if [ "$follow" = 124 ] || [ "$follow" = 137 ]; then
      echo "follow-up run timed out after ${RUN_TIMEOUT} s" >> "$WORK/problems.txt"
    else
      echo "follow-up run exit $follow" >> "$WORK/problems.txt"
    fi
  elif [ "$version" != "$FINAL_VERSION" ]; then
    failed=$((failed + 1))
    echo "follow-up run exit 0 but launcher.ini says Version=$version" >> "$WORK/problems.txt"
  fi
  check_player "$p" "$WORK/problems.txt"
  unreadable=$((unreadable + CHECK_UNREADABLE))
  wrong=$((wrong + CHECK_WRONG))
  printf '%d\t%d\t%s\t%s\t%d\t%d\t%s\t%d\t%d\n' "$run" "$delay" "$([ "$first" = 137 ] && echo yes || echo no)" \
    "$phase" "$first" "$follow" "$version" "$CHECK_UNREADABLE" "$CHECK_WRONG" >> "$LOGS/runs.tsv"

  if [ -s "$WORK/problems.txt" ]; then
    failing_runs=$((failing_runs + 1))
    d=$LOGS/run-$run
    mkdir -p "$d"
    mv "$WORK/first.out" "$d/killed-run.out"
    mv "$WORK/follow.out" "$d/follow-up.out"
    mv "$WORK/problems.txt" "$d/problems.txt"
    cp "$p/launcher.log" "$d/" 2>/dev/null || true
    cp "$p/launcher.ini" "$d/" 2>/dev/null || true
    if [ "$kept" -lt "$KEEP_PLAYERS" ]; then
      cp -a "$p" "$d/player"
      kept=$((kept + 1))
    fi
    echo "soak: run $run FAILED (kill after $delay ms in phase $phase, killed run exit $first, follow-up exit $follow):"
    sed 's/^/soak:   /' "$d/problems.txt"
    echo "soak:   follow-up run's last lines:"
    tail -5 "$d/follow-up.out" | sed 's/^/soak:     /'
    echo "soak:   outputs in $d"
  else
    echo "soak: run $run ok (kill after $delay ms in phase $phase, killed run exit $first)"
  fi
done
rm -rf "$WORK/p"

echo
echo "soak figures"
echo "  runs:                $RUNS"
echo "  killed runs:         $killed (the others had ended before the kill)"
echo "  killed while:        reading lists ${phases[lists]:-0}, opening archives ${phases[archives]:-0}," \
  "storing files ${phases[files]:-0}, compacting ${phases[compaction]:-0}"
echo "  unreadable archives: $unreadable"
echo "  wrong files:         $wrong"
echo "  failed follow-ups:   $failed"
echo "  failing runs:        $failing_runs (details in $LOGS)"
echo "  seed:                $SEED (span $SPAN ms)"
[ $((unreadable + wrong + failed)) = 0 ]
