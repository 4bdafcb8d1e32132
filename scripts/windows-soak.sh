#!/usr/bin/env bash
# The kill soak of launcher-cli.exe under Wine: scripts/soak.sh's world (two updates published by
# the Linux programs, served by nginx on loopback) with the Windows program as the player's
# launcher. Each run kills launcher-cli.exe at a random moment of an update (SIGKILL to the Wine
# process) and then runs it once more unkilled; at the end of each run every archive entry and
# file is compared with what update 2 must leave.
# Usage: scripts/windows-soak.sh LINUX_BUILD WINDOWS_BUILD [RUNS] [SEED]
#   RUNS defaults to 30; SOAK_FAULTS (default kill) and the other SOAK_* settings are soak.sh's.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
linux=$(cd "${1:?usage: windows-soak.sh LINUX_BUILD WINDOWS_BUILD [RUNS] [SEED]}" && pwd)
win=$(cd "${2:?usage: windows-soak.sh LINUX_BUILD WINDOWS_BUILD [RUNS] [SEED]}" && pwd)
[ -f "$win/launcher-cli.exe" ] || { echo "no $win/launcher-cli.exe (make windows)" >&2; exit 2; }
export WINEPREFIX=$win/wineprefix-soak WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
wineboot --init >/dev/null 2>&1 || true
export SOAK_WORK=${SOAK_WORK:-$win/soak}
mkdir -p "$SOAK_WORK.bin"
# launcher-cli.exe with the Unix folder after --root given as Wine's Z: path. exec: the soak's
# kill reaches the Windows process itself.
cat >"$SOAK_WORK.bin/launcher-cli" <<SH
#!/usr/bin/env bash
args=()
while [ \$# -gt 0 ]; do
  if [ "\$1" = --root ]; then args+=(--root "Z:\${2//\\//\\\\}"); shift 2; else args+=("\$1"); shift; fi
done
exec wine "$win/launcher-cli.exe" "\${args[@]}"
SH
chmod +x "$SOAK_WORK.bin/launcher-cli"
export SOAK_CLI=$SOAK_WORK.bin/launcher-cli
export SOAK_FAULTS=${SOAK_FAULTS:-kill}
exec bash "$here/soak.sh" "$linux" "${3:-30}" "${4:-}"
