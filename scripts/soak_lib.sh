# shellcheck shell=bash
# Shared by scripts/soak.sh and bench/load_run.sh (sourced, not run): a generated client published
# as two updates, an nginx serving the tree on loopback, and the check of a player's client.
#
# The player ends at the last update, but the launcher never deletes what a later update removed
# (an update list names only changed and added files). So the expected client is the publisher's
# last state plus, for every file or archive entry removed since update 1, its update-1 content.
# Anything else under element/ (side files, -defrag copies, a stray file) counts as a wrong file.

KEY=00000000000000000000000000000000

soak_tools() {  # BUILD
  BIN=$(cd "$1" && pwd)
  PCKTOOL=$BIN/tools/pcktool/pcktool
  PUBLISH=$BIN/tools/publish/launcher-publish
  CLI=${SOAK_CLI:-$BIN/src/cli/launcher-cli}  # another launcher-cli (scripts/windows-soak.sh)
  local tool
  for tool in "$PCKTOOL" "$PUBLISH" "$CLI"; do
    [ -x "$tool" ] || { echo "missing $tool: build launcher-cli, launcher-publish and pcktool" >&2; exit 2; }
  done
}

now_ms() { echo $(($(date +%s%N) / 1000000)); }

# Deterministic content, so that every soak works on the same client: text compresses well,
# the cipher stream does not.
text_file() {  # path, size, salt
  mkdir -p "$(dirname "$1")"
  # The writer is cut off by head: only the size tells whether it worked.
  seq 1 $(($2 / 4 + 1)) | sed "s/^/$3 /" | head -c "$2" > "$1" || [ "$(stat -c %s "$1")" = "$2" ]
}
bin_file() {  # path, size, salt
  mkdir -p "$(dirname "$1")"
  openssl enc -aes-128-ctr -nosalt -pbkdf2 -pass "pass:$3" < /dev/zero 2>/dev/null |
    head -c "$2" > "$1" || [ "$(stat -c %s "$1")" = "$2" ]
}

# A tree holds pck/<archive>/<entries as folders> and loose/<files under element>.
build_client() {  # tree, client folder
  local tree=$1 out=$2 dir name
  rm -rf "$out"
  mkdir -p "$out/element"
  for dir in "$tree"/pck/*/; do
    name=$(basename "$dir")
    "$PCKTOOL" create "$out/element/$name.pck" --key $KEY
    if [ "$name" = "$ARC_C" ] && [ -n "${WASTE_MB:-}" ]; then
      # Unused space left by a replaced entry, so that the update's changes take the player's
      # copy over the compaction threshold and kills also land in a compaction.
      bin_file "$tree/filler.bin" $((WASTE_MB * 1048576)) filler
      "$PCKTOOL" add "$out/element/$name.pck" "$tree" filler.bin --as "$FINDPATH_C"filler.bin --key $KEY >/dev/null
      rm "$tree/filler.bin"
    fi
    (cd "$dir" && find . -type f | sed 's|^\./||' | sort) > "$out/files.tmp"
    local args=()
    while IFS= read -r rel; do args+=("$rel" --as "${rel//\//\\}"); done < "$out/files.tmp"
    "$PCKTOOL" add "$out/element/$name.pck" "$dir" "${args[@]}" --key $KEY >/dev/null
  done
  rm -f "$out/files.tmp"
  cp -a "$tree/loose/." "$out/element/"
}

# Four archives of the built-in templates (A, B and C from update 1, D new in update 2). The
# guild icons' archive is left out: the icon step, not the update lists, writes it.
pick_archives() {
  local names=() paths=() n p
  while IFS=$'\t' read -r n p; do
    [ "$n" = surfaces ] && continue
    names+=("$n") paths+=("$p")
  done < <("$PUBLISH" templates)
  # shellcheck disable=SC2034  # read by entry_dir through their names
  ARC_A=${names[0]} ARC_B=${names[1]} ARC_C=${names[2]} ARC_D=${names[3]}
  # shellcheck disable=SC2034
  FINDPATH_A=${paths[0]} FINDPATH_B=${paths[1]} FINDPATH_C=${paths[2]} FINDPATH_D=${paths[3]}
  # Loose files live under data\ : no template may claim it.
  for p in "${paths[@]}"; do
    if [[ "data\\" == "$p"* ]]; then
      echo "a template claims data\\; pick another loose folder" >&2
      exit 2
    fi
  done
}

# Entry folder of an archive inside a tree: the template's prefix as folders.
entry_dir() {  # tree, archive letter
  local prefix_var=FINDPATH_$2 name_var=ARC_$2
  local prefix=${!prefix_var} name=${!name_var}
  echo "$1/pck/$name/${prefix//\\//}"
}

make_trees() {  # work folder: writes u1, u2 and expected
  local g=$1 a b c d l i
  rm -rf "$g/u1"
  a=$(entry_dir "$g/u1" A) b=$(entry_dir "$g/u1" B) c=$(entry_dir "$g/u1" C) l=$g/u1/loose/data
  for i in $(seq 1 60); do text_file "$a/npc/npc$i.txt" $((i * 500)) "npc $i"; done
  for i in $(seq 1 10); do bin_file "$a/anim/anim$i.bin" $((i * 20000)) "anim $i"; done
  bin_file "$a/big/model1.bin" 1500000 "model1 v1"
  bin_file "$a/big/model2.bin" 3000000 "model2 v1"
  for i in $(seq 1 20); do text_file "$b/cfg/set$i.cfg" $((i * 300)) "cfg $i"; done
  for i in $(seq 1 5); do text_file "$c/tex/note$i.txt" 4000 "tex $i"; done
  bin_file "$c/tex/sky.dds" 2000000 "sky v1"
  bin_file "$c/tex/ground.dds" 4000000 "ground v1"
  text_file "$c/filler.bin" 100 "filler"
  text_file "$l/options.cfg" 200 "options v1"
  text_file "$l/readme.txt" 3000 "readme"
  for i in $(seq 1 8); do bin_file "$l/maps/map$i.dat" $((i * 12000)) "map $i"; done
  bin_file "$l/video/intro.bin" 2500000 "intro v1"

  # Update 2: changed, added and removed entries and loose files, archive D new, C over the
  # compaction threshold on the player's side. One update only: the update run waits a second
  # after each list, and kills that land in those waits find nothing half-written.
  rm -rf "$g/u2" && cp -a "$g/u1" "$g/u2"
  a=$(entry_dir "$g/u2" A) b=$(entry_dir "$g/u2" B) c=$(entry_dir "$g/u2" C) d=$(entry_dir "$g/u2" D)
  l=$g/u2/loose/data
  for i in 2 5 9 14 20 33 41 57; do text_file "$a/npc/npc$i.txt" $((i * 700)) "npc $i v2"; done
  bin_file "$a/big/model1.bin" 2000000 "model1 v2"
  for i in $(seq 1 14); do text_file "$a/boss/boss$i.txt" $((i * 900)) "boss $i"; done
  bin_file "$a/boss/dragon.bin" 4000000 "dragon"
  rm "$a/npc/npc3.txt" "$a/npc/npc30.txt" "$a/anim/anim4.bin"
  text_file "$b/cfg/set2.cfg" 900 "cfg 2 v2"
  text_file "$b/cfg/set7.cfg" 50 "cfg 7 v2"
  rm "$b/cfg/set11.cfg"
  bin_file "$c/tex/sky.dds" 2500000 "sky v2"
  bin_file "$c/tex/ground.dds" 5000000 "ground v2"
  for i in $(seq 1 9); do text_file "$d/fx/fx$i.txt" $((i * 400)) "fx $i"; done
  bin_file "$d/fx/blast.bin" 1000000 "blast"
  text_file "$l/options.cfg" 260 "options v2"
  bin_file "$l/video/intro.bin" 3000000 "intro v2"
  for i in $(seq 1 5); do text_file "$l/zones/zone$i.txt" $((i * 1000)) "zone $i"; done
  bin_file "$l/new/extra.bin" 1000000 "extra"
  rm "$l/readme.txt" "$l/maps/map2.dat" "$l/maps/map6.dat"

  for i in 44 50; do text_file "$a/npc/npc$i.txt" $((i * 800)) "npc $i v2"; done
  for i in 1 2 3; do text_file "$a/extra/e$i.txt" $((i * 2000)) "extra $i"; done
  rm "$l/maps/map7.dat"

  rm -rf "$g/expected" && cp -a "$g/u1" "$g/expected" && cp -a "$g/u2/." "$g/expected/"
}

# Starts nginx on a free loopback port serving ROOT; sets NGINX_PID, PORT and URL.
start_nginx() {  # root, prefix folder
  local root=$1 prefix=$2
  mkdir -p "$prefix"
  for _ in 1 2 3 4 5 6 7 8; do
    PORT=$(shuf -i 20000-59999 -n 1)
    cat > "$prefix/nginx.conf" <<CONF
daemon off; master_process off; worker_processes 1;
pid $prefix/nginx.pid; error_log $prefix/error.log;
events { worker_connections 2048; }
http {
  log_format brief '\$status \$body_bytes_sent \$request';
  access_log $prefix/access.log brief;
  client_body_temp_path $prefix/b; proxy_temp_path $prefix/p;
  fastcgi_temp_path $prefix/f; uwsgi_temp_path $prefix/u; scgi_temp_path $prefix/s;
  server {
    listen 127.0.0.1:$PORT;
    root $root;
    location = /klan/getfile.php { default_type application/octet-stream; try_files /klan/f\$arg_f =404; }
    location = /nginx_status { stub_status; access_log off; keepalive_requests 1000000; }
  }
}
CONF
    nginx -p "$prefix" -c "$prefix/nginx.conf" 2>>"$prefix/start.log" &
    NGINX_PID=$!
    local i
    for i in $(seq 1 100); do
      if (exec 3<>"/dev/tcp/127.0.0.1/$PORT") 2>/dev/null; then
        URL=http://127.0.0.1:$PORT/
        return 0
      fi
      kill -0 "$NGINX_PID" 2>/dev/null || break  # the port was taken: try another
      sleep 0.05
    done
    kill "$NGINX_PID" 2>/dev/null || true
    wait "$NGINX_PID" 2>/dev/null || true
  done
  echo "nginx did not start; see $prefix/start.log and $prefix/error.log" >&2
  exit 2
}

stop_nginx() {
  if [ -n "${NGINX_PID:-}" ]; then
    kill "$NGINX_PID" 2>/dev/null || true
    wait "$NGINX_PID" 2>/dev/null || true
    NGINX_PID=
  fi
}

# Generates the client, publishes updates 1 and 2 into WORK/server, makes WORK/player1 (a player
# at update 1) and the expected listings in WORK/expect. Needs URL (nginx already serving).
prepare_world() {  # work folder
  local w=$1 n
  pick_archives
  make_trees "$w/gen"
  mkdir -p "$w/server"
  for n in 1 2; do
    if [ "$n" = 1 ]; then WASTE_MB=21; else WASTE_MB=; fi
    build_client "$w/gen/u$n" "$w/publisher"
    "$PUBLISH" release "$w/server" --client "$w/publisher" --key $KEY --server "$URL=Soak"
    if [ "$n" = 1 ]; then rm -rf "$w/player1" && cp -a "$w/publisher" "$w/player1"; fi
  done
  # Icon version 0: the icon step has nothing to fetch and leaves surfaces alone.
  mkdir -p "$w/server/klan" && printf '0' > "$w/server/klan/f3"
  cat > "$w/player1/launcher.ini" <<INI
[Options]
Version=1
GuildIconUrl=$URL
[UpdateServers]
ServerCount=1
UpdateServerHost_1=$URL
UpdateServerName_1=Soak
INI
  # shellcheck disable=SC2034  # read by the sourcing scripts
  FINAL_VERSION=2

  WASTE_MB=
  build_client "$w/gen/expected" "$w/expected-client"
  rm -rf "$w/expect" && mkdir -p "$w/expect"
  local pck name
  for pck in "$w/expected-client"/element/*.pck; do
    name=$(basename "$pck" .pck)
    "$PCKTOOL" md5 "$pck" --key $KEY | sort > "$w/expect/$name.md5"
  done
  (cd "$w/gen/expected/loose" && find . -type f | sed 's|^\./||' | sort) > "$w/expect/loose.txt"
  { cat "$w/expect/loose.txt"; for pck in "$w/expect"/*.md5; do echo "$(basename "$pck" .md5).pck"; done; } |
    sort > "$w/expect/all.txt"
  EXPECT=$w/expect
  EXPECTED_LOOSE=$w/gen/expected/loose
}

# Pipelines below read their input to the end (no head): with pipefail, a writer cut off by SIGPIPE
# would end the calling script.

# Checks a player's client against the expected state. Sets CHECK_UNREADABLE (archives missing
# or failing `pcktool verify`) and CHECK_WRONG (entries, loose files or stray files that differ);
# appends one line per problem to REPORT.
check_player() {  # player folder, report file
  local p=$1 report=$2 exp name pck rel n
  CHECK_UNREADABLE=0 CHECK_WRONG=0
  # Stray files first: a leftover side file must be seen before pcktool looks at its archive.
  while IFS= read -r rel; do
    CHECK_WRONG=$((CHECK_WRONG + 1))
    echo "stray file element/$rel ($(stat -c %s "$p/element/$rel") bytes)" >> "$report"
  done < <(cd "$p/element" && find . -type f | sed 's|^\./||' | sort | comm -23 - "$EXPECT/all.txt")
  if [ -d "$p/launcher-incoming" ] && [ -n "$(ls -A "$p/launcher-incoming")" ]; then
    echo "note: launcher-incoming not empty: $(find "$p/launcher-incoming" -mindepth 1 -printf '%P ')" >> "$report"
  fi
  for exp in "$EXPECT"/*.md5; do
    name=$(basename "$exp" .md5)
    pck=$p/element/$name.pck
    if [ ! -f "$pck" ]; then
      CHECK_UNREADABLE=$((CHECK_UNREADABLE + 1))
      echo "unreadable archive $name.pck: missing" >> "$report"
      continue
    fi
    if ! "$PCKTOOL" verify "$pck" --key $KEY > "$p.verify" 2>&1; then
      CHECK_UNREADABLE=$((CHECK_UNREADABLE + 1))
      echo "unreadable archive $name.pck: $(tail -3 "$p.verify" | tr '\n' ' ')" >> "$report"
      continue
    fi
    { "$PCKTOOL" md5 "$pck" --key $KEY 2>&1 || true; } | sort > "$p.md5"
    if ! cmp -s "$exp" "$p.md5"; then
      # One wrong file per entry path that is missing, extra or has another MD5.
      # diff exits 1 on a difference: with pipefail, its pipelines would fail the caller.
      diff "$exp" "$p.md5" > "$p.diff" || true
      n=$(sed -n 's/^[<>] \(.*\)=[^=]*$/\1/p' "$p.diff" | sort -u | wc -l)
      CHECK_WRONG=$((CHECK_WRONG + n))
      sed -n "s/^\([<>]\) /  $name.pck \1 /p" "$p.diff" | sed -n 1,20p |
        sed '1i wrong entries (< expected, > found):' >> "$report"
    fi
  done
  rm -f "$p.verify" "$p.md5" "$p.diff"
  while IFS= read -r rel; do
    if ! cmp -s "$EXPECTED_LOOSE/$rel" "$p/element/$rel" 2>/dev/null; then
      CHECK_WRONG=$((CHECK_WRONG + 1))
      if [ -f "$p/element/$rel" ]; then
        echo "wrong file element/$rel: differs" >> "$report"
      else
        echo "wrong file element/$rel: missing" >> "$report"
      fi
    fi
  done < "$EXPECT/loose.txt"
}

# The Version a player's launcher.ini holds.
player_version() {
  sed -n 's/^Version=\([0-9]*\).*/\1/p;T;q' "$1/launcher.ini"
}

# The fault-injecting proxy (scripts/soak_proxy.py) in front of nginx's PORT; sets PROXY_PID,
# PROXY_PORT and URL (the proxy's: players and the published server list go through it).
start_proxy() {  # upstream port, folder
  local dir=$2 i
  mkdir -p "$dir"
  rm -f "$dir/port"
  python3 "$(dirname "${BASH_SOURCE[0]}")/soak_proxy.py" "$1" "$dir/port" 2> "$dir/error.log" &
  PROXY_PID=$!
  for i in $(seq 1 100); do
    if [ -s "$dir/port" ]; then
      PROXY_PORT=$(cat "$dir/port")
      URL=http://127.0.0.1:$PROXY_PORT/
      return 0
    fi
    kill -0 "$PROXY_PID" 2>/dev/null || break
    sleep 0.05
  done
  echo "the soak proxy did not start; see $dir/error.log" >&2
  exit 2
}

stop_proxy() {
  if [ -n "${PROXY_PID:-}" ]; then
    kill "$PROXY_PID" 2>/dev/null || true
    wait "$PROXY_PID" 2>/dev/null || true
    PROXY_PID=
  fi
}

proxy_control() {  # request after /__soak/, e.g. "hits"; prints the answer
  curl -sS --max-time 10 "http://127.0.0.1:$PROXY_PORT/__soak/$1" | tr -d '\n'
}

urlencode() {  # text: every byte but letters and digits as %XX
  local s=$1 out='' c i
  for ((i = 0; i < ${#s}; i++)); do
    c=${s:i:1}
    case $c in
      [a-zA-Z0-9]) out+=$c ;;
      *) out+=$(printf '%%%02X' "'$c") ;;
    esac
  done
  echo "$out"
}

# Unwritable files that stay unwritable for root too: chattr +i where the file system and the
# capabilities allow it; else chmod a-w, which stops root only without CAP_DAC_OVERRIDE, so the
# faulted run then goes under setpriv without it. Sets LOCK_HOW and LOCK_PREFIX (the faulted run's
# command prefix); checks that a locked file really refuses a write and a rename over it.
choose_lock() {  # a scratch folder
  local t=$1/locktest
  LOCK_PREFIX=()
  rm -rf "$t" && mkdir -p "$t" && echo old > "$t/f" && echo new > "$t/g"
  if chattr +i "$t/f" 2>/dev/null; then
    LOCK_HOW="chattr +i"
  elif [ "$(id -u)" != 0 ]; then
    LOCK_HOW="chmod a-w"
    chmod a-w "$t/f"
  else
    LOCK_HOW="chmod a-w, run without CAP_DAC_OVERRIDE and CAP_FOWNER (setpriv)"
    # shellcheck disable=SC2054  # one argument: setpriv's list of capabilities
    LOCK_PREFIX=(setpriv --bounding-set=-dac_override,-dac_read_search,-fowner --)
    chmod a-w "$t/f"
  fi
  # shellcheck disable=SC2016
  if "${LOCK_PREFIX[@]}" bash -c 'echo x >> "$1/f" || mv -f "$1/g" "$1/f"' - "$t" 2>/dev/null ||
    [ "$(cat "$t/f")" != old ]; then
    unlock_file "$t/f"
    echo "soak: cannot make a file unwritable here ($LOCK_HOW lets it be written)" >&2
    exit 2
  fi
  unlock_file "$t/f"
  rm -rf "$t"
}

lock_file() {  # path
  if [ "$LOCK_HOW" = "chattr +i" ]; then chattr +i "$1"; else chmod a-w "$1"; fi
}

unlock_file() {  # path
  if [ "$LOCK_HOW" = "chattr +i" ]; then chattr -i "$1" 2>/dev/null || true; else chmod u+w "$1"; fi
}
