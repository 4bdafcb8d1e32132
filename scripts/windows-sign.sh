#!/usr/bin/env bash
# Authenticode-signs Windows programs in place with osslsigncode: the certificate (PEM, with its
# chain) in WIN_SIGN_CERT, its private key (PEM, unencrypted) in WIN_SIGN_KEY, and, when
# WIN_SIGN_TIMESTAMP names one, an RFC 3161 timestamp server, so the signature outlives the
# certificate. A program signed before is signed afresh. A file is replaced only once it is signed.
# Usage: scripts/windows-sign.sh PROGRAM.exe...
set -euo pipefail

: "${WIN_SIGN_CERT:?WIN_SIGN_CERT must name the signing certificate}"
: "${WIN_SIGN_KEY:?WIN_SIGN_KEY must name the private key of the certificate}"
command -v osslsigncode >/dev/null ||
  { echo "windows-sign: osslsigncode is missing (apt-get install osslsigncode)" >&2; exit 1; }
for f in "$WIN_SIGN_CERT" "$WIN_SIGN_KEY"; do
  [ -r "$f" ] || { echo "windows-sign: cannot read $f" >&2; exit 1; }
done
timestamp=()
[ -n "${WIN_SIGN_TIMESTAMP:-}" ] && timestamp=(-ts "$WIN_SIGN_TIMESTAMP")
for exe in "$@"; do
  rm -f "$exe.signing"
  if ! osslsigncode sign -certs "$WIN_SIGN_CERT" -key "$WIN_SIGN_KEY" -h sha256 \
    -n "Ardeven Launcher" "${timestamp[@]}" -in "$exe" -out "$exe.signing" >"$exe.signing.log" 2>&1; then
    cat "$exe.signing.log" >&2
    rm -f "$exe.signing" "$exe.signing.log"
    echo "windows-sign: cannot sign $exe" >&2
    exit 1
  fi
  rm -f "$exe.signing.log"
  chmod --reference="$exe" "$exe.signing"
  mv "$exe.signing" "$exe"
  echo "windows-sign: signed $(basename "$exe")"
done
