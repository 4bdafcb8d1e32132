#!/usr/bin/env bash
# scripts/windows-sign.sh with a certificate made here (openssl req -x509): each signed program
# verifies against it (osslsigncode verify), and no longer does once one byte of its code changed
# or when checked against another certificate. Exits 77 (skipped) when osslsigncode is missing.
# Usage: scripts/windows-sign-test.sh WINDOWS_BUILD
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
win=$(cd "${1:?usage: windows-sign-test.sh WINDOWS_BUILD}" && pwd)
if ! command -v osslsigncode >/dev/null; then
  echo "skipped: osslsigncode is missing (scripts/setup-windows.sh installs it)"
  exit 77
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/windows-sign.XXXXXX")
trap 'rm -rf "$work"' EXIT
cert() {  # name
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$work/$1.key" -out "$work/$1.pem" -days 2 \
    -subj "/CN=Launcher test signer $1" -addext "extendedKeyUsage=codeSigning" 2>/dev/null
}
cert signer
cert other
status=0
for exe in pcktool.exe launcher-cli.exe; do
  [ -f "$win/$exe" ] || { echo "FAIL: no $win/$exe"; status=1; continue; }
  cp "$win/$exe" "$work/$exe"
  if osslsigncode verify -CAfile "$work/signer.pem" -in "$work/$exe" >/dev/null 2>&1; then
    echo "FAIL: $exe verifies before it is signed"
    status=1
  fi
  WIN_SIGN_CERT=$work/signer.pem WIN_SIGN_KEY=$work/signer.key \
    bash "$root/scripts/windows-sign.sh" "$work/$exe" >/dev/null || { echo "FAIL: signing $exe"; status=1; continue; }
  if osslsigncode verify -CAfile "$work/signer.pem" -in "$work/$exe" >"$work/verify.log" 2>&1; then
    echo "ok: $exe: the signature verifies"
  else
    echo "FAIL: $exe: the signature does not verify"; cat "$work/verify.log"; status=1
  fi
  # Signed twice (a second make windows): still one good signature.
  WIN_SIGN_CERT=$work/signer.pem WIN_SIGN_KEY=$work/signer.key \
    bash "$root/scripts/windows-sign.sh" "$work/$exe" >/dev/null || { echo "FAIL: re-signing $exe"; status=1; }
  osslsigncode verify -CAfile "$work/signer.pem" -in "$work/$exe" >/dev/null 2>&1 ||
    { echo "FAIL: $exe: signed again, the signature does not verify"; status=1; }
  if osslsigncode verify -CAfile "$work/other.pem" -in "$work/$exe" >/dev/null 2>&1; then
    echo "FAIL: $exe verifies against a certificate that did not sign it"; status=1
  fi
  # One byte of the code (0x1000 is inside .text) changed.
  cp "$work/$exe" "$work/changed.exe"
  byte=$(od -An -tu1 -j 4096 -N1 "$work/changed.exe" | tr -d ' ')
  printf "$(printf '\\%03o' $(((byte + 1) % 256)))" |
    dd of="$work/changed.exe" bs=1 seek=4096 conv=notrunc status=none
  if osslsigncode verify -CAfile "$work/signer.pem" -in "$work/changed.exe" >/dev/null 2>&1; then
    echo "FAIL: $exe verifies after a byte of its code changed"; status=1
  else
    echo "ok: $exe: a changed byte breaks the signature"
  fi
done
# Without a key the script refuses and leaves the program alone.
cp "$win/pcktool.exe" "$work/unsigned.exe"
if WIN_SIGN_CERT=$work/signer.pem WIN_SIGN_KEY=$work/missing.key \
  bash "$root/scripts/windows-sign.sh" "$work/unsigned.exe" >/dev/null 2>&1; then
  echo "FAIL: signing with a missing key succeeded"; status=1
fi
cmp -s "$win/pcktool.exe" "$work/unsigned.exe" || { echo "FAIL: a failed signing changed the program"; status=1; }
exit $status
