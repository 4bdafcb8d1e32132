#!/usr/bin/env bash
# Chaos soak: updates a player's client from update 1 to 2 against nginx on loopback (behind a
# fault-injecting proxy, scripts/soak_proxy.py), RUNS times, each time from a fresh copy. Each run
# picks one fault at random and runs `launcher-cli update --yes` under it:
#
#   kill     SIGKILL after a random delay (0 to the length of an undisturbed run)
#   fsize    a file size limit (RLIMIT_FSIZE, SIGXFSZ ignored so that writes fail with EFBIG as
#            on a full disk) at a random size, mostly near the old or new size of a file the
#            update writes
#   fullfs   a full disk: the player's folder on a file system of its own (tmpfs) with a random
#            amount of free space, mostly near the least an update needs (measured first by
#            halving; its last writes are the archives' tables and launcher.ini). Only where this
#            user may mount one; left out (and said so) elsewhere.
#   ini      launcher.ini unwritable
#   archive  one archive the update writes unwritable (or element/ itself, where it adds one)
#   http500  the server answers 500 for one path the update fetches, once or every time
#   httpcut  the server cuts that path's body, with or without its Content-Length
#   none     nothing
#
# The oracle: a run that exits 0, or shows "Обновления установлены." or "Обновление не
# требуется.", must leave every file of update 2 right and Version=2 (else a false success).
# Then the fault is removed and one clean run must exit 0 and leave everything right (else a
# loss).
#
#   scripts/soak.sh BUILD [RUNS] [SEED]
#
# Environment: SOAK_FAULTS=kill,fsize,... (the kinds to draw from; default all), SOAK_ONLY=N
# (run only run N of the seed's sequence), SOAK_SPAN_MS (the kill delays' span) and
# SOAK_FREE_MIN (the least free space an update needs; both printed), SOAK_RUN_TIMEOUT,
# SOAK_KEEP_PLAYERS, SOAK_WORK (the work folder; default BUILD/soak). Every run draws from its
# own generator seeded by SEED and its number, so `SOAK_ONLY=N` with the printed SOAK_SPAN_MS and
# SOAK_FREE_MIN repeats run N's fault. Failing runs keep their outputs in WORK/logs/run-N/, every
# faulted run's output is in WORK/logs/out/. Exit status 0 only when there is no false success
# and no loss.
#
# Unwritable files: chattr +i where it works (it also stops root); otherwise chmod a-w, and for
# root the faulted run goes without the capabilities that pass over file modes.
set -euo pipefail

BUILD=${1:-build}
RUNS=${2:-100}
SEED=${3:-$RANDOM}
HERE=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=scripts/soak_lib.sh
. "$HERE/soak_lib.sh"
soak_tools "$BUILD"

WORK=${SOAK_WORK:-$BIN/soak}
LOGS=$WORK/logs
RUN_TIMEOUT=${SOAK_RUN_TIMEOUT:-300}
KEEP_PLAYERS=${SOAK_KEEP_PLAYERS:-3}  # failing players kept whole for a look
ALL_KINDS=(kill fsize fullfs ini archive http500 httpcut none)
FS=$WORK/fs  # the mount point of the full disk
if [ -d "$FS" ]; then umount "$FS" 2>/dev/null || true; fi
FS_OK=yes
mkdir -p "$FS" && mount -t tmpfs -o size=1m soak "$FS" 2>/dev/null && umount "$FS" || FS_OK=no
if [ -n "${SOAK_FAULTS:-}" ]; then
  IFS=, read -r -a KINDS <<< "$SOAK_FAULTS"
elif [ "$FS_OK" = yes ]; then
  KINDS=("${ALL_KINDS[@]}")
else
  echo "soak: this user cannot mount a file system: no fullfs runs"
  KINDS=(kill fsize ini archive http500 httpcut none)
fi
for k in "${KINDS[@]}"; do
  [[ " ${ALL_KINDS[*]} " == *" $k "* ]] || { echo "soak: unknown fault kind $k" >&2; exit 2; }
done

LOCKED=()  # files made unwritable, to be made writable again whatever happens
# shellcheck disable=SC2317  # run by the EXIT trap
cleanup() {
  local f
  for f in "${LOCKED[@]}"; do unlock_file "$f"; done
  if mountpoint -q "$FS" 2>/dev/null; then umount "$FS" || true; fi
  stop_proxy
  stop_nginx
}
if [ -d "$WORK" ]; then chattr -R -i "$WORK" 2>/dev/null || true; fi
rm -rf "$WORK"
mkdir -p "$WORK" "$LOGS"
# A private runtime folder: the launcher's single-instance lock must not meet another session's.
export XDG_RUNTIME_DIR=$WORK/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

trap cleanup EXIT
# A soak must not end unseen in the middle: say where a command stopped it.
trap 'echo "soak: stopped by a failing command at line $LINENO of $0" >&2' ERR
choose_lock "$WORK"
start_nginx "$WORK/server" "$WORK/nginx"
start_proxy "$PORT" "$WORK/proxy"
echo "soak: seed $SEED, $RUNS runs, faults ${KINDS[*]}, server $URL (proxy to nginx on $PORT)," \
  "unwritable files by $LOCK_HOW, work folder $WORK"

echo "soak: generating and publishing updates 1 and 2 (log: $LOGS/publish.log)"
prepare_world "$WORK" > "$LOGS/publish.log" 2>&1
grep '^Update' "$LOGS/publish.log" | sed 's/^/soak: /'

update_once() {  # player folder, output file; prints the exit status
  local status=0
  timeout -k 5 "$RUN_TIMEOUT" "$CLI" --root "$1" update --yes > "$2" 2>&1 < /dev/null || status=$?
  echo "$status"
}

# Undisturbed runs: the span of the kill delays (the longer of two), the paths the update fetches
# and the sizes of what it writes.
SPAN=0
: > "$WORK/nginx/access.log"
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
SPAN=${SOAK_SPAN_MS:-$SPAN}
echo "soak: undisturbed run ${SPAN} ms (SOAK_SPAN_MS=$SPAN SEED=$SEED reproduces the delays)"

# Paths fetched with a body (the largest body seen for each), sorted: what http faults aim at.
# The launcher's cache-busting rand= differs from run to run: the proxy matches without it.
awk '$1 == 200 || $1 == 206 {
       p = $4; sub(/[?&]rand=[0-9]*$/, "", p); if (!(p in n) || $2 > n[p]) n[p] = $2 }
     END { for (p in n) if (p !~ /^\/nginx_status/) print p "\t" n[p] }' "$WORK/nginx/access.log" |
  LC_ALL=C sort > "$WORK/paths.tsv"
mapfile -t FETCHED < "$WORK/paths.tsv"
# Files the update writes, with their sizes before and after: what disk limits aim at.
(cd "$WORK/player1" && find . -type f -printf '%P\t%s\n' | LC_ALL=C sort) > "$WORK/sizes-before.tsv"
(cd "$WORK/p" && find . -type f ! -name launcher.log -printf '%P\t%s\n' | LC_ALL=C sort) \
  > "$WORK/sizes-after.tsv"
LC_ALL=C join -t $'\t' -a 2 -e 0 -o 0,1.2,2.2 "$WORK/sizes-before.tsv" "$WORK/sizes-after.tsv" |
  awk -F '\t' '$2 != $3 || $1 == "launcher.ini"' > "$WORK/written.tsv"
mapfile -t WRITTEN < "$WORK/written.tsv"
echo "soak: ${#FETCHED[@]} paths fetched, ${#WRITTEN[@]} files written by an update run"
ARCHIVES=()
for a in A B C; do v=ARC_$a; ARCHIVES+=("element/${!v}.pck"); done
ARCHIVES+=(element)  # where the new archive goes

# The player on a file system of its own with FREE bytes free: mounts FS, copies the update-1
# player in.
mount_player() {  # free bytes
  local used
  mkdir -p "$FS"
  mount -t tmpfs -o size=1g,mode=755 soak "$FS"
  cp -a "$WORK/player1/." "$FS/"
  used=$(df -B1 --output=used "$FS" | tail -1)
  mount -o remount,size=$((used + $1)) "$FS"
}

# The least free space an update run needs, to 4 KiB: halving between none and 64 MiB. A run
# counts as done only when it leaves the client right: an exit status of 0 may be false.
FREE_MIN=${SOAK_FREE_MIN:-}
if [[ " ${KINDS[*]} " == *" fullfs "* ]] && [ -z "$FREE_MIN" ]; then
  lo=0 hi=$((64 << 20))
  while [ $((hi - lo)) -gt 4096 ]; do
    mid=$(((lo + hi) / 2))
    mount_player "$mid"
    status=$(update_once "$FS" "$LOGS/free-$mid.out")
    check_player "$FS" /dev/null
    if [ "$(player_version "$FS")" != "$FINAL_VERSION" ] ||
      [ $((CHECK_UNREADABLE + CHECK_WRONG)) != 0 ]; then
      status=wrong
    fi
    umount "$FS"
    if [ "$status" = 0 ]; then hi=$mid; else lo=$mid; fi
  done
  FREE_MIN=$hi
  rm -f "$LOGS"/free-*.out
fi
if [ -n "$FREE_MIN" ]; then
  echo "soak: an update run needs $FREE_MIN bytes free (SOAK_FREE_MIN=$FREE_MIN)"
fi

# A random number 0..N-1 from the run's generator (30 bits) into R. Not through $(...): a
# subshell's RANDOM is seeded anew.
rand() {  # N
  R=$((((RANDOM << 15) | RANDOM) % $1))
}

# Draws the run's fault from the run's own generator: sets KIND, DETAIL (for the log) and the
# parameters below. Always draws the same count of numbers for a kind, whatever happened before.
draw_fault() {  # run
  # Neighbouring seeds start bash's generator on neighbouring numbers: mix them first.
  RANDOM=$(printf '%s:%s' "$SEED" "$1" | cksum | cut -d ' ' -f 1)
  rand ${#KINDS[@]}
  KIND=${KINDS[$R]}
  DELAY=0 LIMIT=0 TARGET='' HTTP_PATH='' HTTP_MODE='' HTTP_TIMES=0 HTTP_CUT=0
  local name before after lo hi
  case $KIND in
    kill)
      rand $((SPAN + 1))
      DELAY=$R
      DETAIL="SIGKILL after $DELAY ms"
      ;;
    fsize)
      rand ${#WRITTEN[@]}
      IFS=$'\t' read -r name before after <<< "${WRITTEN[$R]}"
      rand 4
      case $R in
        0) lo=0 hi=$((after + 4096)) ;;                           # anywhere up to the end
        1) lo=$((after > 65536 ? after - 65536 : 0)) hi=$after ;; # the last writes (the table)
        2) lo=$((before < after ? before : after)) hi=$((before > after ? before : after)) ;;
        *) lo=$before hi=$((before + 4096)) ;;                    # the first growth
      esac
      rand $((hi - lo + 1))
      LIMIT=$((lo + R))
      [ "$LIMIT" -lt 1 ] && LIMIT=1
      DETAIL="file size limit $LIMIT bytes (aimed at $name, $before -> $after bytes)"
      ;;
    fullfs)
      rand 4
      case $R in
        0) lo=0 hi=$((FREE_MIN + 1048576)) ;;                  # anywhere
        1) lo=$((FREE_MIN > 1048576 ? FREE_MIN - 1048576 : 0)) hi=$FREE_MIN ;; # the last MiB
        *) lo=$((FREE_MIN > 65536 ? FREE_MIN - 65536 : 0)) hi=$((FREE_MIN + 4096)) ;; # last writes
      esac
      rand $((hi - lo + 1))
      LIMIT=$((lo + R))
      DETAIL="$LIMIT bytes free (an update needs $FREE_MIN)"
      ;;
    ini)
      TARGET=launcher.ini
      DETAIL="launcher.ini unwritable"
      ;;
    archive)
      rand ${#ARCHIVES[@]}
      TARGET=${ARCHIVES[$R]}
      DETAIL="$TARGET unwritable"
      ;;
    http500 | httpcut)
      rand ${#FETCHED[@]}
      IFS=$'\t' read -r HTTP_PATH after <<< "${FETCHED[$R]}"
      rand 2
      HTTP_TIMES=$((R == 0 ? 1 : -1))
      HTTP_MODE=500
      rand 2
      if [ "$KIND" = httpcut ]; then HTTP_MODE=$([ "$R" = 0 ] && echo cut || echo cutlen); fi
      rand $((after > 0 ? after : 1))
      if [ "$KIND" = httpcut ]; then HTTP_CUT=$R; fi
      DETAIL="$HTTP_PATH answered $HTTP_MODE"
      [ "$HTTP_MODE" = 500 ] || DETAIL+=" after $HTTP_CUT of $after bytes"
      DETAIL+=" $([ "$HTTP_TIMES" = 1 ] && echo once || echo "every time")"
      ;;
    none)
      DETAIL="no fault"
      ;;
  esac
}

# Runs the faulted update in player folder P; sets FIRST (its exit status) and PHASE.
faulted_run() {  # player folder, output file
  local p=$1 out=$2 pid
  FIRST=0 PHASE=- HITS=-
  case $KIND in
    kill)
      "$CLI" --root "$p" update --yes > "$out" 2>&1 < /dev/null &
      pid=$!
      sleep "$(printf '%d.%03d' $((DELAY / 1000)) $((DELAY % 1000)))"
      kill -KILL "$pid" 2>/dev/null || true
      { wait "$pid"; } 2>/dev/null || FIRST=$?
      if [ "$FIRST" = 137 ]; then
        # How far the killed run got, from its last stage message.
        PHASE=lists
        grep -q 'Проверка целостности архивов' "$out" && PHASE=archives
        grep -q 'Обновление файлов клиента' "$out" && PHASE=files
        grep -q 'Обработка .*\.pck' "$out" && PHASE=compaction
      fi
      return 0
      ;;
    fsize)
      (
        trap '' XFSZ
        exec prlimit --fsize="$LIMIT" -- timeout -k 5 "$RUN_TIMEOUT" "$CLI" --root "$p" update --yes
      ) > "$out" 2>&1 < /dev/null || FIRST=$?
      return 0
      ;;
    ini | archive)
      lock_file "$p/$TARGET"
      LOCKED=("$p/$TARGET")
      "${LOCK_PREFIX[@]}" timeout -k 5 "$RUN_TIMEOUT" "$CLI" --root "$p" update --yes \
        > "$out" 2>&1 < /dev/null || FIRST=$?
      unlock_file "$p/$TARGET"
      LOCKED=()
      return 0
      ;;
    http500 | httpcut)
      local arm
      arm="arm?path=$(urlencode "$HTTP_PATH")&mode=$HTTP_MODE"
      proxy_control "$arm&times=$HTTP_TIMES&cut=$HTTP_CUT" > /dev/null
      ;;
  esac
  timeout -k 5 "$RUN_TIMEOUT" "$CLI" --root "$p" update --yes > "$out" 2>&1 < /dev/null || FIRST=$?
  if [ "$KIND" = http500 ] || [ "$KIND" = httpcut ]; then
    HITS=$(proxy_control hits)
    proxy_control clear > /dev/null
  fi
}

declare -A n_kind=() ok_kind=() false_kind=() lost_kind=() failed_kind=()
runs=0 false_successes=0 false_texts=0 losses=0 failing_runs=0 kept=0 killed=0
declare -A phases=()
# The success texts of an update run: "installed" and "nothing to do".
SUCCESS_TEXT='Обновления установлены\.'
UP_TO_DATE_TEXT='Обновление не требуется\.'
mkdir -p "$LOGS/out"  # every faulted run's output
printf '%s\t' run kind detail faulted_exit faulted_version false_success follow_exit version \
  unreadable wrong > "$LOGS/runs.tsv"
echo loss >> "$LOGS/runs.tsv"
first_run=1 last_run=$RUNS
if [ -n "${SOAK_ONLY:-}" ]; then first_run=$SOAK_ONLY last_run=$SOAK_ONLY; fi
for run in $(seq "$first_run" "$last_run"); do
  draw_fault "$run"
  run_start=$(now_ms)
  runs=$((runs + 1))
  n_kind[$KIND]=$((${n_kind[$KIND]:-0} + 1))
  if [ "$KIND" = fullfs ]; then
    p=$FS
    mount_player "$LIMIT"
  else
    p=$WORK/p
    rm -rf "$p" && cp -a "$WORK/player1" "$p"
  fi
  : > "$WORK/problems.txt"

  faulted_run "$p" "$WORK/first.out"
  if [ "$FIRST" = 137 ] && [ "$KIND" = kill ]; then
    killed=$((killed + 1))
    phases[$PHASE]=$((${phases[$PHASE]:-0} + 1))
  fi
  faulted_version=$(player_version "$p")
  false_success=no
  # A success the run shows is claimed as much as its exit status: both must be true.
  claims=
  [ "$FIRST" = 0 ] && claims="exited 0"
  shown=$(grep -o -m 1 -e "$SUCCESS_TEXT" -e "$UP_TO_DATE_TEXT" "$WORK/first.out" || true)
  [ -z "$shown" ] || claims+="${claims:+, }showed \"$shown\""
  if [ "$FIRST" = 0 ]; then
    ok_kind[$KIND]=$((${ok_kind[$KIND]:-0} + 1))
  else
    failed_kind[$KIND]=$((${failed_kind[$KIND]:-0} + 1))
  fi
  if [ -n "$claims" ]; then
    : > "$WORK/first-check.txt"
    check_player "$p" "$WORK/first-check.txt"
    if [ "$faulted_version" != "$FINAL_VERSION" ] ||
      [ $((CHECK_UNREADABLE + CHECK_WRONG)) != 0 ]; then
      false_success=yes
      false_successes=$((false_successes + 1))
      false_kind[$KIND]=$((${false_kind[$KIND]:-0} + 1))
      [ "$FIRST" = 0 ] || false_texts=$((false_texts + 1))
      {
        echo "FALSE SUCCESS: the faulted run $claims (exit $FIRST), leaving" \
          "Version=$faulted_version, $CHECK_UNREADABLE unreadable archives," \
          "$CHECK_WRONG wrong files:"
        sed 's/^/  /' "$WORK/first-check.txt"
      } >> "$WORK/problems.txt"
    fi
  fi
  cp "$WORK/first.out" "$LOGS/out/run-$run.out"
  cp -a "$p" "$WORK/after-fault"
  # The clean run has room.
  if [ "$KIND" = fullfs ]; then mount -o remount,size=1g "$FS"; fi

  follow=$(update_once "$p" "$WORK/follow.out")
  version=$(player_version "$p")
  loss=no
  : > "$WORK/follow-check.txt"
  check_player "$p" "$WORK/follow-check.txt"
  if [ "$follow" != 0 ] || [ "$version" != "$FINAL_VERSION" ] ||
    [ $((CHECK_UNREADABLE + CHECK_WRONG)) != 0 ]; then
    loss=yes
    losses=$((losses + 1))
    lost_kind[$KIND]=$((${lost_kind[$KIND]:-0} + 1))
    {
      if [ "$follow" = 124 ] || [ "$follow" = 137 ]; then
        echo "LOSS: the clean run timed out after ${RUN_TIMEOUT} s"
      else
        echo "LOSS: the clean run exited $follow with Version=$version and $CHECK_UNREADABLE" \
          "unreadable archives, $CHECK_WRONG wrong files:"
      fi
      sed 's/^/  /' "$WORK/follow-check.txt"
    } >> "$WORK/problems.txt"
  fi
  printf '%d\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%d\t%d\t%s\n' "$run" "$KIND" "$DETAIL" "$FIRST" \
    "$faulted_version" "$false_success" "$follow" "$version" "$CHECK_UNREADABLE" "$CHECK_WRONG" \
    "$loss" >> "$LOGS/runs.tsv"

  took=$(($(now_ms) - run_start))
  what="$KIND: $DETAIL$([ "$HITS" = - ] || echo ", $HITS faulted answers"); faulted run exit $FIRST"
  [ "$PHASE" = - ] || what+=" in phase $PHASE"
  if [ -s "$WORK/problems.txt" ]; then
    failing_runs=$((failing_runs + 1))
    d=$LOGS/run-$run
    mkdir -p "$d"
    echo "$what" > "$d/fault.txt"
    mv "$WORK/first.out" "$d/faulted-run.out"
    mv "$WORK/follow.out" "$d/clean-run.out"
    mv "$WORK/problems.txt" "$d/problems.txt"
    cp "$WORK/after-fault/launcher.ini" "$d/launcher.ini.after-fault" 2>/dev/null || true
    cp "$p/launcher.log" "$d/" 2>/dev/null || true
    cp "$p/launcher.ini" "$d/" 2>/dev/null || true
    if [ "$kept" -lt "$KEEP_PLAYERS" ]; then
      mv "$WORK/after-fault" "$d/player-after-fault"
      cp -a "$p" "$d/player"
      kept=$((kept + 1))
    fi
    echo "soak: run $run FAILED ($what, clean run exit $follow):"
    sed -n 1,12p "$d/problems.txt" | sed 's/^/soak:   /'
    [ "$(wc -l < "$d/problems.txt")" -le 12 ] || echo "soak:   ... (all in $d/problems.txt)"
    echo "soak:   faulted run's last lines:"
    tail -4 "$d/faulted-run.out" | sed 's/^/soak:     /'
    again="SOAK_ONLY=$run SOAK_SPAN_MS=$SPAN"
    [ -z "$FREE_MIN" ] || again+=" SOAK_FREE_MIN=$FREE_MIN"
    [ -z "${SOAK_FAULTS:-}" ] || again+=" SOAK_FAULTS=$SOAK_FAULTS"
    echo "soak:   outputs in $d ($again repeats it with seed $SEED)"
  else
    echo "soak: run $run ok ($what; $((took / 1000)).$((took % 1000 / 100)) s)"
  fi
  rm -rf "$WORK/after-fault"
  if [ "$KIND" = fullfs ]; then umount "$FS"; fi
done
rm -rf "$WORK/p"

echo
echo "soak figures"
echo "  runs:             $runs (seed $SEED, kill span $SPAN ms$([ -z "$FREE_MIN" ] ||
  echo ", an update needs $FREE_MIN bytes free"))"
printf '  %-9s %5s %9s %7s %15s %7s\n' kind runs "exited 0" failed "false successes" losses
for k in "${KINDS[@]}"; do
  printf '  %-9s %5d %9d %7d %15d %7d\n' "$k" "${n_kind[$k]:-0}" "${ok_kind[$k]:-0}" \
    "${failed_kind[$k]:-0}" "${false_kind[$k]:-0}" "${lost_kind[$k]:-0}"
done
echo "  killed runs:      $killed; killed while reading lists ${phases[lists]:-0}," \
  "opening archives ${phases[archives]:-0}, storing files ${phases[files]:-0}," \
  "compacting ${phases[compaction]:-0}"
echo "  false successes:  $false_successes (a run under a fault exited 0 or showed a success" \
  "text, and left the client not right; $false_texts of them by the text alone)"
echo "  losses:           $losses (the clean run after the fault did not leave everything right)"
echo "  failing runs:     $failing_runs (details in $LOGS, every run in $LOGS/runs.tsv)"
echo "  wall time:        $((SECONDS / 60)) min $((SECONDS % 60)) s (with the world's generation)"
exit $((false_successes + losses > 0 ? 1 : 0))
