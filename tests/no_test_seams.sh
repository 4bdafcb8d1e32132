#!/bin/sh
# Fails when a program contains the file layer's test seams or the test knobs that belong to the
# test library (the trusted certificates, the transfer limits, the text downloads' pauses, the
# hash-ahead threads): each program must hold the file layer's hook pointer, null in it, and none
# of the seams or knobs.
status=0
for program in "$@"; do
  symbols=$(nm -C "$program") || exit 1
  if ! printf '%s\n' "$symbols" | grep -q 'platform::file_hook::g_hook'; then
    echo "$program: no file layer hook symbol (stripped?)"
    status=1
  fi
  seams=$(printf '%s\n' "$symbols" |
    grep -E 'platform::(InjectFaultAt|SetWriteFailureCountdown|SetFileOperationFailureCountdown|RollBackToLastSync)|SeamHook|SetCaFileForTesting|SetHashAheadWorkers|SetTransferLimitsForTesting|SetText(Watchdog|ErrorPause)ForTesting')
  if [ -n "$seams" ]; then
    echo "$program contains test seams:"
    printf '%s\n' "$seams"
    status=1
  fi
done
exit $status
